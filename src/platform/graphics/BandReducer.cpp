/*
 * Shrinks a picture that arrives in bands of rows, averaging for each result pixel the box of
 * source pixels behind it, so that the whole source need not be held. AddBand paints a band on
 * white and hands its rows to AddRow, which sums them by column box into the result rows still
 * open; Emit divides and writes a result row once its last source row is in. Rows must come from
 * the top down, and Finish comes last because it moves the result out.
 */
#include "platform/graphics/BandReducer.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphic.h"

// Never enlarges. The lower clamp keeps a thin picture from vanishing: 10000 x 10 within 100
// scales by 0.01, and the height of 0.1 becomes 1, not 0.
TPixelSize FitWithin(int w, int h, int side) {
    if (std::max(w, h) <= side) return {w, h};
    const double scale = static_cast<double>(side) / std::max(w, h);
    return {std::clamp(static_cast<int>(std::lround(w * scale)), 1, side),
            std::clamp(static_cast<int>(std::lround(h * scale)), 1, side)};
}

namespace {
// Source rows [first, end) of result row j, as the canvas's box reduction takes them.
int FirstRow(int64_t j, int64_t sh, int64_t dh) { return static_cast<int>(j * sh / dh); }
// The end is rounded up, so neighbouring boxes may share a row: 5 rows into 2 give [0, 3) and [2,
// 5), and row 2 counts in both.
int EndRow(int64_t j, int64_t sh, int64_t dh) {
    return std::max(static_cast<int>(((j + 1) * sh + dh - 1) / dh), FirstRow(j, sh, dh) + 1);
}
}  // namespace

TBandReducer::TBandReducer(int sourceWidth, int sourceHeight, int width, int height)
    : sourceWidth_(sourceWidth), sourceHeight_(sourceHeight), width_(width), height_(height) {
    if (width <= 0 || height <= 0 || width > sourceWidth || height > sourceHeight)
        throw std::invalid_argument("TBandReducer: not a reduction");
    x0_.resize(static_cast<size_t>(width));
    x1_.resize(static_cast<size_t>(width));
    for (int i = 0; i < width; ++i) {
        // Computed in 64 bits, as a product such as 50,000 x 60,000 does not fit an int.
        const int a = static_cast<int>(int64_t{i} * sourceWidth / width);
        const int b = static_cast<int>((int64_t{i + 1} * sourceWidth + width - 1) / width);
        x0_[static_cast<size_t>(i)] = a;
        x1_[static_cast<size_t>(i)] = std::max(b, a + 1);
    }
    columns_.resize(static_cast<size_t>(width) * 3);
    out_ = TBitmap(width, height, pf24bit);
}

void TBandReducer::AddRow(const uint32_t* row) {
    if (rowsIn_ >= sourceHeight_) return;
    const int sy = rowsIn_++;
    for (int i = 0; i < width_; ++i) {
        uint32_t b = 0, g = 0, r = 0;
        for (int sx = x0_[static_cast<size_t>(i)]; sx < x1_[static_cast<size_t>(i)]; ++sx) {
            const uint32_t p = row[sx];
            b += p & 0xFF;
            g += (p >> 8) & 0xFF;
            r += (p >> 16) & 0xFF;
        }
        uint32_t* c = &columns_[static_cast<size_t>(i) * 3];
        c[0] = b, c[1] = g, c[2] = r;
    }
    // The result rows whose boxes take this source row: open from the first
    // not complete, while their boxes start at or above it.
    for (int j = nextOut_; j < height_ && FirstRow(j, sourceHeight_, height_) <= sy; ++j) {
        const size_t k = static_cast<size_t>(j - nextOut_);
        // sums_[0] belongs to row nextOut_, so a newly opened row goes to the back and starts from
        // zeros.
        if (k == sums_.size()) sums_.emplace_back(columns_.size(), 0);
        if (sy >= EndRow(j, sourceHeight_, height_)) continue;
        std::vector<uint32_t>& s = sums_[k];
        for (size_t n = 0; n < columns_.size(); ++n) s[n] += columns_[n];
    }
    while (nextOut_ < height_ && EndRow(nextOut_, sourceHeight_, height_) <= rowsIn_) Emit(nextOut_);
}

void TBandReducer::Emit(int y) {
    std::vector<uint32_t> s = std::move(sums_.front());
    sums_.pop_front();
    const int rows = EndRow(y, sourceHeight_, height_) - FirstRow(y, sourceHeight_, height_);
    uint8_t* d = out_.ScanLine(y).data();
    for (int i = 0; i < width_; ++i, d += 3) {
        const uint32_t n = static_cast<uint32_t>((x1_[static_cast<size_t>(i)] - x0_[static_cast<size_t>(i)]) * rows);
        // Adding half the box's area rounds to nearest: a sum of 7 over 4 pixels gives 9 / 4 = 2,
        // not 1.
        d[0] = static_cast<uint8_t>((s[static_cast<size_t>(i) * 3] + n / 2) / n);
        d[1] = static_cast<uint8_t>((s[static_cast<size_t>(i) * 3 + 1] + n / 2) / n);
        d[2] = static_cast<uint8_t>((s[static_cast<size_t>(i) * 3 + 2] + n / 2) / n);
    }
    ++nextOut_;
}

void TBandReducer::AddBand(const TGraphic& band, int rows) {
    rows = std::min(rows, band.Height());
    if (rows <= 0) return;
    if (band_.Width() != sourceWidth_ || band_.Height() != band.Height()) band_ = TBitmap(sourceWidth_, band.Height(), pf24bit);
    TCanvas& canvas = band_.Canvas();
    // The bitmap is reused from band to band; without the fill, parts that Draw leaves unpainted
    // would show the previous band.
    canvas.FillRect({0, 0, sourceWidth_, band.Height()}, clWhite);
    band.Draw(canvas, {0, 0, sourceWidth_, band.Height()});
    std::vector<uint32_t> row(static_cast<size_t>(sourceWidth_));
    for (int y = 0; y < rows; ++y) {
        band_.ReadRowBGRX(y, 0, sourceWidth_, row.data());
        AddRow(row.data());
    }
}

TBitmap TBandReducer::Finish() {
    // Rows that never came count as black, which completes the result rows still open.
    const std::vector<uint32_t> black(static_cast<size_t>(sourceWidth_), 0);
    while (rowsIn_ < sourceHeight_) AddRow(black.data());
    band_ = TBitmap();
    return std::move(out_);
}
