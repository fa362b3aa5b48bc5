#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "platform/graphics/Graphic.h"
#include "platform/kinds/MetafileParser.h"

// A Windows metafile (placeable or plain WMF, or EMF), kept as read so that
// it can go to the clipboard in a metafile format, and played onto a canvas
// through the rectangle given to Draw. Its size is the picture's size in
// pixels at 96 per inch.
class TMetafile : public TGraphicKind<TMetafile> {
public:
    const char* ClassName() const override { return "TMetafile"; }

    int Width() const override { return parsed_.Header.Width; }
    int Height() const override { return parsed_.Header.Height; }
    bool Empty() const override { return data_.empty() || Width() == 0 || Height() == 0; }

    void Draw(TCanvas& canvas, const TRect& rect) const override;
    void LoadFromStream(TStream& stream) override;
    // Takes another metafile's file; other kinds as TGraphic does.
    void Assign(const TGraphic& source) override;
    // Writes the file's bytes unchanged.
    void SaveToStream(TStream& stream) const override;

    // The file's bytes, and whether they are an enhanced metafile.
    std::span<const uint8_t> Data() const { return data_; }
    bool Enhanced() const { return !data_.empty() && parsed_.Header.Kind == TMetafileKind::mkEmf; }
    const TParsedMetafile& Parsed() const { return parsed_; }

private:
    std::vector<uint8_t> data_;
    TParsedMetafile parsed_;
};
