#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export/ExportPage.h"
#include "platform/graphics/Bitmap.h"

class TGraphic;

// Everything a command asks of the outside world: confirmations, dialogs,
// the error report, the clipboard, the printer and the secondary windows.
// The window talks only to this, so tests can drive every command with a fake.
class IShellServices {
public:
    virtual ~IShellServices() = default;

    // Yes/No question centred on the main window; true only for Yes.
    virtual bool AskConfirmation(const std::string& text) = 0;
    // The top-level error report (message already carries its full stop).
    virtual void ShowError(const std::string& message) = 0;

    // The picture open dialog; nullopt when cancelled.
    virtual std::optional<std::string> ChooseOpenFile() = 0;
    // The export's save dialog, prepared with a folder and a file name.
    virtual std::optional<std::string> ChooseSaveFile(const std::string& initialDir, const std::string& fileName) = 0;
    // The same dialog with the choice of the PDF's paper, showing paper
    // first; paper is the one chosen when it returns a file.
    virtual std::optional<std::string> ChooseExportFile(const std::string& initialDir, const std::string& fileName,
                                                        TExportPaper& paper) {
        (void)paper;
        return ChooseSaveFile(initialDir, fileName);
    }

    // Clipboard. Copying an empty picture only empties the clipboard.
    virtual void ClipboardClear() = 0;
    virtual void ClipboardSetBitmap(const TBitmap& bmp) = 0;
    // The same for a bitmap made only for the clipboard, which keeps it
    // without a copy where it can.
    virtual void ClipboardTakeBitmap(TBitmap&& bmp) { ClipboardSetBitmap(bmp); }
    // A metafile picture: the file bytes (enhanced or Windows) plus a raster
    // rendering for programs that take only bitmaps.
    virtual void ClipboardSetMetafile(const std::vector<uint8_t>& bytes, bool enhanced, const TBitmap& rendering) = 0;
    // The clipboard's picture as a bitmap; nullopt when it holds none.
    virtual std::optional<TBitmap> ClipboardBitmap() = 0;
    // Whether the clipboard holds a picture Coller would take, without taking it.
    virtual bool ClipboardHasPicture() { return ClipboardBitmap().has_value(); }

    // Printing of the report form's page, its preview and the printer set-up.
    virtual void PrintPicture(const TGraphic& g) = 0;
    virtual void PreviewPicture(const TGraphic& g) = 0;
    virtual void PrinterSetup() = 0;

    // Moves a file to the desktop's trash; false, with nothing deleted, when
    // it cannot.
    virtual bool MoveToTrash(const std::string& path) = 0;

    // Secondary windows, shown modally.
    virtual void ShowFullScreen(const TGraphic* g) = 0;
    virtual void ShowAbout() = 0;
};
