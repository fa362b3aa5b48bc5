/*
 * Checks how pictures become PDF image objects. CreatePdfImage picks a maker by name; the bitmap
 * maker rewrites pixels as RGB bytes or as one palette index per byte, and the JPEG maker embeds
 * the compressed bytes as they are. The tests compare both the image data and the attributes
 * describing it, then the errors for pictures or names that a maker cannot accept.
 */
#include <gtest/gtest.h>

#include "PdfTestHelpers.h"
#include "pdf/document/PdfBitmapImage.h"
#include "pdf/document/PdfImageCreator.h"
#include "pdf/document/PdfImageCreatorRegistry.h"
#include "pdf/objects/PdfBinary.h"
#include "pdf/objects/PdfDictionary.h"
#include "pdf/objects/PdfInvalidImageFormat.h"
#include "pdf/objects/PdfInvalidValue.h"
#include "platform/graphics/Bitmap.h"
#include "platform/kinds/JPEGImage.h"

using namespace pdf_test;

namespace {

std::string Dict(const TPdfImage& img) { return ValueOf(img.Attributes()); }

TEST(PdfBitmapImage, TwentyFourBitSwapsToRgbInTheCopyOnly) {
    TBitmap bmp(2, 1, pf24bit);
    // Scan lines hold blue, green, red, while DeviceRGB wants red first: 10 20 30 becomes 30 20
    // 10.
    const uint8_t px[6] = {0x10, 0x20, 0x30, 0x01, 0x02, 0x03};
    std::copy(px, px + 6, bmp.ScanLine(0).begin());
    auto img = CreatePdfImage(&bmp, "Pdf-Bitmap");
    EXPECT_EQ(Bytes(img->Data()), std::string("\x30\x20\x10\x03\x02\x01", 6));
    // Length is still 0 in a newly made image although its data already holds six bytes.
    EXPECT_EQ(Dict(*img), "<<\r\n/Length 0\r\n/Filter []\r\n/Type /XObject\r\n/Subtype /Image\r\n/ColorSpace /DeviceRGB\r\n"
                          "/Width 2\r\n/Height 1\r\n/BitsPerComponent 8\r\n>>");
    EXPECT_EQ(bmp.ScanLine(0)[0], 0x10) << "the caller's picture is unchanged";
}

TEST(PdfBitmapImage, ThirtyTwoBitDropsTheFourthByte) {
    TBitmap bmp(1, 2, pf32bit);
    const uint8_t rows[2][4] = {{1, 2, 3, 0xAA}, {4, 5, 6, 0xBB}};
    for (int y = 0; y < 2; ++y) std::copy(rows[y], rows[y] + 4, bmp.ScanLine(y).begin());
    // The name is in lower case here and still finds the same maker.
    auto img = CreatePdfImage(&bmp, "pdf-bitmap");
    EXPECT_EQ(Bytes(img->Data()), std::string("\x03\x02\x01\x06\x05\x04", 6));
}

TEST(PdfBitmapImage, OneBitBecomesIndexed) {
    TBitmap bmp(10, 2, pf1bit);
    bmp.SetPalette({{0, 0, 0}, {255, 255, 255}});
    // The highest bit is the leftmost pixel. 0xA0 is 1010 0000, so pixels 0 and 2 are set; in the
    // second byte 0x40 is 0100 0000, which sets pixel 8 + 1 = 9.
    bmp.ScanLine(0)[0] = 0xA0;  // 1 0 1 0 0 ...
    bmp.ScanLine(0)[1] = 0x40;  // pixel 9 set
    bmp.ScanLine(1)[0] = 0x00;
    bmp.ScanLine(1)[1] = 0x00;
    auto img = CreatePdfImage(&bmp, "Pdf-Bitmap");
    // Each bit is widened to a whole byte. A row gives 10 bytes, not 16, because the unused bits
    // at its end are dropped. The length is passed explicitly since the data contains zero bytes.
    EXPECT_EQ(Bytes(img->Data()), std::string("\1\0\1\0\0\0\0\0\0\1" "\0\0\0\0\0\0\0\0\0\0", 20));
    const std::string d = Dict(*img);
    const std::string head = "/ColorSpace [/Indexed /DeviceRGB 255 <000000 FFFFFF ";
    ASSERT_NE(d.find(head), std::string::npos) << d.substr(0, 200);
    // The search starts at /Indexed because the dictionary itself opens with "<<".
    const size_t lt = d.find('<', d.find("/Indexed"));
    const size_t gt = d.find('>', lt);
    // The table is filled up to 256 colours even for a palette of two. Each colour takes six hex
    // digits and a space, so with both brackets 256 * 7 + 2 = 1794 characters.
    EXPECT_EQ(gt - lt + 1, 1794u);
    EXPECT_EQ(d.substr(gt - 1, 4), " > ]");
    EXPECT_NE(d.find("/Width 10\r\n/Height 2\r\n/BitsPerComponent 8\r\n"), std::string::npos);
}

TEST(PdfBitmapImage, FourBitKeepsItsSixteenColours) {
    TBitmap bmp(2, 1, pf4bit);
    std::vector<TPaletteEntry> pal;
    for (uint8_t i = 0; i < 16; ++i) pal.push_back({static_cast<uint8_t>(i * 16), i, static_cast<uint8_t>(255 - i)});
    bmp.SetPalette(pal);
    // The high half of the byte is the left pixel: 0x3F gives index 3, then 15.
    bmp.ScanLine(0)[0] = 0x3F;
    auto img = CreatePdfImage(&bmp, "Pdf-Bitmap");
    EXPECT_EQ(Bytes(img->Data()), std::string("\x03\x0F", 2));
    const auto* space = img->Attributes().LookupArray("ColorSpace");
    ASSERT_NE(space, nullptr);
    // Item 3 is the colour table, after /Indexed, the base space and the highest index.
    const std::string lookup = ValueOf(*space->Item(3));
    EXPECT_EQ(lookup.substr(0, 15), "<0000FF 1001FE ");
    // Skips the bracket and 15 colours of 7 characters. Colour 15 is (15 * 16, 15, 255 - 15) =
    // (240, 15, 240), or F00FF0.
    EXPECT_EQ(lookup.substr(1 + 15 * 7, 7), "F00FF0 ");
}

TEST(PdfBitmapImage, NoRowsStillDescribed) {
    // Without rows there is no scan line to read, yet the attributes must still be complete.
    TBitmap bmp(3, 0, pf24bit);
    auto img = CreatePdfImage(&bmp, "Pdf-Bitmap");
    EXPECT_EQ(img->Data().Size(), 0);
    EXPECT_NE(Dict(*img).find("/ColorSpace /DeviceRGB\r\n/Width 3\r\n/Height 0\r\n/BitsPerComponent 8"), std::string::npos);
}

TEST(PdfImageCreator, IndexedColorSpaceErrors) {
    TPdfImageCreator creator;
    TBitmap rgb(1, 1, pf24bit);
    ExpectError<EPdfInvalidImageFormat>([&] { creator.CreateIndexedColorSpace(rgb); }, "only 8 bit color image is allowed.");
    TBitmap indexed(1, 1, pf8bit);
    // An 8-bit bitmap passes the format check, so the empty palette is what raises the second
    // error.
    indexed.SetPalette({});
    ExpectError<EPdfInvalidImageFormat>([&] { creator.CreateIndexedColorSpace(indexed); }, "failed to get Palette..");
    // The base maker produces no image itself and returns null.
    EXPECT_EQ(creator.CreateImage(&rgb), nullptr);
}

TEST(PdfImageCreatorRegistry, NamesIgnoreCase) {
    EXPECT_TRUE(TPdfImageCreatorRegistry::Find("PDF-JPEG"));
    EXPECT_TRUE(TPdfImageCreatorRegistry::Find("pdf-bitmap"));
    TBitmap bmp(1, 1);
    ExpectError<Exception>([&] { CreatePdfImage(&bmp, "Pdf-Png"); }, "AddImage --InvalidImageClassName:Pdf-Png");
}

TEST(PdfJpegImage, RefusesOtherPictures) {
    TBitmap bmp(1, 1);
    ExpectError<EPdfInvalidValue>([&] { CreatePdfImage(&bmp, "Pdf-Jpeg"); }, "only jpeg image is allowed.");
    // A null picture is reported with the same error as one of the wrong kind.
    ExpectError<EPdfInvalidValue>([&] { CreatePdfImage(nullptr, "Pdf-Jpeg"); }, "only jpeg image is allowed.");
}

TEST(PdfJpegImage, EmptyPictureGivesEmptyImage) {
    TJPEGImage jpeg;
    auto img = CreatePdfImage(&jpeg, "Pdf-Jpeg");
    EXPECT_EQ(img->Data().Size(), 0);
    // Even without data the image is marked as DCTDecode and DeviceRGB, with both sizes 0.
    EXPECT_EQ(Dict(*img), "<<\r\n/Length 0\r\n/Filter [/DCTDecode ]\r\n/Type /XObject\r\n/Subtype /Image\r\n"
                          "/ColorSpace /DeviceRGB\r\n/Width 0\r\n/Height 0\r\n/BitsPerComponent 8\r\n>>");
}

TEST(PdfJpegImage, CompressesABitmapOnceAndEmbedsTheBytes) {
    TBitmap bmp(16, 8, pf24bit);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) bmp.SetPixelColor(x, y, RGBColor(static_cast<uint8_t>(x * 16), 0, 200));
    TJPEGImage jpeg;
    jpeg.Assign(bmp);
    jpeg.SetCompressionQuality(80);
    auto a = CreatePdfImage(&jpeg, "Pdf-Jpeg");
    // Two images from one picture must be separate objects with equal bytes, and equal to a plain
    // save, so embedding neither alters the picture nor recompresses it differently.
    auto b = CreatePdfImage(&jpeg, "Pdf-Jpeg");
    TMemoryStream direct;
    jpeg.SaveToStream(direct);
    ASSERT_GT(direct.Size(), 4);
    EXPECT_EQ(Bytes(a->Data()), Bytes(direct));
    EXPECT_EQ(Bytes(b->Data()), Bytes(direct));
    EXPECT_NE(a.get(), b.get());
    // FF D8 is the marker that opens every JPEG stream.
    EXPECT_EQ(Bytes(direct).substr(0, 2), "\xFF\xD8");
    EXPECT_NE(Dict(*a).find("/Width 16\r\n/Height 8\r\n"), std::string::npos);
}

}  // namespace
