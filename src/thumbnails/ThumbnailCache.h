#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/DecodeBudget.h"
#include "platform/graphics/Bitmap.h"

// The desktop's shared thumbnail cache (the freedesktop Thumbnail Managing
// Standard), which file managers fill too:
//   ROOT/normal/MD5.png  at most 128 pixels a side
//   ROOT/large/MD5.png   at most 256 pixels a side
//   ROOT/fail/imafolio-1.0/MD5.png  pictures this program could not read
// MD5 is the digest of the picture's file URI. Each PNG says which file it
// shows (Thumb::URI) and that file's modification time (Thumb::MTime); a
// thumbnail whose time differs from the file's is stale and made again.
// Files are written under a temporary name and renamed, mode 0600, in
// folders of mode 0700. Nothing here uses Qt; any thread may call it.

enum class TThumbnailSize { Normal, Large };

int ThumbnailPixels(TThumbnailSize size);  // 128 or 256
const char* ThumbnailFolder(TThumbnailSize size);  // "normal" or "large"

// "file://" and the absolute path with every byte but the unreserved ones
// and '/' percent-encoded, as file managers write it.
std::string FileUri(const std::string& path);

// $XDG_CACHE_HOME/thumbnails, else $HOME/.cache/thumbnails.
std::string DefaultThumbnailRoot();

// The tEXt chunks of a PNG file before its image data; nothing when the file
// is not a PNG or cannot be read.
std::optional<std::map<std::string, std::string>> ReadPngText(const std::string& path);

// Writes a 24-bit bitmap as an RGB PNG with the given text chunks: to a
// temporary file beside path, mode 0600, then renamed over it.
void WriteThumbnailPng(const TBitmap& picture, const std::string& path,
                       const std::vector<std::pair<std::string, std::string>>& text);

// The picture as shown (upright, in sRGB, first frame or page) on white,
// reduced to fit side x side (never enlarged). A JPEG is decoded at the DCT
// scale nearest above that size. Throws what the reader throws.
TBitmap MakeThumbnail(const std::string& picturePath, int side, const TDecodeBudget& budget);

class TThumbnailCache {
public:
    TThumbnailCache(std::string root, TThumbnailSize size);

    TThumbnailSize Size() const { return size_; }
    const std::string& Root() const { return root_; }
    std::string PathFor(const std::string& uri) const;
    std::string FailPathFor(const std::string& uri) const;

    struct TResult {
        enum TStatus { Cached, Made, Failed } Status = Failed;
        std::string Path;     // the thumbnail file (Cached, Made)
        std::string Message;  // why it failed (Failed)
    };
    // The thumbnail of the picture: the cached one when it is current
    // (whoever made it), else made now and stored. A picture that fails is
    // recorded under fail/ and not tried again until it changes.
    TResult Ensure(const std::string& picturePath, const TDecodeBudget& budget) const;

private:
    std::string root_;
    TThumbnailSize size_;
};
