#pragma once
#include <atomic>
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
    // Gives the graphic up. When a share of it is still out, the caller
    // gets a copy and the share keeps the original until it lets it go.
    std::unique_ptr<TGraphic> Release();
    // The graphic held, kept alive for work on another thread that only
    // reads it (no draw: a kind may keep what it decodes as it draws) even
    // if the holder lets it go meanwhile.
    std::shared_ptr<const TGraphic> Share() const { return graphic_; }
    // Whether a share is still out (Release would copy).
    bool Shared() const { return graphic_.use_count() > 1; }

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
    // Set by a caller that goes once over the rows of the picture it loads
    // and asks nothing else of it (an export): a reader that can then leaves
    // the picture in its file (TFileRows), which is read as its rows are
    // asked for.
    bool RowsOnce() const { return rowsOnce_; }
    void SetRowsOnce(bool once) { rowsOnce_ = once; }

    // Pictures loaded from here on are for showing within side x side only
    // (a thumbnail): their readers may reduce them while decoding
    // (TGraphic::SetReduceTo). 0 loads them in full.
    void SetReduceTo(int side) { reduceTo_ = side; }

    std::function<void()> OnChange;
    // Handed to the graphic LoadFromFile reads (TGraphic::OnRows), for as
    // long as it reads: the rows of a reader that reports them, on the
    // loading thread. The picture held at the end is that graphic only when
    // nothing changed it after its reader (no turn, no profile).
    std::function<void(const TGraphic& reading, int rows)> OnRows;

private:
    void Changed();

    // Owned here alone but for shares handed out; its deleter can be told
    // to leave it to Release.
    struct TReleasable {
        std::shared_ptr<std::atomic<bool>> released = std::make_shared<std::atomic<bool>>(false);
        void operator()(TGraphic* g) const {
            if (!released->load()) delete g;
        }
    };
    std::shared_ptr<TGraphic> graphic_;
    uint64_t generation_ = 0;
    int reduceTo_ = 0;
    bool rowsOnce_ = false;
    TDecodeBudget budget_ = TDecodeBudget::Default();
};

// What the holder keeps of a graphic just read: turned upright and converted
// to sRGB as the metadata its reader reported says (the orientation and date
// of an EXIF block read with libexif).
std::unique_ptr<TGraphic> AsShown(std::unique_ptr<TGraphic> g);
