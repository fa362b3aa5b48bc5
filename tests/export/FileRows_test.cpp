// Pictures left in their files for an export (TFileRows): the rows handed
// out from the file are the decoded picture's, the JPEG made from them is the
// one made from the decoded picture, and a file that changes or a load that
// is stopped midway fails cleanly.
#include "platform/graphics/FileRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "export/ExportPage.h"
#include "platform/core/Exception.h"
#include "platform/core/Stream.h"
#include "platform/graphics/Bitmap.h"
#include "platform/kinds/JPEGImage.h"
#include "platform/photo/Picture.h"
#include "startup/PictureFormats.h"
#include "support/TestSupport.h"

namespace {

using testing_support::Compare;
using testing_support::DataPath;
using testing_support::FilesIn;
using testing_support::ReadFileBytes;
using testing_support::RenderOnWhite;
using testing_support::TTempDir;
using testing_support::WriteFileBytes;

class FileRows : public ::testing::Test {
protected:
    static void SetUpTestSuite() { RegisterPictureFormats(); }
};

std::unique_ptr<TGraphic> Load(const std::string& path, bool rowsOnce) {
    TPicture pic;
    pic.SetRowsOnce(rowsOnce);
    pic.LoadFromFile(path);
    return pic.Release();
}

std::string Failure(const std::string& path, bool rowsOnce) {
    try {
        Load(path, rowsOnce);
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

void Be(std::vector<uint8_t>& f, uint32_t v, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) f.push_back(static_cast<uint8_t>(v >> shift));
}

// An RGB Photoshop file of w x h, of 8 or 16 bits, raw or PackBits (literal
// runs only), with no profile; its samples a pattern.
std::vector<uint8_t> RgbPsd(int w, int h, int depth, bool packed) {
    std::vector<uint8_t> f = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    Be(f, 3, 2), Be(f, static_cast<uint32_t>(h), 4), Be(f, static_cast<uint32_t>(w), 4), Be(f, static_cast<uint32_t>(depth), 2);
    Be(f, 3, 2);  // RGB
    f.insert(f.end(), 12, 0);  // no mode data, resources or layers
    Be(f, packed ? 1 : 0, 2);
    std::vector<std::vector<uint8_t>> rows;
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y) {
            std::vector<uint8_t> row;
            for (int x = 0; x < w; ++x) Be(row, static_cast<uint32_t>((x * 5 + y * 3 + c * 80) * (depth == 16 ? 257 : 1)) & (depth == 16 ? 0xFFFF : 0xFF), depth / 8);
            if (packed) {
                std::vector<uint8_t> runs;
                for (size_t i = 0; i < row.size(); i += 128) {
                    const size_t n = std::min<size_t>(128, row.size() - i);
                    runs.push_back(static_cast<uint8_t>(n - 1));
                    runs.insert(runs.end(), row.begin() + static_cast<long>(i), row.begin() + static_cast<long>(i + n));
                }
                row = std::move(runs);
            }
            rows.push_back(std::move(row));
        }
    if (packed)
        for (const auto& row : rows) Be(f, static_cast<uint32_t>(row.size()), 2);
    for (const auto& row : rows) f.insert(f.end(), row.begin(), row.end());
    return f;
}

// A 24-bit bitmap of w x h, bottom-up as the writer stores it, or top first.
std::vector<uint8_t> Bmp24(int w, int h, bool topDown) {
    TBitmap b(w, h, pf24bit);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b.SetPixelColor(x, y, RGBColor(static_cast<uint8_t>(x * 7), static_cast<uint8_t>(y * 5), static_cast<uint8_t>(x ^ y)));
    TMemoryStream m;
    b.SaveToStream(m);
    std::vector<uint8_t> f = m.Data();
    if (!topDown) return f;
    const size_t at = 54, row = (static_cast<size_t>(w) * 3 + 3) & ~size_t{3};
    std::vector<uint8_t> flipped(f.begin(), f.begin() + at);
    for (int y = h - 1; y >= 0; --y)
        flipped.insert(flipped.end(), f.begin() + static_cast<long>(at + y * row), f.begin() + static_cast<long>(at + (y + 1) * row));
    const int32_t negative = -h;
    std::memcpy(&flipped[22], &negative, 4);
    return flipped;
}

std::vector<uint8_t> Jpeg(const TGraphic& g) {
    const std::unique_ptr<TJPEGImage> j = TExportPage::Encode(g);
    return j->Data();
}

// Every reader's fixture loads for an export as it loads for the window,
// or is refused with the same message; what is left in the file gives the
// pixels and the JPEG the decoded picture gives.
TEST_F(FileRows, FixturesGiveTheDecodedPicturesRows) {
    int left = 0, loaded = 0;
    for (const std::string& folder : FilesIn(DataPath(""))) {
        if (folder == "crashers" || !std::filesystem::is_directory(DataPath(folder))) continue;
        for (const std::string& name : FilesIn(DataPath(folder))) {
            if (name.ends_with(".pnm.gz") || name.ends_with(".err") || name.ends_with(".txt") || name == "LICENSE" ||
                name.ends_with(".pal"))
                continue;
            const std::string path = DataPath(folder + "/" + name);
            const std::string refusal = Failure(path, false);
            if (!refusal.empty()) {
                EXPECT_EQ(refusal, Failure(path, true)) << name;
                continue;
            }
            const std::unique_ptr<TGraphic> decoded = Load(path, false), rows = Load(path, true);
            ++loaded;
            EXPECT_STREQ(decoded->ClassName(), rows->ClassName()) << name;
            ASSERT_EQ(decoded->Width(), rows->Width()) << name;
            ASSERT_EQ(decoded->Height(), rows->Height()) << name;
            const bool psdOrBmp = folder == "psd" || folder == "bmp";
            const auto* fileRows = dynamic_cast<const TFileRows*>(rows.get());
            // Only those two readers leave pictures in their files.
            EXPECT_TRUE(psdOrBmp || !fileRows) << name;
            if (!psdOrBmp) continue;
            const auto d = Compare(RenderOnWhite(*decoded), RenderOnWhite(*rows));
            EXPECT_EQ(0u, d.over) << name << " at " << d.where;
            if (!fileRows) continue;
            ++left;
            EXPECT_EQ(Jpeg(*decoded), Jpeg(*rows)) << name;
        }
    }
    // The RGB, CMYK and Lab files without a profile to convert, and the
    // 24-bit bitmap, are left in their files: the comparison is not empty.
    EXPECT_GE(left, 8);
    EXPECT_GE(loaded, 100);
}

// Which files are left in the file and which are decoded whole (those
// whose rows need a conversion, a palette or a decoder, and RGB files with
// a profile, which the holder converts over the decoded picture).
TEST_F(FileRows, OnlyRowsThatNeedNoPictureAreLeftInTheFile) {
    const struct {
        const char* file;
        bool left;
    } cases[] = {
        {"psd/4x4_8bit_rgb.psd", false},    {"psd/4x4_16bit_lab.psd", true},  {"psd/cmyk-8bit-im.psd", true},
        {"psd/4x4_8bit_grayscale.psd", false}, {"psd/4x4_8bit_index_color.psd", false},
        {"bmp/g-rgb24.bmp", true},            {"bmp/g-pal8.bmp", false},          {"bmp/g-rgb32bf.bmp", false},
        {"bmp/g-pal4rle.bmp", false},
    };
    for (const auto& c : cases) {
        const std::string path = DataPath(c.file);
        if (!std::filesystem::exists(path)) {
            ADD_FAILURE() << c.file << " is missing";
            continue;
        }
        EXPECT_EQ(c.left, dynamic_cast<const TFileRows*>(Load(path, true).get()) != nullptr) << c.file;
    }
}

// Pictures of several bands of rows (a band is about a megabyte): every
// band comes in its place, bottom-up bitmaps from their end.
TEST_F(FileRows, RowsOfEveryBandComeInOrder) {
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"raw.psd", RgbPsd(3000, 300, 8, false)},
        {"packbits.psd", RgbPsd(3000, 300, 8, true)},
        {"deep.psd", RgbPsd(1500, 300, 16, false)},
        {"bottom-up.bmp", Bmp24(3000, 150, false)},
        {"top-down.bmp", Bmp24(3000, 150, true)},
    };
    TTempDir dir("filerows-bands");
    for (const auto& c : cases) {
        const std::string path = dir / c.name;
        WriteFileBytes(path, c.bytes);
        const std::unique_ptr<TGraphic> decoded = Load(path, false), rows = Load(path, true);
        ASSERT_NE(nullptr, dynamic_cast<const TFileRows*>(rows.get())) << c.name;
        const auto d = Compare(RenderOnWhite(*decoded), RenderOnWhite(*rows));
        EXPECT_EQ(0u, d.over) << c.name << " at " << d.where;
        EXPECT_EQ(Jpeg(*decoded), Jpeg(*rows)) << c.name;
    }
    // The bitmap stored top first is the same picture.
    const auto d = Compare(RenderOnWhite(*Load(dir / "bottom-up.bmp", true)), RenderOnWhite(*Load(dir / "top-down.bmp", true)));
    EXPECT_EQ(0u, d.over) << d.where;
}

// The file cut after it was opened: the rows are missing, the export says
// so, and nothing is made of the rows that were there.
TEST_F(FileRows, FileCutAfterLoadingIsAReadError) {
    for (const char* file : {"cut.psd", "cut.bmp"}) {
        TTempDir dir("filerows-cut");
        const std::string copy = dir / file;
        WriteFileBytes(copy, copy.ends_with(".psd") ? RgbPsd(400, 300, 8, true) : Bmp24(400, 300, false));
        const std::unique_ptr<TGraphic> rows = Load(copy, true);
        ASSERT_NE(nullptr, dynamic_cast<const TFileRows*>(rows.get())) << file;
        std::filesystem::resize_file(copy, std::filesystem::file_size(copy) / 2);
        EXPECT_THROW(TExportPage::Encode(*rows), EReadError) << file;
    }
}

// A stop request reaches the reading of the rows.
TEST_F(FileRows, StopRequestStopsTheRows) {
    for (const char* file : {"psd/cmyk-8bit-im.psd", "bmp/g-rgb24.bmp"}) {
        std::unique_ptr<TGraphic> rows = Load(DataPath(file), true);
        ASSERT_NE(nullptr, dynamic_cast<const TFileRows*>(rows.get())) << file;
        auto stop = std::make_shared<std::atomic<bool>>(true);
        TDecodeBudget budget = rows->Budget();
        budget.stop = stop;
        rows->SetBudget(budget);
        int seen = 0;
        EXPECT_THROW(static_cast<const TFileRows&>(*rows).Rows([&](const uint8_t*) { ++seen; }), EDecodeStopped)
            << file;
        EXPECT_EQ(0, seen) << file;
    }
}

}  // namespace
