/*
 * Holds one graphic and passes its change notices on to the holder's own OnChange. Loading and
 * assigning end in SetGraphic, while Release gives the graphic away; both raise generation_ before
 * they notify.
 */
#include "platform/Picture.h"

#include "platform/Exception.h"
#include "platform/FormatRegistry.h"
#include "platform/Messages.h"

void TPicture::SetGraphic(std::unique_ptr<TGraphic> g) {
    // The callback captures this, so a graphic being replaced must lose it first.
    if (graphic_) graphic_->OnChange = nullptr;
    graphic_ = std::move(g);
    ++generation_;
    if (graphic_) graphic_->OnChange = [this] { Changed(); };
    Changed();
}

void TPicture::Assign(const TGraphic* g) { SetGraphic(g ? g->Clone() : nullptr); }

std::unique_ptr<TGraphic> TPicture::Release() {
    if (graphic_) graphic_->OnChange = nullptr;
    auto g = std::move(graphic_);
    ++generation_;
    Changed();
    return g;
}

void TPicture::Changed() {
    if (OnChange) OnChange();
}

void TPicture::LoadFromFile(const std::string& path) {
    std::string ext = PictureFileExtension(path);
    const TPictureFormat* format = FindReader(ext);
    if (!format) throw EInvalidGraphic(FormatMessage(msg::UnknownExtension, PrintableText(ext)));
    std::unique_ptr<TGraphic> g = format->Create();
    g->SetBudget(budget_);
    g->LoadFromFile(path);
    // Installed only once fully read: a load that throws leaves the current graphic in place.
    SetGraphic(std::move(g));
}
