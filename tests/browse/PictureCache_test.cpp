#include "browse/PictureCache.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/core/Exception.h"
#include "platform/graphics/FormatRegistry.h"
#include "platform/core/Stream.h"
#include "support/LoadGate.h"
#include "support/TestSupport.h"

using namespace testing_support;

namespace {

// A reader whose files say what it does: "W H" gives a picture of that size,
// "bad" an invalid-picture error, "boom" another error, "gate W H" waits
// until the test opens the gate, and "halves W H" reports half its rows as
// final, waits at the gate, then reports them all. It counts its loads and
// its live pictures.
testing_support::LoadGate& Log() {
    static testing_support::LoadGate gate;
    return gate;
}

class TScriptGraphic : public TGraphicKind<TScriptGraphic> {
public:
    TScriptGraphic() { ++Log().alive; }
    TScriptGraphic(const TScriptGraphic& o) : TGraphicKind(o), w_(o.w_), h_(o.h_) { ++Log().alive; }
    ~TScriptGraphic() override { --Log().alive; }
    const char* ClassName() const override { return "TScriptGraphic"; }
    int Width() const override { return w_; }
    int Height() const override { return h_; }
    void Draw(TCanvas&, const TRect&) const override {}
    void LoadFromStream(TStream& s) override {
        std::string text(static_cast<size_t>(s.Remaining()), '\0');
        s.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
        ++Log().loads;
        Log().Record(text);
        if (text == "bad") throw EInvalidGraphic("mauvaise image");
        if (text == "boom") throw EInvalidOperation("panne");
        if (text.rfind("gate ", 0) == 0) {
            Log().Pass();
            text = text.substr(5);
        }
        const bool halves = text.rfind("halves ", 0) == 0;
        if (halves) text = text.substr(7);
        if (std::sscanf(text.c_str(), "%d %d", &w_, &h_) != 2) throw EInvalidGraphic("illisible");
        if (halves) {
            ReportRows(h_ / 2);
            Log().Pass();
            ReportRows(h_);
        }
    }

private:
    int w_ = 0, h_ = 0;
};

class PictureCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterFormat<TScriptGraphic>("tst", "test pictures");
        dir = MakeTempDir("cache");
        Log().Reset();
    }
    void TearDown() override {
        Log().Set(true);
        UnregisterGraphicClass<TScriptGraphic>();
    }
    std::string File(const std::string& name, const std::string& text) {
        std::string p = dir + "/" + name;
        WriteFileBytes(p, std::vector<uint8_t>(text.begin(), text.end()));
        return p;
    }
    static void SetMTime(const std::string& path, long seconds) {
        timespec t[2] = {{seconds, 0}, {seconds, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
    }
    std::string dir;
};

TEST_F(PictureCacheTest, AnUnchangedFileIsLoadedOnceAndAChangedOneAgain) {
    struct Case {
        const char* desc;
        const char* rewrite;  // new content, or null to keep it
        long mtime;           // new modification time, or 0 to keep it
        int loads;            // loads after the picture was given back and asked again
        int width;
    } cases[] = {
        {"unchanged", nullptr, 0, 1, 10},
        {"other size", "300 20", 0, 2, 300},
        {"same size, other time", "90 20", 1000, 2, 90},
    };
    for (const Case& c : cases) {
        TPictureCache cache(0, {}, TDecodeBudget::Default());
        Log().loads = 0;
        std::string p = File("a.tst", "10 20");
        SetMTime(p, 500);
        cache.Retain({p});
        cache.Request(p);
        auto pic = cache.Take(p);
        ASSERT_TRUE(pic && pic->Graphic) << c.desc;
        cache.Keep(std::move(*pic));
        if (c.rewrite) File("a.tst", c.rewrite);
        if (c.mtime) SetMTime(p, c.mtime);
        else SetMTime(p, 500);
        auto again = cache.Take(p);
        if (!again) {
            cache.Request(p);
            again = cache.Take(p);
        }
        ASSERT_TRUE(again && again->Graphic) << c.desc;
        EXPECT_EQ(Log().loads, c.loads) << c.desc;
        EXPECT_EQ(again->Graphic->Width(), c.width) << c.desc;
    }
}

TEST_F(PictureCacheTest, ErrorsAreKeptUntilTheFileIsTaken) {
    TPictureCache cache(0, {}, TDecodeBudget::Default());
    std::string bad = File("bad.tst", "bad"), boom = File("boom.tst", "boom"), none = dir + "/none.tst";
    std::string odd = File("x.unknown", "1 1");
    cache.Retain({bad, boom, none});
    for (const std::string& p : {bad, boom, none}) cache.Request(p);
    EXPECT_EQ(cache.Count(), 3u);
    auto b = cache.Take(bad);
    ASSERT_TRUE(b && b->Error && !b->Graphic);
    EXPECT_THROW(std::rethrow_exception(b->Error), EInvalidGraphic);
    auto o = cache.Take(boom);
    ASSERT_TRUE(o && o->Error);
    try {
        std::rethrow_exception(o->Error);
    } catch (const EInvalidGraphic&) {
        ADD_FAILURE() << "another error must stay what it is";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "panne");
    }
    auto n = cache.Take(none, false);
    ASSERT_TRUE(n && n->Error);
    cache.Retain({odd});
    cache.Request(odd);
    auto u = cache.Take(odd);
    ASSERT_TRUE(u && u->Error);
    try {
        std::rethrow_exception(u->Error);
    } catch (const EInvalidGraphic& e) {
        EXPECT_STREQ(e.what(), "Extension de fichier image inconnue (.unknown)");
    }
}

TEST_F(PictureCacheTest, LimitsDropTheLeastWantedFirst) {
    struct Case {
        const char* desc;
        TPictureCacheLimits limits;
        std::vector<bool> kept;  // a (most wanted), b, c, d
    } cases[] = {
        {"three pictures", {3, uint64_t{1} << 30}, {true, true, true, false}},
        {"bytes for two", {3, 2 * 100 * 100 * 4}, {true, true, false, false}},
        {"bytes for none: the most wanted stays", {3, 10}, {true, false, false, false}},
    };
    for (const Case& c : cases) {
        TPictureCache cache(0, c.limits, TDecodeBudget::Default());
        std::vector<std::string> files;
        for (const char* n : {"a", "b", "c", "d"}) files.push_back(File(std::string(n) + ".tst", "100 100"));
        cache.Retain(files);
        for (auto it = files.rbegin(); it != files.rend(); ++it) cache.Request(*it);
        for (size_t i = 0; i < files.size(); ++i) EXPECT_EQ(cache.Holds(files[i]), c.kept[i]) << c.desc << " " << i;
        cache.Retain({files[1]});
        EXPECT_FALSE(cache.Holds(files[0])) << c.desc;
    }
    EXPECT_EQ(Log().alive, 0);
}

// Threads: a load that nobody wants any more when it ends is dropped and its
// picture freed; the callback announces only the loads kept.
TEST_F(PictureCacheTest, ALoadNoLongerWantedIsDroppedWhenItEnds) {
    std::atomic<int> announced{0};
    {
        TPictureCache cache(2, {}, TDecodeBudget::Default(), [&] { ++announced; });
        std::string slow = File("slow.tst", "gate 50 50"), next = File("next.tst", "7 7");
        Log().Set(false);
        cache.Retain({slow});
        cache.Request(slow, {}, true);
        EXPECT_TRUE(cache.Pending(slow));
        cache.Retain({next});
        cache.Request(next, {}, true);
        cache.Wait(next);
        auto n = cache.Take(next, false);
        ASSERT_TRUE(n && n->Graphic);
        EXPECT_EQ(n->Graphic->Width(), 7);
        EXPECT_FALSE(cache.Holds(slow));
        Log().Set(true);
        // The callback runs after the waiters are woken (and the slow load
        // may never have started): both are waited for.
        for (int i = 0; i < 200 && (Log().alive > 1 || announced == 0); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(Log().alive, 1);  // the one taken
        EXPECT_EQ(announced, 1);
    }
    EXPECT_EQ(Log().alive, 0);
}

TEST_F(PictureCacheTest, UrgentRequestsGoFirstAndQueuedUnwantedOnesNeverStart) {
    TPictureCache cache(1, {5, uint64_t{1} << 30}, TDecodeBudget::Default());
    std::string hold = File("hold.tst", "gate 1 1"), b = File("b.tst", "2 2"), c = File("c.tst", "3 3"),
                d = File("d.tst", "4 4");
    Log().Set(false);
    cache.Retain({hold, b, c, d});
    cache.Request(hold);
    // The one thread is busy with the first file: the others wait in the queue.
    while (Log().loads == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    cache.Request(b);
    cache.Request(d);
    cache.Request(c, {}, true);
    cache.Retain({hold, b, c});
    Log().Set(true);
    cache.Wait(b);
    cache.Wait(c);
    ASSERT_TRUE(cache.Take(b) && true);
    EXPECT_EQ(Log().Order(), (std::vector<std::string>{"gate 1 1", "3 3", "2 2"}));
}

TEST_F(PictureCacheTest, TheViewDrawingIsMadeBesideTheLoad) {
    TPictureCache cache(1, {}, TDecodeBudget::Default());
    std::string p = File("r.tst", "640 480");
    cache.Retain({p});
    cache.Request(p, [](const TGraphic& g) {
        return TDrawings{std::make_unique<TBitmap>(g.Width() / 10, g.Height() / 10), nullptr};
    });
    cache.Wait(p);
    auto pic = cache.Take(p);
    ASSERT_TRUE(pic && pic->Drawn.View);
    EXPECT_EQ(pic->Drawn.View->Width(), 64);
    // A drawing that fails leaves the picture without one.
    std::string q = File("q.tst", "5 5");
    cache.Retain({q});
    cache.Request(q, [](const TGraphic&) -> TDrawings { throw EInvalidOperation("x"); });
    cache.Wait(q);
    auto qp = cache.Take(q);
    ASSERT_TRUE(qp && qp->Graphic);
    EXPECT_EQ(qp->Drawn.View, nullptr);
    // One that finds the picture's data invalid makes it a picture that does not load.
    std::string r = File("r.tst", "5 5");
    cache.Retain({r});
    cache.Request(r, [](const TGraphic&) -> TDrawings { throw EInvalidGraphic("données coupées"); });
    cache.Wait(r);
    auto rp = cache.Take(r);
    ASSERT_TRUE(rp);
    EXPECT_EQ(rp->Graphic, nullptr);
    ASSERT_TRUE(rp->Error);
    EXPECT_THROW(std::rethrow_exception(rp->Error), EInvalidGraphic);
    // Asked for with nothing to draw, then again with a drawing while it
    // loads: decoded once, and drawn.
    std::string late = File("late.tst", "gate 320 240");
    Log().loads = 0;
    Log().Set(false);
    cache.Retain({late});
    cache.Request(late, {}, true);
    cache.Request(late, [](const TGraphic& g) {
        return TDrawings{std::make_unique<TBitmap>(g.Width() / 10, g.Height() / 10), nullptr};
    });
    Log().Set(true);
    cache.Wait(late);
    auto lp = cache.Take(late);
    ASSERT_TRUE(lp && lp->Drawn.View);
    EXPECT_EQ(lp->Drawn.View->Width(), 32);
    EXPECT_EQ(Log().loads, 1);
}

// What a test's drawing was given, from the decoding thread.
struct TDrawingLog {
    std::mutex m;
    std::vector<int> rows;
    int wholes = 0;
    std::atomic<bool> wholeStarted{false};
    std::vector<int> Rows() {
        std::lock_guard l(m);
        return rows;
    }
    // A drawing that notes what it is given and marks its view with its width.
    TRenderFn Render(int mark, bool provisional, testing_support::LoadGate* holdWhole = nullptr) {
        return TRenderFn(
            [this, mark, holdWhole](const TGraphic&) {
                wholeStarted = true;
                if (holdWhole) holdWhole->Pass();
                std::lock_guard l(m);
                ++wholes;
                return TDrawings{std::make_unique<TBitmap>(mark, 1), nullptr};
            },
            [this](const TGraphic&, int n) {
                std::lock_guard l(m);
                rows.push_back(n);
            },
            provisional);
    }
};

// The rows a reader reports go to the drawing asked for when each band is
// done: a provisional one gives way to the window's from the next band on,
// and a drawing the window asked for is not replaced.
TEST_F(PictureCacheTest, TheDrawingFollowsTheRowsOfTheLoad) {
    for (bool provisional : {true, false}) {
        SCOPED_TRACE(provisional ? "first drawing provisional" : "first drawing the window's");
        TPictureCache cache(1, {}, TDecodeBudget::Default());
        std::string p = File(provisional ? "a.tst" : "b.tst", "halves 10 8");
        cache.Retain({p});
        TDrawingLog first, later;
        Log().Set(false);
        cache.Request(p, first.Render(3, provisional), true);
        while (first.Rows().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        cache.Request(p, later.Render(5, false), true);
        Log().Set(true);
        cache.Wait(p);
        auto pic = cache.Take(p);
        ASSERT_TRUE(pic && pic->Drawn.View);
        EXPECT_EQ(first.Rows(), (provisional ? std::vector<int>{4} : std::vector<int>{4, 8}));
        EXPECT_EQ(later.Rows(), (provisional ? std::vector<int>{8} : std::vector<int>{}));
        EXPECT_EQ(pic->Drawn.View->Width(), provisional ? 5 : 3);
        EXPECT_EQ(first.wholes + later.wholes, 1);
    }
}

// A provisional drawing already under way when the window asks for its own
// is followed by the window's, on the same thread, before the load is ready.
TEST_F(PictureCacheTest, TheWindowsDrawingFollowsAProvisionalOneUnderWay) {
    TPictureCache cache(1, {}, TDecodeBudget::Default());
    std::string p = File("c.tst", "6 6");
    cache.Retain({p});
    testing_support::LoadGate hold;
    hold.Set(false);
    TDrawingLog provisional, window;
    cache.Request(p, provisional.Render(2, true, &hold), true);
    while (!provisional.wholeStarted) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    cache.Request(p, window.Render(7, false), true);
    EXPECT_TRUE(cache.Pending(p));
    hold.Set(true);
    cache.Wait(p);
    auto pic = cache.Take(p);
    ASSERT_TRUE(pic && pic->Drawn.View);
    EXPECT_EQ(pic->Drawn.View->Width(), 7);
    EXPECT_EQ(provisional.wholes, 1);
    EXPECT_EQ(window.wholes, 1);
}

// A cache made before its user: the callback given later announces the loads
// stored after it, and a load stored before it is found ready, not announced.
TEST_F(PictureCacheTest, ACallbackSetLaterAnnouncesOnlyTheLoadsStoredAfterIt) {
    std::atomic<int> first{0}, later{0};
    TPictureCache cache(1, {}, TDecodeBudget::Default(), [&] { ++first; });
    std::string done = File("done.tst", "3 3"), slow = File("slow.tst", "gate 4 4");
    cache.Retain({done, slow});
    cache.Request(done, {}, true);
    cache.Wait(done);
    Log().Set(false);
    cache.Request(slow, {}, true);
    while (Log().loads < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    cache.SetOnFinished([&] { ++later; });
    Log().Set(true);
    cache.Wait(slow);
    for (int i = 0; i < 200 && later == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(later, 1);
    auto d = cache.Take(done), s = cache.Take(slow);
    ASSERT_TRUE(d && d->Graphic && s && s->Graphic);
    EXPECT_EQ(s->Graphic->Width(), 4);
}

}  // namespace
