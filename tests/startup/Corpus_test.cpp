// Every reader fixture of tests/data against the reference beside it
// (scripts/make-references writes them): NAME.pnm.gz, the picture drawn on
// white at its own size, or NAME.err, the message the reader's refusal shows. Each file is read
// both through the picture holder from its path and by its reader from memory
// (then turned upright and converted as the holder does).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/ErrorMessage.h"
#include "platform/core/Exception.h"
#include "platform/graphics/FormatRegistry.h"
#include "platform/photo/Picture.h"
#include "platform/core/Stream.h"
#include "startup/PictureFormats.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using testing_support::RgbImage;

namespace {

std::vector<uint8_t> ReadGzip(const std::string& path) {
    std::vector<uint8_t> out;
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) return out;
    uint8_t buf[65536];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    gzclose(f);
    return out;
}

struct Reference {
    RgbImage image;
    int tolerance = 0;
    std::string note;
};

// The comment line after the magic number says where the reference came from.
Reference ReadReference(const std::string& path) {
    const auto bytes = ReadGzip(path);
    const std::string text(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(bytes.size(), 256)));
    Reference r;
    const size_t hash = text.find('#');
    if (hash != std::string::npos) r.note = text.substr(hash + 2, text.find('\n', hash) - hash - 2);
    const size_t tol = r.note.find("tolerance ");
    if (tol != std::string::npos) r.tolerance = std::stoi(r.note.substr(tol + 10));
    const std::string tmp = testing_support::MakeTempDir("corpus") + "/ref.ppm";
    testing_support::WriteFileBytes(tmp, bytes);
    r.image = testing_support::ReadPnm(tmp);
    return r;
}

// The picture, or the message of the error that refused it.
struct Outcome {
    std::unique_ptr<TGraphic> graphic;
    std::string error;
};

Outcome FromPath(const std::string& path) {
    Outcome o;
    try {
        TPicture pic;
        pic.LoadFromFile(path);
        o.graphic = pic.Release();
    } catch (const Exception& e) {
        o.error = e.what();
    }
    return o;
}

Outcome FromMemory(const TPictureFormat& fmt, const std::vector<uint8_t>& bytes) {
    Outcome o;
    try {
        auto g = fmt.Create();
        TSpanStream s(bytes);
        g->LoadFromStream(s);
        o.graphic = AsShown(std::move(g));
    } catch (const Exception& e) {
        o.error = e.what();
    }
    return o;
}

std::vector<std::string> Groups() {
    std::vector<std::string> groups;
    // The crashers are the replay test's: hostile inputs, some claiming
    // pictures of gigabytes, loaded there under a small budget.
    for (const auto& e : fs::directory_iterator(testing_support::DataPath("")))
        if (e.is_directory() && e.path().filename() != "crashers") groups.push_back(e.path().filename().string());
    std::sort(groups.begin(), groups.end());
    return groups;
}

class Corpus : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() { RegisterPictureFormats(); }
};

void Check(const std::string& what, const Outcome& got, const std::string& path) {
    if (fs::exists(path + ".err")) {
        const auto bytes = testing_support::ReadFileBytes(path + ".err");
        std::string expected(bytes.begin(), bytes.end());
        while (!expected.empty() && expected.back() == '\n') expected.pop_back();
        // The reference is what a person is shown: the message under the
        // top-level report's full-stop rule.
        EXPECT_EQ(WithFullStop(got.error), expected) << what;
        return;
    }
    ASSERT_TRUE(got.error.empty()) << what << ": " << got.error;
    const Reference ref = ReadReference(path + ".pnm.gz");
    const auto d = testing_support::Compare(testing_support::RenderOnWhite(*got.graphic), ref.image, ref.tolerance);
    EXPECT_EQ(d.over, 0u) << what << " differs from its reference (" << ref.note << ") by up to " << d.maxDiff
                          << " at " << d.where;
}

TEST_P(Corpus, EveryFixtureMatchesItsReference) {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(testing_support::DataPath(GetParam())))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const auto& p : files) {
        const std::string path = p.string();
        const std::string ext = PictureFileExtension(path);
        const TPictureFormat* fmt = ext.empty() ? nullptr : FindReader(ext);
        if (!fmt) continue;
        SCOPED_TRACE(path);
        ASSERT_TRUE(fs::exists(path + ".err") || fs::exists(path + ".pnm.gz"))
            << path << " has no reference: run scripts/make-references";
        Check(path + " (from its path)", FromPath(path), path);
        // A CUT picture finds its palette beside it, which memory has not.
        if (ext != "cut") Check(path + " (from memory)", FromMemory(*fmt, testing_support::ReadFileBytes(path)), path);
    }
}

INSTANTIATE_TEST_SUITE_P(Data, Corpus, ::testing::ValuesIn(Groups()),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

}  // namespace
