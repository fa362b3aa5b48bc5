#include "cli/Cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "platform/core/Stream.h"
#include "report/PRJpegImage.h"
#include "support/TestSupport.h"

namespace {

using namespace testing_support;

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
std::vector<uint8_t> Vec(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// The offset of the first segment with this marker before the scan, or 0.
size_t SegmentAt(const std::vector<uint8_t>& d, uint8_t marker) {
    for (size_t at = 2; at + 4 <= d.size() && d[at + 1] != 0xDA; at += 2 + (size_t{d[at + 2]} << 8 | d[at + 3]))
        if (d[at + 1] == marker) return at;
    return 0;
}

size_t SegmentLength(const std::vector<uint8_t>& d, size_t at) { return 2 + (size_t{d[at + 2]} << 8 | d[at + 3]); }

// The Adobe APP14 segment moved to just after the frame header.
std::vector<uint8_t> AdobeAfterFrame(std::vector<uint8_t> d) {
    size_t app14 = SegmentAt(d, 0xEE);
    if (app14 == 0) return {};
    std::vector<uint8_t> seg(d.begin() + static_cast<std::ptrdiff_t>(app14),
                             d.begin() + static_cast<std::ptrdiff_t>(app14 + SegmentLength(d, app14)));
    d.erase(d.begin() + static_cast<std::ptrdiff_t>(app14), d.begin() + static_cast<std::ptrdiff_t>(app14 + seg.size()));
    size_t sof = SegmentAt(d, 0xC0);
    if (sof == 0 || sof < app14) return {};
    d.insert(d.begin() + static_cast<std::ptrdiff_t>(sof + SegmentLength(d, sof)), seg.begin(), seg.end());
    return d;
}

// Every DHT segment left out: what motion-JPEG cameras write, relying on
// the standard tables.
std::vector<uint8_t> WithoutHuffmanTables(std::vector<uint8_t> d) {
    while (size_t at = SegmentAt(d, 0xC4))
        d.erase(d.begin() + static_cast<std::ptrdiff_t>(at), d.begin() + static_cast<std::ptrdiff_t>(at + SegmentLength(d, at)));
    return d;
}

// An EXIF segment (little-endian TIFF) holding only the orientation.
std::vector<uint8_t> WithOrientation(std::vector<uint8_t> d, int o) {
    const std::vector<uint8_t> app1 = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0,
                                       1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, uint8_t(o), 0, 0, 0, 0, 0, 0, 0};
    d.insert(d.begin() + 2, app1.begin(), app1.end());
    return d;
}

class KeepJpeg : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"qpdf", "pdftoppm", "gs", "convert", "cjpeg"})
            if (!HaveTool(tool)) GTEST_SKIP() << tool << " is needed";
        dir = MakeTempDir("keepjpeg");
    }
    std::string Path(const std::string& name) const { return dir + "/" + name; }
    int Cli(std::vector<std::string> args) {
        out.str(""), err.str("");
        return RunCli(args, out, err, false);
    }
    int Sh(const std::string& command) { return testing_support::Run("cd " + ShellQuote(dir) + " && " + command); }

    std::string dir;
    std::ostringstream out, err;
};

// Page 1 as a reader draws it at 72 dpi, one pixel per point.
RgbImage Render(const std::string& tool, const std::string& pdf, std::string* messages = nullptr) {
    const std::string ppm = pdf + "." + tool + ".ppm";
    std::string cmd;
    if (tool == "pdftoppm")
        cmd = "pdftoppm -r 72 -f 1 -l 1 -singlefile " + ShellQuote(pdf) + " " + ShellQuote(pdf + ".pdftoppm");
    else if (tool == "gs")
        cmd = "gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=ppmraw -r72 -dLastPage=1 -o " + ShellQuote(ppm) + " " +
              ShellQuote(pdf);
    else
        cmd = "mutool draw -r 72 -o " + ShellQuote(ppm) + " " + ShellQuote(pdf) + " 1";
    std::string said;
    EXPECT_EQ(testing_support::Run(cmd + " 2>&1", &said), 0) << tool << ": " << said;
    if (messages) *messages = said;
    return ReadPnm(ppm);
}

// The mean difference, 0..255, of the page's w x h rectangle at left, top
// against the picture.
double MeanDifferenceAt(const RgbImage& page, const RgbImage& picture, int left, int top) {
    if (page.width < left + picture.width || page.height < top + picture.height) return 255;
    double sum = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            for (int c = 0; c < 3; ++c) sum += std::abs(page.at(left + x, top + y, c) - picture.at(x, y, c));
    return sum / (picture.width * picture.height * 3.0);
}

// The image stream's bytes of a one-page export.
std::string ImageData(const std::string& pdf) {
    size_t image = pdf.find("/Subtype /Image");
    size_t start = pdf.find("stream\r\n", image) + 8;
    return pdf.substr(start, pdf.find("\nendstream", start) - start);
}

// Camera and editor files made by other programs (ImageMagick, cjpeg) and
// their variants: each is kept, or re-encoded with its reason, and every
// reader at hand draws the page as `imafolio-cli raster` draws the picture.
TEST_F(KeepJpeg, CameraFilesAreKeptAndEveryReaderShowsThemAsTheViewerDoes) {
    ASSERT_EQ(Sh("convert -size 200x150 -seed 4 plasma:fractal -blur 0x1 src.ppm"), 0);
    ASSERT_EQ(Sh("convert src.ppm -quality 90 colour.jpg && convert src.ppm -colorspace Gray -quality 90 grey.jpg &&"
                 "convert src.ppm -colorspace CMYK -quality 90 cmyk.jpg && cjpeg -quality 85 -outfile cjpeg.jpg src.ppm &&"
                 "cjpeg -progressive -quality 85 -outfile progressive.jpg src.ppm &&"
                 "cjpeg -arithmetic -quality 85 -outfile arithmetic.jpg src.ppm"),
              0);
    const std::string colour = FileText(Path("colour.jpg")), cjpeg = FileText(Path("cjpeg.jpg"));
    WriteFileBytes(Path("cmyk-late-adobe.jpg"), AdobeAfterFrame(Vec(FileText(Path("cmyk.jpg")))));
    WriteFileBytes(Path("no-tables.jpg"), WithoutHuffmanTables(Vec(cjpeg)));
    WriteFileBytes(Path("trailing.jpg"), Vec(colour + "\xFF\xD8 a second picture \xFF\xD9"));
    WriteFileBytes(Path("cut.jpg"), Vec(cjpeg.substr(0, cjpeg.size() * 2 / 3)));
    auto damaged = Vec(cjpeg);
    for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 40; ++i) damaged[i] = i % 2 ? 0x55 : 0xAA;
    WriteFileBytes(Path("damaged.jpg"), damaged);
    for (int o = 2; o <= 8; ++o)
        WriteFileBytes(Path("orientation" + std::to_string(o) + ".jpg"), WithOrientation(Vec(cjpeg), o));
    // Profiles of other colour spaces than sRGB, as an editor embeds them.
    const std::string icc = "/usr/share/color/icc/ghostscript/";
    const bool profiles = std::filesystem::exists(icc + "esrgb.icc") && std::filesystem::exists(icc + "ps_cmyk.icc") &&
                          std::filesystem::exists(icc + "default_gray.icc");
    if (profiles)
        ASSERT_EQ(Sh("convert colour.jpg -profile " + icc + "esrgb.icc -quality 90 icc-rgb.jpg && convert cmyk.jpg -profile " +
                     icc + "ps_cmyk.icc -quality 90 icc-cmyk.jpg && convert grey.jpg -profile " + icc +
                     "default_gray.icc icc-grey.jpg"),
                  0);

    struct Case {
        std::string name;
        std::string kept;        // the colour space of data kept as it is; empty: re-encoded
        std::string reason;      // why it is re-encoded
        bool decode = false;     // inverted CMYK
        std::string version = "1.2";
        int orientation = 1;
        double tolerance = 2;    // mean levels off the viewer's drawing
    };
    std::vector<Case> cases = {
        {"colour.jpg", "/DeviceRGB", ""},
        {"grey.jpg", "/DeviceGray", ""},
        {"cjpeg.jpg", "/DeviceRGB", ""},
        // Readers turn uncalibrated CMYK into RGB each its own way.
        {"cmyk.jpg", "/DeviceCMYK", "", true, "1.2", 1, 25},
        {"cmyk-late-adobe.jpg", "/DeviceCMYK", "", true, "1.2", 1, 25},
        {"progressive.jpg", "/DeviceRGB", "", false, "1.3"},
        {"trailing.jpg", "/DeviceRGB", ""},
        {"arithmetic.jpg", "", "arithmetic coding"},
        {"no-tables.jpg", "", "no Huffman table of its own"},
        {"cut.jpg", "", "JPEG data without its end"},
        {"damaged.jpg", "", "damaged data"},
    };
    // Ghostscript and MuPDF draw every orientation exactly where the matrix
    // puts it; Poppler draws an image flipped top to bottom alone (4) one
    // row lower, a little over 2 levels on this plasma.
    for (int o = 2; o <= 8; ++o)
        cases.push_back({"orientation" + std::to_string(o) + ".jpg", "/DeviceRGB", "", false, "1.2", o, 2.5});
    if (profiles) {
        cases.push_back({"icc-rgb.jpg", "[/ICCBased", "", false, "1.3"});
        cases.push_back({"icc-grey.jpg", "[/ICCBased", "", false, "1.3"});
        // Poppler's conversion of CMYK through the profile is a few levels
        // off the viewer's whatever rendering intent the image names, where
        // Ghostscript's is within one.
        cases.push_back({"icc-cmyk.jpg", "[/ICCBased", "", true, "1.3", 1, 6});
    }
    std::filesystem::create_directory(Path("kept"));
    std::filesystem::create_directory(Path("normal"));
    std::vector<std::string> keep = {"export", "--keep-jpeg", "--out-dir", Path("kept"), "-j", "2"};
    std::vector<std::string> normal = {"export", "--out-dir", Path("normal"), "-j", "2"};
    for (const auto& c : cases) keep.push_back(Path(c.name)), normal.push_back(Path(c.name));
    ASSERT_EQ(Cli(keep), 0) << err.str();
    ASSERT_EQ(Cli(normal), 0) << err.str();

    const bool mupdf = HaveTool("mutool");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stem = c.name.substr(0, c.name.size() - 4);
        const std::string pdfPath = Path("kept/" + stem + ".pdf");
        std::string check;
        EXPECT_EQ(testing_support::Run("qpdf --check " + ShellQuote(pdfPath) + " 2>&1", &check), 0) << check;
        const std::string pdf = FileText(pdfPath);
        EXPECT_EQ(pdf.substr(0, 9), "%PDF-" + c.version + " ");
        if (c.kept.empty()) {
            // Re-encoded, it is the normal export's picture.
            EXPECT_EQ(ImageData(pdf), ImageData(FileText(Path("normal/" + stem + ".pdf"))));
            continue;
        }
        // The data up to its end marker, byte for byte.
        std::string jpeg = FileText(Path(c.name));
        jpeg = jpeg.substr(0, jpeg.find("\xFF\xD9\xFF\xD8") == std::string::npos ? jpeg.size() : jpeg.find("\xFF\xD9\xFF\xD8") + 2);
        EXPECT_TRUE(ImageData(pdf) == jpeg) << "not kept as it is";
        EXPECT_NE(pdf.find("/ColorSpace " + c.kept), std::string::npos);
        EXPECT_EQ(pdf.find("/Decode [1 0 1 0 1 0 1 0 ]") != std::string::npos, c.decode);

        ASSERT_EQ(Cli({"raster", Path(c.name), Path(stem + ".ppm")}), 0) << err.str();
        const RgbImage want = ReadPnm(Path(stem + ".ppm"));
        const TFittedRect f = FitPicture(want.width, want.height, 640, 960);
        EXPECT_EQ(f.W, want.width);
        for (const char* tool : {"pdftoppm", "gs", "mutool"}) {
            if (std::string(tool) == "mutool" && !mupdf) continue;
            std::string said;
            const RgbImage page = Render(tool, pdfPath, &said);
            // Debian's MuPDF is built without colour management.
            if (said.find("ICC support is not available") != std::string::npos) continue;
            EXPECT_LE(MeanDifferenceAt(page, want, 77 + f.DX, 77 + f.DY), c.tolerance) << tool;
        }
    }
    // What was re-encoded says why; a cut picture is said to be cut.
    ASSERT_EQ(Cli({"export", "--keep-jpeg", "-o", Path("one.pdf"), Path("cut.jpg")}), 0);
    const std::string cutLine = Path("cut.jpg") + ": image tronquée : seules ";
    ASSERT_EQ(err.str().rfind(cutLine, 0), 0u) << err.str();
    const int rows = std::stoi(err.str().substr(cutLine.size()));
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, 150);
    EXPECT_EQ(err.str(), cutLine + std::to_string(rows) + " lignes sur 150 ont été lues\n");
    std::ostringstream progress;
    ASSERT_EQ(RunCli(keep, out, progress, true), 0);
    for (const auto& c : cases) {
        bool said = progress.str().find(Path(c.name) + " (re-encoded: " + c.reason + ")\n") != std::string::npos;
        EXPECT_EQ(said, !c.reason.empty()) << c.name << "\n" << progress.str();
    }

    // One document of them all: the version the pages need, written once.
    std::vector<std::string> all = {"export", "--keep-jpeg", "--one-file", "-o", Path("all.pdf")};
    for (const auto& c : cases) all.push_back(Path(c.name));
    ASSERT_EQ(Cli(all), 0) << err.str();
    std::string album = FileText(Path("all.pdf"));
    EXPECT_EQ(album.substr(0, 9), "%PDF-1.3 ");
    EXPECT_NE(album.find("stream\r\n" + FileText(Path("cmyk-late-adobe.jpg")) + "\nendstream"), std::string::npos);
}

// Only the documents that hold what needs PDF 1.3 say 1.3.
TEST_F(KeepJpeg, ADocumentOfBaselinePicturesStaysAtItsVersion) {
    ASSERT_EQ(Sh("convert -size 50x40 gradient:red-blue a.ppm && cjpeg -outfile a.jpg a.ppm && cjpeg -progressive -outfile p.jpg a.ppm"), 0);
    ASSERT_EQ(Cli({"export", "--keep-jpeg", "--one-file", "-o", Path("a.pdf"), Path("a.jpg"), Path("a.jpg")}), 0);
    EXPECT_EQ(FileText(Path("a.pdf")).substr(0, 9), "%PDF-1.2 ");
    ASSERT_EQ(Cli({"export", "--keep-jpeg", "--one-file", "-o", Path("p.pdf"), Path("a.jpg"), Path("p.jpg")}), 0);
    EXPECT_EQ(FileText(Path("p.pdf")).substr(0, 9), "%PDF-1.3 ");
    // Re-encoded, a progressive picture needs nothing more.
    ASSERT_EQ(Cli({"export", "-o", Path("n.pdf"), Path("p.jpg")}), 0);
    EXPECT_EQ(FileText(Path("n.pdf")).substr(0, 9), "%PDF-1.2 ");
}

}  // namespace
