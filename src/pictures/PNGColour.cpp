#include "pictures/PNGColour.h"

#include <algorithm>
#include <thread>
#include <vector>

#include "pictures/PNGChunkIHDR.h"
#include "pictures/PNGChunktRNS.h"
#include "pictures/PNGObject.h"
#include "platform/photo/ColorProfile.h"

TPngColourChunks PngColourChunks(const TPNGObject& png) {
    TPngColourChunks c;
    for (const auto& chunk : png.Chunks()) {
        const std::string& type = chunk->Type();
        if (type == "IDAT") break;
        if (type == "cICP" && c.cicp.empty()) c.cicp = chunk->Data();
        else if (type == "iCCP" && c.iccp.empty()) c.iccp = chunk->Data();
        else if (type == "sRGB") c.srgb = true;
        else if (type == "gAMA" && c.gama.empty()) c.gama = chunk->Data();
    }
    c.chrm = png.Chromaticities();
    return c;
}

bool ConvertDeepSamples(TPNGObject& png) {
    TChunkIHDR* h = png.Header();
    if (!h || h->BitDepth != 16 || h->Memory().bitsPerPixel == 0 || png.Chunks().Find<TChunktRNS>()) return false;
    const bool grey = h->ColorType == ctGray || h->ColorType == ctGrayAlpha;
    if (!grey && h->ColorType != ctRGB && h->ColorType != ctRGBAlpha) return false;
    const TPngColourChunks chunks = PngColourChunks(png);
    const TPngColourSource source = PngColourSource(chunks);
    if (source != TPngColourSource::Cicp && source != TPngColourSource::Icc &&
        source != TPngColourSource::Chromaticities)
        return false;
    const auto transform = TColorTransform::ForProfile(PngColourProfile(chunks, png.Budget()));
    // A grey picture with a colour profile (or the reverse) is no pair the
    // format allows: it is converted as drawn, as an 8-bit one would be.
    if (!transform || transform->Grey() != grey) return false;

    TPNGImageMemory& m = h->Memory();
    const size_t w = h->Width;
    const int height = static_cast<int>(h->Height);
    const size_t stride = m.pixels.Stride();
    auto band = [&](int y0, int y1) {
        std::vector<uint16_t> in(w * 3);
        std::vector<uint8_t> out(w * 3);
        for (int y = y0; y < y1; ++y) {
            uint8_t* d = m.pixels.ScanLine(y).data();
            const uint8_t* lo = m.lowBytes.data() + static_cast<size_t>(y) * stride;
            if (grey) {
                // The grey level sits in the green sample, where the transform reads it.
                for (size_t x = 0; x < w; ++x) in[x * 3 + 1] = static_cast<uint16_t>((d[x] << 8) | lo[x]);
            } else {
                for (size_t i = 0; i < w * 3; ++i) in[i] = static_cast<uint16_t>((d[i] << 8) | lo[i]);
            }
            transform->ApplyBGR16(in.data(), out.data(), w);
            if (grey) {
                for (size_t x = 0; x < w; ++x) d[x] = out[x * 3 + 1];
            } else {
                std::copy(out.begin(), out.end(), d);
            }
        }
    };
    const uint64_t pixels = uint64_t{w} * static_cast<uint64_t>(height);
    const unsigned threads = pixels < (uint64_t{1} << 18) ? 1u : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    const int step = (height + static_cast<int>(threads) - 1) / static_cast<int>(threads);
    std::vector<std::thread> workers;
    for (int y = step; y < height; y += step) workers.emplace_back(band, y, std::min(height, y + step));
    band(0, std::min(height, step));
    for (auto& t : workers) t.join();

    // The low bytes have served: the 8-bit rows hold the converted picture.
    m.lowBytes = {};
    TPictureMetadata metadata;
    metadata.ProfileApplied = true;
    png.SetMetadata(std::move(metadata));
    return true;
}
