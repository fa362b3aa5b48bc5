#pragma once
#include <QPointer>
#include <QWidget>

#include <memory>

#include "app/ShellServices.h"
#include "platform/photo/Picture.h"
#include "platform/qt/BitmapImage.h"

class QPainter;
class QPrinter;
class TViewForm;
class TProposForm;

// The print report form: one A4 page, 10 mm margins, the picture box of
// 169.33 x 254 mm at 20.32 mm, 21.64 mm from the paper's corner.
class TQuickReportImage {
public:
    TQuickReportImage();
    ~TQuickReportImage();
    static constexpr double kBoxLeftMm = 20.32;
    static constexpr double kBoxTopMm = 21.64;
    static constexpr double kBoxWidthMm = 169.33;
    static constexpr double kBoxHeightMm = 254.0;

    void SetPicture(const TGraphic& g) { QRImage1.Assign(&g); }
    QPrinter& Printer() { return *printer_; }
    // The rectangle of the picture on the paper, in printer dots.
    QRect PictureRect(const QPrinter& printer) const;
    // Paints the page onto a painter of the printer. With maxDpi > 0 the
    // picture is rendered at no more than that resolution on the paper (the
    // preview's screen needs no more), else at the printer's.
    void PaintPage(QPrinter& printer, QPainter& painter, double maxDpi = 0) const;
    // The resolution the preview renders the picture at.
    static constexpr double kPreviewDpi = 300;
    void Print();
    void Preview(QWidget* parent);

    TPicture QRImage1;

private:
    std::unique_ptr<QPrinter> printer_;
};

// The real dialogs, clipboard and printer.
class TQtShellServices : public IShellServices {
public:
    TQtShellServices();
    ~TQtShellServices() override;
    void SetMainWindow(QWidget* w);

    bool AskConfirmation(const std::string& text) override;
    void ShowError(const std::string& message) override;
    std::optional<std::string> ChooseOpenFile() override;
    std::optional<std::string> ChooseSaveFile(const std::string& initialDir, const std::string& fileName) override;
    std::optional<std::string> ChooseExportFile(const std::string& initialDir, const std::string& fileName,
                                                TExportPaper& paper) override;
    void ClipboardClear() override;
    void ClipboardSetBitmap(const TBitmap& bmp) override;
    void ClipboardTakeBitmap(TBitmap&& bmp) override;
    void ClipboardSetMetafile(const std::vector<uint8_t>& bytes, bool enhanced, const TBitmap& rendering) override;
    std::optional<TBitmap> ClipboardBitmap() override;
    bool ClipboardHasPicture() override;
    void PrintPicture(const TGraphic& g) override;
    void PreviewPicture(const TGraphic& g) override;
    void PrinterSetup() override;
    bool MoveToTrash(const std::string& path) override;
    void ShowFullScreen(const TGraphic* g) override;
    void ShowAbout() override;

    // Windows made at start-up, after the main window, in this order.
    void CreateSecondaryWindows();

private:
    QPointer<QWidget> main_;
    std::unique_ptr<TProposForm> about_;
    std::unique_ptr<TQuickReportImage> report_;
    std::unique_ptr<TViewForm> view_;
};
