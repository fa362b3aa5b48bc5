/*
 * Covers how a file extension leads to a graphic class, and how a picture holder owns and shares
 * the graphic it has. Registered formats form one list for the whole process, which lookups by
 * extension search and TPicture consults when it loads a file. Tests that register formats
 * therefore use a fixture that empties the list around them. The holder's test needs no formats,
 * as it is given its bitmaps directly.
 */
#include "platform/graphics/FormatRegistry.h"

#include <gtest/gtest.h>

#include "platform/graphics/Bitmap.h"
#include "platform/core/Exception.h"
#include "platform/photo/Picture.h"

namespace {

// Being derived from TBitmap, it lets the tests tell apart the removal of a class from that of its
// base.
class OtherBitmap : public TGraphicKind<OtherBitmap, TBitmap> {
public:
    const char* ClassName() const override { return "OtherBitmap"; }
};

class RegistryTest : public ::testing::Test {
protected:
    // Cleared beforehand as well as afterwards, so that formats registered elsewhere in the
    // process cannot affect the counts and lookups.
    void SetUp() override { ClearRegisteredFormats(); }
    void TearDown() override { ClearRegisteredFormats(); }
};

TEST_F(RegistryTest, LastRegistrationWinsAndCaseIsIgnored) {
    RegisterFormat<TBitmap>("GIF", "first");
    RegisterFormat<OtherBitmap>("gif", "second");
    ASSERT_NE(FindReader("GiF"), nullptr);
    EXPECT_EQ(FindReader("gif")->ClassName, "OtherBitmap");
    EXPECT_EQ(RegisteredFormats()[0].Extension, "gif");
    EXPECT_EQ(FindReader("gi"), nullptr);
    EXPECT_EQ(FindReader(""), nullptr);
    // The empty extension is an ordinary key: not found just above, it is found once registered.
    RegisterFormat<TBitmap>("", "");
    EXPECT_EQ(FindReader("")->ClassName, "TBitmap");
}

TEST_F(RegistryTest, UnregisterRemovesKindAndDerivedKinds) {
    RegisterFormat<TBitmap>("bmp", "");
    RegisterFormat<OtherBitmap>("oth", "");
    // Removing the derived class must leave its base registered, so one entry remains.
    UnregisterGraphicClass<OtherBitmap>();
    EXPECT_EQ(RegisteredFormats().size(), 1u);
    UnregisterGraphicClass<TBitmap>();
    EXPECT_TRUE(RegisteredFormats().empty());
}

struct ExtCase {
    const char* path;
    const char* ext;
};

TEST(PictureExtension, LastComponentOnly) {
    // Only a dot in the last path component counts, and the last one there: "a.b.tga" gives "tga",
    // while the dot in "/dir.d/name" gives nothing. The letters keep their case.
    const ExtCase cases[] = {
        {"photo.TIF", "TIF"}, {"/a/b/a.b.tga", "tga"}, {"/dir.d/name", ""},
        {"name.", ""},         {"x.PSP", "PSP"},       {"noext", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(PictureFileExtension(c.path), c.ext) << c.path;
}

TEST_F(RegistryTest, UnknownExtensionKeepsHolderAndNamesExtension) {
    TPicture pic;
    auto b = std::make_unique<TBitmap>(3, 3, pf24bit);
    pic.SetGraphic(std::move(b));
    try {
        // The fixture left no formats, so the extension is refused whether or not the file exists,
        // and the 3 x 3 bitmap must survive the failed load.
        pic.LoadFromFile("/tmp/x.PSP");
        FAIL() << "no error";
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Extension de fichier image inconnue (.PSP)");
    }
    ASSERT_NE(pic.Graphic(), nullptr);
    EXPECT_EQ(pic.Width(), 3);
}

TEST_F(RegistryTest, MissingFileGivesOpenError) {
    // With bmp registered the extension is accepted, so the error comes from opening the file.
    RegisterFormat<TBitmap>("bmp", "");
    TPicture pic;
    try {
        pic.LoadFromFile("/nonexistent/x.bmp");
        FAIL() << "no error";
    } catch (const EFOpenError& e) {
        EXPECT_STREQ(e.what(), "Impossible d'ouvrir le fichier /nonexistent/x.bmp");
    }
    EXPECT_EQ(pic.Graphic(), nullptr);
}

}  // namespace

// A share handed to another thread keeps its picture whatever the holder
// does meanwhile; the holder gives up its own without a copy otherwise.
TEST(PictureHolder, ASharedPictureOutlivesItsReleaseAndReplacement) {
    TPicture holder;
    auto b = std::make_unique<TBitmap>(4, 3, pf24bit);
    const TGraphic* original = b.get();
    holder.SetGraphic(std::move(b));
    {
        std::unique_ptr<TGraphic> released = holder.Release();
        EXPECT_EQ(released.get(), original);  // no share out: the graphic itself
        holder.SetGraphic(std::move(released));
    }
    EXPECT_FALSE(holder.Shared());
    std::shared_ptr<const TGraphic> share = holder.Share();
    EXPECT_TRUE(holder.Shared());
    // The share still refers to the graphic, so the holder cannot give up sole ownership of it and
    // hands out a copy instead.
    std::unique_ptr<TGraphic> released = holder.Release();
    ASSERT_NE(released, nullptr);
    EXPECT_NE(released.get(), original);  // a copy: the share keeps the original
    EXPECT_EQ(share.get(), original);
    EXPECT_EQ(released->Width(), 4);
    holder.SetGraphic(std::make_unique<TBitmap>(2, 2, pf24bit));
    // Neither replacing nor emptying the holder may reach the shared 4 x 3 bitmap; the emptied
    // holder then has nothing to share.
    holder.SetGraphic(nullptr);
    EXPECT_EQ(share->Width(), 4);
    EXPECT_EQ(share->Height(), 3);
    EXPECT_EQ(holder.Share(), nullptr);
}
