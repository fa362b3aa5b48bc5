#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>

#include "cli/Cli.h"
#include "export/ExportPage.h"
#include "platform/Bitmap.h"
#include "platform/Stream.h"
#include "support/TestSupport.h"

namespace {

using testing_support::MakeTempDir;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

std::string FileText(const std::string& path) {
    auto b = ReadFileBytes(path);
    return {b.begin(), b.end()};
}

TEST(CliExport, WritesBesideThePictureReportsFailuresAndGoesOn) {
    std::string dir = MakeTempDir("cli_export");
    TBitmap pic(12, 9);
    TMemoryStream bmp;
    pic.SaveToStream(bmp);
    bmp.SaveToFile(dir + "/a.bmp");
    bmp.SaveToFile(dir + "/b.bmp");
    WriteFileBytes(dir + "/broken.bmp", {'B', 'M', 1, 2});
    std::ostringstream out, err;
    int rc = RunCli({"export", dir + "/a.bmp", dir + "/broken.bmp", dir + "/b.bmp"}, out, err);
    EXPECT_EQ(rc, 1);
    std::string report = err.str();
    EXPECT_EQ(report.rfind(dir + "/broken.bmp: ", 0), 0u) << report;
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 1) << report;
    EXPECT_TRUE(std::filesystem::exists(dir + "/a.pdf"));
    EXPECT_TRUE(std::filesystem::exists(dir + "/b.pdf"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/broken.pdf"));

    std::filesystem::create_directory(dir + "/out");
    std::ostringstream err2;
    EXPECT_EQ(RunCli({"export", dir + "/a.bmp", "--out-dir", dir + "/out"}, out, err2), 0) << err2.str();
    EXPECT_TRUE(std::filesystem::exists(dir + "/out/a.pdf"));
    EXPECT_EQ(RunCli({"export", dir + "/a.bmp", "-o", dir + "/named.pdf"}, out, err2), 0) << err2.str();
    EXPECT_TRUE(std::filesystem::exists(dir + "/named.pdf"));
    EXPECT_EQ(RunCli({"export", dir + "/a.bmp", dir + "/b.bmp", "-o", dir + "/x.pdf"}, out, err2), 2);
    EXPECT_EQ(RunCli({"export"}, out, err2), 2);

    // Apart from the time of saving, the file is the one the window writes.
    TExportPage page;
    page.Export(pic, dir + "/window.pdf");
    auto strip = [](std::string s) {
        size_t p = s.find("/ModDate (D:");
        return s.erase(p, 28);
    };
    EXPECT_EQ(strip(FileText(dir + "/window.pdf")), strip(FileText(dir + "/named.pdf")));
}

}  // namespace
