/*
 * Checks the French text of the status line and window title, from single numbers, sizes and
 * percentages up to whole lines built from a TShownFacts. Strings are compared exactly, so even
 * another kind of space fails.
 */
#include "app/StatusLine.h"

#include <gtest/gtest.h>

namespace {

// U+202F, the narrow no-break space, which looks like a plain space when printed.
const std::string kThin = "\u202F";

TEST(StatusLine, NumbersInFrench) {
    EXPECT_EQ(FrenchInteger(0), "0");
    EXPECT_EQ(FrenchInteger(999), "999");
    EXPECT_EQ(FrenchInteger(6000), "6" + kThin + "000");
    EXPECT_EQ(FrenchInteger(1234567), "1" + kThin + "234" + kThin + "567");
    EXPECT_EQ(FrenchInteger(-4000), "-4" + kThin + "000");
    // 1048575 bytes is 1023.999 ko, which would round to 1024, so 1 Mo is expected; -1 gives no
    // text.
    struct Case {
        int64_t bytes;
        std::string text;
    } sizes[] = {{0, "0" + kThin + "o"},
                 {1023, "1" + kThin + "023" + kThin + "o"},
                 {1024, "1" + kThin + "ko"},
                 {1536, "1,5" + kThin + "ko"},
                 {3355443, "3,2" + kThin + "Mo"},
                 {1048575, "1" + kThin + "Mo"},
                 {int64_t{5} << 30, "5" + kThin + "Go"},
                 {-1, ""}};
    for (const Case& c : sizes) EXPECT_EQ(FrenchFileSize(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(FrenchPercent(100), "100" + kThin + "%");
    // 9.6 keeps its decimal, 37.4 loses it.
    EXPECT_EQ(FrenchPercent(9.6), "9,6" + kThin + "%");
    EXPECT_EQ(FrenchPercent(37.4), "37" + kThin + "%");
}

TEST(StatusLine, SaysWhatIsShown) {
    TShownFacts f;
    f.Index = 3;
    f.Count = 12;
    f.Name = "IMG_0001.JPG";
    f.Width = 6000;
    f.Height = 4000;
    f.Kind = "JPG";
    f.ZoomPercent = 9.6;
    f.FileBytes = 3355443;
    EXPECT_EQ(StatusText(f), "3 / 12 · IMG_0001.JPG · 6" + kThin + "000\u00A0×\u00A04" + kThin + "000 · JPG · 9,6" +
                                 kThin + "% · 3,2" + kThin + "Mo");
    // Index 0 drops the position though Count is still 12; -1 bytes drops the size.
    f.Index = 0;
    f.Pages = 3;
    f.Page = 2;
    f.Truncated = true;
    f.FileBytes = -1;
    EXPECT_EQ(StatusText(f), "IMG_0001.JPG · page 2 / 3 · 6" + kThin + "000\u00A0×\u00A04" + kThin + "000 · JPG · 9,6" +
                                 kThin + "% · tronquée");
    // With a file name, the caption loses its parenthesis and outer spaces; without one it stays
    // unchanged.
    EXPECT_EQ(WindowTitle("IMG_0001.JPG", " IMAFOLIO ( Version 1.0 )"), "IMG_0001.JPG — IMAFOLIO");
    EXPECT_EQ(WindowTitle("", " IMAFOLIO ( Version 1.0 )"), " IMAFOLIO ( Version 1.0 )");
}

}  // namespace
