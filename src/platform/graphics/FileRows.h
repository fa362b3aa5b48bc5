#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/graphics/Bitmap.h"

class TStream;

// A 24-bit opaque raster picture left in its file: its rows are read from
// the open file each time they are asked for, so that a caller going once
// over them (an export compressing them) never holds the whole picture. A
// reader makes one from LoadRowsFromFile; drawing it decodes a full copy
// first. Copies share the file, one reading at a time.
class TFileRows : public TGraphicKind<TFileRows> {
public:
    // Hands the picture's rows, top first, as blue, green, red, each to emit,
    // reading them from file; looks at the budget's stop request once per
    // band of rows.
    using TRowReader = std::function<void(TStream& file, const TDecodeBudget& budget,
                                          const std::function<void(const uint8_t* bgr)>& emit)>;

    TFileRows() = default;
    // kind is the class name of the reader whose file it is ("TPSDGraphic").
    TFileRows(std::string kind, int width, int height, std::unique_ptr<TStream> file, TRowReader reader);

    const char* ClassName() const override { return kind_.c_str(); }
    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void Draw(TCanvas& canvas, const TRect& rect) const override;
    // Such a picture comes from its reader only: throws EInvalidOperation.
    void LoadFromStream(TStream& stream) override;

    // The rows, top first, read from the file now.
    void Rows(const std::function<void(const uint8_t* bgr)>& emit) const;
    // The rows in a 24-bit bitmap made under the picture's budget.
    TBitmap Decoded() const;

private:
    struct TSource {
        std::mutex lock;
        std::unique_ptr<TStream> file;
        TRowReader read;
    };
    std::string kind_ = "TFileRows";
    int width_ = 0, height_ = 0;
    std::shared_ptr<TSource> source_;
};
