// A file whose name has no extension is read by the kind its first bytes
// show, including the kinds that live above the platform.
#include <gtest/gtest.h>

#include <string>

#include "platform/kinds/OleGraphic.h"
#include "platform/photo/Picture.h"
#include "platform/core/Stream.h"
#include "startup/PictureFormats.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

struct OleCase {
    const char* fixture;  // under tests/data
    const char* kind;
};

TEST(OleContent, NamesWithoutExtensionGoByContent) {
    RegisterPictureFormats();
    const OleCase cases[] = {
        {"wmf/shapes.wmf", "TMetafile"},
        {"wmf/no-placeable-header.wmf", "TMetafile"},
        {"wmf/shapes.emf", "TMetafile"},
        {"gif/animated.gif", "TGIFImage"},
    };
    std::string dir = MakeTempDir("ole");
    for (const auto& c : cases) {
        std::string src = DataPath(c.fixture);
        if (!FileExists(src)) {
            ADD_FAILURE() << "missing fixture " << src;
            continue;
        }
        std::string noExt = dir + "/picture";
        WriteFileBytes(noExt, ReadFileBytes(src));
        TPicture pic;
        pic.LoadFromFile(noExt);
        auto* ole = dynamic_cast<const TOleGraphic*>(pic.Graphic());
        ASSERT_NE(ole, nullptr) << c.fixture;
        ASSERT_NE(ole->Graphic(), nullptr) << c.fixture;
        EXPECT_STREQ(ole->Graphic()->ClassName(), c.kind) << c.fixture;
        EXPECT_GT(pic.Width(), 0) << c.fixture;
    }
}

}  // namespace
