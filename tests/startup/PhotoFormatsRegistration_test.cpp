/*
 * Checks that the newer photo formats are registered behind the nameless row, which ends the older
 * table, and that sample files load through TPicture as the expected class and size; gif and jpg
 * must keep their readers.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/FormatRegistry.h"
#include "platform/Picture.h"
#include "startup/PictureFormats.h"
#include "support/TestSupport.h"

namespace {

class PhotoFormatsRegistration : public ::testing::Test {
protected:
    void SetUp() override {
        UnregisterPictureFormats();
        RegisterPictureFormats();
    }
    void TearDown() override { UnregisterPictureFormats(); }
};

TEST_F(PhotoFormatsRegistration, ComeAfterEveryOlderRowAndReadTheirFiles) {
    struct Row {
        const char* ext;
        const char* kind;
        const char* seed;
    };
    const Row rows[] = {
        {"webp", "TWebPGraphic", "webp/alpha.webp"}, {"avif", "TAVIFGraphic", "avif/alpha.avif"},
        {"heic", "THEIFGraphic", "heif/colour.heic"}, {"heif", "THEIFGraphic", nullptr},
        {"jxl", "TJXLGraphic", "jxl/grey.jxl"},
    };
    const auto& all = RegisteredFormats();
    // The nameless row closes the older table; the photo rows follow it.
    size_t nameless = 0;
    while (nameless < all.size() && !all[nameless].Extension.empty()) ++nameless;
    // Without a nameless row the scan ends at the table's size, and the position check below would
    // mean nothing.
    ASSERT_LT(nameless, all.size());
    for (const Row& r : rows) {
        const TPictureFormat* f = FindReader(r.ext);
        ASSERT_NE(f, nullptr) << r.ext;
        EXPECT_EQ(f->ClassName, r.kind) << r.ext;
        // FindReader returns a pointer into the registered list, so the subtraction gives the
        // row's index.
        EXPECT_GT(f - all.data(), static_cast<std::ptrdiff_t>(nameless)) << r.ext;
        // A null seed means the row is checked without loading a sample.
        if (!r.seed) continue;
        TPicture pic;
        pic.LoadFromFile(testing_support::DataPath(r.seed));
        ASSERT_NE(pic.Graphic(), nullptr);
        EXPECT_STREQ(pic.Graphic()->ClassName(), r.kind);
        EXPECT_EQ(pic.Width(), 40);
        EXPECT_EQ(pic.Height(), 30);
    }
    EXPECT_EQ(FindReader("gif")->ClassName, "TGIFImage");
    EXPECT_EQ(FindReader("jpg")->ClassName, "TJPEGImage");
}

}  // namespace
