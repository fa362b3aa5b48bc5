#pragma once
#include <cstdint>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include <deque>

class TGraphic;

struct TPixelSize {
    int Width = 0;
    int Height = 0;
    bool operator==(const TPixelSize&) const = default;
};

// The size a picture of w x h takes fitted into side x side, never enlarged
// (a thumbnail's size): the longer side becomes side, the other in proportion,
// at least 1.
TPixelSize FitWithin(int w, int h, int side);

// Reduces a picture to a smaller 24-bit bitmap as its rows arrive, top first,
// never holding more than one band of them: each pixel of the result is the
// average of the source pixels its box covers, the same boxes as the
// canvas's smooth reduction, so that the result is the one a full decode
// stretched smoothly would give.
class TBandReducer {
public:
    TBandReducer(int sourceWidth, int sourceHeight, int width, int height);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // The source rows given so far.
    int RowsIn() const { return rowsIn_; }

    // The next source row, sourceWidth pixels as 0x00RRGGBB words.
    void AddRow(const uint32_t* row);
    // The first rows rows of band (a picture as wide as the source), drawn
    // on white at its own size as the picture would be drawn.
    void AddBand(const TGraphic& band, int rows);
    // The source rows never given are black (a file cut short); the result.
    TBitmap Finish();

private:
    void Emit(int y);

    int sourceWidth_, sourceHeight_, width_, height_;
    int rowsIn_ = 0;
    int nextOut_ = 0;  // the first result row not yet complete
    std::vector<int> x0_, x1_;  // source columns [x0, x1) of each result column
    // Per result row still open (at most a few), the sums of blue, green
    // and red of each column.
    std::deque<std::vector<uint32_t>> sums_;
    std::vector<uint32_t> columns_;  // this row's sums of each result column
    TBitmap out_;
    TBitmap band_;  // a band drawn on white, reused
};
