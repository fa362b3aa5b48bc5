/*
 * Keeps a folder of PNG thumbnails, each named by the MD5 of its picture's URI and carrying that
 * URI and the picture's modification time as text chunks. Ensure ties the parts together: it reads
 * the picture's facts, looks for a matching thumbnail, then for a matching failure entry, and only
 * then decodes the picture and writes a result. ReadPngText and WriteThumbnailPng are the two ends
 * of the same chunk layout, so a change to one must be matched in the other. Errors travel as
 * exceptions between the helpers, and Ensure turns those from reading and making into a message.
 */
#include "thumbnails/ThumbnailCache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/core/ErrorMessage.h"
#include "platform/graphics/BandReducer.h"
#include "platform/graphics/Canvas.h"
#include "platform/photo/Picture.h"
#include "thumbnails/Md5.h"

namespace {

constexpr const char* kFailFolder = "fail/imafolio-1.0";
constexpr const char* kSoftware = "IMAFOLIO 1.0";
// A failure entry keeps the reader's message, to give it again.
constexpr const char* kErrorKey = "X-IMAFOLIO::Error";
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Most significant byte first, as PNG wants its numbers: 256 comes out as 00 00 01 00.
void PutBigEndian32(std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift);
}

// The length counts the data alone, while the CRC covers the type and the data. An empty IEND
// therefore still takes 12 bytes.
void PutChunk(std::string& out, const char type[4], const std::string& data) {
    PutBigEndian32(out, static_cast<uint32_t>(data.size()));
    std::string body(type, 4);
    body += data;
    out += body;
    PutBigEndian32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                     static_cast<uInt>(body.size()))));
}

std::string PngBytes(const TBitmap& picture, const std::vector<std::pair<std::string, std::string>>& text) {
    const int w = picture.Width(), h = picture.Height();
    std::string out(reinterpret_cast<const char*>(kPngSignature), 8);
    std::string ihdr;
    PutBigEndian32(ihdr, static_cast<uint32_t>(w));
    PutBigEndian32(ihdr, static_cast<uint32_t>(h));
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB, no interlace
    PutChunk(out, "IHDR", ihdr);
    // tEXt holds Latin-1: a value with other bytes (a French message in
    // UTF-8) goes into an uncompressed iTXt chunk instead.
    for (const auto& [key, value] : text) {
        // The five zero bytes of the iTXt form are the keyword's end, compression flag 0, method
        // 0, and the ends of an empty language and an empty translated keyword.
        const bool ascii = std::all_of(value.begin(), value.end(), [](char c) { return (c & 0x80) == 0; });
        if (ascii)
            PutChunk(out, "tEXt", key + '\0' + value);
        else
            PutChunk(out, "iTXt", key + std::string("\0\0\0\0\0", 5) + value);
    }
    // Rows of RGB with filter type 0; the bitmap keeps blue first.
    std::string raw;
    // Each row takes one filter byte and three bytes a pixel: 256 x 192 gives 192 * 769 = 147648
    // bytes.
    raw.reserve(static_cast<size_t>(h) * (static_cast<size_t>(w) * 3 + 1));
    std::vector<uint32_t> row(static_cast<size_t>(w));
    for (int y = 0; y < h; ++y) {
        picture.ReadRowBGRX(y, 0, w, row.data());
        raw += '\0';
        for (uint32_t px : row) {
            // Red lies in bits 16 to 23 of the pixel and blue in the lowest eight, so these shifts
            // write red, green, blue.
            raw += static_cast<char>(px >> 16);
            raw += static_cast<char>(px >> 8);
            raw += static_cast<char>(px);
        }
    }
    // compressBound gives the worst case. compress2 then replaces packedSize with the length
    // really used, and the resize below cuts off the unused tail.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                  static_cast<uLong>(raw.size()), 6) != Z_OK)
        throw std::runtime_error("compression de la vignette impossible");
    packed.resize(packedSize);
    PutChunk(out, "IDAT", packed);
    PutChunk(out, "IEND", "");
    return out;
}

// Each missing folder on the way is made with mode 0700.
void MakePrivateFolders(const std::filesystem::path& folder) {
    std::filesystem::path made;
    for (const auto& part : folder) {
        made /= part;
        // An existing folder is passed over and keeps its mode, which also lets another process
        // create the same folder at the same moment.
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            throw std::runtime_error("impossible de créer le dossier " + made.string() + " : " + std::strerror(errno));
    }
}

struct TFileFacts {
    int64_t MTime = 0;
    int64_t Size = 0;
};

TFileFacts FactsOf(const std::string& path) {
    struct stat st{};
    // stat follows symbolic links, so a link to an ordinary file is accepted and the facts are
    // those of its target.
    if (::stat(path.c_str(), &st) != 0) throw std::runtime_error(std::string(std::strerror(errno)));
    if (!S_ISREG(st.st_mode)) throw std::runtime_error("n'est pas un fichier ordinaire");
    return {static_cast<int64_t>(st.st_mtime), static_cast<int64_t>(st.st_size)};
}

// An entry counts only if both values are present and equal. Any other modification time makes it
// stale, an older one too, as when a picture is replaced by an earlier copy.
bool Describes(const std::optional<std::map<std::string, std::string>>& text, const std::string& uri, int64_t mtime) {
    if (!text) return false;
    auto u = text->find("Thumb::URI");
    auto m = text->find("Thumb::MTime");
    return u != text->end() && m != text->end() && u->second == uri && m->second == std::to_string(mtime);
}

std::string AbsolutePath(const std::string& path) {
    // Works on the text alone: /a/b/../c.png becomes /a/c.png without looking at the disk.
    // Relative and absolute spellings of one path thus get the same URI and the same entry.
    return std::filesystem::absolute(std::filesystem::path(path)).lexically_normal().string();
}

}  // namespace

int ThumbnailPixels(TThumbnailSize size) { return size == TThumbnailSize::Large ? 256 : 128; }
const char* ThumbnailFolder(TThumbnailSize size) { return size == TThumbnailSize::Large ? "large" : "normal"; }

std::string FileUri(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // Goes byte by byte, so é in UTF-8 (C3 A9) becomes %C3%A9. The type must be unsigned: a
    // negative char would give a negative index into kHex.
    for (unsigned char c : AbsolutePath(path)) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (unreserved) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

std::string DefaultThumbnailRoot() {
    const char* cache = std::getenv("XDG_CACHE_HOME");
    // Only an absolute path is taken; an empty or relative value falls through to HOME.
    if (cache && *cache == '/') return std::string(cache) + "/thumbnails";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.cache/thumbnails";
}

// Gives nullopt for a file that is missing, not a PNG or cut short, and an empty map for a sound
// start without text.
std::optional<std::map<std::string, std::string>> ReadPngText(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    // The file is opened at its end to learn its size. If it could not be opened, the calls here
    // do nothing and the signature read below fails.
    const std::streamoff fileSize = in.tellg();
    in.seekg(0);
    char sig[8];
    if (!in.read(sig, 8) || std::memcmp(sig, kPngSignature, 8) != 0) return std::nullopt;
    std::map<std::string, std::string> text;
    // A thumbnail's text comes before its pixels; a few megabytes of chunks
    // before them is already more than any thumbnail holds.
    uint64_t seen = 0;
    for (;;) {
        unsigned char head[8];
        if (!in.read(reinterpret_cast<char*>(head), 8)) return std::nullopt;
        const uint32_t length = uint32_t{head[0]} << 24 | uint32_t{head[1]} << 16 | uint32_t{head[2]} << 8 | head[3];
        const std::string type(reinterpret_cast<char*>(head + 4), 4);
        // Summed in 64 bits so that the 32-bit lengths cannot wrap it. One chunk may hold up to 16
        // MiB, all of them together 64 MiB.
        seen += length;
        // A length the rest of the file cannot hold is refused before a
        // buffer is sized from it.
        if (length > (1u << 24) || seen > (1u << 26) || static_cast<std::streamoff>(length) > fileSize - in.tellg())
            return std::nullopt;
        // Stops before the pixels, so a lookup stays cheap; text chunks placed after them are not
        // seen.
        if (type == "IDAT" || type == "IEND") return text;
        if (type == "tEXt" || type == "iTXt") {
            std::string data(length, '\0');
            if (!in.read(data.data(), length)) return std::nullopt;
            const size_t nul = data.find('\0');
            // A repeated keyword overwrites the earlier value, and a chunk without a zero byte is
            // ignored.
            if (nul != std::string::npos && type == "tEXt") text[data.substr(0, nul)] = data.substr(nul + 1);
            // iTXt: keyword, compression flag and method, language, translated
            // keyword, text; only uncompressed text is taken.
            if (nul != std::string::npos && type == "iTXt" && nul + 2 < data.size() && data[nul + 1] == 0) {
                // For K, five zero bytes and v: nul is 1, the flag is at 2, the method at 3, the
                // language ends at 4, the translated keyword at 5, and the text starts at 6.
                const size_t language = data.find('\0', nul + 3);
                const size_t translated = language == std::string::npos ? language : data.find('\0', language + 1);
                if (translated != std::string::npos) text[data.substr(0, nul)] = data.substr(translated + 1);
            }
            // Steps over the chunk's CRC, which is not compared.
            in.seekg(4, std::ios::cur);
        } else {
            in.seekg(static_cast<std::streamoff>(length) + 4, std::ios::cur);
        }
        if (!in) return std::nullopt;
    }
}

void WriteThumbnailPng(const TBitmap& picture, const std::string& path,
                       const std::vector<std::pair<std::string, std::string>>& text) {
    // Encoded before any file is created, so a failure here leaves nothing to clean up.
    const std::string bytes = PngBytes(picture, text);
    const std::filesystem::path target(path);
    // The temporary file must lie in the target's own folder: rename replaces a file in one step
    // only within a file system, and readers then see the old thumbnail or the complete new one.
    std::string temp = (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    // mkstemp overwrites the six X in place, so from here on temp holds the real name.
    const int fd = ::mkstemp(temp.data());  // mode 0600
    if (fd < 0) throw std::runtime_error("écriture de " + path + " impossible : " + std::strerror(errno));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted write is repeated, and a short one goes on from done. Any other error
        // leaves done below the size, which the test after the loop detects.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const bool written = done == bytes.size() && ::fchmod(fd, 0600) == 0;
    // Saved now because close may change errno.
    const int error = errno;
    // The order matters: close comes first so that the descriptor is released in every case, and
    // rename is reached only when all bytes were written and close succeeded.
    if (::close(fd) != 0 || !written || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int why = written ? errno : error;
        ::unlink(temp.c_str());
        throw std::runtime_error("écriture de " + path + " impossible : " + std::strerror(why));
    }
}

TBitmap MakeThumbnail(const std::string& picturePath, int side, const TDecodeBudget& budget) {
    TPicture picture;
    // The budget and the reduced size must be set before loading, as they govern the decoding.
    picture.SetBudget(budget);
    // Readers that can reduce a big picture while decoding it (PNG, TIFF)
    // never hold it whole; it then comes at the thumbnail's size already.
    picture.SetReduceTo(side);
    picture.LoadFromFile(picturePath);
    const TGraphic& g = *picture.Graphic();
    const int w = g.Width(), h = g.Height();
    if (w <= 0 || h <= 0) throw std::runtime_error("image vide");
    const auto [tw, th] = FitWithin(w, h, side);
    TBitmap out(tw, th, pf24bit);
    TCanvas canvas(out);
    canvas.StretchMode = smSmooth;
    // White shows wherever the picture leaves the canvas unpainted.
    canvas.FillRect({0, 0, tw, th}, clWhite);
    g.DrawFirstFrame(canvas, {0, 0, tw, th});
    return out;
}

TThumbnailCache::TThumbnailCache(std::string root, TThumbnailSize size) : root_(std::move(root)), size_(size) {}

std::string TThumbnailCache::PathFor(const std::string& uri) const {
    return root_ + "/" + ThumbnailFolder(size_) + "/" + Md5Hex(uri) + ".png";
}

// The path has no size in it, so a failure noted for one size also holds for the other.
std::string TThumbnailCache::FailPathFor(const std::string& uri) const {
    return root_ + "/" + kFailFolder + "/" + Md5Hex(uri) + ".png";
}

TThumbnailCache::TResult TThumbnailCache::Ensure(const std::string& picturePath, const TDecodeBudget& budget) const {
    TResult result;
    TFileFacts facts;
    try {
        facts = FactsOf(picturePath);
    } catch (const std::exception& e) {
        // No failure entry is written here: without a modification time there is nothing to match
        // it against later.
        result.Message = e.what();
        return result;
    }
    const std::string uri = FileUri(picturePath);
    const std::string path = PathFor(uri);
    if (Describes(ReadPngText(path), uri, facts.MTime)) return {TResult::Cached, path, ""};
    const std::string failPath = FailPathFor(uri);
    const auto failed = ReadPngText(failPath);
    if (Describes(failed, uri, facts.MTime)) {
        // Describes returned true, so failed holds a map and can be dereferenced.
        auto why = failed->find(kErrorKey);
        result.Message = (why != failed->end() ? why->second : std::string("illisible")) + " (échec déjà noté)";
        return result;
    }
    // These facts were read before decoding. If the picture is modified meanwhile, the entry
    // carries the earlier time and is made anew at a later call.
    const std::vector<std::pair<std::string, std::string>> text = {
        {"Thumb::URI", uri},
        {"Thumb::MTime", std::to_string(facts.MTime)},
        {"Thumb::Size", std::to_string(facts.Size)},
        {"Software", kSoftware},
    };
    // Errors from decoding, from the folders and from writing all end in the same handler, and so
    // in a failure entry.
    try {
        TBitmap thumb = MakeThumbnail(picturePath, ThumbnailPixels(size_), budget);
        MakePrivateFolders(std::filesystem::path(path).parent_path());
        WriteThumbnailPng(thumb, path, text);
        return {TResult::Made, path, ""};
    } catch (const std::exception& e) {
        result.Message = WithFullStop(e.what());
    }
    // The failure is noted so that the picture is not tried again until it
    // changes; a cache that cannot be written only costs a second try.
    try {
        MakePrivateFolders(std::filesystem::path(failPath).parent_path());
        // A valid PNG needs some pixels; this single one only carries the text chunks.
        TBitmap mark(1, 1, pf24bit);
        auto failText = text;
        failText.emplace_back(kErrorKey, result.Message);
        WriteThumbnailPng(mark, failPath, failText);
    } catch (const std::exception&) {
    }
    return result;
}
