#include <filesystem>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "browse/PictureCache.h"
#include "platform/graphics/Bitmap.h"
#include "platform/photo/Picture.h"
#include "startup/PictureFormats.h"
#include "pictures/HeifFixtures.h"
#include "support/TestSupport.h"

namespace {

struct Outcome {
    int width = -1, height = -1;
    uint64_t pixels = 0;  // a hash of the picture drawn on white
    std::string error;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

Outcome OutcomeOf(const TGraphic* g, std::exception_ptr error) {
    Outcome o;
    if (error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            o.error = e.what();
        }
    } else if (g) {
        o.width = g->Width();
        o.height = g->Height();
        try {
            const TBitmap drawn = DrawnOnWhite(*g, TDecodeBudget::Default());
            uint64_t h = 1469598103934665603ull;  // FNV-1a over the rows' pixels
            for (int y = 0; y < drawn.Height(); ++y) {
                const auto row = drawn.ScanLine(y);
                const size_t used = (static_cast<size_t>(drawn.Width()) * 24 + 7) / 8;
                for (size_t i = 0; i < used && i < row.size(); ++i) h = (h ^ row[i]) * 1099511628211ull;
            }
            o.pixels = h;
        } catch (const std::exception& e) {
            o.error = std::string("drawing: ") + e.what();
        }
    }
    return o;
}

// Every reader loads on four threads at once exactly what it loads alone:
// the registry, the decode budget and the readers' tables are shared by
// reading only. Under ThreadSanitizer this is the readers' re-entrancy check.
TEST(ConcurrentLoads, EveryFixtureLoadsOnThreadsAsItDoesAlone) {
    RegisterPictureFormats();
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(testing_support::DataPath("")))
        if (e.is_regular_file() && e.file_size() < (4 << 20)) files.push_back(e.path().string());
    ASSERT_GT(files.size(), 200u);
    std::map<std::string, Outcome> alone;
    for (const auto& f : files) {
        TPicture pic;
        std::exception_ptr err;
        try {
            pic.LoadFromFile(f);
        } catch (...) {
            err = std::current_exception();
        }
        alone[f] = OutcomeOf(pic.Graphic(), err);
    }
    TPictureCache cache(4, {files.size(), uint64_t{1} << 40}, TDecodeBudget::Default());
    cache.Retain(files);
    for (const auto& f : files) cache.Request(f);
    for (const auto& f : files) {
        cache.Wait(f);
        auto pic = cache.Take(f, false);
        ASSERT_TRUE(pic) << f;
        EXPECT_EQ(OutcomeOf(pic->Graphic.get(), pic->Error), alone[f]) << f;
    }
    UnregisterPictureFormats();
}

// The window's cache decodes a folder's neighbours ahead on its threads: a
// hostile HEIF or AVIF there is an error like any other, and the good
// picture beside it is still shown.
TEST(ConcurrentLoads, AHostileNeighbourIsAnErrorBesideTheGoodPicture) {
    RegisterPictureFormats();
    const std::string dir = testing_support::MakeTempDir("hostile_neighbour");
    std::vector<std::string> bad;
    for (const auto& c : testing_support::HeifCases()) {
        if (c.Expected.empty()) continue;
        bad.push_back(dir + "/" + std::to_string(bad.size()) + (bad.size() % 2 ? ".heic" : ".avif"));
        testing_support::WriteFileBytes(bad.back(), c.File);
    }
    const std::string good = dir + "/good.avif";
    std::filesystem::copy_file(testing_support::DataPath("avif/grey.avif"), good);
    TPictureCache cache(4, {bad.size() + 1, uint64_t{1} << 30}, TDecodeBudget::Default());
    std::vector<std::string> all = bad;
    all.push_back(good);
    cache.Retain(all);
    for (const auto& p : all) cache.Request(p);
    for (const auto& p : bad) {
        cache.Wait(p);
        auto r = cache.Take(p);
        ASSERT_TRUE(r) << p;
        EXPECT_TRUE(r->Error && !r->Graphic) << p;
    }
    cache.Wait(good);
    auto g = cache.Take(good);
    ASSERT_TRUE(g && g->Graphic);
    EXPECT_EQ(OutcomeOf(g->Graphic.get(), g->Error).width, 40);
    EXPECT_EQ(OutcomeOf(g->Graphic.get(), g->Error).height, 30);
    EXPECT_EQ(OutcomeOf(g->Graphic.get(), g->Error).error, "");
    std::filesystem::remove_all(dir);
}

}  // namespace
