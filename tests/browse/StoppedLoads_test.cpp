// A decode nobody wants any more stops at its next band of rows: the
// readers look at the budget's stop request, and the picture cache sets it
// when a load is dropped and when it is destroyed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "browse/PictureCache.h"
#include "platform/core/Exception.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/FormatRegistry.h"
#include "platform/photo/Picture.h"
#include "startup/PictureFormats.h"
#include "support/TestSupport.h"

using namespace testing_support;
using Clock = std::chrono::steady_clock;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr double kSlowdown = 5;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr double kSlowdown = 5;
#else
constexpr double kSlowdown = 1;
#endif
#else
constexpr double kSlowdown = 1;
#endif

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Loads (and for a JPEG, whose rows are decoded when drawn, draws) the
// picture with the budget; true when it ended stopped.
bool LoadAndDraw(const std::string& path, const TDecodeBudget& budget) {
    try {
        TPicture pic;
        pic.SetBudget(budget);
        pic.LoadFromFile(path);
        DrawnOnWhite(*pic.Graphic(), budget);
        return false;
    } catch (const EDecodeStopped&) {
        return true;
    }
}

class StoppedLoads : public ::testing::TestWithParam<const char*> {};

TEST_P(StoppedLoads, AStopRequestedMidDecodeEndsItAtOnce) {
    if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
    RegisterPictureFormats();
    // 24 megapixels of a varied picture, enlarged from a small one to be quick to make.
    const std::string path = MakeTempDir("stopped") + "/big." + GetParam();
    ASSERT_EQ(testing_support::Run("convert -size 600x400 -seed 7 plasma:fractal -scale 1000% " + ShellQuote(path)), 0);
    auto t0 = Clock::now();
    ASSERT_FALSE(LoadAndDraw(path, TDecodeBudget::Default()));
    const double whole = Ms(Clock::now() - t0);
    // The best of a few tries: a busy machine may keep the thread waiting,
    // or run the decode faster than the first time and finish it before the
    // request (that try does not count).
    double best = 1e9;
    int stoppedTries = 0;
    double delay = whole / 4;
    // 50 ms at most; a build whose decodes are much slower is held to an
    // eighth of a decode instead. Under the sanitizers our own code (the
    // drawing after the rows) runs several times slower than the library's
    // decode beside it: five times the time.
    const double bound = std::max(50.0 * kSlowdown, whole / 8);
    for (int attempt = 0; attempt < 6 && best >= bound; ++attempt, delay /= 2) {
        auto stop = std::make_shared<std::atomic<bool>>(false);
        TDecodeBudget budget = TDecodeBudget::Default();
        budget.stop = stop;
        auto stopped = std::async(std::launch::async, [&] { return LoadAndDraw(path, budget); });
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(delay));
        const auto asked = Clock::now();
        stop->store(true);
        if (!stopped.get()) continue;
        ++stoppedTries;
        best = std::min(best, Ms(Clock::now() - asked));
    }
    ASSERT_GT(stoppedTries, 0) << "every decode ran to its end";
    EXPECT_LT(best, bound) << "a whole decode takes " << whole << " ms";
}

INSTANTIATE_TEST_SUITE_P(Readers, StoppedLoads, ::testing::Values("png", "jpg"));

// A reader that only ends when its load is stopped (or after ten seconds).
class TEndlessGraphic : public TGraphicKind<TEndlessGraphic> {
public:
    const char* ClassName() const override { return "TEndlessGraphic"; }
    int Width() const override { return 1; }
    int Height() const override { return 1; }
    void Draw(TCanvas&, const TRect&) const override {}
    void LoadFromStream(TStream&) override {
        ++started;
        struct Ended {
            ~Ended() { ++ended; }
        } atEnd;
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < end) {
            Budget().CheckStop();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    static inline std::atomic<int> started{0}, ended{0};
};

void WaitFor(const std::atomic<int>& counter, int value) {
    while (counter < value) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(StoppedCacheLoads, ALoadNoLongerWantedAndOneUnderWayAtTheEndAreStopped) {
    RegisterFormat<TEndlessGraphic>("endless", "test");
    const std::string dir = MakeTempDir("endless");
    const std::string a = dir + "/a.endless", b = dir + "/b.endless";
    WriteFileBytes(a, {1});
    WriteFileBytes(b, {2});
    const int started = TEndlessGraphic::started, ended = TEndlessGraphic::ended;
    Clock::time_point asked;
    {
        TPictureCache cache(2, {}, TDecodeBudget::Default());
        cache.Retain({a});
        cache.Request(a);
        WaitFor(TEndlessGraphic::started, started + 1);
        // No longer wanted: its thread is free again at once.
        asked = Clock::now();
        cache.Retain({});
        EXPECT_FALSE(cache.Holds(a));
        WaitFor(TEndlessGraphic::ended, ended + 1);
        EXPECT_LT(Ms(Clock::now() - asked), 1000.0);

        cache.Retain({b});
        cache.Request(b);
        WaitFor(TEndlessGraphic::started, started + 2);
        asked = Clock::now();
    }
    // The cache's end stopped the load of b instead of waiting ten seconds for it.
    EXPECT_LT(Ms(Clock::now() - asked), 1000.0);
    EXPECT_EQ(TEndlessGraphic::ended, ended + 2);
    UnregisterGraphicClass<TEndlessGraphic>();
}

}  // namespace
