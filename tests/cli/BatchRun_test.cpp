/*
 * Checks the batch side of the export command in two ways. The JSON strings and lines, the
 * progress text, the list reader and the up-to-date check are called directly with small tables of
 * cases. Whole exports then go through RunCli on pictures made in a temporary folder, and are
 * judged by exit code, the two output streams and the files left behind. The fixture shares its
 * streams between runs and empties them before a run, so a check speaks of the latest run. File
 * times are set by hand between runs, since they decide what --skip-existing leaves alone.
 */
#include "cli/BatchRun.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>

#include "cli/Cli.h"
#include "cli/CliOptions.h"
#include "platform/core/Stream.h"
#include "platform/graphics/Bitmap.h"
#include "support/TestSupport.h"

namespace {

using testing_support::FileText;
using testing_support::MakeTempDir;
using testing_support::WriteFileBytes;

// Counts line ends, so text after the last newline would not count; a JSON record ends with a
// newline, which makes this the number of records.
long LineCount(const std::string& s) { return std::count(s.begin(), s.end(), '\n'); }

TEST(BatchJson, StringsAreEscapedSoAnyNameReadsBack) {
    struct Case {
        std::string in, json;
    };
    const Case cases[] = {
        {"", R"("")"},
        {"a/b c.png", R"("a/b c.png")"},
        {"say \"x\"\\y", R"("say \"x\"\\y")"},
        {"tab\tnl\ncr\rbs\bff\f", R"("tab\tnl\ncr\rbs\bff\f")"},
        {std::string("nul\0one\x01" "esc\x1b" "del\x7f", 16), R"("nul\u0000one\u0001esc\u001bdel\u007f")"},
        {"été 日本 😀", "\"été 日本 😀\""},
        {"latin1 \xe9t\xe9", R"("latin1 \udce9t\udce9")"},   // not UTF-8: each byte kept apart
        {"cut \xe6\x97", R"("cut \udce6\udc97")"},           // a sequence cut short
        {"overlong \xc0\xaf", R"("overlong \udcc0\udcaf")"},
        {"surrogate \xed\xa0\x80", R"("surrogate \udced\udca0\udc80")"},
        {"past \xf4\x90\x80\x80", R"("past \udcf4\udc90\udc80\udc80")"},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonString(c.in), c.json) << c.in;
}

TEST(BatchJson, ALineHasEveryFieldAndNullForWhatIsNotKnown) {
    // The time is written with one decimal, 12.345 giving 12.3, and an empty message stays an
    // empty string.
    TPictureOutcome ok{"in.png", "out.pdf", TPictureOutcome::TStatus::Ok, "", 640, 480, "TPNGObject", 12.345};
    EXPECT_EQ(JsonLine(ok), R"({"input":"in.png","output":"out.pdf","status":"ok","message":"","width":640,)"
                            R"("height":480,"kind":"TPNGObject","ms":12.3})"
                            "\n");
    // An unset width or height and an empty kind become null, while a time of 0 is still written
    // as 0.0.
    TPictureOutcome bad{"b\".png", "b.pdf", TPictureOutcome::TStatus::Error, "Image bitmap incorrecte.", {}, {}, "", 0};
    EXPECT_EQ(JsonLine(bad), R"({"input":"b\".png","output":"b.pdf","status":"error","message":"Image bitmap )"
                             R"(incorrecte.","width":null,"height":null,"kind":null,"ms":0.0})"
                             "\n");
    TPictureOutcome skipped{"s.png", "s.pdf", TPictureOutcome::TStatus::Skipped, "x", {}, {}, "", 0};
    EXPECT_NE(JsonLine(skipped).find(R"("status":"skipped")"), std::string::npos);
}

TEST(BatchProgress, CountsRateAndTimeLeft) {
    struct Case {
        // `done` counts skipped pictures too; `worked` counts those that took time, and the rate
        // is `worked / seconds`.
        size_t done, total, worked;
        double seconds;
        std::string text;
    };
    // First case: 412 pictures in 412/38 s is 38 a second, and the 9588 left take about 252 s, so
    // 4 min 12 s. From an hour up the seconds are dropped: 99999 s reads 27 h 46 min. The time
    // left uses the unrounded rate: one picture in 60 s shows as 0,0 a second, yet still gives 1
    // min 0 s. When all are done, no time left is shown.
    const Case cases[] = {
        {412, 10000, 412, 412 / 38.0, "412 / 10 000 · 38 images/s · reste 4 min 12 s"},
        {0, 5, 0, 0, "0 / 5"},
        {3, 5, 0, 1, "3 / 5"},  // all skipped so far: no rate yet
        {1, 3, 1, 2, "1 / 3 · 0,5 images/s · reste 4 s"},
        {10, 1000000, 10, 1, "10 / 1 000 000 · 10 images/s · reste 27 h 46 min"},
        {90, 100, 90, 9, "90 / 100 · 10 images/s · reste 1 s"},
        {100, 100, 100, 4, "100 / 100 · 25 images/s"},
        {999, 1000, 1, 60, "999 / 1 000 · 0,0 images/s · reste 1 min 0 s"},
    };
    for (const auto& c : cases) EXPECT_EQ(ProgressText(c.done, c.total, c.worked, c.seconds), c.text) << c.text;
    EXPECT_EQ(GroupedThousands(0), "0");
    EXPECT_EQ(GroupedThousands(999), "999");
    EXPECT_EQ(GroupedThousands(1000), "1 000");
    EXPECT_EQ(GroupedThousands(1234567), "1 234 567");
}

// Gives a test its own folder, removed with its contents afterwards, so that files and times set
// by one test cannot change what another one skips.
class BatchFiles : public ::testing::Test {
protected:
    void SetUp() override { dir = MakeTempDir("batchrun"); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    // Returns the full path, so a call can stand directly in an argument list.
    std::string Text(const std::string& name, const std::string& text) {
        WriteFileBytes(Path(name), std::vector<uint8_t>(text.begin(), text.end()));
        return Path(name);
    }
    // The 10 by 7 size is what the JSON checks expect as width and height.
    std::string Picture(const std::string& name) {
        TBitmap pic(10, 7);
        TMemoryStream bmp;
        pic.SaveToStream(bmp);
        bmp.SaveToFile(Path(name));
        return Path(name);
    }
    // Sets a file's modification time to `seconds` after the epoch.
    void Touch(const std::string& path, long seconds, long nanoseconds = 0) {
        // utimensat takes the access time first and the modification time second; both get the
        // same value.
        timespec t[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        // A failed ASSERT here leaves this helper alone; the calling test is marked failed but
        // runs on.
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
    }
    // Empties both streams first, so read what a run printed before starting the next. The result
    // is the exit code: the tests expect 0 for success, 1 when a picture fails and 2 for a usage
    // error.
    int Cli(const std::vector<std::string>& args) {
        out.str(""), err.str("");
        return RunCli(args, out, err);
    }
    std::string dir;
    std::ostringstream out, err;
};

TEST_F(BatchFiles, AListHasOnePathALineOrBetweenNulBytes) {
    using V = std::vector<std::string>;
    // Blank lines are dropped, and a name that starts with a dash is kept as a path, not read as
    // an option.
    EXPECT_EQ(ReadPictureList(Text("l1", "a.png\nb c.png\n\n-x.png"), false), (V{"a.png", "b c.png", "-x.png"}));
    // Between NUL bytes a newline is part of the name, and the doubled NUL at the end adds no
    // empty name. The length of 15 is needed to carry the NULs into the string.
    EXPECT_EQ(ReadPictureList(Text("l2", std::string("a\nb.png\0c.png\0\0", 15)), true), (V{"a\nb.png", "c.png"}));
    EXPECT_EQ(ReadPictureList(Text("l3", ""), false), V{});
    EXPECT_THROW(ReadPictureList(Path("missing"), false), ECliUsage);
    EXPECT_THROW(ReadPictureList(dir, false), ECliUsage);  // a folder reads as nothing sensible
}

TEST_F(BatchFiles, AnOutputIsUpToDateOnlyWhenModifiedAfterItsPicture) {
    std::string in = Text("in.png", "x"), pdf = Text("in.pdf", "y");
    struct Case {
        long inS, inNs, outS, outNs;
        bool upToDate;
    };
    // Equal times count as out of date, since the picture may have changed within the same tick.
    // The last two cases differ by one nanosecond, so comparing whole seconds would not pass.
    const Case cases[] = {
        {100, 0, 200, 0, true},   {200, 0, 100, 0, false}, {100, 0, 100, 0, false},
        {100, 5, 100, 6, true},   {100, 6, 100, 5, false},
    };
    for (const auto& c : cases) {
        Touch(in, c.inS, c.inNs);
        Touch(pdf, c.outS, c.outNs);
        EXPECT_EQ(OutputIsUpToDate(in, pdf), c.upToDate) << c.inS << "." << c.inNs << " " << c.outS << "." << c.outNs;
    }
    EXPECT_FALSE(OutputIsUpToDate(in, Path("none.pdf")));
    // A missing file on either side answers false instead of throwing.
    EXPECT_FALSE(OutputIsUpToDate(Path("none.png"), pdf));
    std::filesystem::create_directory(Path("folder.pdf"));
    // The folder was created just now and is newer than the picture, so its time alone would pass;
    // it must be refused for not being a file.
    EXPECT_FALSE(OutputIsUpToDate(in, Path("folder.pdf")));
}

TEST_F(BatchFiles, ExportTakesItsListSkipsWhatIsDoneAndTellsEachPictureInJson) {
    std::string a = Picture("a.bmp"), b = Picture("b.bmp");
    Text("broken.bmp", "BM");
    std::string list = Text("list", a + "\n" + Path("broken.bmp") + "\n");
    // One job keeps the output in picture order, which the indexes below rely on: b from the
    // command line, then a and the broken one from the list. The broken picture makes the exit
    // code 1 without stopping the others.
    EXPECT_EQ(Cli({"export", "--files-from", list, b, "--json", "-j", "1"}), 1);
    // The pictures named come first, then the list's.
    std::istringstream lines(out.str());
    std::vector<std::string> json;
    for (std::string l; std::getline(lines, l);) json.push_back(l);
    ASSERT_EQ(json.size(), 3u) << out.str();
    // The time taken varies, so the expected text borrows whatever follows the last colon of the
    // actual line; everything before it is compared exactly.
    EXPECT_EQ(json[0], "{\"input\":" + JsonString(b) + ",\"output\":" + JsonString(Path("b.pdf")) +
                           R"(,"status":"ok","message":"","width":10,"height":7,"kind":"TBitmap","ms":)" +
                           json[0].substr(json[0].rfind(':') + 1));
    EXPECT_NE(json[1].find(R"("status":"ok")"), std::string::npos);
    EXPECT_NE(json[2].find(R"("status":"error","message":"Image bitmap incorrecte.")"), std::string::npos);
    EXPECT_EQ(err.str(), Path("broken.bmp") + ": Image bitmap incorrecte.\n");

    // Again with --skip-existing: the PDFs newer than their pictures stay.
    Touch(a, 1000);
    // The PDF of a is now newer than its picture (2000 against 1000) and must be skipped.
    Touch(Path("a.pdf"), 2000);
    Touch(b, 3000);  // changed since its PDF: written again
    Touch(Path("b.pdf"), 2000);
    EXPECT_EQ(Cli({"export", "--files-from", list, b, "--json", "--skip-existing", "-j", "1"}), 1);
    EXPECT_NE(out.str().find(R"("input":)" + JsonString(a) + R"(,"output":)" + JsonString(Path("a.pdf")) +
                             R"(,"status":"skipped")"),
              std::string::npos)
        << out.str();
    EXPECT_NE(out.str().find(R"("input":)" + JsonString(b) + R"(,"output":)" + JsonString(Path("b.pdf")) +
                             R"(,"status":"ok")"),
              std::string::npos)
        << out.str();
    struct stat st{};
    ::stat(Path("a.pdf").c_str(), &st);
    // An unchanged time shows that the PDF was not rewritten. `st` starts zeroed, so a failed stat
    // would fail here too.
    EXPECT_EQ(st.st_mtim.tv_sec, 2000);
    EXPECT_EQ(err.str(), Path("broken.bmp") + ": Image bitmap incorrecte.\n1 PDF déjà à jour, laissé tel quel\n");

    // Without --json nothing goes to stdout; an empty share is no error.
    EXPECT_EQ(Cli({"export", "--files-from", Text("empty", "")}), 0);
    EXPECT_EQ(out.str() + err.str(), "");

    // A refused output gets its line too.
    EXPECT_EQ(Cli({"export", a, "-o", a, "--json"}), 1);
    // Writing the PDF over its own picture is refused as a failure of that picture, with exit code
    // 1 and a record, not as a usage error.
    EXPECT_NE(out.str().find(R"("status":"error","message":"the PDF )"), std::string::npos) << out.str();
}

TEST_F(BatchFiles, OneFileIsLeftAloneWhenNewerThanEveryPicture) {
    std::string a = Picture("a.bmp"), b = Picture("b.bmp"), album = Path("album.pdf");
    ASSERT_EQ(Cli({"export", a, b, "--one-file", "-o", album, "--json"}), 0) << err.str();
    // There is one record per picture, even though both name the same output.
    EXPECT_EQ(LineCount(out.str()), 2);
    EXPECT_NE(out.str().find(R"("output":)" + JsonString(album) + R"(,"status":"ok")"), std::string::npos);
    Touch(a, 1000);
    Touch(b, 1000);
    Touch(album, 2000);
    ASSERT_EQ(Cli({"export", a, b, "--one-file", "-o", album, "--json", "--skip-existing"}), 0) << err.str();
    EXPECT_EQ(LineCount(out.str()), 2);
    // Both pictures are older than the document, so neither may be reported as exported, though
    // both still get their line.
    EXPECT_EQ(out.str().find(R"("status":"ok")"), std::string::npos) << out.str();
    Touch(b, 3000);  // one picture changed: the document is made again
    ASSERT_EQ(Cli({"export", a, b, "--one-file", "-o", album, "--skip-existing"}), 0) << err.str();
    struct stat st{};
    ::stat(album.c_str(), &st);
    // A rewritten document carries the current time, far past 3000 seconds after the epoch; one
    // left alone would still say 2000.
    EXPECT_GT(st.st_mtim.tv_sec, 3000);
}

TEST_F(BatchFiles, ListUsageErrorsWriteNothing) {
    std::string a = Picture("a.bmp");
    struct Case {
        std::vector<std::string> args;
        std::string first;
    };
    const Case cases[] = {
        {{"export", a, "-0"}, "export: -0 needs --files-from"},
        {{"export", "--files-from", Path("missing")}, "export: cannot read the list " + Path("missing")},
        {{"export", "--files-from"}, "export: option --files-from needs a value"},
        {{"export", a, "--json", "--json"}, "export: option --json given twice"},
        {{"export", a, "--skip-existing=yes"}, "export: option --skip-existing takes no value"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cli(c.args), 2) << c.first;
        // The first line of the error text is compared; anything printed after it is left open.
        EXPECT_EQ(err.str().substr(0, err.str().find('\n')), c.first);
        EXPECT_EQ(out.str(), "");
        // a.pdf is where the export of a.bmp would go by default, so its absence shows that the
        // arguments were refused before any writing.
        EXPECT_FALSE(std::filesystem::exists(Path("a.pdf"))) << c.first;
    }
}

}  // namespace
