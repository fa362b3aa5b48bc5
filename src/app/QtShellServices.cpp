#include "app/QtShellServices.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>
#include <QWindow>

#include <cmath>
#include <iterator>
#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <utility>

#include "app/DisplayRule.h"
#include "app/PictureFiles.h"
#include "app/PictureView.h"
#include "app/PrincipalForm.h"
#include "app/Trace.h"
#include "app/ViewForm.h"
#include "platform/graphics/Canvas.h"
#include "platform/core/Exception.h"

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Room for a title bar's icon, its buttons and the frame around the caption.
constexpr int kTitleBarButtonsWidth = 120;

// Keeps a secondary window above the main window for the window manager,
// which a Qt parent would otherwise tell it.
void StackOver(QWidget* w, QWidget* main) {
    if (!main || !main->windowHandle()) return;
    w->winId();
    if (QWindow* h = w->windowHandle()) h->setTransientParent(main->windowHandle());
}

// Moves a dialog, once it is shown, to the main window's corner plus an offset.
void PlaceAt(QWidget* dialog, QWidget* main, QPoint offset) {
    if (!main) return;
    QTimer::singleShot(0, dialog, [dialog, main, offset] {
        if (main) dialog->move(main->frameGeometry().topLeft() + offset);
    });
}

// A message box is as wide as its text, and the title bar cuts a longer
// caption; a spacer across the box's layout makes room for the caption in a
// bold title font, beside the title bar's icon and buttons.
void FitCaption(QMessageBox& box) {
    QFont title = box.font();
    title.setBold(true);
    const int width = QFontMetrics(title).horizontalAdvance(box.windowTitle()) + kTitleBarButtonsWidth;
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

}  // namespace

// ---- print report form

TQuickReportImage::TQuickReportImage() : printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {
    printer_->setPageSize(QPageSize(QPageSize::A4));
    printer_->setPageOrientation(QPageLayout::Portrait);
    printer_->setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
    printer_->setFullPage(true);
    printer_->setCopyCount(1);
    printer_->setDuplex(QPrinter::DuplexNone);
    printer_->setPrintRange(QPrinter::AllPages);
    printer_->setPaperSource(QPrinter::Auto);
    // Qt's print dialog proposes the document's name as the print-to-file
    // name, so it goes without the caption's leading space.
    printer_->setDocName(QStringLiteral("Aperçu avant impression"));
}

TQuickReportImage::~TQuickReportImage() = default;

QRect TQuickReportImage::PictureRect(const QPrinter& printer) const {
    const double dpi = printer.resolution();
    auto dots = [dpi](double mm) { return static_cast<int>(std::lround(mm / 25.4 * dpi)); };
    const int boxW = dots(kBoxWidthMm), boxH = dots(kBoxHeightMm);
    const TGraphic* g = QRImage1.Graphic();
    if (!g) return {};
    TRect r = PrintPlacement(g->Width(), g->Height(), 96.0, boxW, boxH, dpi);
    // A picture printed at its own size is cut to the box.
    TRect box{0, 0, boxW, boxH};
    TRect c = IntersectRect(r, box);
    return QRect(dots(kBoxLeftMm) + c.Left, dots(kBoxTopMm) + c.Top, c.Width(), c.Height());
}

void TQuickReportImage::PaintPage(QPrinter& printer, QPainter& painter, double maxDpi) const {
    const TGraphic* g = QRImage1.Graphic();
    if (!g) return;
    const double dpi = printer.resolution();
    auto dots = [dpi](double mm) { return static_cast<int>(std::lround(mm / 25.4 * dpi)); };
    TRect full = PrintPlacement(g->Width(), g->Height(), 96.0, dots(kBoxWidthMm), dots(kBoxHeightMm), dpi);
    QRect target = PictureRect(printer);
    if (target.isEmpty()) return;
    // The picture is rendered at the resolution it needs on paper (never
    // more than its own pixels, nor than maxDpi asks), then scaled by the
    // printer.
    const double cut = maxDpi > 0 && maxDpi < dpi ? maxDpi / dpi : 1.0;
    int rw = std::min(static_cast<int>(std::ceil(full.Width() * cut)), g->Width());
    int rh = std::min(static_cast<int>(std::ceil(full.Height() * cut)), g->Height());
    if (rw <= 0 || rh <= 0) return;
    // Opaque 24-bit rows, drawn by the painter as they are: no copy in another format.
    TBitmap r;
    r.SetPixelFormat(pf24bit);
    r.SetSize(rw, rh);
    r.Canvas().StretchMode = smSmooth;
    r.Canvas().StretchDraw({0, 0, rw, rh}, *g);
    const QImage img = BitmapImageView(std::as_const(r));
    // Source part that shows inside the box when the picture is cut.
    double sx = static_cast<double>(rw) / full.Width(), sy = static_cast<double>(rh) / full.Height();
    QRect boxOrigin(dots(kBoxLeftMm), dots(kBoxTopMm), 0, 0);
    QRectF src((target.left() - boxOrigin.left() - full.Left) * sx, (target.top() - boxOrigin.top() - full.Top) * sy,
               target.width() * sx, target.height() * sy);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(target), img, src);
}

void TQuickReportImage::Print() {
    QPainter p;
    if (!p.begin(printer_.get())) throw Exception("Impossible d'imprimer : imprimante indisponible");
    PaintPage(*printer_, p);
    p.end();
}

void TQuickReportImage::Preview(QWidget* parent) {
    // A printer of the preview's own, with the report's settings: Qt keeps
    // the pages a preview drew in its printer until the next one, and the
    // page of a photo is megabytes that must go when the preview closes.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(printer_->printerName());
    printer.setOutputFormat(printer_->outputFormat());
    printer.setOutputFileName(printer_->outputFileName());
    printer.setPageLayout(printer_->pageLayout());
    printer.setFullPage(printer_->fullPage());
    printer.setCopyCount(printer_->copyCount());
    printer.setDuplex(printer_->duplex());
    printer.setColorMode(printer_->colorMode());
    printer.setPrintRange(printer_->printRange());
    printer.setPaperSource(printer_->paperSource());
    printer.setDocName(printer_->docName());
    QPrintPreviewDialog dlg(&printer, parent);
    dlg.setWindowTitle(QStringLiteral(" Aperçu avant impression"));
    QObject::connect(&dlg, &QPrintPreviewDialog::paintRequested, &dlg, [this](QPrinter* pr) {
        QPainter p(pr);
        PaintPage(*pr, p, kPreviewDpi);
    });
    dlg.resize(800, 900);
    dlg.exec();
}

// ---- services

TQtShellServices::TQtShellServices() = default;
TQtShellServices::~TQtShellServices() = default;

void TQtShellServices::SetMainWindow(QWidget* w) { main_ = w; }

void TQtShellServices::CreateSecondaryWindows() {
    // These windows have no Qt parent: the services are their only owner, so
    // the main window cannot delete them a second time on its way out.
    about_ = std::make_unique<TProposForm>();
    report_ = std::make_unique<TQuickReportImage>();
    view_ = std::make_unique<TViewForm>();
}

bool TQtShellServices::AskConfirmation(const std::string& text) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirmation"), Q(text), QMessageBox::NoButton, main_);
    QPushButton* yes = box.addButton(QStringLiteral("&Oui"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("&Non"), QMessageBox::NoRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    if (main_) {
        box.adjustSize();
        box.move(main_->frameGeometry().center() - QPoint(box.width() / 2, box.height() / 2));
    }
    box.exec();
    return box.clickedButton() == yes;
}

void TQtShellServices::ShowError(const std::string& message) {
    // What the box says, for a test driving the program from outside.
    if (TTrace::Enabled()) {
        std::printf("imafolio-trace: error %s\n", message.c_str());
        std::fflush(stdout);
    }
    QMessageBox box(QMessageBox::Critical, QString::fromUtf8(TPrincipalForm::kTitle), Q(message), QMessageBox::Ok,
                    main_);
    FitCaption(box);
    box.exec();
}

std::optional<std::string> TQtShellServices::ChooseOpenFile() {
    QFileDialog dlg(main_, QStringLiteral(" Ouvrir l' image "));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setOption(QFileDialog::ReadOnly);
    dlg.setFileMode(QFileDialog::ExistingFile);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setDefaultSuffix(QStringLiteral("jpg"));
    // The descriptions carry their patterns already: Qt must not add them again.
    dlg.setOption(QFileDialog::HideNameFilterDetails);
    const QStringList filters = OpenDialogFilters();
    dlg.setNameFilters(filters);
    dlg.selectNameFilter(filters.front());
    QDir initial(QStringLiteral("C:\\Imafolio"));
    dlg.setDirectory(initial.exists() ? initial.absolutePath() : QDir::currentPath());
    // A preview of the file under the cursor, beside the file list.
    auto* preview = new TImageAdapter(&dlg);
    preview->setMinimumSize(180, 180);
    if (auto* grid = qobject_cast<QGridLayout*>(dlg.layout())) grid->addWidget(preview, 1, 3);
    QObject::connect(&dlg, &QFileDialog::currentChanged, preview, [preview](const QString& path) {
        try {
            preview->Picture().LoadFromFile(path.toStdString());
        } catch (const std::exception&) {
            preview->Picture().SetGraphic(nullptr);
        }
    });
    PlaceAt(&dlg, main_, {61, 154});
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
    return dlg.selectedFiles().front().toStdString();
}

namespace {
// The papers the export's dialog offers, in its list's order.
struct PaperItem {
    TExportPaper paper;
    const char* caption;
};
constexpr PaperItem kPaperItems[] = {
    {TExportPaper::Sheet, "Feuille de 280 × 396 mm"},
    {TExportPaper::A4, "A4 (210 × 297 mm)"},
    {TExportPaper::Letter, "Lettre US (216 × 279 mm)"},
    {TExportPaper::Picture, "Taille de l'image, sans marge"},
};

// The export's save dialog; with paper, a list of papers below the file's type.
std::optional<std::string> RunSaveDialog(QWidget* main, const std::string& initialDir, const std::string& fileName,
                                         TExportPaper* paper) {
    QFileDialog dlg(main, QStringLiteral(" Exporter l' image"));
    dlg.setOption(QFileDialog::DontUseNativeDialog);
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    dlg.setDefaultSuffix(QStringLiteral("pdf"));
    dlg.setOption(QFileDialog::HideNameFilterDetails);
    dlg.setNameFilter(QStringLiteral(" Fichiers Acrobat Format (*.pdf) (*.pdf)"));
    if (!initialDir.empty()) dlg.setDirectory(Q(initialDir));
    dlg.selectFile(Q(fileName));
    QComboBox* papers = nullptr;
    if (auto* grid = qobject_cast<QGridLayout*>(dlg.layout()); grid && paper) {
        auto* label = new QLabel(QStringLiteral("Papier :"), &dlg);
        papers = new QComboBox(&dlg);
        papers->setObjectName(QStringLiteral("paperCombo"));
        for (const PaperItem& it : kPaperItems) {
            papers->addItem(QString::fromUtf8(it.caption));
            if (it.paper == *paper) papers->setCurrentIndex(papers->count() - 1);
        }
        label->setBuddy(papers);
        const int row = grid->rowCount();
        grid->addWidget(label, row, 0);
        grid->addWidget(papers, row, 1);
    }
    PlaceAt(&dlg, main, {146, 155});
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return std::nullopt;
    if (papers && papers->currentIndex() >= 0 && papers->currentIndex() < static_cast<int>(std::size(kPaperItems)))
        *paper = kPaperItems[papers->currentIndex()].paper;
    return dlg.selectedFiles().front().toStdString();
}
}  // namespace

std::optional<std::string> TQtShellServices::ChooseSaveFile(const std::string& initialDir, const std::string& fileName) {
    return RunSaveDialog(main_, initialDir, fileName, nullptr);
}

std::optional<std::string> TQtShellServices::ChooseExportFile(const std::string& initialDir,
                                                              const std::string& fileName, TExportPaper& paper) {
    return RunSaveDialog(main_, initialDir, fileName, &paper);
}

void TQtShellServices::ClipboardClear() { QGuiApplication::clipboard()->clear(); }

void TQtShellServices::ClipboardSetBitmap(const TBitmap& bmp) {
    QGuiApplication::clipboard()->setImage(BitmapToQImage(bmp));
}

void TQtShellServices::ClipboardTakeBitmap(TBitmap&& bmp) {
    if (bmp.PixelFormat() != pf24bit && bmp.PixelFormat() != pf32bit) {
        ClipboardSetBitmap(bmp);
        return;
    }
    // The clipboard's image is the bitmap's own rows, freed with the image.
    auto* kept = new TBitmap(std::move(bmp));
    kept->SetTransparent(false);
    const QImage view = BitmapImageView(std::as_const(*kept));
    QImage image(const_cast<uchar*>(view.constBits()), view.width(), view.height(), view.bytesPerLine(),
                 // A 32-bit bitmap's fourth byte is no alpha.
                 view.format() == QImage::Format_RGB32 ? QImage::Format_RGB32 : view.format(),
                 [](void* b) { delete static_cast<TBitmap*>(b); }, kept);
    QGuiApplication::clipboard()->setImage(image);
}

void TQtShellServices::ClipboardSetMetafile(const std::vector<uint8_t>& bytes, bool enhanced, const TBitmap& rendering) {
    auto* data = new QMimeData;
    QByteArray raw(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    if (enhanced) {
        data->setData(QStringLiteral("image/emf"), raw);
        data->setData(QStringLiteral("image/x-emf"), raw);
    } else {
        data->setData(QStringLiteral("image/wmf"), raw);
        data->setData(QStringLiteral("image/x-wmf"), raw);
    }
    data->setImageData(BitmapToQImage(rendering));
    QGuiApplication::clipboard()->setMimeData(data);
}

std::optional<TBitmap> TQtShellServices::ClipboardBitmap() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasImage()) return std::nullopt;
    QImage img = qvariant_cast<QImage>(data->imageData());
    if (img.isNull()) return std::nullopt;
    return QImageToBitmap(img);
}

bool TQtShellServices::ClipboardHasPicture() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasImage();
}

void TQtShellServices::PrintPicture(const TGraphic& g) {
    if (!report_) CreateSecondaryWindows();
    report_->SetPicture(g);
    // The report's copy goes once it has served: a photo's pixels are not
    // kept a second time for nothing.
    struct Release {
        TQuickReportImage& r;
        ~Release() { r.QRImage1.SetGraphic(nullptr); }
    } release{*report_};
    report_->Print();
}

void TQtShellServices::PreviewPicture(const TGraphic& g) {
    if (!report_) CreateSecondaryWindows();
    report_->SetPicture(g);
    struct Release {
        TQuickReportImage& r;
        ~Release() {
            r.QRImage1.SetGraphic(nullptr);
#ifdef __GLIBC__
            // The page's buffers came and went in the allocator's heap:
            // handed back to the system now, not at some later allocation.
            malloc_trim(0);
#endif
        }
    } release{*report_};
    report_->Preview(main_);
}

void TQtShellServices::PrinterSetup() {
    if (!report_) CreateSecondaryWindows();
    QPrintDialog dlg(&report_->Printer(), main_);
    dlg.exec();
}

bool TQtShellServices::MoveToTrash(const std::string& path) {
    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    const QString name = QFile::decodeName(bytes);
    // A name Qt cannot give back byte for byte would name another file.
    if (QFile::encodeName(name) != bytes) return false;
    return QFile::moveToTrash(name);
}

void TQtShellServices::ShowFullScreen(const TGraphic* g) {
    if (!view_) CreateSecondaryWindows();
    view_->ShowPicture(g);
    StackOver(view_.get(), main_);
    view_->exec();
}

void TQtShellServices::ShowAbout() {
    if (!about_) CreateSecondaryWindows();
    StackOver(about_.get(), main_);
    about_->exec();
}
