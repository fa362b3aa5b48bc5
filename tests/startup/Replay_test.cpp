// Replays every picture under tests/data (the fixtures, the seed corpus and
// tests/data/crashers) through the reader its extension selects, together with
// truncated and mutated copies of each. Every input must give a picture or one
// of the program's named errors, quickly, and without allocating more than
// the decode budget or than the file can justify, whichever is less.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "pictures/HeifFixtures.h"
#include "platform/graphics/FormatRegistry.h"
#include "platform/photo/Picture.h"
#include "startup/PictureFormats.h"
#include "support/AllocationTracker.h"
#include "support/LoadAndDraw.h"
#include "support/TestSupport.h"

namespace {

void ListFiles(const std::string& dir, std::vector<std::string>& out) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string p = dir + "/" + name;
        struct stat st{};
        if (::stat(p.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) ListFiles(p, out);
        else if (S_ISREG(st.st_mode)) out.push_back(p);
    }
    ::closedir(d);
    std::sort(out.begin(), out.end());
}

// One group per top folder of tests/data.
std::vector<std::string> Groups() {
    std::vector<std::string> groups;
    std::string root = testing_support::DataPath("");
    DIR* d = ::opendir(root.c_str());
    if (!d) return groups;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st{};
        if (::stat((root + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) groups.push_back(name);
    }
    ::closedir(d);
    std::sort(groups.begin(), groups.end());
    if (groups.empty()) groups.push_back("none");
    return groups;
}

uint32_t Seed(const std::string& relativePath) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (unsigned char c : relativePath) h = (h ^ c) * 16777619u;
    return h;
}

TDecodeBudget ReplayBudget() {
    TDecodeBudget b;
    b.maxPixels = uint64_t{1} << 24;
    b.maxBytes = uint64_t{96} << 20;
    return b;
}

// The most picture memory a file can justify: the bytes the largest
// expansion of its format gives from its size. A reader must not allocate
// more for a file, whatever its header claims.
uint64_t JustifiedBytes(const std::string& ext, const std::vector<uint8_t>& bytes) {
    const uint64_t n = bytes.size();
    // Deflate expands at most about 1032 : 1; a 1-bit sample may become a
    // 32-bit pixel.
    constexpr uint64_t kDeflate = 1032;
    if (ext == "png") return n * kDeflate * 2;   // 2-bit rows are held as 4 bits
    if (ext == "ico") return n * kDeflate * 32;  // a PNG entry becomes 32-bit pixels
    if (ext == "tif" || ext == "tiff") return n * kDeflate * 32;
    if (ext == "gif" && n >= 10) {
        // One screen of 32-bit pixels and the copy a "restore previous"
        // disposal keeps, besides the file itself.
        const uint64_t screen = static_cast<uint64_t>(bytes[6] | (bytes[7] << 8)) * static_cast<uint64_t>(bytes[8] | (bytes[9] << 8)) * 4;
        return std::max(n, 2 * screen);
    }
    // One bit of scan data per 8 x 8 block at least, each block 64 pixels
    // of 3 bytes, and libjpeg's coefficients (2 bytes a sample) for
    // progressive files.
    if (ext == "jpg" || ext == "jpeg") return n * 8 * 64 * 6;
    // Run lengths: PackBits 128 : 1, Targa 128 pixels a packet, SGI and PCX
    // runs of 127 and 63; up to 4 bytes a pixel.
    if (ext == "psd" || ext == "pdd") return n * 128 * 4;
    if (ext == "tga" || ext == "icb" || ext == "vda" || ext == "vst" || ext == "win") return n * 128 * 4 / 2;
    if (ext == "pcx" || ext == "pcc" || ext == "scr" || ext == "cut") return n * 64;
    // Samples stored whole, at least a bit each.
    if (ext == "ppm" || ext == "pgm" || ext == "pbm" || ext == "pcd") return n * 32;
    if (ext == "rla" || ext == "rpf") {
        // A 4-byte offset for each row, and rows may share their data: the
        // rows are bounded by the table, their width by one row of runs.
        const uint64_t rows = n / 4, width = std::max<uint64_t>(n * 64, 65536) / 3;
        return rows * width * 4;
    }
    // Rows of 8-bit pixels are padded to 4 bytes: a 1-pixel-wide picture
    // takes 4 bytes for each byte stored.
    if (ext == "pic" || ext == "cel") return n * 4;
    if (ext == "bmp" || ext == "dib" || ext == "rle") {
        // Raw rows are all in the file, 2-bit rows held as 8 bits; run-length
        // pictures are held to runs of 255 pixels for 2 bytes, padded rows.
        const bool core = n >= 18 && (bytes[0] == 'B' && bytes[1] == 'M' ? bytes[14] : bytes[0]) == 12;
        const size_t at = bytes[0] == 'B' && bytes[1] == 'M' ? 30 : 16;
        const uint32_t compression = core || n < at + 4 ? 0 : bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (uint32_t{bytes[at + 3]} << 24);
        if (compression == 1 || compression == 2) return n * 128 * 4;
        if (compression == 4) return n * 8 * 64 * 6;
        return n * 4;
    }
    if (ext == "sgi" || ext == "bw" || ext == "rgb" || ext == "rgba") {
        // Raw rows hold every sample. Run-length rows may share their data:
        // the rows are bounded by the two 4-byte tables, their width by one
        // row of runs of 127 samples for 2 bytes.
        if (n < 512 || bytes[2] != 1) return n * 4;
        const uint64_t rows = n / 8, width = std::max<uint64_t>(n * 64, 65536);
        return rows * width * 4 / 3 + (uint64_t{1} << 16) * 4;
    }
    // The metafiles keep the budget as their bound: a record of a few bytes
    // may draw over the whole canvas.
    return UINT64_MAX;
}

// Loads bytes as the reader of ext would; false when the reader refused them
// with a named error. Anything else fails the test.
bool LoadOne(const TPictureFormat& fmt, const std::vector<uint8_t>& bytes, const std::string& what) {
    auto g = fmt.Create();
    auto start = std::chrono::steady_clock::now();
    const auto r = testing_support::LoadUnderBudgetThenDraw(*g, bytes, ReplayBudget(), 64);
    if (r.Outcome == testing_support::TLoadOutcome::OtherError) ADD_FAILURE() << what << ": " << r.What;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(ms, 5000) << what << " took " << ms << " ms";
    return r.Outcome == testing_support::TLoadOutcome::Picture;
}

class Replay : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() { RegisterPictureFormats(); }
};

// One input, then truncated copies of it at a spread of lengths, then
// seeded mutations: a few bytes overwritten, the header region more often.
// The seed comes from the input's name, so that every checkout replays the
// same inputs. Mutations change the sizes a header claims: each input is
// held to what it, as it is, can justify. Returns the number of inputs.
size_t ReplayInput(const TPictureFormat& fmt, const std::string& ext, const std::vector<uint8_t>& bytes,
                   const std::string& name, const std::string& seedName, int mutations) {
    auto withinJustified = [&](const std::vector<uint8_t>& input, const std::string& what, AllocationTracker& t) {
        if (!AllocationTracker::Enabled()) return;
        const uint64_t ceiling = std::min<uint64_t>(ReplayBudget().maxBytes, JustifiedBytes(ext, input)) + (uint64_t{8} << 20);
        EXPECT_LE(t.LargestAllocation(), ceiling) << what << ": largest single allocation " << t.LargestAllocation()
                                                  << " for " << input.size() << " bytes";
    };
    {
        AllocationTracker track;
        LoadOne(fmt, bytes, name);
        withinJustified(bytes, name, track);
    }
    for (int i = 1; i <= 12; ++i) {
        size_t n = bytes.size() * static_cast<size_t>(i) / 13;
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
        AllocationTracker track;
        LoadOne(fmt, cut, name + " cut at " + std::to_string(n));
        withinJustified(cut, name + " cut at " + std::to_string(n), track);
    }
    std::mt19937 rng(Seed(seedName));
    for (int m = 0; m < mutations && !bytes.empty(); ++m) {
        std::vector<uint8_t> mut = bytes;
        int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            size_t at = (rng() % 2) ? rng() % std::min<size_t>(mut.size(), 64) : rng() % mut.size();
            static const uint8_t specials[] = {0x00, 0xFF, 0x7F, 0x80, 0x01};
            mut[at] = (rng() % 2) ? specials[rng() % 5] : static_cast<uint8_t>(rng());
        }
        AllocationTracker track;
        LoadOne(fmt, mut, name + " mutation " + std::to_string(m));
        withinJustified(mut, name + " mutation " + std::to_string(m), track);
    }
    return 13 + static_cast<size_t>(mutations);
}

int Mutations() {
    return std::getenv("IMAFOLIO_REPLAY_MUTATIONS") ? std::atoi(std::getenv("IMAFOLIO_REPLAY_MUTATIONS")) : 200;
}

TEST_P(Replay, FixturesTruncationsAndMutations) {
    std::vector<std::string> files;
    ListFiles(testing_support::DataPath(GetParam()), files);
    size_t inputs = 0;
    for (const auto& path : files) {
        const TPictureFormat* fmt = FindReader(PictureFileExtension(path));
        if (!fmt || PictureFileExtension(path).empty()) continue;
        inputs += ReplayInput(*fmt, PictureFileExtension(path), testing_support::ReadFileBytes(path), path,
                              path.substr(testing_support::DataPath("").size()), Mutations());
    }
    RecordProperty("inputs", static_cast<int>(inputs));
}

// Structures made in the tests rather than kept as files: HEIF and AVIF
// derivations and grids around a real tile.
TEST_F(Replay, MadeHeifStructures) {
    size_t inputs = 0;
    for (const auto& c : testing_support::HeifCases()) {
        for (const char* ext : {"avif", "heic"}) {
            const TPictureFormat* fmt = FindReader(ext);
            ASSERT_NE(fmt, nullptr) << ext;
            inputs += ReplayInput(*fmt, ext, c.File, c.Name + " as ." + ext, "made/" + c.Name + "." + ext, Mutations());
        }
    }
    RecordProperty("inputs", static_cast<int>(inputs));
}

// The crashers once more as the program shows them: read by the picture
// holder (turned by their orientation, their colours converted by their
// profile), then drawn at their own size in bands of 64 rows as the raster
// copy and the export draw a large picture. Each gives a picture or a named
// error, quickly.
TEST(ReplayShown, CrashersTurnedConvertedAndDrawnInBands) {
    RegisterPictureFormats();
    std::vector<std::string> files;
    ListFiles(testing_support::DataPath("crashers"), files);
    for (const auto& path : files) {
        if (!FindReader(PictureFileExtension(path))) continue;
        const auto start = std::chrono::steady_clock::now();
        try {
            TPicture pic;
            pic.SetBudget(ReplayBudget());
            pic.LoadFromFile(path);
            const TGraphic& g = *pic.Graphic();
            TBitmap band;
            band.SetBudget(ReplayBudget());
            band.SetPixelFormat(pf24bit);
            band.SetSize(g.Width(), std::min(64, g.Height()));
            for (int top = 0; top < g.Height(); top += 64) band.Canvas().Draw(0, -top, g);
        } catch (const Exception&) {
            // A named error: what the program says of the file.
        } catch (const std::exception& e) {
            ADD_FAILURE() << path << ": " << e.what();
        }
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        EXPECT_LT(ms, 5000) << path << " took " << ms << " ms";
    }
}

INSTANTIATE_TEST_SUITE_P(Data, Replay, ::testing::ValuesIn(Groups()),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                             std::string n = i.param;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
