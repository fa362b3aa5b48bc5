#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/DecodeBudget.h"
#include "platform/graphics/Graphic.h"

class TStream;

// Holder of at most one picture. Loading replaces it only on success.
class TPicture {
public:
    TPicture() = default;
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    TGraphic* Graphic() const { return graphic_.get(); }
    // Takes ownership of g (may be null) and announces the change.
    void SetGraphic(std::unique_ptr<TGraphic> g);
    // Stores a copy of g (null empties the holder).
    void Assign(const TGraphic* g);
    std::unique_ptr<TGraphic> Release();

    int Width() const { return graphic_ ? graphic_->Width() : 0; }
    int Height() const { return graphic_ ? graphic_->Height() : 0; }

    // The loading steps: extension, registry lookup, read, replace; of a
    // document, its page `page` (from 0), refused when it has no such page.
    void LoadFromFile(const std::string& path, int page = 0);

    // Changes each time the holder is given another graphic or emptied, so
    // that a caller can tell the graphic it put in is still the one held.
    uint64_t Generation() const { return generation_; }

    const TDecodeBudget& Budget() const { return budget_; }
    void SetBudget(const TDecodeBudget& b) { budget_ = b; }

    std::function<void()> OnChange;
    // Handed to the graphic LoadFromFile reads (TGraphic::OnRows), for as
    // long as it reads: the rows of a reader that reports them, on the
    // loading thread. The picture held at the end is that graphic only when
    // nothing changed it after its reader (no turn, no profile).
    std::function<void(const TGraphic& reading, int rows)> OnRows;

private:
    void Changed();

    std::unique_ptr<TGraphic> graphic_;
    uint64_t generation_ = 0;
    TDecodeBudget budget_ = TDecodeBudget::Default();
};

// What the holder keeps of a graphic just read: turned upright and converted
// to sRGB as the metadata its reader reported says (the orientation and date
// of an EXIF block read with libexif).
std::unique_ptr<TGraphic> AsShown(std::unique_ptr<TGraphic> g);
