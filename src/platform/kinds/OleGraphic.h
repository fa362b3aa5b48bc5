#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "platform/graphics/Graphic.h"

// The picture of a file without an extension: it looks at the first bytes and
// lets the matching picture kind read the content (BMP, JPEG, ICO built in;
// other kinds join with RegisterOleContentKind).
class TOleGraphic : public TGraphicKind<TOleGraphic> {
public:
    TOleGraphic() = default;
    TOleGraphic(const TOleGraphic& other);
    TOleGraphic& operator=(const TOleGraphic& other);

    const char* ClassName() const override { return "TOleGraphic"; }

    int Width() const override { return inner_ ? inner_->Width() : 0; }
    int Height() const override { return inner_ ? inner_->Height() : 0; }
    bool Empty() const override { return !inner_ || inner_->Empty(); }
    void Draw(TCanvas& canvas, const TRect& rect) const override;
    // Unknown content raises EInvalidGraphic "Image bitmap incorrecte".
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    bool AssignTo(TGraphic& dest) const override;
    std::vector<TPaletteEntry> Palette() const override;
    int FrameCount() const override { return inner_ ? inner_->FrameCount() : 1; }
    int CurrentFrame() const override { return inner_ ? inner_->CurrentFrame() : 0; }
    void SetCurrentFrame(int f) override;
    int FrameDelayMs(int f) const override { return inner_ ? inner_->FrameDelayMs(f) : 0; }

    // The picture that read the content (null before a load).
    const TGraphic* Graphic() const { return inner_.get(); }

private:
    std::unique_ptr<TGraphic> inner_;
};

// Bytes a content test is shown: the first ones of the stream (fewer when the
// stream is shorter).
constexpr size_t kOleSniffBytes = 64;

// Adds a kind to the content sniffing: test looks at the first bytes; the
// kind registered last wins when several match.
void RegisterOleContentKind(std::function<bool(std::span<const uint8_t>)> test,
                            std::function<std::unique_ptr<TGraphic>()> create);
