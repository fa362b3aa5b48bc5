// The HEIF and AVIF readers against structures the library would trust:
// derivations from missing items, loops, deep chains, grids beyond their
// tiles. Each is refused with its message, quickly and without the memory
// its claims would take.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "pictures/AVIFGraphic.h"
#include "pictures/HEIFGraphic.h"
#include "pictures/HeifFixtures.h"
#include "platform/core/Exception.h"
#include "support/ReaderTest.h"

using namespace testing_support;

namespace {

TEST(HeifStructure, DerivationsAndGridsAreCheckedBeforeDecoding) {
    for (const THeifCase& c : HeifCases()) {
        const auto start = std::chrono::steady_clock::now();
        const std::string e = LoadErrorOf<TAVIFGraphic>(c.File);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        if (c.Expected.empty()) {
            // Sound structures pass our checks; libavif reads the plain ones
            // and refuses what it does not take (an identity derivation,
            // grid tiles under 64 pixels) with its own message.
            EXPECT_TRUE(e == "(no error)" || e.rfind("AVIF: ", 0) == 0) << c.Name << ": " << e;
        } else {
            EXPECT_NE(e.find(c.Expected), std::string::npos) << c.Name << ": " << e;
            EXPECT_EQ(e.rfind("AVIF: ", 0) == 0 || e.rfind("Image trop grande", 0) == 0, true) << c.Name << ": " << e;
        }
        EXPECT_LT(ms, 2000) << c.Name;
    }
}

TEST(HeifStructure, SoundDerivationsGiveTheTile) {
    int read = 0;
    for (const THeifCase& c : HeifCases()) {
        if (!c.Expected.empty()) continue;
        TAVIFGraphic g;
        try {
            g = LoadPicture<TAVIFGraphic>(c.File);
        } catch (const EInvalidGraphic& e) {
            // libavif's refusal of a derivation it does not take, said as such.
            EXPECT_EQ(std::string(e.what()).rfind("AVIF: ", 0), 0u) << c.Name << ": " << e.what();
            continue;
        }
        EXPECT_EQ(g.Width(), 40) << c.Name;
        EXPECT_EQ(g.Height(), 30) << c.Name;
        ++read;
    }
    EXPECT_GT(read, 0);
}

// The hostile files read in a child process whose address space is held to
// 512 MB: a reader that believed a grid's claim would die there, or abort
// on the library's assertion.
TEST(HeifStructure, HostileFilesAreRefusedInLittleMemory) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit";
#endif
#endif
    for (const THeifCase& c : HeifCases()) {
        if (c.Expected.empty()) continue;
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            rlimit limit{size_t{512} << 20, size_t{512} << 20};
            ::setrlimit(RLIMIT_AS, &limit);
            const std::string e = LoadErrorOf<THEIFGraphic>(c.File, nullptr, "");
            ::_exit(e.find(c.Expected) != std::string::npos ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << c.Name << ": " << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status)) : "status " + std::to_string(WEXITSTATUS(status)));
    }
}

}  // namespace

namespace {

// The stream headers of the seeds, read by our own parsers, give the coded
// pictures' sizes (the HEIC seeds are grids of one 64 x 64 tile).
TEST(HeifStructure, CodedSizesOfTheSeeds) {
    struct Case {
        const char* path;
        uint64_t width, height;
    };
    for (const Case& c : {Case{"heif/colour.heic", 64, 64}, Case{"heif/colour10.heic", 64, 64},
                          Case{"avif/grey.avif", 40, 30}, Case{"avif/colour12.avif", 40, 30}, Case{"avif/alpha.avif", 40, 30}}) {
        const auto bytes = ReadFileBytes(DataPath(c.path));
        const THeifBoxes boxes = ReadHeifBoxes(bytes, "HEIF");
        const auto tiles = boxes.Derived.find(boxes.Primary);
        const auto [w, h] = HeifCodedSize(boxes, tiles == boxes.Derived.end() ? boxes.Primary : tiles->second.at(0));
        EXPECT_GE(w, c.width) << c.path;
        EXPECT_LT(w, c.width + 64) << c.path;
        EXPECT_GE(h, c.height) << c.path;
        EXPECT_LT(h, c.height + 64) << c.path;
    }
}

// The streams made by the fixtures read back at the sizes written.
TEST(HeifStructure, CodedSizesOfMadeHeaders) {
    for (uint32_t side : {1u, 40u, 4096u, 65536u}) {
        const TBytes heic = HeifFile("heic", 1, {THeifItem{1, "hvc1", {}, {HevcConfig(side, side + 1)}, true}}, {});
        EXPECT_EQ(HeifCodedSize(ReadHeifBoxes(heic, "HEIF"), 1), (std::pair<uint64_t, uint64_t>{side, side + 1}));
        const TBytes avif = HeifFile("avif", 1, {THeifItem{1, "av01", {}, {Av1Config(side, side)}, true}}, {});
        EXPECT_EQ(HeifCodedSize(ReadHeifBoxes(avif, "AVIF"), 1), (std::pair<uint64_t, uint64_t>{side, side}));
    }
}

}  // namespace
