/*
 * Checks the folder browser on real folders: which names its mask lets through, how files and
 * subfolders are listed and sorted, and how the selection behaves. A test makes a browser with a
 * mask, points it at a folder with SetFolder and then reads lists of bare names; full paths come
 * from the selection. An index of -1 stands for no file. The sort test makes real pictures with
 * outside tools, since it needs EXIF dates and differing sizes.
 */
#include "browse/FolderBrowser.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace {

const char* kMask = "*.BMP;*.EMF;*.GIF;*.JPG;*.PCD;*.PCX;*.PNG;*.PSD;*.PSP;*.TGA;*.TIF;*.WMF";

TEST(FolderBrowser, MaskMatchesItsExtensionsInAnyLetterCase) {
    const TFolderBrowser b(kMask);
    struct Case {
        const char* name;
        bool listed;
    };
    // The whole name has to match, so "a.bmp.txt" and "a.pcx~" fail although they contain a listed
    // extension, and "x.tiff" is not taken for "*.TIF". The star may stand for nothing, which lets
    // ".bmp" through.
    const Case cases[] = {
        {"a.bmp", true},      {"A.BMP", true},     {"photo.Jpg", true}, {"x.tif", true},   {"x.tiff", false},
        {"x.jpeg", false},    {"a.bmp.txt", false}, {"bmp", false},      {".bmp", true},   {"a.b.psd", true},
        {"noextension", false}, {"a.pcx~", false},
    };
    for (const Case& c : cases) EXPECT_EQ(b.Matches(c.name), c.listed) << c.name;
    const TFolderBrowser q("?.a*;*x");
    // The question mark stands for exactly one character, so "b.abc" matches and "bb.abc" does
    // not. "box" comes in by the second pattern, which needs no dot.
    EXPECT_TRUE(q.Matches("b.abc"));
    EXPECT_FALSE(q.Matches("bb.abc"));
    EXPECT_TRUE(q.Matches("box"));
    // Extension patterns beside others: a longer suffix, a wild one, an
    // empty name before the dot, a name ending in a dot.
    const TFolderBrowser mixed("*.tar.gz;*.j?g;*.PNG;*.;x*");
    // "*.j?g" takes "a.JXG" but not "a.jpeg", which has one letter too many. "*." wants a real dot
    // at the end: "c." matches and "c" does not.
    const Case more[] = {
        {"a.tar.gz", true}, {"a.gz", false}, {"a.jpg", true}, {"a.JXG", true}, {"a.jpeg", false},
        {"b.png", true},    {".PNG", true},  {"c.", true},     {"c", false},    {"xylo.txt", true},
    };
    for (const Case& c : more) EXPECT_EQ(mixed.Matches(c.name), c.listed) << c.name;
}

TEST(FolderBrowser, NamesSortInAnyLetterCase) {
    std::vector<std::string> names = {"b.bmp", "A.BMP", "c.bmp", "a_1.bmp", "B2.bmp", "a.bmp"};
    std::sort(names.begin(), names.end(), [](const std::string& x, const std::string& y) { return NameLess(x, y); });
    // "A.BMP" and "a.bmp" differ only in case and std::sort is not stable, so this order relies on
    // NameLess telling them apart. "b.bmp" precedes "B2.bmp" because the dot sorts before the
    // digit.
    EXPECT_EQ(names, (std::vector<std::string>{"A.BMP", "a.bmp", "a_1.bmp", "b.bmp", "B2.bmp", "c.bmp"}));
}

// Gives each test a newly filled folder. Five of its entries are to be listed as files; the others
// are each there to be left out for a different reason, such as the mask, a leading dot or being a
// folder.
class FolderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dir = testing_support::MakeTempDir("browse");
        // One byte is enough content, as these tests list the files by name and load none of them.
        for (const char* f : {"b.bmp", "A.BMP", "c.png", "notes.txt", ".hidden.bmp", "d.psp"})
            testing_support::WriteFileBytes(dir + "/" + f, {1});
        std::filesystem::create_directory(dir + "/zsub");
        std::filesystem::create_directory(dir + "/Asub.bmp");  // a folder, not a file
        std::filesystem::create_directory(dir + "/.hiddensub");
        ::symlink("b.bmp", (dir + "/link.bmp").c_str());
        ::symlink("missing.bmp", (dir + "/broken.bmp").c_str());
    }
    std::string dir;
};

TEST_F(FolderFixture, ListsTheMaskedFilesOfTheFolderAndItsSubfolders) {
    TFolderBrowser b(kMask);
    // The roundabout path must come out normalised, or the folder name and the end of the ancestor
    // chain would keep the "zsub/..".
    ASSERT_TRUE(b.SetFolder(dir + "/zsub/.."));
    EXPECT_EQ(b.Folder(), std::filesystem::path(dir).lexically_normal().string());
    // "link.bmp" is listed because its target is a file, while "broken.bmp" points at nothing.
    // ".hidden.bmp" fits the mask but is still left out.
    EXPECT_EQ(b.Files(), (std::vector<std::string>{"A.BMP", "b.bmp", "c.png", "d.psp", "link.bmp"}));
    EXPECT_EQ(b.Subfolders(), (std::vector<std::string>{"Asub.bmp", "zsub"}));
    const auto chain = b.Ancestors();
    ASSERT_GE(chain.size(), 2u);
    EXPECT_EQ(chain.front(), "/");
    EXPECT_EQ(chain.back(), b.Folder());
    EXPECT_EQ(b.Selected(), -1);
    EXPECT_EQ(b.SelectedPath(), "");
}

TEST_F(FolderFixture, AFolderThatIsNotOneChangesNothing) {
    TFolderBrowser b(kMask);
    ASSERT_TRUE(b.SetFolder(dir));
    b.Select(2);
    // A refused folder returns false and must leave both the list and the selection alone, so
    // index 2 still means "c.png" afterwards.
    EXPECT_FALSE(b.SetFolder(dir + "/c.png"));
    EXPECT_FALSE(b.SetFolder(dir + "/absent"));
    EXPECT_EQ(b.Selected(), 2);
    EXPECT_EQ(b.SelectedPath(), dir + "/c.png");
}

TEST_F(FolderFixture, NavigationStaysInsideTheList) {
    TFolderBrowser b(kMask);
    ASSERT_TRUE(b.SetFolder(dir));
    struct Case {
        int from;
        int first, previous, next, last;
    };
    // Five files; -1 is no selection.
    const Case cases[] = {{-1, 0, -1, 0, 4}, {0, 0, 0, 1, 4}, {2, 0, 1, 3, 4}, {4, 0, 3, 4, 4}};
    // The four index methods only report where a move would lead; Select makes it. At the ends
    // they stay put: from 4 the next is 4, and from no selection the next is 0 but the previous is
    // still -1.
    for (const Case& c : cases) {
        b.Select(c.from);
        EXPECT_EQ(b.FirstIndex(), c.first) << "from " << c.from;
        EXPECT_EQ(b.PreviousIndex(), c.previous) << "from " << c.from;
        EXPECT_EQ(b.NextIndex(), c.next) << "from " << c.from;
        EXPECT_EQ(b.LastIndex(), c.last) << "from " << c.from;
    }
    // Valid indexes run from 0 to 4. One past the end clears the selection left by the loop
    // instead of settling on the last file.
    b.Select(5);
    EXPECT_EQ(b.Selected(), -1);
    EXPECT_EQ(b.IndexOf("c.png"), 2);
    // Looking a name up is case-sensitive, unlike matching it against the mask.
    EXPECT_EQ(b.IndexOf("C.PNG"), -1);
}

TEST(FolderBrowser, AnEmptyFolderHasNowhereToGo) {
    TFolderBrowser b(kMask);
    ASSERT_TRUE(b.SetFolder(testing_support::MakeTempDir("browse-empty")));
    EXPECT_EQ(b.Count(), 0);
    EXPECT_EQ(b.NextIndex(), -1);
    EXPECT_EQ(b.LastIndex(), -1);
    // The first index of an empty list can be handed straight to Select without a check by the
    // caller.
    b.Select(b.FirstIndex());
    EXPECT_EQ(b.Selected(), -1);
}

TEST(FolderBrowser, TheRootIsItsOwnOnlyAncestor) {
    TFolderBrowser b(kMask);
    ASSERT_TRUE(b.SetFolder("/"));
    EXPECT_EQ(b.Folder(), "/");
    EXPECT_EQ(b.Ancestors(), std::vector<std::string>{"/"});
    EXPECT_EQ(b.PathOf(-1), "");
}

}  // namespace

// Each order of the file list, on files whose names, EXIF dates, times and
// sizes all disagree; the selected file stays selected.
TEST(FolderBrowserSort, EachOrderAndItsReverse) {
    using testing_support::Run;
    using testing_support::ShellQuote;
    if (!testing_support::HaveTool("convert") || !testing_support::HaveTool("exiftool"))
        GTEST_SKIP() << "ImageMagick or exiftool missing";
    const std::string dir = testing_support::MakeTempDir("sort");
    struct File {
        const char* name;
        const char* taken;  // EXIF DateTimeOriginal, or none
        const char* mtime;
        int side;           // bigger pictures make bigger files
    };
    const File files[] = {
        {"a.jpg", "2020:05:01 10:00:00", "2023-01-03 00:00", 64},
        {"b.jpg", "2019:01:01 08:00:00", "2023-01-01 00:00", 256},
        {"c.png", nullptr, "2019:06:01 12:00", 16},  // no EXIF: its file time, 1 June 2019
        {"d.jpg", nullptr, "2023-01-02 00:00", 128},
    };
    for (const File& f : files) {
        const std::string path = dir + "/" + f.name;
        ASSERT_EQ(Run("convert -size " + std::to_string(f.side) + "x" + std::to_string(f.side) + " plasma: " +
                      ShellQuote(path)),
                  0);
        if (f.taken)
            ASSERT_EQ(Run("exiftool -q -overwrite_original " + ShellQuote(std::string("-DateTimeOriginal=") + f.taken) +
                          " " + ShellQuote(path)),
                      0);
        std::string when = f.mtime;
        std::replace(when.begin(), when.end(), ':', '-');
        // The replacement above also changed the colon of the time, which is put back here:
        // "2019:06:01 12:00" becomes "2019-06-01 12-00" and then "2019-06-01 12:00".
        if (when.size() > 10) when[13] = ':';
        // The time is set last because convert and exiftool both write the file and would replace
        // it.
        ASSERT_EQ(Run("touch -d " + ShellQuote(when) + " " + ShellQuote(path)), 0);
    }
    TFolderBrowser b("*.jpg;*.png");
    ASSERT_TRUE(b.SetFolder(dir));
    b.Select(b.IndexOf("d.jpg"));
    // By date taken, "c.png" and "d.jpg" fall back on their file times, so the order is January
    // 2019, June 2019, May 2020, January 2023.
    const std::pair<TSortOrder, std::vector<std::string>> cases[] = {
        {{TSortKey::Name, false}, {"a.jpg", "b.jpg", "c.png", "d.jpg"}},
        {{TSortKey::DateTaken, false}, {"b.jpg", "c.png", "a.jpg", "d.jpg"}},
        {{TSortKey::FileTime, false}, {"c.png", "b.jpg", "d.jpg", "a.jpg"}},
        {{TSortKey::Size, false}, {"c.png", "a.jpg", "d.jpg", "b.jpg"}},
        {{TSortKey::Size, true}, {"b.jpg", "d.jpg", "a.jpg", "c.png"}},
        {{TSortKey::Name, true}, {"d.jpg", "c.png", "b.jpg", "a.jpg"}},
    };
    for (const auto& [order, names] : cases) {
        b.SetSortOrder(order);
        EXPECT_EQ(b.Files(), names) << static_cast<int>(order.Key) << (order.Reversed ? " reversed" : "");
        // The selection follows the file and not its index: "d.jpg" moves through places 3, 3, 2,
        // 2, 1 and 0 without being selected again.
        EXPECT_EQ(b.SelectedPath(), dir + "/d.jpg");
    }
    // A new reading of the folder keeps the order.
    b.Refresh();
    EXPECT_EQ(b.Files(), (std::vector<std::string>{"d.jpg", "c.png", "b.jpg", "a.jpg"}));
}
