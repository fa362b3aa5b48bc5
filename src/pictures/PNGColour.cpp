/*
 * Decides whether a 16-bit picture's samples go through its colour profile at full depth, and
 * carries out that conversion. PngColourChunks gathers what stands ahead of the image data,
 * DeepSamplesTransform builds a transform from it or returns null, and ConvertDeepRows applies the
 * transform in place, leaving 8-bit results in the pixel rows. Threads share the work by taking
 * separate rows.
 */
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
        // The first chunk with data wins for cICP, iCCP and gAMA; an empty one leaves room for a
        // later one.
        if (type == "cICP" && c.cicp.empty()) c.cicp = chunk->Data();
        else if (type == "iCCP" && c.iccp.empty()) c.iccp = chunk->Data();
        else if (type == "sRGB") c.srgb = true;
        else if (type == "gAMA" && c.gama.empty()) c.gama = chunk->Data();
    }
    c.chrm = png.Chromaticities();
    return c;
}

std::shared_ptr<const TColorTransform> DeepSamplesTransform(const TPNGObject& png) {
    const TChunkIHDR* h = png.Header();
    if (!h || h->BitDepth != 16 || h->Memory().bitsPerPixel == 0 || png.Chunks().Find<TChunktRNS>()) return nullptr;
    const bool grey = h->ColorType == ctGray || h->ColorType == ctGrayAlpha;
    if (!grey && h->ColorType != ctRGB && h->ColorType != ctRGBAlpha) return nullptr;
    const TPngColourChunks chunks = PngColourChunks(png);
    const TPngColourSource source = PngColourSource(chunks);
    if (source != TPngColourSource::Cicp && source != TPngColourSource::Icc &&
        source != TPngColourSource::Chromaticities)
        return nullptr;
    auto transform = TColorTransform::ForProfile(PngColourProfile(chunks, png.Budget()));
    // A grey picture with a colour profile (or the reverse) is no pair the
    // format allows: it is converted as drawn, as an 8-bit one would be.
    if (!transform || transform->Grey() != grey) return nullptr;
    return transform;
}

void ConvertDeepRows(TPNGImageMemory& m, size_t w, bool grey, int y0, int y1, int lowTop,
                     const TColorTransform& transform) {
    const size_t stride = m.pixels.Stride();
    auto band = [&](int from, int to) {
        std::vector<uint16_t> in(w * 3);
        std::vector<uint8_t> out(w * 3);
        for (int y = from; y < to; ++y) {
            uint8_t* d = m.pixels.ScanLine(y).data();
            // lowBytes begins at row lowTop while the pixel rows are numbered from the top: with
            // lowTop 32, row 33 lies one stride in.
            const uint8_t* lo = m.lowBytes.data() + static_cast<size_t>(y - lowTop) * stride;
            if (grey) {
                // The grey level sits in the green sample, where the transform reads it.
                for (size_t x = 0; x < w; ++x) in[x * 3 + 1] = static_cast<uint16_t>((d[x] << 8) | lo[x]);
            } else {
                // A high byte of 0x12 and a low byte of 0x34 give the sample 0x1234.
                for (size_t i = 0; i < w * 3; ++i) in[i] = static_cast<uint16_t>((d[i] << 8) | lo[i]);
            }
            transform.ApplyBGR16(in.data(), out.data(), w);
            if (grey) {
                for (size_t x = 0; x < w; ++x) d[x] = out[x * 3 + 1];
            } else {
                std::copy(out.begin(), out.end(), d);
            }
        }
    };
    const int rows = y1 - y0;
    if (rows <= 0) return;
    const uint64_t pixels = uint64_t{w} * static_cast<uint64_t>(rows);
    // Below 262144 pixels the calling thread does it all. hardware_concurrency may answer 0, which
    // the clamp raises to 1.
    const unsigned threads = pixels < (uint64_t{1} << 18) ? 1u : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    // Rounded up so that no row is left over: 10 rows on 4 threads give steps of 3, the last band
    // holding one row.
    const int step = (rows + static_cast<int>(threads) - 1) / static_cast<int>(threads);
    std::vector<std::thread> workers;
    for (int y = y0 + step; y < y1; y += step) workers.emplace_back(band, y, std::min(y1, y + step));
    band(y0, std::min(y1, y0 + step));
    for (auto& t : workers) t.join();
}
