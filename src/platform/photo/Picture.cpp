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

void TPicture::LoadFromFile(const std::string& path, int page) {
    std::string ext = PictureFileExtension(path);
    const TPictureFormat* format = FindReader(ext);
    if (!format) throw EInvalidGraphic(FormatMessage(msg::UnknownExtension, PrintableText(ext)));
    std::unique_ptr<TGraphic> g = format->Create();
    g->SetBudget(budget_);
    g->SetPage(page);
    g->LoadFromFile(path);
    if (page > 0 && page >= g->PageCount())
        throw EInvalidGraphic(FormatMessage(msg::NoSuchPage, {std::to_string(page + 1), std::to_string(g->PageCount())}));
    // The picture was read; a file that cannot be opened again for its
    // headers is no reason to refuse it.
    std::unique_ptr<TStream> headers;
    try {
        headers = std::make_unique<TFileStream>(path, TFileMode::fmOpenRead);
    } catch (const Exception&) {
        headers = std::make_unique<TMemoryStream>();
    }
    SetGraphic(AsShown(std::move(g), *headers, budget_));
}

std::unique_ptr<TGraphic> AsShown(std::unique_ptr<TGraphic> g, TStream& source, const TDecodeBudget& budget) {
    // Shown upright and in sRGB, whoever draws it: what the reader found, or
    // else what the file's headers say.
    TPictureMetadata metadata = g->Metadata();
    if (!metadata.FromReader && metadata.Orientation == 1 && metadata.IccProfile.empty()) {
        try {
            source.Seek(0, TSeekOrigin::soBeginning);
            const bool applied = metadata.ProfileApplied;
            metadata = ReadPictureMetadata(source, budget);
            metadata.ProfileApplied = applied;
        } catch (const Exception&) {
            // The picture was read; headers that cannot be are no reason to refuse it.
        }
    }
    CompleteFromExif(metadata);
    g->SetMetadata(metadata);
    return MakeUpright(std::move(g), metadata);
}
