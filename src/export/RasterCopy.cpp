#include "export/RasterCopy.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/Canvas.h"
#include "platform/JPEGImage.h"
#include "platform/Stream.h"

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
    // Anything else may leave pixels alone (transparent parts, metafiles):
    // white shows under them.
    b.SetSize(g.Width(), g.Height());
    if (g.FrameCount() > 1 && g.CurrentFrame() != 0) {
        // An animation in progress is copied from its first frame.
        auto first = g.Clone();
        first->SetCurrentFrame(0);
        b.Canvas().Draw(0, 0, *first);
    } else {
        b.Canvas().Draw(0, 0, g);
    }
    return b;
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

void WritePpm(const TBitmap& bmp, const std::string& path) {
    TMemoryStream m;
    std::string header = "P6\n" + std::to_string(bmp.Width()) + " " + std::to_string(bmp.Height()) + "\n255\n";
    m.WriteString(header);
    std::vector<uint32_t> row(static_cast<size_t>(bmp.Width()));
    std::vector<uint8_t> out(static_cast<size_t>(bmp.Width()) * 3);
    for (int y = 0; y < bmp.Height(); ++y) {
        bmp.ReadRowBGRX(y, 0, bmp.Width(), row.data());
        for (int x = 0; x < bmp.Width(); ++x) {
            out[x * 3] = static_cast<uint8_t>(row[x] >> 16);
            out[x * 3 + 1] = static_cast<uint8_t>(row[x] >> 8);
            out[x * 3 + 2] = static_cast<uint8_t>(row[x]);
        }
        m.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
    }
    m.SaveToFile(path);
}
