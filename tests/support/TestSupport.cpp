/*
 * Gives the tests their common tools: paths to test data, throwaway folders, shell commands,
 * whole-file reading and writing, and pictures reduced to plain 8-bit RGB so that they can be
 * compared. The folder maker registers each folder with a listener of the test framework, which
 * removes it once the test or program that needed it has passed. Pictures reach the comparison
 * either from the program's own bitmaps and graphics, or from an outside decoder whose PNM output
 * is parsed here. Helpers that cannot read or write a file throw std::runtime_error, while a shell
 * command reports its failure by its status.
 */
#include "support/TestSupport.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"

namespace testing_support {

std::string DataPath(const std::string& rel) { return std::string(IMAFOLIO_TEST_DATA) + "/" + rel; }
// IMAFOLIO_SHARED_TESTDATA in the environment points elsewhere (a checkout
// whose ../shared is not beside it).
std::string SharedDataPath(const std::string& rel) {
    const char* env = std::getenv("IMAFOLIO_SHARED_TESTDATA");
    // A variable that is set but empty counts as unset, so the path built into the program is
    // used.
    return std::string(env && *env ? env : IMAFOLIO_SHARED_TESTDATA) + "/" + rel;
}

// stat follows links and accepts folders too; with an empty rel it asks about the shared folder
// itself.
bool SharedDataAvailable(const std::string& rel) {
    struct stat st{};
    return ::stat(SharedDataPath(rel).c_str(), &st) == 0;
}

namespace {

// The folders tests made, removed as soon as what made them has passed: a
// test's own when it ends, those of a suite's set-up (made while no test
// runs) when the program ends with every test passed. A failed test keeps
// its folders to be looked at, and IMAFOLIO_KEEP_TEST_OUTPUT keeps them all.
class TTempDirSweeper : public ::testing::EmptyTestEventListener {
public:
    static TTempDirSweeper& Instance() {
        static TTempDirSweeper* sweeper = [] {
            auto* s = new TTempDirSweeper;
            ::testing::UnitTest::GetInstance()->listeners().Append(s);  // owned by gtest
            return s;
        }();
        return *sweeper;
    }
    // The list is chosen by whether a test is running at this moment. A fixture's SetUp already
    // counts as part of its test, but SetUpTestSuite runs before OnTestStart, so its folders last
    // until the program ends.
    void Add(const std::string& dir) {
        std::lock_guard lock(mutex_);
        (inTest_ ? testDirs_ : programDirs_).push_back(dir);
    }
    void OnTestStart(const ::testing::TestInfo&) override {
        std::lock_guard lock(mutex_);
        inTest_ = true;
    }
    void OnTestEnd(const ::testing::TestInfo& info) override {
        std::vector<std::string> dirs;
        {
            std::lock_guard lock(mutex_);
            inTest_ = false;
            // The swap empties the list for failed tests as well, so their folders are forgotten
            // rather than removed when a later test passes. The removal itself happens after the
            // lock is released.
            dirs.swap(testDirs_);
        }
        if (!info.result()->Failed()) RemoveAll(dirs);
    }
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
        std::lock_guard lock(mutex_);
        if (unit.Passed()) RemoveAll(programDirs_);
        programDirs_.clear();
    }

private:
    static void RemoveAll(const std::vector<std::string>& dirs) {
        if (KeepTestOutput()) return;
        for (const std::string& d : dirs) {
            // With an error code remove_all does not throw, and a folder that is already gone,
            // such as one TTempDir removed itself, is no error.
            std::error_code ec;
            std::filesystem::remove_all(d, ec);
        }
    }
    std::mutex mutex_;
    bool inTest_ = false;
    std::vector<std::string> testDirs_, programDirs_;
};

// Registered before main runs, so a test of the first suite is seen starting.
[[maybe_unused]] const bool sweeperInstalled = (TTempDirSweeper::Instance(), true);

}  // namespace

bool KeepTestOutput() {
    const char* keep = std::getenv("IMAFOLIO_KEEP_TEST_OUTPUT");
    // An empty value and "0" both mean no; any other text keeps the folders.
    return keep && *keep && std::string(keep) != "0";
}

std::string MakeTempDir(const std::string& prefix) {
    static std::atomic<int> counter{0};
    std::string base = IMAFOLIO_TEST_OUT;
    ::mkdir(base.c_str(), 0777);
    // The process id keeps test programs running side by side apart, and the counter keeps folders
    // of one program apart, as in thumbs-4711-0 and thumbs-4711-1. A leftover of an earlier
    // process with the same id is cleared first.
    std::string dir = base + "/" + prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
    Run("rm -rf " + ShellQuote(dir) + " && mkdir -p " + ShellQuote(dir));
    TTempDirSweeper::Instance().Add(dir);
    return dir;
}

TTempDir::TTempDir(const std::string& prefix) : path_(MakeTempDir(prefix)) {}

TTempDir::~TTempDir() {
    // Only failures up to this point count: a test that fails later has already lost this folder.
    // When the folder is kept for a failure, the sweeper keeps it too, since it sees the same
    // failed test.
    if (KeepTestOutput() || ::testing::Test::HasFailure()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

// Inside single quotes the shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty
// string becomes '', still one argument.
std::string ShellQuote(const std::string& s) {
    std::string r = "'";
    for (char c : s) {
        if (c == '\'') r += "'\\''";
        else r += c;
    }
    return r + "'";
}

// The output is read to its end even when out is null, so a talkative command does not block on a
// full pipe. The result is -1 when the shell could not be started or did not exit normally; stderr
// is not captured.
int Run(const std::string& command, std::string* out) {
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return -1;
    std::array<char, 4096> buf{};
    std::string acc;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) acc.append(buf.data(), n);
    int st = ::pclose(p);
    if (out) *out = acc;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool HaveTool(const std::string& name) { return Run("command -v " + ShellQuote(name) + " >/dev/null 2>&1") == 0; }

std::vector<uint8_t> ReadFileBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read " + path);
    // Stream buffer iterators take the bytes as they are, without skipping white space.
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::string FileText(const std::string& path) {
    auto b = ReadFileBytes(path);
    return {b.begin(), b.end()};
}

std::vector<std::string> FilesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // A directory iterator gives the entries in no fixed order, so sorting is what lets tests
    // compare the list.
    std::sort(names.begin(), names.end());
    return names;
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!f) throw std::runtime_error("cannot write " + path);
}

namespace {
struct PnmReader {
    const std::vector<uint8_t>& d;
    size_t p = 0;
    void skipSpace() {
        while (p < d.size()) {
            // Skips up to the line end but not past it; the next turn takes the newline as white
            // space.
            if (d[p] == '#') {
                while (p < d.size() && d[p] != '\n') ++p;
            } else if (std::isspace(d[p])) {
                ++p;
            } else {
                break;
            }
        }
    }
    // Leaves p on the first byte after the digits, so the caller must step over the one separator
    // before binary samples.
    int number() {
        skipSpace();
        int v = 0;
        bool any = false;
        while (p < d.size() && std::isdigit(d[p])) v = v * 10 + (d[p++] - '0'), any = true;
        if (!any) throw std::runtime_error("bad PNM number");
        return v;
    }
};
}  // namespace

RgbImage ReadPnm(const std::string& path) {
    auto d = ReadFileBytes(path);
    if (d.size() < 2 || d[0] != 'P') throw std::runtime_error("not a PNM file: " + path);
    int kind = d[1] - '0';
    PnmReader r{d, 2};
    RgbImage img;
    img.width = r.number();
    img.height = r.number();
    // The two bitmap kinds have no maxval in their header; asking for one would eat into the
    // pixels.
    int maxval = (kind == 1 || kind == 4) ? 1 : r.number();
    img.rgb.resize(static_cast<size_t>(img.width) * img.height * 3);
    const int channels = (kind == 3 || kind == 6) ? 3 : 1;
    const size_t n = static_cast<size_t>(img.width) * img.height;
    // Rounds to nearest: with maxval 100, a sample of 50 gives (12750 + 50) / 100 = 128.
    auto scale = [&](int v) { return static_cast<uint8_t>(maxval == 255 ? v : (v * 255 + maxval / 2) / maxval); };
    if (kind == 4) {
        ++r.p;
        // Each packed row starts on a new byte. Ten pixels take (10 + 7) / 8 = 2 bytes, and pixel
        // 9 is bit 6 of the second one. A set bit is black, and at() throws when the data is too
        // short.
        size_t rowBytes = (static_cast<size_t>(img.width) + 7) / 8;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x) {
                bool black = (d.at(r.p + y * rowBytes + x / 8) >> (7 - x % 8)) & 1;
                for (int c = 0; c < 3; ++c) img.rgb[(static_cast<size_t>(y) * img.width + x) * 3 + c] = black ? 0 : 255;
            }
        return img;
    }
    if (kind >= 1 && kind <= 3) {
        for (size_t i = 0; i < n; ++i) {
            for (int c = 0; c < channels; ++c) {
                int v;
                if (kind == 1) {
                    r.skipSpace();
                    // Plain bitmap digits may stand side by side without spaces, so each is taken
                    // as one character; number() would read 0110 as a single value.
                    v = d.at(r.p++) == '1' ? 0 : 255;
                } else {
                    v = scale(r.number());
                }
                if (channels == 1) img.rgb[i * 3] = img.rgb[i * 3 + 1] = img.rgb[i * 3 + 2] = static_cast<uint8_t>(v);
                else img.rgb[i * 3 + c] = static_cast<uint8_t>(v);
            }
        }
        return img;
    }
    ++r.p;  // the single white space after maxval
    const int bytes = maxval > 255 ? 2 : 1;
    for (size_t i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c) {
            size_t at = r.p + (i * channels + c) * bytes;
            int v = bytes == 2 ? (d.at(at) << 8 | d.at(at + 1)) : d.at(at);
            uint8_t s = bytes == 2 ? static_cast<uint8_t>(v >> 8) : scale(v);
            // Two-byte samples come high byte first. The high byte alone is right only for maxval
            // 65535; with 1023 a full sample would give 3, so it is scaled to 255 instead.
            if (bytes == 2 && maxval != 65535) s = static_cast<uint8_t>((static_cast<long>(v) * 255 + maxval / 2) / maxval);
            if (channels == 1) img.rgb[i * 3] = img.rgb[i * 3 + 1] = img.rgb[i * 3 + 2] = s;
            else img.rgb[i * 3 + c] = s;
        }
    return img;
}

RgbImage DecodeWithImageMagick(const std::string& path, const std::string& extraArgs) {
    char tmpl[] = "/tmp/imafolio-im-XXXXXX";
    int fd = ::mkstemp(tmpl);
    if (fd < 0) throw std::runtime_error("mkstemp");
    ::close(fd);
    // The file mkstemp made only reserves a unique name, from which the output's name is derived.
    std::string out = std::string(tmpl) + ".ppm";
    // [0] takes the first frame or page only. extraArgs goes in unquoted so that it can hold
    // several options.
    std::string cmd = "convert " + ShellQuote(path) + "[0] " + extraArgs + " -depth 8 " + ShellQuote("ppm:" + out) +
                      " 2>/dev/null";
    int rc = Run(cmd);
    ::unlink(tmpl);
    if (rc != 0) {
        ::unlink(out.c_str());
        throw std::runtime_error("ImageMagick could not decode " + path);
    }
    RgbImage img = ReadPnm(out);
    ::unlink(out.c_str());
    return img;
}

RgbImage ToRgb(const TBitmap& bmp) {
    RgbImage img;
    img.width = bmp.Width();
    img.height = bmp.Height();
    img.rgb.resize(static_cast<size_t>(img.width) * img.height * 3);
    std::vector<uint32_t> row(static_cast<size_t>(img.width));
    for (int y = 0; y < img.height; ++y) {
        bmp.ReadRowBGRX(y, 0, img.width, row.data());
        for (int x = 0; x < img.width; ++x) {
            uint8_t* d = &img.rgb[(static_cast<size_t>(y) * img.width + x) * 3];
            // Each word holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7:
            // 0x00112233 gives 11, 22, 33 in hex.
            d[0] = static_cast<uint8_t>(row[x] >> 16);
            d[1] = static_cast<uint8_t>(row[x] >> 8);
            d[2] = static_cast<uint8_t>(row[x]);
        }
    }
    return img;
}

RgbImage RenderOnWhite(const TGraphic& g) {
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(g.Width(), g.Height());
    b.Canvas().Draw(0, 0, g);
    return ToRgb(b);
}

Diff Compare(const RgbImage& a, const RgbImage& b, int tol) {
    Diff d;
    if (a.width != b.width || a.height != b.height) {
        // 256 is more than two bytes can differ by, so pictures of different sizes fail whatever
        // difference a test allows.
        d.maxDiff = 256;
        d.over = 1;
        d.where = "size " + std::to_string(a.width) + "x" + std::to_string(a.height) + " vs " +
                  std::to_string(b.width) + "x" + std::to_string(b.height);
        return d;
    }
    for (size_t i = 0; i < a.rgb.size(); ++i) {
        int diff = std::abs(int(a.rgb[i]) - int(b.rgb[i]));
        if (diff > d.maxDiff) d.maxDiff = diff;
        if (diff > tol) {
            if (d.over == 0) {
                // Turns the sample's index back into a position: in a picture 4 wide, sample 17 is
                // pixel 5, at (1, 1), channel 2.
                size_t px = i / 3;
                std::ostringstream s;
                s << "pixel (" << px % a.width << ", " << px / a.width << ") channel " << i % 3 << ": "
                  << int(a.rgb[i]) << " vs " << int(b.rgb[i]);
                d.where = s.str();
            }
            ++d.over;
        }
    }
    return d;
}

}  // namespace testing_support
