#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/core/Exception.h"

#include <string_view>

// A libjpeg error: "Erreur JPEG #%d" with the library's message number,
// followed by a text for it when there is one (in French for the common
// errors of wrong and damaged files, else the library's own).
class EJPEG : public EInvalidGraphic {
public:
    explicit EJPEG(int code, std::string_view libraryText = {});
    int Code() const { return code_; }
    // Whether libjpeg ran out of memory rather than found bad data.
    bool OutOfMemory() const;

private:
    int code_;
};

// Hands a picture's rows, top first, as blue, green, red bytes to the
// function it is given.
using TRowSource = std::function<void(const std::function<void(const uint8_t* bgr)>&)>;

// What one decode of JPEG data through to its end found.
struct TJpegDecodeCheck {
    bool Complete = false;  // decoded without an error or a single warning
    std::string Failure;    // libjpeg's error, when it stopped
    int Warnings = 0;       // damaged or missing data it went over
    int Rows = 0;           // the frame's height
    int RowsRead = 0;       // the rows whose data was there before it ran out
};
// Decodes data once in full (at an eighth of its size, keeping nothing). A
// frame the budget refuses to decode is a Failure, as a draw would be.
TJpegDecodeCheck CheckJpegDecode(const std::vector<uint8_t>& data,
                                 const TDecodeBudget& budget = TDecodeBudget::Default());

enum TJPEGScale { jsFullSize, jsHalf, jsQuarter, jsEighth };

// A picture holding JPEG data. Data read from a stream is kept and written back
// unchanged; it is decoded only when the picture is drawn (at a reduced DCT
// scale when it is drawn small). A picture assigned from a raster picture
// compresses it only when its data is asked for.
class TJPEGImage : public TGraphicKind<TJPEGImage> {
public:
    TJPEGImage();
    TJPEGImage(const TJPEGImage& other);
    TJPEGImage& operator=(const TJPEGImage& other);
    ~TJPEGImage() override;

    const char* ClassName() const override { return "TJPEGImage"; }

    // Size of the bitmap when there is one, else of the frame (at Scale).
    int Width() const override;
    int Height() const override;
    bool Empty() const override;

    void Draw(TCanvas& canvas, const TRect& rect) const override;
    // Draws as Draw does at the picture's own size at (x, y), but keeps no
    // decode: a full-size decode goes straight into the canvas's rows each
    // time, and a full-size decode kept from earlier draws is freed first.
    // For a one-off copy of a large photo (the export's) that must not hold a
    // second full-size picture.
    void DrawOnce(TCanvas& canvas, int x, int y) const;
    // Decodes now what Draw into a w x h rectangle decodes, and keeps it,
    // so that such a draw later (on another thread) only has to stretch it.
    // A reduced decode tells its rows as they come (OnRows, in rows of the
    // picture at Scale), and a draw meanwhile draws from those.
    void PrepareDraw(int w, int h) const;
    // Decodes the data at Scale row by row, top first, handing each row over
    // as blue, green, red bytes that are gone once row returns: what DrawOnce
    // would write into a 24-bit target, without holding the picture. Only
    // when CanDecodeRows(); else it throws EInvalidOperation.
    void DecodeRows(const std::function<void(int y, const uint8_t* bgr)>& row) const;
    // False for an assigned bitmap, an empty picture or one drawn transparent.
    bool CanDecodeRows() const { return !Empty() && !ownBitmap_ && !Transparent() && !data_.empty(); }
    void LoadFromStream(TStream& stream) override;
    // Appends the JPEG data; compresses the bitmap first when there is no data.
    void SaveToStream(TStream& stream) const override;
    void Assign(const TGraphic& source) override;
    // Takes the bitmap over without copying it (a raster copy made only to be
    // compressed, 72 MB for a 24-megapixel photo).
    void AssignBitmap(TBitmap&& bitmap);
    bool AssignTo(TGraphic& dest) const override;
    // Compresses source now with this picture's settings and keeps only the
    // data, as FreeBitmap leaves it: for pixels that already are what is to
    // be compressed (an opaque 24-bit picture on show), without a copy.
    void CompressFrom(const TBitmap& source);
    // The same for a width x height picture given row by row, none of which
    // needs to outlive its turn (another JPEG picture's rows as it decodes them).
    void CompressRows(int width, int height, const TRowSource& rows);

    int CompressionQuality() const { return quality_; }
    void SetCompressionQuality(int q);  // 1..100, default 90
    bool Grayscale() const { return grayscale_; }
    void SetGrayscale(bool g);
    bool ProgressiveEncoding() const { return progressive_; }
    void SetProgressiveEncoding(bool p);
    TJPEGScale Scale() const { return scale_; }
    void SetScale(TJPEGScale s);

    // Compresses the bitmap now (if there is no data yet).
    void Compress() const;
    // Compresses the bitmap if there is no data yet, then frees the bitmap and
    // every decode. The data stays as it is from then on, like data read from
    // a stream (Scale applies to it, settings do not remake it); a draw
    // decodes it again.
    void FreeBitmap();
    // The decoded picture at Scale (decoded now when needed), or the assigned bitmap.
    const TBitmap& Bitmap() const;
    bool HasData() const { return !data_.empty(); }
    // The JPEG data (compressed from the bitmap first when there is none).
    const std::vector<uint8_t>& Data() const;
    // Hands the data over without a copy (compressed first when there is
    // none), leaving the picture empty.
    std::vector<uint8_t> TakeData();
    // Frame size and components of the data (0 when there is none).
    int FrameWidth() const { return frameW_; }
    int FrameHeight() const { return frameH_; }
    int Components() const { return components_; }

    // 1, 2, 4 or 8: the reduction a draw into a w x h rectangle decodes at.
    int DrawScaleDenominator(int w, int h) const;

    // Data that ends inside its scans decodes with grey for the rows that
    // did not arrive: known after the first decode (a draw, Bitmap(),
    // DecodeRows), in rows of the picture at Scale: the rows whose data had
    // all arrived (the grey starts at most a row of blocks lower).
    bool Truncated() const override { return rowsDecoded_ >= 0; }
    int RowsDecoded() const override { return rowsDecoded_ >= 0 ? rowsDecoded_ : Height(); }

private:
    void DropDataFromBitmap();
    void DropDecoded();
    void DrawImpl(TCanvas& canvas, const TRect& rect, bool keep) const;
    // Decodes at a scale of 1/denom (1, 2, 4 or 8).
    std::unique_ptr<TBitmap> Decode(int denom) const;
    // Decodes at 1/denom straight into rows of a 24-bit target, from (x, y).
    void DecodeInto(TBitmap& target, int x, int y, int denom) const;
    // After a decode whose data ended after endRow whole image rows (-1: it did not).
    void NoteEnd(int endRow) const;

    mutable std::vector<uint8_t> data_;  // read, or filled lazily by Compress()
    mutable bool dataFromBitmap_ = false;  // data_ was made by compressing bitmap_
    mutable std::unique_ptr<TBitmap> bitmap_;       // decode at Scale, or assigned bitmap
    mutable std::unique_ptr<TBitmap> scaledCache_;  // last reduced decode for drawing
    mutable int scaledDenom_ = 0;
    mutable bool preparing_ = false;  // scaledCache_ is being decoded by PrepareDraw
    mutable int directDraws_ = 0;  // full-size draws decoded straight into the target
    bool ownBitmap_ = false;       // bitmap_ was assigned, not decoded
    int quality_ = 90;
    bool grayscale_ = false;
    bool progressive_ = false;
    TJPEGScale scale_ = jsFullSize;
    int frameW_ = 0;
    int frameH_ = 0;
    int components_ = 0;
    mutable int rowsDecoded_ = -1;  // rows whole before the data ended; -1 when it did not
};
