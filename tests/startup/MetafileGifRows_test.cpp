/*
 * Checks that a fresh registration lists the two metafile rows first and that GIF lookups, in
 * either letter case, reach TGIFImage; the fixture clears the shared table before and after each
 * test.
 */
#include <gtest/gtest.h>

#include "platform/FormatRegistry.h"
#include "startup/PictureFormats.h"

namespace {

class MetafileGifRows : public ::testing::Test {
protected:
    void SetUp() override {
        UnregisterPictureFormats();
        RegisterPictureFormats();
    }
    void TearDown() override { UnregisterPictureFormats(); }
};

TEST_F(MetafileGifRows, MetafilesComeFirstAndGifIsServedByThePlatformKind) {
    const auto& rows = RegisteredFormats();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[0].Extension, "wmf");
    EXPECT_EQ(rows[0].Description, "Métafichiers");
    EXPECT_EQ(rows[0].ClassName, "TMetafile");
    EXPECT_EQ(rows[1].Extension, "emf");
    EXPECT_EQ(rows[1].Description, "Métafichiers évolués");
    EXPECT_EQ(rows[1].ClassName, "TMetafile");
    ASSERT_NE(FindReader("GIF"), nullptr);
    EXPECT_EQ(FindReader("gif")->ClassName, "TGIFImage");
    EXPECT_EQ(FindReader("gif")->Description, "GIF Image");
    ASSERT_NE(FindReader("Emf"), nullptr);
    // Creating the object tests the row's factory, not just the class name stored beside it.
    EXPECT_STREQ(FindReader("Emf")->Create()->ClassName(), "TMetafile");
}

}  // namespace
