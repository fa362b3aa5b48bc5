/*
 * Loads a picture whose kind is not known beforehand: the first bytes of the stream are matched
 * against a table of tests, and the kind that matches does the reading. The table starts with BMP,
 * JPEG and icon tests and grows through RegisterOleContentKind, so a kind must be registered
 * before the load that needs it. Drawing, saving and frame changes are passed on to inner_. While
 * inner_ is null, those calls do nothing.
 */
#include "platform/kinds/OleGraphic.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/core/Exception.h"
#include "platform/kinds/Icon.h"
#include "platform/kinds/JPEGImage.h"
#include "platform/core/ReaderMessages.h"
#include "platform/core/Stream.h"

namespace {

struct ContentKind {
    std::function<bool(std::span<const uint8_t>)> test;
    std::function<std::unique_ptr<TGraphic>()> create;
};

// The size is compared first, so a head shorter than the magic fails without a read past its end.
bool StartsWith(std::span<const uint8_t> head, std::initializer_list<uint8_t> magic) {
    return head.size() >= magic.size() && std::equal(magic.begin(), magic.end(), head.begin());
}

// Created on first use with the kinds of this layer; the others are added at start-up.
std::vector<ContentKind>& Kinds() {
    static std::vector<ContentKind> kinds = [] {
        std::vector<ContentKind> k;
        k.push_back({[](std::span<const uint8_t> h) { return StartsWith(h, {'B', 'M'}); },
                     [] { return std::make_unique<TBitmap>(); }});
        k.push_back({[](std::span<const uint8_t> h) { return StartsWith(h, {0xFF, 0xD8, 0xFF}); },
                     [] { return std::make_unique<TJPEGImage>(); }});
        k.push_back({[](std::span<const uint8_t> h) {
                         return StartsWith(h, {0, 0, 1, 0}) || StartsWith(h, {0, 0, 2, 0});
                     },
                     [] { return std::make_unique<TIcon>(); }});
        return k;
    }();
    return kinds;
}

}  // namespace

void RegisterOleContentKind(std::function<bool(std::span<const uint8_t>)> test,
                            std::function<std::unique_ptr<TGraphic>()> create) {
    Kinds().push_back({std::move(test), std::move(create)});
}

TOleGraphic::TOleGraphic(const TOleGraphic& other) : TGraphicKind<TOleGraphic>(other) {
    if (other.inner_) inner_ = other.inner_->Clone();
}

TOleGraphic& TOleGraphic::operator=(const TOleGraphic& other) {
    if (this == &other) return *this;
    // The handler belongs to this object and not to the picture, so it is set aside and put back
    // around the base assignment.
    auto onChange = std::move(OnChange);
    TGraphic::operator=(other);
    OnChange = std::move(onChange);
    inner_ = other.inner_ ? other.inner_->Clone() : nullptr;
    return *this;
}

void TOleGraphic::LoadFromStream(TStream& stream) {
    const int64_t start = stream.Position();
    uint8_t head[kOleSniffBytes];
    const int64_t got = std::max<int64_t>(stream.Read(head, sizeof head), 0);
    // The test bytes moved the position; the chosen kind has to read from the first byte again.
    stream.Seek(start, TSeekOrigin::Beginning);
    const std::span<const uint8_t> h(head, static_cast<size_t>(got));
    const auto& kinds = Kinds();
    // Walked from the end, so a kind added later is asked before the built-in ones.
    for (auto it = kinds.rbegin(); it != kinds.rend(); ++it) {
        if (!it->test(h)) continue;
        std::unique_ptr<TGraphic> g = it->create();
        // Set before the load, as the limits have to apply while the content is decoded.
        g->SetBudget(Budget());
        g->LoadFromStream(stream);
        SetMetadata(g->Metadata());
        // Replaced only after the load has returned: when it throws, the former picture stays.
        inner_ = std::move(g);
        Changed();
        return;
    }
    throw EInvalidGraphic(msg::bitmap::Invalid);
}

void TOleGraphic::Draw(TCanvas& canvas, const TRect& rect) const {
    if (inner_) inner_->Draw(canvas, rect);
}

void TOleGraphic::SaveToStream(TStream& stream) const {
    if (inner_) inner_->SaveToStream(stream);
}

bool TOleGraphic::AssignTo(TGraphic& dest) const {
    // The inner picture tries first, since it holds the pixels; the base class is the fallback.
    if (!inner_) return TGraphic::AssignTo(dest);
    if (inner_->AssignTo(dest)) return true;
    return TGraphic::AssignTo(dest);
}

std::vector<TPaletteEntry> TOleGraphic::Palette() const { return inner_ ? inner_->Palette() : std::vector<TPaletteEntry>{}; }

void TOleGraphic::SetCurrentFrame(int f) {
    if (inner_) inner_->SetCurrentFrame(f);
}
