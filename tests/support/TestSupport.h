#pragma once
#include <cstdint>
#include <string>
#include <vector>

class TBitmap;
class TGraphic;

namespace testing_support {

// Folders known to the build.
std::string DataPath(const std::string& rel);        // tests/data/<rel>
std::string SharedDataPath(const std::string& rel);  // ../shared/testdata/<rel>
bool SharedDataAvailable(const std::string& rel = "");
// A fresh folder under the build's test-output folder. It is removed when
// the test that made it passes (a suite's set-up folder: when every test of
// the program passed); a failed test keeps it, and so does any test while
// IMAFOLIO_KEEP_TEST_OUTPUT is set.
std::string MakeTempDir(const std::string& prefix);
bool KeepTestOutput();

// The same folder, removed as soon as it goes out of scope unless the test
// has failed by then or IMAFOLIO_KEEP_TEST_OUTPUT is set.
class TTempDir {
public:
    explicit TTempDir(const std::string& prefix);
    ~TTempDir();
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Runs a shell command; returns its exit status, stdout in *out.
int Run(const std::string& command, std::string* out = nullptr);
bool HaveTool(const std::string& name);
std::string ShellQuote(const std::string& s);

std::vector<uint8_t> ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& data);
// The file's bytes as a string, for finding text in a PDF.
std::string FileText(const std::string& path);
// The names of the folder's entries, sorted.
std::vector<std::string> FilesIn(const std::string& dir);

// An 8-bit RGB picture, rows top first.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // width * height * 3
    uint8_t at(int x, int y, int c) const { return rgb[(static_cast<size_t>(y) * width + x) * 3 + c]; }
};

// Reads a binary or plain PNM (P1..P6); 16-bit samples are reduced to their high byte.
RgbImage ReadPnm(const std::string& path);
// Decodes a file with ImageMagick into RGB (throws std::runtime_error when it fails).
RgbImage DecodeWithImageMagick(const std::string& path, const std::string& extraArgs = "");
// The picture's pixels as RGB (palette resolved).
RgbImage ToRgb(const TBitmap& bmp);
// The graphic drawn on white at its own size (what the export draws).
RgbImage RenderOnWhite(const TGraphic& g);

// Largest per-channel difference, and the count of samples differing by more than tol.
struct Diff {
    int maxDiff = 0;
    size_t over = 0;
    std::string where;  // first position that differs by more than tol
};
Diff Compare(const RgbImage& a, const RgbImage& b, int tol = 0);

}  // namespace testing_support
