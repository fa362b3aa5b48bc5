/*
 * Serves a picture's rows from its open file by running the reader's callback again on each
 * request. Copies share one stream, and with it one read position, so a shared lock lets a single
 * pass run at a time. Drawing decodes a full 24-bit bitmap first and drops it afterwards.
 */
#include "platform/graphics/FileRows.h"

#include <cstring>
#include <utility>

#include "platform/core/Exception.h"
#include "platform/core/Stream.h"

TFileRows::TFileRows(std::string kind, int width, int height, std::unique_ptr<TStream> file, TRowReader reader)
    : kind_(std::move(kind)), width_(width), height_(height), source_(std::make_shared<TSource>()) {
    source_->file = std::move(file);
    source_->read = std::move(reader);
}

void TFileRows::LoadFromStream(TStream&) { throw EInvalidOperation("TFileRows is made by a reader"); }

void TFileRows::Rows(const std::function<void(const uint8_t* bgr)>& emit) const {
    if (!source_ || Empty()) return;
    // Held while emit runs: emit must not ask this picture or a copy for rows, as std::mutex is
    // not recursive.
    std::lock_guard guard(source_->lock);
    source_->read(*source_->file, Budget(), emit);
}

TBitmap TFileRows::Decoded() const {
    TBitmap b;
    b.SetBudget(Budget());
    b.SetPixelFormat(pf24bit);
    b.SetSizeForOverwrite(width_, height_);
    int y = 0;
    const size_t rowBytes = static_cast<size_t>(width_) * 3;
    Rows([&](const uint8_t* bgr) {
        // Rows beyond height_ are counted but not stored, so a reader giving too many stays inside
        // the bitmap.
        if (y < height_ && rowBytes > 0) std::memcpy(b.ScanLine(y).data(), bgr, rowBytes);
        ++y;
    });
    // Rows a reader did not give (a file changed under it) are white, not unset.
    for (; y < height_ && rowBytes > 0; ++y) std::memset(b.ScanLine(y).data(), 0xFF, rowBytes);
    return b;
}

void TFileRows::Draw(TCanvas& canvas, const TRect& rect) const {
    if (Empty()) return;
    Decoded().Draw(canvas, rect);
}
