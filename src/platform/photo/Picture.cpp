#include "platform/photo/Picture.h"

#include <memory>
#include <string>

#include "platform/core/Exception.h"
#include "platform/graphics/FormatRegistry.h"
#include "platform/core/Messages.h"
#include "platform/core/Stream.h"
#include "platform/photo/UprightGraphic.h"

void TPicture::SetGraphic(std::unique_ptr<TGraphic> g) {
    if (graphic_) graphic_->OnChange = nullptr;
    if (g) graphic_ = std::shared_ptr<TGraphic>(g.release(), TReleasable{});
    else graphic_.reset();
    ++generation_;
    if (graphic_) graphic_->OnChange = [this] { Changed(); };
    Changed();
}

void TPicture::Assign(const TGraphic* g) { SetGraphic(g ? g->Clone() : nullptr); }

std::unique_ptr<TGraphic> TPicture::Release() {
    std::unique_ptr<TGraphic> g;
    if (graphic_) {
        graphic_->OnChange = nullptr;
        // Only this thread hands out shares: with none out, none can appear.
        if (graphic_.use_count() == 1) {
            std::get_deleter<TReleasable>(graphic_)->released->store(true);
            g.reset(graphic_.get());
        } else {
            g = graphic_->Clone();
        }
        graphic_.reset();
    }
    ++generation_;
    Changed();
    return g;
}

void TPicture::Changed() {
    if (OnChange) OnChange();
}

void TPicture::LoadFromFile(const std::string& path, int page) {
    std::string ext = PictureFileExtension(path);
    const TPictureFormat* format = FindReader(ext);
    if (!format) throw EInvalidGraphic(FormatMessage(msg::UnknownExtension, PrintableText(ext)));
    std::unique_ptr<TGraphic> g = format->Create();
    g->SetBudget(budget_);
    g->SetPage(page);
    g->SetReduceTo(reduceTo_);
    g->OnRows = OnRows;
    if (!rowsOnce_) g->LoadFromFile(path);
    else if (std::unique_ptr<TGraphic> rows = g->LoadRowsFromFile(path)) g = std::move(rows);
    g->OnRows = nullptr;  // the picture kept reports no more
    if (page > 0 && page >= g->PageCount())
        throw EInvalidGraphic(FormatMessage(msg::NoSuchPage, {std::to_string(page + 1), std::to_string(g->PageCount())}));
    // What the reader found in its one reading of the file is all there is:
    // the file is not opened again (it may have changed since).
    SetGraphic(AsShown(std::move(g)));
}

std::unique_ptr<TGraphic> AsShown(std::unique_ptr<TGraphic> g) {
    // Shown upright and in sRGB, whoever draws it, as its reader's metadata says.
    TPictureMetadata metadata = g->Metadata();
    CompleteFromExif(metadata);
    g->SetMetadata(metadata);
    return MakeUpright(std::move(g), metadata);
}
