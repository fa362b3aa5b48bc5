// The rows of the Targa, PCX, Photo-CD and GIF readers in the registration
// list: their extensions, descriptions and readers, in table order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/FormatRegistry.h"
#include "platform/Picture.h"
#include "startup/PictureFormats.h"
#include "support/TestSupport.h"

namespace {

struct Row {
    const char* ext;
    const char* description;
    const char* reader;
};

const Row kRows[] = {
    {"win", "Truevision images", "TTargaGraphic"},
    {"vst", "Truevision images", "TTargaGraphic"},
    {"vda", "Truevision images", "TTargaGraphic"},
    {"tga", "Truevision images", "TTargaGraphic"},
    {"scr", "Word 5.x screen capture images", "TPCXGraphic"},
    {"pcx", "ZSoft PCX images", "TPCXGraphic"},
    {"pcd", "Kodak Photo-CD images", "TPCDGraphic"},
    {"pcc", "ZSoft PCC images", "TPCXGraphic"},
    {"icb", "Truevision images", "TTargaGraphic"},
    {"gif", "CompuServe images", "TGIFGraphic"},
};

class ReaderRows : public ::testing::Test {
protected:
    void SetUp() override {
        // Unregistering comes first so that registrations made earlier in the same process don't
        // add to the list a test reads.
        UnregisterPictureFormats();
        RegisterPictureFormats();
    }
};

TEST_F(ReaderRows, ComeInTableOrderWithTheirDescriptions) {
    const auto& list = RegisteredFormats();
    // The search resumes just past the last match, so other formats may stand between two rows,
    // but a row placed before its predecessor isn't found. If vst stood ahead of win, the scan for
    // vst would run to the end of the list and fail.
    size_t from = 0;
    for (const Row& r : kRows) {
        size_t i = from;
        while (i < list.size() && !(list[i].Extension == r.ext && list[i].ClassName == r.reader)) ++i;
        // This check has to be fatal, since the next line would otherwise read past the end of the
        // list.
        ASSERT_LT(i, list.size()) << r.ext << " missing or out of order";
        EXPECT_EQ(list[i].Description, r.description) << r.ext;
        from = i + 1;
    }
}

TEST_F(ReaderRows, ServeTheirExtensions) {
    // gif is left out: the platform GIF kind registered after it serves it.
    for (const Row& r : kRows) {
        if (std::string(r.ext) == "gif") continue;
        const TPictureFormat* f = FindReader(r.ext);
        ASSERT_NE(f, nullptr) << r.ext;
        EXPECT_EQ(f->ClassName, r.reader) << r.ext;
        // The name stored in the entry and the object its factory makes are separate facts, so
        // both are compared.
        EXPECT_EQ(std::string(f->Create()->ClassName()), r.reader) << r.ext;
    }
}

}  // namespace
