// Today's photos: decoding a 12-megapixel HEIC and AVIF picture against
// the formats' own tools on the same file (heif-convert and avifdec, to
// their cheapest output, raw YUV frames), and converting a 24-megapixel picture from its embedded
// profile to sRGB against decoding it. Medians of alternated runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "pictures/AVIFGraphic.h"
#include "pictures/HEIFGraphic.h"
#include "platform/photo/ColorProfile.h"
#include "platform/kinds/JPEGImage.h"
#include "platform/photo/PictureMetadata.h"
#include "Measure.h"
#include "platform/core/Stream.h"

namespace {
using bench::Exists;
using bench::Median;
using bench::Time;

// A file already there is kept whatever command made it, so after changing a command the old file
// must be deleted for the change to count. A new one needs both a zero exit status and the file
// itself.
bool Make(const std::string& file, const std::string& cmd) {
    if (Exists(file)) return true;
    if (std::system(cmd.c_str()) == 0 && Exists(file)) return true;
    std::cerr << "could not make " << file << "\n";
    return false;
}

// Ours against the command, alternated, `runs` times each.
void Compare(const char* what, const std::string& file, const std::function<void(TStream&)>& ours,
             const std::string& reference, const char* referenceName, int runs) {
    // The file is read into memory once, before any timing. Ours therefore decodes from memory,
    // while the reference's time includes starting its process and reading the file. Taking turns
    // spreads a slow spell of the machine over both.
    TMemoryStream data;
    data.LoadFromFile(file);
    std::vector<double> a, b;
    for (int i = 0; i < runs; ++i) {
        a.push_back(Time([&] {
            // The previous run has moved the stream's position, so each run goes back to the
            // start.
            data.SetPosition(0);
            ours(data);
        }));
        b.push_back(Time([&] {
            // A command that fails early would pass for a very fast decoder, so it ends the
            // program.
            if (std::system(reference.c_str()) != 0) std::exit(1);
        }));
    }
    // Below 1 means ours is faster: 0.3 s against 0.6 s prints 0.50.
    std::printf("%s (%lld bytes): ours %.3f s, %s %.3f s, ratio %.2f\n", what, static_cast<long long>(data.Size()),
                Median(a), referenceName, Median(b), Median(a) / Median(b));
}
}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    // The HEIC and AVIF files are encoded from this PNG, so it has to be made first. The chain of
    // Make calls below stops at the first failure.
    const std::string source = dir + "/photo-4000x3000.png";
    const std::string heic = dir + "/photo-4000x3000.heic";
    const std::string avif = dir + "/photo-4000x3000.avif";
    const std::string big = dir + "/photo-6000x4000-adobergb.jpg";
    // Needed only while the JPEG is being made; the conversion later takes the profile from the
    // JPEG itself.
    const std::string adobe = "/usr/share/color/icc/ghostscript/a98.icc";
    // A photo-like picture: a real one enlarged, with a little noise.
    if (!Make(source, "convert rose: -resize 4000x3000! -attenuate 0.2 +noise Gaussian '" + source + "'") ||
        !Make(heic, "heif-enc -q 80 -o '" + heic + "' '" + source + "' >/dev/null") ||
        !Make(avif, "heif-enc -A -q 85 -p speed=9 -o '" + avif + "' '" + source + "' >/dev/null") ||
        !Make(big, "convert rose: -resize 6000x4000! -attenuate 0.2 +noise Gaussian -profile " + adobe +
                       " -quality 90 '" + big + "'"))
        return 1;

    // Both tools write to this one name, each run over the last, and it is removed once both
    // comparisons are done.
    const std::string out = dir + "/photo-bench-out.y4m";
    // The graphic is created inside the timed call, so no run can reuse a picture decoded by an
    // earlier one. Seven runs, an odd number, make the median a time that was really measured.
    Compare("HEIC 12 MP", heic, [&](TStream& s) { THEIFGraphic g; LoadHeifPicture(g, s, "HEIF"); },
            "heif-convert '" + heic + "' '" + out + "' >/dev/null", "heif-convert", 7);
    Compare("AVIF 12 MP", avif, [&](TStream& s) { TAVIFGraphic g; g.LoadFromStream(s); },
            "avifdec -j 4 '" + avif + "' '" + out + "' >/dev/null", "avifdec", 7);
    std::remove(out.c_str());

    // The conversion against the decode it follows.
    TMemoryStream data;
    data.LoadFromFile(big);
    TPictureMetadata m = ReadPictureMetadata(data, TDecodeBudget::Default());
    // Built once, outside the timed part, so the conversion figure covers Apply alone. An empty
    // result means there is nothing to time, and the program stops.
    auto transform = TColorTransform::ForProfile(m.IccProfile);
    if (!transform) {
        std::cerr << "the profile of " << big << " was not taken\n";
        return 1;
    }
    std::vector<double> decode, convert;
    for (int i = 0; i < 7; ++i) {
        // A new object each round, so that the Bitmap call timed below cannot return the picture
        // of the round before. Loading the stream stays outside the timing.
        TJPEGImage jpeg;
        data.SetPosition(0);
        jpeg.LoadFromStream(data);
        // Carries the bitmap's address out of the timed lambda. It points into jpeg, so it must
        // not be used past this round.
        const TBitmap* kept = nullptr;
        decode.push_back(Time([&] { kept = &jpeg.Bitmap(); }));
        // Apply changes the bitmap it is given and the kept one is const, so it gets a separate
        // object, set up before the clock starts.
        TBitmap decoded = *kept;
        convert.push_back(Time([&] { transform->Apply(decoded); }));
    }
    // The ratio is what the conversion adds to the decode: 0.05 s after a decode of 0.20 s prints
    // 0.25.
    std::printf("24 MP Adobe RGB to sRGB: decode %.3f s, conversion %.3f s, ratio %.2f\n", Median(decode),
                Median(convert), Median(convert) / Median(decode));
    return 0;
}
