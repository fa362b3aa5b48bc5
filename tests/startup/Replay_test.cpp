// Replays every picture under tests/data (the fixtures, the seed corpus and
// tests/data/crashers) through the reader its extension selects, together with
// truncated and mutated copies of each. Every input must give a picture or one
// of the program's named errors, quickly, and without allocating beyond the
// decode budget.
#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "platform/FormatRegistry.h"
#include "startup/PictureFormats.h"
#include "support/AllocationTracker.h"
#include "support/LoadAndDraw.h"
#include "support/TestSupport.h"

namespace {

void ListFiles(const std::string& dir, std::vector<std::string>& out) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        std::string p = dir + "/" + name;
        struct stat st{};
        if (::stat(p.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) ListFiles(p, out);
        else if (S_ISREG(st.st_mode)) out.push_back(p);
    }
    ::closedir(d);
    std::sort(out.begin(), out.end());
}

// One group per top folder of tests/data.
std::vector<std::string> Groups() {
    std::vector<std::string> groups;
    std::string root = testing_support::DataPath("");
    DIR* d = ::opendir(root.c_str());
    if (!d) return groups;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st{};
        if (::stat((root + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) groups.push_back(name);
    }
    ::closedir(d);
    std::sort(groups.begin(), groups.end());
    if (groups.empty()) groups.push_back("none");
    return groups;
}

TDecodeBudget ReplayBudget() {
    TDecodeBudget b;
    b.maxPixels = uint64_t{1} << 24;
    b.maxBytes = uint64_t{96} << 20;
    return b;
}

// Loads bytes as the reader of ext would; false when the reader refused them
// with a named error. Anything else fails the test.
bool LoadOne(const TPictureFormat& fmt, const std::vector<uint8_t>& bytes, const std::string& what) {
    auto g = fmt.Create();
    auto start = std::chrono::steady_clock::now();
    const auto r = testing_support::LoadUnderBudgetThenDraw(*g, bytes, ReplayBudget(), 64);
    if (r.Outcome == testing_support::TLoadOutcome::loOtherError) ADD_FAILURE() << what << ": " << r.What;
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(ms, 5000) << what << " took " << ms << " ms";
    return r.Outcome == testing_support::TLoadOutcome::loPicture;
}

class Replay : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() { RegisterPictureFormats(); }
};

TEST_P(Replay, FixturesTruncationsAndMutations) {
    std::vector<std::string> files;
    ListFiles(testing_support::DataPath(GetParam()), files);
    const int mutations = std::getenv("IMAFOLIO_REPLAY_MUTATIONS") ? std::atoi(std::getenv("IMAFOLIO_REPLAY_MUTATIONS")) : 200;
    size_t inputs = 0;
    for (const auto& path : files) {
        const TPictureFormat* fmt = FindReader(PictureFileExtension(path));
        if (!fmt || PictureFileExtension(path).empty()) continue;
        auto bytes = testing_support::ReadFileBytes(path);
        AllocationTracker track;
        LoadOne(*fmt, bytes, path);
        // Truncations at a spread of lengths.
        for (int i = 1; i <= 12; ++i) {
            size_t n = bytes.size() * static_cast<size_t>(i) / 13;
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
            LoadOne(*fmt, cut, path + " cut at " + std::to_string(n));
        }
        // Seeded mutations: a few bytes overwritten, the header region more often.
        std::mt19937 rng(static_cast<uint32_t>(std::hash<std::string>{}(path)));
        for (int m = 0; m < mutations && !bytes.empty(); ++m) {
            std::vector<uint8_t> mut = bytes;
            int edits = 1 + static_cast<int>(rng() % 4);
            for (int e = 0; e < edits; ++e) {
                size_t at = (rng() % 2) ? rng() % std::min<size_t>(mut.size(), 64) : rng() % mut.size();
                static const uint8_t specials[] = {0x00, 0xFF, 0x7F, 0x80, 0x01};
                mut[at] = (rng() % 2) ? specials[rng() % 5] : static_cast<uint8_t>(rng());
            }
            LoadOne(*fmt, mut, path + " mutation " + std::to_string(m));
        }
        inputs += 13 + static_cast<size_t>(mutations);
        if (AllocationTracker::Enabled()) {
            EXPECT_LE(track.LargestAllocation(), ReplayBudget().maxBytes + (uint64_t{8} << 20))
                << path << ": largest single allocation " << track.LargestAllocation();
        }
    }
    RecordProperty("inputs", static_cast<int>(inputs));
}

INSTANTIATE_TEST_SUITE_P(Data, Replay, ::testing::ValuesIn(Groups()),
                         [](const ::testing::TestParamInfo<std::string>& i) {
                             std::string n = i.param;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

}  // namespace
