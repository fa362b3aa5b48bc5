/*
 * Exercises the real Qt services: the clipboard, the print report and its preview, and the file
 * and message dialogs. Dialogs block their caller, so a test first calls WhenShown, whose timer
 * fires inside the dialog's own event loop, reads what is needed and closes it; the blocked call
 * then returns and the test checks the values. The report is checked by its computed rectangle and
 * by printing to PDF, which the poppler tools turn back into pixels at one per millimetre. The
 * preview is drawn at the same scale, so the two pages can be compared directly.
 */
#include "app/QtShellServices.h"

#include "app/PictureView.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QMessageBox>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QMimeData>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

#include "platform/graphics/Bitmap.h"
#include "platform/graphics/Canvas.h"
#include "support/Fixtures.h"
#include "support/TestSupport.h"

using testing_support::RgbImage;

namespace {

// Runs inspect on the first visible top-level window of kind T once it shows
// (checked every 50 ms, so a slow start does not leave a modal dialog open).
template <typename T, typename F>
void WhenShown(F inspect) {
    // Must be called before the call that opens the dialog, since that call does not return until
    // the dialog closes. The callback is copied into the timer's slot, but what it captures by
    // reference belongs to the test, so those variables have to live until the dialog has closed.
    auto* timer = new QTimer;
    timer->setInterval(50);
    QObject::connect(timer, &QTimer::timeout, [timer, inspect] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<T*>(w); d && d->isVisible()) {
                // Stopped before the callback runs, so that the callback happens once even if it
                // lets further events through.
                timer->stop();
                // Deletion is put off because this code is running from the timer's own signal;
                // deleting it here would destroy the lambda in the middle of its work.
                timer->deleteLater();
                inspect(d);
                // Leaves at the first match: the callback usually closes the window, so the loop
                // should not go on over the remaining ones.
                return;
            }
    });
    timer->start();
}

// Pixel (0, 0) was never set and must come back white like the new bitmap, which shows that the
// whole image travels and not just the coloured pixel.
TEST(QtClipboard, BitmapRoundTripAndTextIsNoPicture) {
    TQtShellServices services;
    TBitmap b(3, 2, pf24bit);
    b.SetPixelColor(1, 1, RGBColor(10, 200, 30));
    services.ClipboardSetBitmap(b);
    auto back = services.ClipboardBitmap();
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->Width(), 3);
    EXPECT_EQ(back->Height(), 2);
    EXPECT_EQ(back->PixelColor(1, 1), RGBColor(10, 200, 30));
    EXPECT_EQ(back->PixelColor(0, 0), clWhite);

    QGuiApplication::clipboard()->setText(QStringLiteral("du texte"));
    // Text has replaced the picture on the clipboard, and the answer is then an empty value rather
    // than an error or the old bitmap.
    EXPECT_FALSE(services.ClipboardBitmap().has_value());
}

// A bitmap handed over is the clipboard's own, kept without a copy: the
// same pixels come back, in 24 and in 32 bits, and an 8-bit one with its
// palette's colours.
TEST(QtClipboard, ABitmapHandedOverComesBackTheSame) {
    TQtShellServices services;
    for (TPixelFormat f : {pf24bit, pf32bit, pf8bit}) {
        TBitmap b(5, 3, pf24bit);
        b.SetPixelColor(4, 2, RGBColor(10, 200, 30));
        b.SetPixelColor(0, 1, RGBColor(250, 0, 100));
        b.SetPixelFormat(f);
        // Read after the change of format, because a palette may not hold the exact colours set,
        // and before the move, after which the bitmap's content can no longer be relied on.
        const TColor a = b.PixelColor(4, 2), c = b.PixelColor(0, 1);
        services.ClipboardTakeBitmap(std::move(b));
        auto back = services.ClipboardBitmap();
        ASSERT_TRUE(back.has_value()) << f;
        EXPECT_EQ(back->Width(), 5);
        EXPECT_EQ(back->Height(), 3);
        EXPECT_EQ(back->PixelColor(4, 2), a) << f;
        EXPECT_EQ(back->PixelColor(0, 1), c) << f;
        EXPECT_EQ(back->PixelColor(2, 0), clWhite) << f;
    }
    // The clipboard belongs to the application and outlasts this test, so the last bitmap is taken
    // off it.
    services.ClipboardClear();
}

TEST(QtClipboard, MetafileGoesWithABitmapBeside) {
    TQtShellServices services;
    TBitmap r(4, 4, pf24bit);
    // The test looks at the formats offered and not at the drawing, so plain filler bytes are
    // enough for the metafile.
    std::vector<uint8_t> emf(64, 0);
    services.ClipboardSetMetafile(emf, true, r);
    const QMimeData* d = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->hasFormat(QStringLiteral("image/emf")));
    // The bitmap is what a program that cannot read metafiles will paste.
    EXPECT_TRUE(d->hasImage());
}

// The picture box on the paper: 169.33 x 254 mm from (20.32, 21.64) mm.
TEST(PrintReport, PictureRectOnTheA4Page) {
    TQuickReportImage report;
    // A reference to the report's own printer: the settings below apply to the same object that
    // PictureRect is given.
    QPrinter& printer = report.Printer();
    printer.setOutputFormat(QPrinter::PdfFormat);
    // At 1200 dots per inch one dot is 25.4 / 1200 = 0.021 mm, so the tolerance of 0.03 mm leaves
    // room for rounding to a whole dot.
    printer.setResolution(1200);
    const double dpi = printer.resolution();
    auto mm = [dpi](int dots) { return dots / dpi * 25.4; };

    // At 96 pixels per inch, 600 x 900 pixels are 158.75 x 238.13 mm. That fits in the box, so the
    // picture keeps its size and is centred, with 5.29 mm left free on either side.
    TBitmap small(600, 900, pf24bit);
    report.SetPicture(small);
    QRect r = report.PictureRect(printer);
    EXPECT_NEAR(mm(r.width()), 158.75, 0.03);
    EXPECT_NEAR(mm(r.height()), 238.13, 0.03);
    EXPECT_NEAR(mm(r.left()) - 20.32, (169.33 - 158.75) / 2, 0.05);
    EXPECT_NEAR(mm(r.top()) - 21.64, (254.0 - 238.13) / 2, 0.05);

    // At 96 pixels per inch this would be about 794 mm wide, so it is reduced to the box's 169.33
    // mm. The height follows in proportion, 169.33 * 2 / 3 = 112.89 mm, and the rest of the box is
    // shared above and below.
    TBitmap wide(3000, 2000, pf24bit);
    report.SetPicture(wide);
    r = report.PictureRect(printer);
    EXPECT_NEAR(mm(r.width()), 169.33, 0.03);
    EXPECT_NEAR(mm(r.height()), 112.89, 0.03);
    EXPECT_NEAR(mm(r.left()), 20.32, 0.03);
    EXPECT_NEAR(mm(r.top()) - 21.64, (254.0 - 112.89) / 2, 0.05);
}

TEST(PrintReport, PrintsOneA4PageWithThePicture) {
    if (!testing_support::HaveTool("pdfinfo") || !testing_support::HaveTool("pdftoppm"))
        GTEST_SKIP() << "poppler-utils not installed";
    std::string dir = testing_support::MakeTempDir("print");
    TQuickReportImage report;
    // Printing to a PDF file lets the real Print run without a printer and leaves a page that can
    // be measured.
    report.Printer().setOutputFormat(QPrinter::PdfFormat);
    report.Printer().setOutputFileName(QString::fromStdString(dir + "/page.pdf"));
    TBitmap pic(600, 900, pf24bit);
    pic.Canvas().FillRect({0, 0, 600, 900}, clBlack);
    report.SetPicture(pic);
    report.Print();
    std::string info;
    ASSERT_EQ(testing_support::Run("pdfinfo " + testing_support::ShellQuote(dir + "/page.pdf"), &info), 0);
    auto pages = info.find("Pages:");
    ASSERT_NE(pages, std::string::npos) << info;
    // Skips the six characters of "Pages:"; stoi passes over the blanks that pdfinfo puts before
    // the number.
    EXPECT_EQ(std::stoi(info.substr(pages + 6)), 1) << info;
    EXPECT_NE(info.find("(A4)"), std::string::npos) << info;
    // Rendered at 25.4 dpi one pixel is one millimetre: black from about
    // 25.6 to 184.4 mm across and 29.6 to 267.7 mm down.
    ASSERT_EQ(testing_support::Run("pdftoppm -r 25.4 -gray " + testing_support::ShellQuote(dir + "/page.pdf") + " " +
                                   testing_support::ShellQuote(dir + "/p")),
              0);
    // pdftoppm adds the page number to the name it is given, and -gray makes it write a .pgm file.
    auto img = testing_support::ReadPnm(dir + "/p-1.pgm");
    EXPECT_LT(img.at(105, 150, 0), 60);
    // These four points lie inside the picture box but outside the picture: 22 mm is right of the
    // box's edge at 20.32 and left of the picture's at 25.6. They would be black if the picture
    // were stretched to fill the box.
    EXPECT_GT(img.at(22, 150, 0), 200);
    EXPECT_GT(img.at(187, 150, 0), 200);
    EXPECT_GT(img.at(105, 27, 0), 200);
    EXPECT_GT(img.at(105, 271, 0), 200);
    // Just inside the picture's top left corner, so together with the white points around it this
    // pins the position to a few millimetres.
    EXPECT_LT(img.at(27, 31, 0), 60);
}

// The preview's page, drawn from its scene at one pixel per millimetre.
RgbImage PreviewPage(QPrintPreviewDialog* d, const QPrinter& printer) {
    // Returned unfilled when the dialog has no graphics view or scene; the caller's check of the
    // width then fails instead of this function crashing.
    RgbImage out;
    auto* view = d->findChild<QGraphicsView*>();
    if (!view || !view->scene()) return out;
    // The whole sheet in printer dots, margins included. It is the part of the scene drawn onto
    // the 210 x 297 image, so one pixel stands for one millimetre of A4.
    QRectF paper = printer.pageLayout().fullRectPixels(printer.resolution());
    QImage img(210, 297, QImage::Format_RGB888);
    // Green is used neither by the paper nor by the test picture, so any part the scene leaves
    // unpainted shows up in the comparison.
    img.fill(Qt::green);
    QPainter p(&img);
    view->scene()->render(&p, QRectF(0, 0, 210, 297), paper);
    p.end();
    out.width = img.width();
    out.height = img.height();
    // Copied row by row because QImage pads its rows to a multiple of four bytes: 210 * 3 = 630
    // bytes of pixels sit in a row of 632.
    for (int y = 0; y < img.height(); ++y)
        out.rgb.insert(out.rgb.end(), img.constScanLine(y), img.constScanLine(y) + img.width() * 3);
    return out;
}

// The preview's page and the printed page (rendered by pdftoppm), both at one
// pixel per millimetre.
std::pair<RgbImage, RgbImage> PreviewedAndPrinted(const TGraphic& g, const std::string& dir) {
    TQuickReportImage report;
    report.SetPicture(g);
    RgbImage shown;
    // The page is drawn inside the callback, while the dialog and its scene still exist; after
    // Preview returns it would be too late.
    WhenShown<QPrintPreviewDialog>([&](QPrintPreviewDialog* d) {
        shown = PreviewPage(d, report.Printer());
        d->close();
    });
    report.Preview(nullptr);
    // Switched to PDF only after the preview. The same report serves for both, so the two pages
    // come from one picture and one layout.
    report.Printer().setOutputFormat(QPrinter::PdfFormat);
    report.Printer().setOutputFileName(QString::fromStdString(dir + "/page.pdf"));
    report.Print();
    RgbImage printed;
    // Both sizes are forced so that rounding of the page size cannot add a row or column: the two
    // images must match pixel for pixel. If the tool fails, the printed image stays unfilled and
    // the caller's size checks catch it.
    if (testing_support::Run("pdftoppm -scale-to-x 210 -scale-to-y 297 " +
                             testing_support::ShellQuote(dir + "/page.pdf") + " " +
                             testing_support::ShellQuote(dir + "/p")) == 0)
        printed = testing_support::ReadPnm(dir + "/p-1.ppm");
    return {shown, printed};
}

// Red above, blue below, a white stripe between them: a transparent picture
// would show the preview's grey through every part of it.
TEST(PrintReport, PreviewShowsWhatThePrinterGets) {
    if (!testing_support::HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils not installed";
    TBitmap pic(600, 900, pf24bit);
    // Rows 400 to 500 are not painted and stay white. On paper the picture starts at about 29.6
    // mm, so that stripe lies between about 135 and 162 mm, and the heights tested below, 100, 148
    // and 220, fall in red, white and blue.
    pic.Canvas().FillRect({0, 0, 600, 400}, RGBColor(200, 40, 40));
    pic.Canvas().FillRect({0, 500, 600, 900}, RGBColor(40, 40, 200));
    auto [shown, printed] = PreviewedAndPrinted(pic, testing_support::MakeTempDir("preview"));
    ASSERT_EQ(shown.width, 210);
    ASSERT_EQ(printed.width, 210);
    ASSERT_EQ(printed.height, 297);
    // Only the pixels on the picture's edges may differ, by their anti-aliasing.
    testing_support::Diff d = testing_support::Compare(shown, printed, 40);
    // The picture covers about 159 x 238 pixels, so its outline is 2 * (159 + 238) = 794 pixels,
    // or 2382 values over three channels. A difference inside the picture or a shifted page would
    // go well beyond that.
    EXPECT_LT(d.over, 2u * (159 + 238) * 3) << d.where;
    EXPECT_GT(shown.at(105, 100, 0), 150);  // red, not grey
    EXPECT_LT(shown.at(105, 100, 1), 100);
    EXPECT_GT(shown.at(105, 148, 1), 220);  // the stripe is white
    EXPECT_GT(shown.at(105, 220, 2), 150);  // blue
    EXPECT_LT(shown.at(105, 220, 0), 100);
}

TEST(PrintReport, PreviewOpensWithItsTitleAndCloses) {
    TQuickReportImage report;
    TBitmap pic(100, 100, pf24bit);
    report.SetPicture(pic);
    QString title;
    WhenShown<QPrintPreviewDialog>([&title](QPrintPreviewDialog* d) {
        title = d->windowTitle();
        d->close();
    });
    // Returns once the callback has closed the dialog; the title was copied out before that, as
    // the dialog may no longer exist here.
    report.Preview(nullptr);
    EXPECT_EQ(title.toStdString(), " Aperçu avant impression");
}

}  // namespace

namespace {

TEST(QtDialogs, OpenDialogHasItsTitleFiltersAndPreview) {
    std::string dir = testing_support::MakeTempDir("opendlg");
    testing_support::WriteSolidBmp(dir + "/r.bmp", 30, 20, RGBColor(255, 0, 0));
    TQtShellServices services;
    QString title;
    int filters = 0;
    QString firstFilter, shownFilter, shownBmp;
    QStringList allFilters;
    // Starts at a value no picture can have, so a dialog without a preview cannot be mistaken for
    // one that loaded a picture.
    int previewWidth = -1;
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        title = d->windowTitle();
        // This is the name Qt gives the type list in its own, non-native file dialog; the lookup
        // finds nothing in a dialog drawn by the system.
        if (auto* types = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")); types && types->count() > 1) {
            shownFilter = types->itemText(0);
            shownBmp = types->itemText(1);
        }
        filters = static_cast<int>(d->nameFilters().size());
        firstFilter = d->nameFilters().front();
        allFilters = d->nameFilters();
        // Sent by hand to act as if the user had highlighted the file. The preview reacts to this
        // signal and loads r.bmp, which is 30 pixels wide, before anything is chosen.
        emit d->currentChanged(QString::fromStdString(dir + "/r.bmp"));
        if (auto* preview = d->findChild<TImageAdapter*>()) previewWidth = preview->Picture().Width();
        d->reject();
    });
    auto chosen = services.ChooseOpenFile();
    EXPECT_FALSE(chosen.has_value());
    EXPECT_EQ(title.toStdString(), " Ouvrir l' image ");
    // The thirteen of the legacy formats, then today's photo formats.
    EXPECT_EQ(filters, 17);
    // The list shows each description once, without its patterns again (Qt
    // trims the blanks around it).
    EXPECT_EQ(shownFilter.toStdString(), "Toutes les images (*.*)");
    EXPECT_EQ(shownBmp.toStdString(), "Images Bitmaps (*.BMP)");
    // The filter itself still holds the patterns in a second pair of brackets, which Qt needs for
    // matching even though the list does not show them.
    EXPECT_TRUE(firstFilter.contains(QStringLiteral("Toutes les images (*.*) (*.bmp"))) << firstFilter.toStdString();
    EXPECT_TRUE(allFilters.value(12).contains(QStringLiteral("(*.wmf)")));
    for (const char* ext : {"*.webp", "*.avif", "*.heic", "*.heif", "*.jxl"}) {
        EXPECT_TRUE(firstFilter.contains(QString::fromUtf8(ext))) << ext;
        // Twice: once in the entry for all images and once in the format's own.
        EXPECT_TRUE(allFilters.filter(QString::fromUtf8(ext)).size() == 2) << ext;
    }
    EXPECT_EQ(previewWidth, 30);
}

// The folder and the name are passed separately and must come out joined as the dialog's selected
// file. The default suffix is what completes a name typed without an extension.
TEST(QtDialogs, SaveDialogProposesTheNameAndAsksPdf) {
    TQtShellServices services;
    std::string dir = testing_support::MakeTempDir("savedlg");
    QString title, suffix, file, shownFilter;
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        title = d->windowTitle();
        if (auto* types = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")); types && types->count() > 0)
            shownFilter = types->itemText(0);
        suffix = d->defaultSuffix();
        if (!d->selectedFiles().isEmpty()) file = d->selectedFiles().front();
        d->reject();
    });
    EXPECT_FALSE(services.ChooseSaveFile(dir, "vacances.pdf").has_value());
    EXPECT_EQ(title.toStdString(), " Exporter l' image");
    EXPECT_EQ(suffix.toStdString(), "pdf");
    EXPECT_EQ(shownFilter.toStdString(), "Fichiers Acrobat Format (*.pdf)");
    EXPECT_EQ(file.toStdString(), dir + "/vacances.pdf");
}

// The export's dialog offers the papers below the file's type, shows the
// one it is given, and answers the one chosen; cancelled, it changes nothing.
TEST(QtDialogs, ExportDialogAsksThePaper) {
    TQtShellServices services;
    std::string dir = testing_support::MakeTempDir("paperdlg");
    QStringList captions;
    int shownFirst = -1;
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        auto* papers = d->findChild<QComboBox*>(QStringLiteral("paperCombo"));
        if (papers) {
            for (int i = 0; i < papers->count(); ++i) captions << papers->itemText(i);
            shownFirst = papers->currentIndex();
            papers->setCurrentIndex(2);
        }
        // QFileDialog declares accept as protected, while it is public in QDialog. The function is
        // virtual, so the file dialog's own version still runs.
        static_cast<QDialog*>(d)->accept();
    });
    // Goes in as the paper to show and comes back as the paper chosen. Picture is the fourth
    // caption, hence index 3 on opening, and the callback's index 2 is Letter.
    TExportPaper paper = TExportPaper::Picture;
    auto chosen = services.ChooseExportFile(dir, "vacances.pdf", paper);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, dir + "/vacances.pdf");
    EXPECT_EQ(captions.join(QStringLiteral("|")).toStdString(),
              "Feuille de 280 × 396 mm|A4 (210 × 297 mm)|Lettre US (216 × 279 mm)|Taille de l'image, sans marge");
    EXPECT_EQ(shownFirst, 3);
    EXPECT_EQ(paper, TExportPaper::Letter);

    // Chooses A4 and then cancels: the change made in the list must not reach the caller's
    // variable, which still says Letter.
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        if (auto* papers = d->findChild<QComboBox*>(QStringLiteral("paperCombo"))) papers->setCurrentIndex(1);
        d->reject();
    });
    EXPECT_FALSE(services.ChooseExportFile(dir, "vacances.pdf", paper).has_value());
    EXPECT_EQ(paper, TExportPaper::Letter);
    // The plain save dialog has no paper to choose.
    bool plainHasPapers = true;
    WhenShown<QFileDialog>([&](QFileDialog* d) {
        plainHasPapers = d->findChild<QComboBox*>(QStringLiteral("paperCombo")) != nullptr;
        d->reject();
    });
    EXPECT_FALSE(services.ChooseSaveFile(dir, "vacances.pdf").has_value());
    // The flag was set to true beforehand, so this fails if the callback did not run as well as
    // when the list is there.
    EXPECT_FALSE(plainHasPapers);
}

}  // namespace

namespace {

// The caption " IMAFOLIO ( Version 1.0 )" is wider than a short message: the
// box leaves room for it beside the title bar's buttons.
TEST(QtDialogs, ErrorBoxIsWideEnoughForItsCaption) {
    TQtShellServices services;
    int width = 0, need = 0;
    QString caption;
    WhenShown<QMessageBox>([&](QMessageBox* b) {
        caption = b->windowTitle();
        // The title bar is drawn by the window system and cannot be measured here, so its width is
        // estimated from the box's font in bold, plus 100 pixels for the buttons.
        QFont f = b->font();
        f.setBold(true);
        need = QFontMetrics(f).horizontalAdvance(caption) + 100;
        width = b->width();
        b->accept();
    });
    services.ShowError("Non.");
    // This also proves that the callback ran: otherwise both widths would still be 0 and the
    // comparison below would hold by itself.
    EXPECT_EQ(caption.toStdString(), " IMAFOLIO ( Version 1.0 )");
    EXPECT_GE(width, need);
}

// Qt's print dialog proposes "<document name>.pdf" for printing to a file.
TEST(PrintReport, PrintToFileNameHasNoLeadingSpace) {
    // The preview window's title begins with a blank, but the document name must not, or the
    // proposed file name would begin with one too.
    TQuickReportImage report;
    EXPECT_EQ(report.Printer().docName().toStdString(), "Aperçu avant impression");
}

}  // namespace
