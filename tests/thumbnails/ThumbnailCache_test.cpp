/*
 * Checks the thumbnail cache against outside tools rather than against itself: md5sum for the file
 * names, Pillow for the text chunks and ImageMagick for the pixels. The digest and URI functions
 * are tested first, since the later tests use them to work out where a thumbnail or a failure
 * record must be. Each cache test then makes its pictures in a fresh folder that also holds a
 * private cache root, asks for thumbnails and looks at the status, path and contents that result.
 * The last tests compare pictures reduced during decoding with the same pictures decoded whole and
 * reduced afterwards.
 */
#include "thumbnails/ThumbnailCache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/TestSupport.h"
#include "platform/graphics/BandReducer.h"
#include "platform/graphics/Canvas.h"
#include "platform/photo/Picture.h"
#include "startup/PictureFormats.h"
#include "thumbnails/Md5.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

TEST(Md5, KnownDigests) {
    // RFC 1321's test suite, and lengths around the padding's block edge.
    const std::pair<std::string, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : cases) EXPECT_EQ(Md5Hex(text), digest) << text;
    // MD5 pads with one byte and an 8-byte length to blocks of 64. 55 bytes just fit one block (55
    // + 1 + 8 = 64) and 56 need a second; 119 and 120 are the same edge one block further on.
    for (size_t n : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000u}) {
        const std::string text(n, 'x');
        std::string out;
        // printf '%s' adds no newline, which would change the digest. The text is only the letter
        // x, so it needs no quoting. md5sum prints the 32 hex digits first, then a file name.
        ASSERT_EQ(testing_support::Run("printf '%s' " + text + " | md5sum", &out), 0);
        EXPECT_EQ(Md5Hex(text), out.substr(0, 32)) << n << " bytes";
    }
}

// The slash stays as it is, and each byte of a UTF-8 letter is encoded by itself with capital hex
// digits, so é becomes %C3%A9. Dot segments are resolved before encoding; otherwise one picture
// could have several URIs, and so several thumbnails.
TEST(ThumbnailUri, PercentEncodesAllButUnreservedBytes) {
    const std::pair<const char*, const char*> cases[] = {
        {"/home/anne/Photos/a.jpg", "file:///home/anne/Photos/a.jpg"},
        {"/tmp/deux mots.png", "file:///tmp/deux%20mots.png"},
        {"/tmp/été.jpg", "file:///tmp/%C3%A9t%C3%A9.jpg"},
        {"/tmp/100%#?.jpg", "file:///tmp/100%25%23%3F.jpg"},
        {"/tmp/./x/../y.jpg", "file:///tmp/y.jpg"},
    };
    for (const auto& [path, uri] : cases) EXPECT_EQ(FileUri(path), uri) << path;
    // A relative path must give the URI of the absolute one, taken from the current folder.
    EXPECT_EQ(FileUri("rel.jpg"), FileUri(fs::current_path().string() + "/rel.jpg"));
}

// A folder with pictures and a private cache root in it.
class ThumbnailCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test's body from running.
        if (!HaveTool("convert")) GTEST_SKIP() << "ImageMagick missing";
        // Runs again before each test of the fixture, so registering the formats has to bear
        // repetition.
        RegisterPictureFormats();
        dir_ = MakeTempDir("thumbs");
        // The root is not created here, so the permissions the tests look at are those the cache
        // gives it. It is also the place the command line reaches when XDG_CACHE_HOME is
        // dir_/cache.
        root_ = dir_ + "/cache/thumbnails";
    }
    // convertArgs is given to the shell unquoted, so it may hold several options and its own
    // quotes; the name's extension picks the file format. The check is an EXPECT because ASSERT
    // cannot be used in a function that returns a value.
    std::string Make(const std::string& name, const std::string& convertArgs) {
        const std::string path = dir_ + "/" + name;
        EXPECT_EQ(testing_support::Run("convert " + convertArgs + " " + ShellQuote(path)), 0);
        return path;
    }
    // The text chunks as Pillow reads them, KEY=VALUE a line.
    std::string PillowText(const std::string& png) {
        std::string out;
        // The first line printed is the width and height, and the text chunks follow sorted by
        // key. If Python fails, nothing reaches stdout and the searches in the tests find nothing.
        testing_support::Run("/usr/bin/python3 -c 'import sys; from PIL import Image; im = Image.open(sys.argv[1]); "
            "print(im.size[0], im.size[1]); [print(k + \"=\" + v) for k, v in sorted(im.text.items())]' " +
                ShellQuote(png),
            &out);
        return out;
    }
    static int Mode(const std::string& path) {
        struct stat st{};
        // -1 cannot be a file's permissions, so a missing file fails any comparison with a mode.
        return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
    }
    static int64_t MTime(const std::string& path) {
        struct stat st{};
        ::stat(path.c_str(), &st);
        // Whole seconds, the form in which Thumb::MTime is compared.
        return st.st_mtime;
    }
    std::string dir_, root_;
};

TEST_F(ThumbnailCacheTest, WritesWhatTheStandardAsks) {
    // 640x480 fitted into 128 gives 128x96, and 256x192 for the large size further down.
    const std::string picture = Make("photo.jpg", "-size 640x480 gradient:red-blue");
    TThumbnailCache cache(root_, TThumbnailSize::Normal);
    const auto r = cache.Ensure(picture, TDecodeBudget::Default());
    ASSERT_EQ(r.Status, TThumbnailCache::TResult::Made) << r.Message;
    // The name is the MD5 of the URI, as md5sum computes it.
    std::string digest;
    // The URI is put together by hand and hashed by md5sum, so neither FileUri nor Md5Hex takes
    // part in the expected name. This holds as long as the test folder's path has no character
    // that needs encoding.
    testing_support::Run("printf '%s' " + ShellQuote("file://" + picture) + " | md5sum", &digest);
    EXPECT_EQ(r.Path, root_ + "/normal/" + digest.substr(0, 32) + ".png");
    const std::string text = PillowText(r.Path);
    EXPECT_NE(text.find("128 96\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Thumb::URI=file://" + picture + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Thumb::MTime=" + std::to_string(MTime(picture)) + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Thumb::Size=" + std::to_string(fs::file_size(picture)) + "\n"), std::string::npos) << text;
    EXPECT_EQ(Mode(r.Path), 0600);
    for (const std::string& d : {root_, root_ + "/normal"}) EXPECT_EQ(Mode(d), 0700) << d;
    // Written under another name and renamed: nothing else is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ + "/normal"), fs::directory_iterator()), 1);
    // Its pixels are the picture's, reduced: red at the top, blue at the bottom.
    std::string px;
    // Samples column 64 at rows 2 and 93 of 96, each two rows away from its edge. The gradient has
    // moved only two or three percent there, about 6 levels of 255, which the limits of 235 and 20
    // leave room for.
    testing_support::Run("convert " + ShellQuote(r.Path) +
                             " -format '%[fx:int(255*p{64,2}.r)] %[fx:int(255*p{64,2}.b)] "
                             "%[fx:int(255*p{64,93}.r)] %[fx:int(255*p{64,93}.b)]' info:",
                         &px);
    int topRed = 0, topBlue = 0, bottomRed = 0, bottomBlue = 0;
    ASSERT_EQ(std::sscanf(px.c_str(), "%d %d %d %d", &topRed, &topBlue, &bottomRed, &bottomBlue), 4) << px;
    EXPECT_GT(topRed, 235) << px;
    EXPECT_LT(topBlue, 20) << px;
    EXPECT_LT(bottomRed, 20) << px;
    EXPECT_GT(bottomBlue, 235) << px;

    // Nothing has changed since the first call, so the stored thumbnail must be recognised by its
    // own text.
    EXPECT_EQ(cache.Ensure(picture, TDecodeBudget::Default()).Status, TThumbnailCache::TResult::Cached);
    // A large one is at most 256 a side, in its own folder; a small picture
    // is never enlarged.
    TThumbnailCache large(root_, TThumbnailSize::Large);
    const auto l = large.Ensure(picture, TDecodeBudget::Default());
    EXPECT_NE(PillowText(l.Path).find("256 192\n"), std::string::npos);
    // Already within 256 a side, so the thumbnail keeps 40x30.
    const std::string small = Make("small.png", "-size 40x30 xc:green");
    EXPECT_NE(PillowText(large.Ensure(small, TDecodeBudget::Default()).Path).find("40 30\n"), std::string::npos);
}

TEST_F(ThumbnailCacheTest, AThumbnailWhoseTimeDiffersIsMadeAgain) {
    const std::string picture = Make("a.png", "-size 300x300 xc:red");
    TThumbnailCache cache(root_, TThumbnailSize::Normal);
    const auto first = cache.Ensure(picture, TDecodeBudget::Default());
    ASSERT_EQ(first.Status, TThumbnailCache::TResult::Made);
    // The new date lies before that of the first version, so the picture is redone only if the
    // cache looks for a different time, not merely a later one. Setting it also avoids both
    // versions falling within the same second.
    ASSERT_EQ(testing_support::Run("convert -size 300x300 xc:blue " + ShellQuote(picture) + " && touch -d '2001-02-03 04:05' " +
                  ShellQuote(picture)),
              0);
    const auto again = cache.Ensure(picture, TDecodeBudget::Default());
    EXPECT_EQ(again.Status, TThumbnailCache::TResult::Made);
    EXPECT_NE(PillowText(again.Path).find("Thumb::MTime=" + std::to_string(MTime(picture))), std::string::npos);
    std::string px;
    // The size is the same for both versions, so only the colour shows that the new pixels were
    // read.
    testing_support::Run("convert " + ShellQuote(again.Path) + " -format '%[pixel:p{5,5}]' info:", &px);
    EXPECT_EQ(px, "srgb(0,0,255)");
}

TEST_F(ThumbnailCacheTest, AThumbnailMadeByAnotherProgramIsUsedWithoutReadingThePicture) {
    // The picture cannot even be read: a current thumbnail of it is used as is.
    const std::string picture = dir_ + "/unreadable.jpg";
    // The file has to exist, because its modification time goes into the thumbnail; its contents
    // cannot be decoded, so a Cached result can come only from the thumbnail placed below.
    std::ofstream(picture) << "not a picture";
    const std::string uri = FileUri(picture);
    const std::string thumb = root_ + "/normal/" + Md5Hex(uri) + ".png";
    fs::create_directories(root_ + "/normal");
    // Only the URI and the time are written, without Thumb::Size, and at 20x10 the image is
    // smaller than the cache would need: those two texts must be enough for it to be accepted.
    ASSERT_EQ(testing_support::Run("/usr/bin/python3 -c 'import sys; from PIL import Image, PngImagePlugin as P; i = P.PngInfo(); "
                  "i.add_text(\"Thumb::URI\", sys.argv[2]); i.add_text(\"Thumb::MTime\", sys.argv[3]); "
                  "Image.new(\"RGB\", (20, 10), (1, 2, 3)).save(sys.argv[1], pnginfo=i)' " +
                  ShellQuote(thumb) + " " + ShellQuote(uri) + " " + std::to_string(MTime(picture))),
              0);
    TThumbnailCache cache(root_, TThumbnailSize::Normal);
    const auto r = cache.Ensure(picture, TDecodeBudget::Default());
    EXPECT_EQ(r.Status, TThumbnailCache::TResult::Cached) << r.Message;
    EXPECT_EQ(r.Path, thumb);
}

TEST_F(ThumbnailCacheTest, AFailureIsNotedAndNotTriedAgainUntilTheFileChanges) {
    const std::string picture = dir_ + "/broken.png";
    // The PNG signature is right but no valid chunk follows it, so the reader fails after the
    // format is recognisable.
    std::ofstream(picture) << "\x89PNG\r\n\x1a\n broken";
    TThumbnailCache cache(root_, TThumbnailSize::Normal);
    const auto r = cache.Ensure(picture, TDecodeBudget::Default());
    ASSERT_EQ(r.Status, TThumbnailCache::TResult::Failed);
    EXPECT_FALSE(r.Message.empty());
    // A failure is noted as a PNG named like the thumbnail would be, but in a folder of the
    // program's own under fail.
    const std::string fail = root_ + "/fail/imafolio-1.0/" + Md5Hex(FileUri(picture)) + ".png";
    EXPECT_NE(PillowText(fail).find("Thumb::URI=" + FileUri(picture)), std::string::npos);
    EXPECT_EQ(Mode(root_ + "/fail/imafolio-1.0"), 0700);
    // The failure must leave nothing where a thumbnail would be looked for.
    EXPECT_FALSE(fs::exists(cache.PathFor(FileUri(picture))));
    const auto again = cache.Ensure(picture, TDecodeBudget::Default());
    EXPECT_EQ(again.Status, TThumbnailCache::TResult::Failed);
    // The added words mean "failure already noted": the first message comes back, and the suffix
    // tells this answer from a fresh attempt.
    EXPECT_EQ(again.Message, r.Message + " (échec déjà noté)");
    // Mended, with another time: made.
    ASSERT_EQ(testing_support::Run("convert -size 10x10 xc:red " + ShellQuote(picture) + " && touch -d '2001-02-03' " +
                  ShellQuote(picture)),
              0);
    // The record of the failure still carries the old time, so it no longer applies to the mended
    // file.
    EXPECT_EQ(cache.Ensure(picture, TDecodeBudget::Default()).Status, TThumbnailCache::TResult::Made);
}

TEST_F(ThumbnailCacheTest, ThumbnailsShowThePictureUpright) {
    if (!HaveTool("exiftool")) GTEST_SKIP() << "exiftool missing";
    const std::string picture = Make("turned.jpg", "-size 200x100 xc:red");
    // The # makes exiftool take 6 as the raw value, which asks for a quarter turn when shown. The
    // stored 200x100 is then 100x200 upright and fits 128 as 64x128; without the turn it would be
    // 128x64.
    ASSERT_EQ(testing_support::Run("exiftool -q -overwrite_original -Orientation#=6 " + ShellQuote(picture)), 0);
    const auto r = TThumbnailCache(root_, TThumbnailSize::Normal).Ensure(picture, TDecodeBudget::Default());
    ASSERT_EQ(r.Status, TThumbnailCache::TResult::Made) << r.Message;
    EXPECT_NE(PillowText(r.Path).find("64 128\n"), std::string::npos);
}

TEST_F(ThumbnailCacheTest, CommandLineFillsTheCacheAndWritesOneFile) {
    const std::string a = Make("a.jpg", "-size 500x200 xc:orange");
    const std::string b = Make("b.png", "-size 20x20 xc:blue");
    const std::string bad = dir_ + "/bad.jpg";
    std::ofstream(bad) << "no";
    const std::string cli = std::string(IMAFOLIO_BIN_DIR) + "/imafolio-cli";
    std::string out;
    const std::string env = "XDG_CACHE_HOME=" + ShellQuote(dir_ + "/cache") + " ";
    // One bad file among three must not stop the others: the status is 1, yet both good pictures
    // are made. Their lines are expected in the order of the arguments even with -j 3.
    EXPECT_EQ(testing_support::Run(env + cli + " thumbnail -j 3 " + ShellQuote(a) + " " + ShellQuote(b) + " " + ShellQuote(bad) +
                      " 2>" + ShellQuote(dir_ + "/err"),
                  &out),
              1);
    TThumbnailCache cache(root_, TThumbnailSize::Normal);
    EXPECT_EQ(out, a + ": " + cache.PathFor(FileUri(a)) + " made\n" + b + ": " + cache.PathFor(FileUri(b)) + " made\n");
    std::string err;
    testing_support::Run("cat " + ShellQuote(dir_ + "/err"), &err);
    // rfind with position 0 tests that the text starts with the bad file's path.
    EXPECT_EQ(err.rfind(bad + ": ", 0), 0u) << err;
    // The normal thumbnail of this picture exists by now, but the large size is stored apart and
    // so has to be made.
    EXPECT_EQ(testing_support::Run(env + cli + " thumbnail --size large " + ShellQuote(a), &out), 0);
    EXPECT_EQ(out, a + ": " + TThumbnailCache(root_, TThumbnailSize::Large).PathFor(FileUri(a)) + " made\n");
    const std::string one = dir_ + "/one.png";
    EXPECT_EQ(testing_support::Run(cli + " thumbnail --out " + ShellQuote(one) + " " + ShellQuote(a)), 0);
    // 500x200 fitted into 128 is 128 x 51.2, given as 51.
    EXPECT_NE(PillowText(one).find("128 51\n"), std::string::npos);
    // An unknown size is a mistake in the command itself and gives 2, apart from the 1 for
    // pictures that fail.
    EXPECT_EQ(testing_support::Run(cli + " thumbnail --size huge " + ShellQuote(a) + " 2>/dev/null"), 2);
}


// Big PNG and TIFF pictures are reduced while they decode: the thumbnail is
// the one the full picture drawn on white and reduced smoothly would give.
TEST_F(ThumbnailCacheTest, BigPicturesAreReducedWhileTheyDecode) {
    // The seed makes the random plasma the same on each run, and the ! forces exactly 900x600
    // whatever the proportions.
    const std::string photo = "-size 300x200 -seed 4 plasma:fractal -resize 900x600! -depth 8 ";
    const std::string ramp = "-size 600x900 gradient:white-navy -depth 8 ";
    const struct {
        const char* name;
        std::string args;
        bool reduced;  // by the reader itself (else decoded whole, then reduced)
    } cases[] = {
        {"rgb.png", photo, true},
        {"palette.png", photo + "-colors 200 -define png:color-type=3", true},
        {"grey.png", ramp + "-colorspace gray -depth 8 -define png:color-type=0", true},
        {"grey2.png", ramp + "-colorspace gray -depth 2 -define png:color-type=0 -define png:bit-depth=2", true},
        {"grey-alpha.png", ramp + "-colorspace gray -alpha set -channel A -fx 'i/w' +channel -define png:color-type=4", true},
        {"rgba.png", photo + "-alpha set -channel A -fx 'j/h' +channel -define png:color-type=6", true},
        {"key.png", photo + "-fill red -draw 'rectangle 100,100 500,300' -transparent red -define png:color-type=2", true},
        {"palette-alpha.png", photo + "-colors 60 -alpha set -channel A -fx 'i<w/2' +channel -define png:color-type=3", true},
        {"interlaced.png", photo + "-interlace PNG", false},
        {"deep.png", photo + "-depth 16 -define png:bit-depth=16", false},
        {"lzw.tif", photo + "-compress lzw", true},
        {"grey-deflate.tif", ramp + "-colorspace gray -compress zip -define tiff:predictor=2", true},
        {"palette.tif", photo + "-colors 100 -type palette", true},
        {"rgba.tif", photo + "-alpha set -channel A -fx 'j/h' +channel -compress lzw", true},
        {"jpeg.tif", photo + "-compress jpeg -quality 90", true},
        {"one-strip.tif", photo + "-define tiff:rows-per-strip=600", true},
        {"tiled.tif", photo + "-define tiff:tile-geometry=128x128", false},
    };
    // Each picture takes three ways: decoded whole and reduced by the canvas, which is the
    // expected result; loaded with a size to reduce to, which shows whether its reader can do it;
    // and through MakeThumbnail, whose pixels are compared.
    for (const auto& c : cases) {
        const std::string path = Make(c.name, c.args);
        TPicture full;
        full.LoadFromFile(path);
        const TBitmap whole = DrawnOnWhite(*full.Graphic(), TDecodeBudget::Default());
        // The 900x600 pictures come to 128x85 and the 600x900 ramps to 85x128.
        const TPixelSize size = FitWithin(whole.Width(), whole.Height(), 128);
        TBitmap expected(size.Width, size.Height, pf24bit);
        expected.Canvas().StretchBitmap({0, 0, size.Width, size.Height}, whole, smSmooth);

        TPicture small;
        small.SetReduceTo(128);
        small.LoadFromFile(path);
        // Both directions are checked: a reader that stops reducing fails here, and so does one
        // that starts to while its row says false.
        EXPECT_EQ(small.Width() == size.Width && small.Height() == size.Height, c.reduced) << c.name;

        const TBitmap thumb = MakeThumbnail(path, 128, TDecodeBudget::Default());
        ASSERT_EQ(thumb.Width(), size.Width) << c.name;
        ASSERT_EQ(thumb.Height(), size.Height) << c.name;
        // Holds the largest difference over all pixels and channels. One level is allowed for
        // rounding where the reader reduces; the 255 for the others admits any difference, so for
        // those the size is what counts.
        int worst = 0;
        for (int y = 0; y < size.Height; ++y)
            for (int x = 0; x < size.Width; ++x) {
                const TColor a = thumb.PixelColor(x, y), b = expected.PixelColor(x, y);
                // Compares the three low bytes of each colour one by one; their order does not
                // matter, as both colours are packed alike.
                for (int shift : {0, 8, 16}) worst = std::max(worst, std::abs(int((a >> shift) & 255) - int((b >> shift) & 255)));
            }
        // The reduced readers give the same boxes; the others draw nearest.
        EXPECT_LE(worst, c.reduced ? 1 : 255) << c.name;
    }
}

TEST_F(ThumbnailCacheTest, AReducedPictureWhoseDataEndsEarlyIsBlackBelow) {
    // A whole file whose image data holds 150 white rows of 300: the rows it
    // does not reach are black, as in the picture held whole.
    const std::string path = dir_ + "/short.png";
    // Each row is a filter byte of 0 and 400 x 3 = 1200 bytes of 0xff. The header says 300 rows,
    // but 150 are compressed. The checksums and the zlib stream are complete, so the missing rows
    // are the only thing wrong with the file.
    ASSERT_EQ(testing_support::Run("/usr/bin/python3 -c 'import sys, zlib, struct\n"
                                   "def chunk(t, d): return struct.pack(\">I\", len(d)) + t + d + "
                                   "struct.pack(\">I\", zlib.crc32(t + d))\n"
                                   "rows = (b\"\\0\" + b\"\\xff\" * 1200) * 150\n"
                                   "open(sys.argv[1], \"wb\").write(b\"\\x89PNG\\r\\n\\x1a\\n\" + "
                                   "chunk(b\"IHDR\", struct.pack(\">IIBBBBB\", 400, 300, 8, 2, 0, 0, 0)) + "
                                   "chunk(b\"IDAT\", zlib.compress(rows)) + chunk(b\"IEND\", b\"\"))' " +
                                   ShellQuote(path)),
              0);
    // Takes the reducing path directly, without the cache, so the pixels looked at are the
    // reader's own.
    TPicture small;
    small.SetReduceTo(128);
    small.LoadFromFile(path);
    ASSERT_EQ(small.Width(), 128);
    ASSERT_EQ(small.Height(), 96);
    const TBitmap drawn = DrawnOnWhite(*small.Graphic(), TDecodeBudget::Default());
    // One row of the result stands for 300 / 96 = 3.125 rows of the source, so the data ends at
    // row 48. Row 10 covers source rows from about 31 to 34, all white, and row 90 those from
    // about 281 to 284, which were never reached. Both are far enough from the edge to hold no
    // mixture.
    EXPECT_EQ(drawn.PixelColor(64, 10), clWhite);
    EXPECT_EQ(drawn.PixelColor(64, 90), clBlack);
}

}  // namespace
