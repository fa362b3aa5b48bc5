#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <span>
#include <vector>

#include "platform/core/HeaderVerdict.h"
#include "platform/graphics/Bitmap.h"

class TCmykTransform;

// The 26 bytes that open a Photoshop file.
struct TPSDHeader {
    bool signatureOk = false;
    uint16_t channels = 0;
    uint32_t height = 0;
    uint32_t width = 0;
    uint16_t depth = 0;
    uint16_t mode = 0;
    bool SingleChannel() const;  // bitmap, greyscale, indexed, duotone
    bool Planar() const;         // RGB, CMYK, Lab
};

TPSDHeader ReadPSDHeader(std::span<const uint8_t, 26> bytes);
// Why a header cannot be read (nullptr when it can).
THeaderVerdict CheckPSDHeader(const TPSDHeader& h);

// How the merged image is stored: raw (0) or PackBits (1) with the packed
// size of every row of every channel.
struct TPSDImageData {
    uint16_t compression = 0;
    std::vector<uint16_t> rowCounts;
};

// Reads the merged image of a Photoshop file: bitmap, greyscale, indexed,
// duotone, RGB, CMYK and Lab, raw or PackBits. Layers, masks, resources and
// extra channels are skipped.
class TPSDGraphic : public TGraphicKind<TPSDGraphic, TBitmap> {
public:
    const char* ClassName() const override { return "TPSDGraphic"; }
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream&) const override {}
    // An RGB, CMYK or Lab picture (but for an RGB or Lab one with a profile,
    // which the holder converts) is left in its file: its rows are read a
    // band of plane rows at a time, as they are asked for.
    std::unique_ptr<TGraphic> LoadRowsFromFile(const std::string& path) override;

private:
    // Everything before the image data: header, palette, resources, the
    // compression and the row counts.
    void ReadHead(TStream& stream, TPSDHeader& h, TPSDImageData& data);
    void ReadImage(TStream& stream, const TPSDHeader& h, const TPSDImageData& data);
    void ReadSingleChannel(TStream& stream, const TPSDHeader& h, const TPSDImageData& data);
    // Planes are read a band of rows at a time into the picture's rows.
    void ReadPlanes(TStream& stream, const TPSDHeader& h, const TPSDImageData& data);
    // The transform of a CMYK picture's own profile, then marked applied;
    // null for other modes and for CMYK without a usable profile (the
    // fixed formulas then).
    std::shared_ptr<const TCmykTransform> TakeCmykProfile(const TPSDHeader& h);

    // 256 reds, 256 greens, 256 blues, from the colour mode data of indexed files.
    uint8_t colorTable_[768] = {};
    int64_t start_ = 0;  // where the file starts in its stream
};
