#include "export/RasterCopy.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pictures/PNGChunkIHDR.h"
#include "pictures/PNGObject.h"
#include "pictures/WebPGraphic.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/FileRows.h"
#include "platform/core/FileReplacement.h"
#include "platform/kinds/JPEGImage.h"
#include "platform/photo/UprightGraphic.h"
#include "platform/core/Stream.h"

TBitmap MakeRasterCopy(const TGraphic& g) {
    TBitmap b;
    b.SetBudget(g.Budget());
    b.SetPixelFormat(pf24bit);
    const auto* jpeg = dynamic_cast<const TJPEGImage*>(&g);
    if (jpeg && !jpeg->Transparent() && !jpeg->Empty()) {
        // An opaque JPEG picture covers every pixel of the copy, so the copy
        // is not made white first; it is drawn without keeping a decode of its
        // own beside the copy.
        b.SetSizeForOverwrite(g.Width(), g.Height());
        jpeg->DrawOnce(b.Canvas(), 0, 0);
        return b;
    }
    // A photo turned by its orientation: its rows straight into their places.
    if (const auto* up = dynamic_cast<const TUprightGraphic*>(&g); up && !up->Transparent() && up->UprightCopy(b))
        return b;
    // Anything else may leave pixels alone (transparent parts, metafiles):
    // white shows under them.
    return DrawnOnWhite(g, g.Budget());
}

TBitmap FitJpegLimit(TBitmap&& copy) {
    const int w = copy.Width(), h = copy.Height();
    if (w <= kJpegMaxSide && h <= kJpegMaxSide) return std::move(copy);
    const double scale = static_cast<double>(kJpegMaxSide) / std::max(w, h);
    const int fw = std::max(1, static_cast<int>(std::lround(w * scale)));
    const int fh = std::max(1, static_cast<int>(std::lround(h * scale)));
    TBitmap fitted;
    fitted.SetBudget(copy.Budget());
    fitted.SetPixelFormat(pf24bit);
    fitted.SetSizeForOverwrite(std::min(fw, kJpegMaxSide), std::min(fh, kJpegMaxSide));
    fitted.Canvas().StretchBitmap(Rect(0, 0, fitted.Width(), fitted.Height()), copy, smSmooth);
    return fitted;
}

const TBitmap* OwnRasterCopy(const TGraphic& g) {
    if (g.Empty() || g.Transparent() || g.FrameCount() > 1) return nullptr;
    const TBitmap* pixels = nullptr;
    if (const auto* png = dynamic_cast<const TPNGObject*>(&g)) {
        if (png->TransparencyKind() == tkOpaque && png->Header()) pixels = &png->Header()->Memory().pixels;
    } else {
        pixels = dynamic_cast<const TBitmap*>(&g);
    }
    if (!pixels || pixels->PixelFormat() != pf24bit || pixels->Width() != g.Width() || pixels->Height() != g.Height())
        return nullptr;
    return pixels;
}

const TBitmap* OwnOpaqueRows(const TGraphic& g) {
    const auto* webp = dynamic_cast<const TWebPGraphic*>(&g);
    if (!webp || webp->Empty() || g.Transparent() || g.FrameCount() > 1 || webp->PixelFormat() != pf32bit) return nullptr;
    return webp;
}

void BitmapRows(const TBitmap& bmp, const std::function<void(const uint8_t*)>& emit) {
    std::vector<uint32_t> bgrx(static_cast<size_t>(bmp.Width()));
    std::vector<uint8_t> bgr(static_cast<size_t>(bmp.Width()) * 3);
    for (int y = 0; y < bmp.Height(); ++y) {
        if (bmp.PixelFormat() == pf24bit) {
            emit(bmp.ScanLine(y).data());
            continue;
        }
        bmp.ReadRowBGRX(y, 0, bmp.Width(), bgrx.data());
        for (size_t x = 0; x < bgrx.size(); ++x) {
            bgr[x * 3] = static_cast<uint8_t>(bgrx[x]);
            bgr[x * 3 + 1] = static_cast<uint8_t>(bgrx[x] >> 8);
            bgr[x * 3 + 2] = static_cast<uint8_t>(bgrx[x] >> 16);
        }
        emit(bgr.data());
    }
}

namespace {
// The PPM of a w x h picture whose rows, blue, green, red, rows() hands to
// the function it is given, top first. Written row by row into the file: a
// 24-megapixel picture's 72 MB are never held a second time.
void WriteBgrPpm(int w, int h, const std::function<void(const std::function<void(const uint8_t*)>&)>& rows,
                 const std::string& path) {
    WriteFileReplacing(path, [&](TStream& f) {
        f.WriteString("P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n");
        std::vector<uint8_t> out(static_cast<size_t>(w) * 3);
        rows([&](const uint8_t* in) {
            // Green stays where it is; blue and red change places. A picture
            // of no width has rows of nothing to move.
            if (out.empty()) return;
            std::memcpy(out.data(), in, out.size());
            uint8_t* o = out.data();
            for (const uint8_t* end = in + out.size(); in != end; in += 3, o += 3) o[0] = in[2], o[2] = in[0];
            f.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
        });
    });
}
}  // namespace

void WritePpm(const TBitmap& bmp, const std::string& path) {
    WriteBgrPpm(bmp.Width(), bmp.Height(), [&](const std::function<void(const uint8_t*)>& emit) { BitmapRows(bmp, emit); },
                path);
}

void DrawInBands(const TGraphic& g, uint64_t bandBytes, const std::function<void(const uint8_t*)>& emit) {
    // A large drawn picture (a metafile's canvas may be 16384 pixels square)
    // is drawn band by band into one reused strip: the whole copy would be
    // cleared, drawn and written at once, most of its time spent in making
    // the memory. Each band is drawn with the picture moved up by the rows
    // above it, so it gets the pixels the whole copy has there.
    if (g.Empty()) return;
    const uint64_t rowBytes = TBitmap::StrideFor(g.Width(), pf24bit);
    std::unique_ptr<TGraphic> first;
    if (g.FrameCount() > 1 && g.CurrentFrame() != 0) {
        first = g.Clone();
        first->SetCurrentFrame(0);
    }
    const TGraphic& shown = first ? *first : g;
    constexpr int kAlign = 64;
    const int bandRows = static_cast<int>(std::clamp<uint64_t>(bandBytes / rowBytes / kAlign, 1, 1 << 16)) * kAlign;
    TBitmap band;
    band.SetBudget(g.Budget());
    band.SetPixelFormat(pf24bit);
    band.SetSize(g.Width(), std::min(bandRows, g.Height()));
    for (int top = 0; top < g.Height(); top += bandRows) {
        const int rows = std::min(bandRows, g.Height() - top);
        // White is all bits set in a 24-bit row, padding included.
        for (int y = 0; y < rows; ++y) std::memset(band.ScanLine(y).data(), 0xFF, band.Stride());
        band.Canvas().Draw(0, -top, shown);
        for (int y = 0; y < rows; ++y) emit(band.ScanLine(y).data());
    }
}

void WriteRasterPpm(const TGraphic& g, const std::string& path, uint64_t bandBytes) {
    if (const TBitmap* own = OwnRasterCopy(g)) return WritePpm(*own, path);
    if (const TBitmap* own = OwnOpaqueRows(g)) return WritePpm(*own, path);
    if (const auto* rows = dynamic_cast<const TFileRows*>(&g))
        return WriteBgrPpm(g.Width(), g.Height(), [&](const std::function<void(const uint8_t*)>& emit) { rows->Rows(emit); },
                           path);
    const auto* jpeg = dynamic_cast<const TJPEGImage*>(&g);
    if (jpeg && jpeg->CanDecodeRows())
        return WriteBgrPpm(g.Width(), g.Height(), [&](const std::function<void(const uint8_t*)>& emit) {
            jpeg->DecodeRows([&](int, const uint8_t* bgr) { emit(bgr); });
        }, path);
    const uint64_t rowBytes = TBitmap::StrideFor(g.Width(), pf24bit);
    if (g.Empty() || rowBytes * static_cast<uint64_t>(g.Height()) <= bandBytes) return WritePpm(MakeRasterCopy(g), path);

    WriteBgrPpm(g.Width(), g.Height(), [&](const std::function<void(const uint8_t*)>& emit) { DrawInBands(g, bandBytes, emit); },
                path);
}
