#pragma once
#include <QComboBox>
#include <QFrame>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/PictureFiles.h"
#include "app/PictureView.h"
#include "app/ShellServices.h"
#include "app/StatusLine.h"
#include "browse/FolderBrowser.h"
#include "browse/PictureCache.h"

class TExportPage;
class TFocusRing;
class TThumbnailStrip;
class QFileSystemWatcher;
class QTimer;


// The main window: browsing a folder, the picture on show, and every command.
class TPrincipalForm : public QWidget {
    Q_OBJECT
public:
    static const char* const kTitle;

    // With decodeThreads > 0 pictures are decoded on that many threads while
    // the window goes on answering, and the neighbours of the picture on show
    // are decoded ahead; with 0 every load runs inside the command.
    // A cache given here (from StartFirstDecode, with as many threads) is the
    // window's, with the load it already has under way. startFile: as for
    // StartWith, known before the window is built, so that the picture it
    // starts decoding is that one and not the folder's first.
    explicit TPrincipalForm(IShellServices& services, QWidget* parent = nullptr, int decodeThreads = 0,
                            std::unique_ptr<TPictureCache> cache = nullptr, std::string startFile = {});
    // Starts decoding the picture the window shows first at start-up (the
    // file of the current folder named startFile when the list holds it,
    // else the folder's first file; nothing for a given file the list
    // leaves out, which the window opens itself) on a cache of decodeThreads threads,
    // before there is an application object: the decode then runs while Qt
    // starts and the widgets are built. Needs the picture formats registered;
    // a picture only Qt's painter can read is left to the window.
    // With firstView, the size the view will have when first shown, a
    // picture decoded only when drawn (a JPEG) is decoded for it meanwhile.
    static std::unique_ptr<TPictureCache> StartFirstDecode(int decodeThreads, QSize firstView = {},
                                                           const std::string& startFile = {});
    // The file list's order chosen last (in the settings), name order when
    // none was.
    static TSortOrder RememberedSort();
    // The view's size in a window of the design size.
    static QSize DesignViewSize();
    ~TPrincipalForm() override;

    // Event handlers, named after their components.
    void FormCreate();
    void DirectoryListBox1Change();
    void FileListBox1Click();
    void PremierClick();
    void Prcdent1Click();
    void Suivant1Click();
    void Dernier1Click();
    void TransparentButton2Click();  // Ouvrir
    void TransparentButton3Click();  // Exporter
    void TransparentButton4Click();  // Imprimer
    void Button1Click();
    void Quitter2Click();
    void Image1ContextPopup();
    void Couper1Click();
    void Copier1Click();
    void Coller1Click();
    void Annuler3Click();
    void Aperuavantimpression1Click();
    void Configurerlimpression1Click();
    void Image1Click();
    void APropos1Click();
    // The pages of a document (a multi-page TIFF): the next and previous
    // page of the picture on show, read from its file.
    void PageSuivante1Click();
    void PagePrcdente1Click();

    // A file of the start folder to select and show once the window is
    // shown, instead of the first one (the command line's picture).
    void StartWith(const std::string& fileName) { startFile_ = fileName; }

    // Browsing. SetFolder reads the folder at once, inside the call.
    void SetFolder(const std::string& folder);
    // Shows a folder as the folder list, the drive box and a drop do: read
    // on a thread of its own while the window goes on answering, then the
    // file list filled a step at a time (every entry there as soon as it is
    // selected). A later choice, or SetFolder, overrides one still being
    // read; a folder gone meanwhile changes nothing.
    void ChooseFolder(const std::string& folder);
    // True while a chosen folder is being read or its file list filled.
    bool Listing() const;
    std::string CurrentFolder() const { return browser_.Folder(); }
    std::string SelectedPath() const { return browser_.SelectedPath(); }
    int FileCount() const { return browser_.Count(); }
    int ItemIndex() const { return browser_.Selected(); }
    void SetItemIndex(int i);

    TPicture& CurrentPicture() { return Image1->Picture(); }
    const std::string& CurrentPicturePath() const { return currentPicturePath_; }
    TExportPage& ExportPage() { return *exportPage_; }

    // True while the picture asked for from the file list is being decoded.
    bool WaitingForPicture() const { return !waitingFor_.empty(); }
    // Finishes the load the window waits for, as if it had run inside the
    // command that asked for it (its error, if any, is reported).
    void AwaitPicture();
    TPictureCache& Cache() { return *cache_; }
    // Stops the decoding threads, dropping the loads under way; loads run
    // inside their commands from then on. For the end of the program, before
    // the picture formats go.
    void StopDecodingThreads();

    // The picture on show as the user sees it: turned when it was turned
    // (a copy, kept until the picture or its turn changes), else the
    // current picture itself. Null when nothing is shown.
    const TGraphic* ShownGraphic();
    // A bitmap turned clockwise by degrees (a multiple of 90).
    static TBitmap TurnedCopy(const TBitmap& b, int degrees);
    // What the status line and the title say of the picture on show.
    TShownFacts ShownFacts() const;
    // Page p of P of the picture on show (1 of 1 for a single picture).
    int ShownPage() const;
    int ShownPages() const;
    // Turns the picture on show a quarter clockwise / anticlockwise.
    void RotateClockwise();
    void RotateAnticlockwise();
    // Enables the commands that can act on what is on show and the
    // clipboard, and names the picture in the title and the status line.
    void UpdateShown();
    // Enables Coller when the clipboard holds a picture.
    void UpdatePaste();

    // Runs a command under the top-level error report.
    void RunCommand(const std::function<void()>& command);

    // Opens a folder with one of its files selected and shown (a file the
    // list leaves out is shown as the open command shows one).
    void OpenPlace(const std::string& folder, const std::string& fileName);
    // Suppr: the file of the picture on show (or of the list's entry that
    // failed to load) to the trash, after a confirmation naming it; then
    // the next picture of the list.
    void DeleteShownFile();
    // The file Suppr would move to the trash, "" when none.
    std::string FileToDelete() const;
    // Whether Annuler has a Couper or Coller to undo.
    bool CanUndo() const { return undo_ != nullptr; }

    // The thumbnail strip under the view: on show by default in a window
    // wider than the design one, shown or hidden at will with T; the choice
    // is remembered for the next runs.
    bool StripShown() const;
    void ToggleStrip();
    // Reads the folder on show again after a change on disk: files that came
    // appear, files that went disappear, the selected file stays selected
    // while it exists.
    void FollowDisk();
    // The file list's order, from the menu; remembered in the settings.
    void SetSort(TSortOrder order);
    TSortOrder Sort() const { return browser_.SortOrder(); }

    // Components, under their design names.
    QComboBox* DriveComboBox1;
    QListWidget* DirectoryListBox1;
    QListWidget* FileListBox1;
    QFrame* Panel1;
    TImageAdapter* Image1;
    QPushButton* TransparentButton2;
    QPushButton* TransparentButton3;
    QPushButton* TransparentButton4;
    QPushButton* TransparentButton5;
    QPushButton* Premier;
    QPushButton* Button1;
    QLineEdit* FileEdit;
    QLineEdit* EditLargeur;
    QLineEdit* EditHauteur;
    QLineEdit* EditExtension;
    QLineEdit* EditTaille;
    QLineEdit* EditFormat;
    QLineEdit* EditDATE;
    QLabel* LabelDirectory;
    QMenu* PopupMenu1;
    // Under the picture view, in the bottom banner.
    QLabel* StatusLine;
    // In the menu only while a picture of several pages is on show; their
    // keys (PgDn, PgUp) work from the whole window.
    QAction* PageSuivante1;
    QAction* PagePrcdente1;
    TThumbnailStrip* ThumbnailStrip1 = nullptr;

protected:
    void wheelEvent(QWheelEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildMenu();
    // The strip, the folder's watch and the sort items.
    void SetUpStrip();
    // After the file list is filled: the strip's files, the folder watched.
    void FilesFilled();
    void WatchSelectedFile();
    void BuildViewCommands();
    void LayOut();
    QAction* Action(const char* name) const;
    void BuildPageItems();
    void PlacePageItems();
    void ShowPage(int step);
    void FillDrives();
    void FillDirectories();
    // Fills the file list from the browser: all of it at once, or in steps
    // of a few milliseconds each, the rest from the event loop.
    void FillFiles(bool inSteps = false);
    // Adds the list's entries up to index `upTo` (excluded), stopping early
    // when `budgetNs` is spent (0: no limit).
    void AddFileItems(int upTo, qint64 budgetNs);
    // The list holds entry index (when the browser has it).
    void EnsureListed(int index);
    // Reads and lists folder on this thread, dropping any reading still under
    // way; false when it is no folder.
    bool ShowFolderNow(const std::string& folder);
    // A folder read on a thread for ChooseFolder.
    struct FolderReading;
    void ApplyReading(FolderReading& reading);
    void JoinFinishedReadings(bool all);
    void LoadSelectedIntoView();
    void Navigate(int index);
    void LoadOpenedPicture(const std::string& path);
    void ShowStartFile();
    // The list's entry the window starts on: the start file's, the first
    // when there is none; -1 for a start file the list leaves out.
    int StartIndex() const;
    // The Suppr shortcut, drops, and Annuler's state.
    void SetUpFileCommands();
    // The index in the list of a file of the folder on show, else -1.
    int IndexInFolder(const std::string& path) const;
    std::vector<std::string> Neighbourhood() const;
    void KeepShownPicture();
    void CollectLoaded();
    void ShowLoaded(TCachedPicture picture);
    void Prefetch();
    // The first picture has the machine to itself until the view has
    // painted it: its neighbours are asked for then; later ones at once.
    void PrefetchOncePainted();
    bool viewPainted_ = false;
    bool prefetchAwaitsPaint_ = false;
    void SetBusy(bool busy);
    bool ShowsLoadedPicture() const;
    static QSize FullScreenBox();
    // A load that failed: its message, naming the file, goes to the error
    // report (held while the window is first shown, so that it comes once,
    // over the window). The view is emptied.
    void ReportLoadFailure(const std::string& path, const std::exception_ptr& error);
    // Draws a picture just put on show for the view when nothing drew it
    // yet, so data that fails only once decoded counts as a failed load.
    void DrawNewPicture();
    void RememberForUndo();
    void ForgetUndo();

    IShellServices& services_;
    std::unique_ptr<TExportPage> exportPage_;
    TFolderBrowser browser_{PictureFileMask()};
    std::string currentPicturePath_;
    std::string startFile_;
    bool shownOnce_ = false;
    bool filling_ = false;
    // The picture on show as it came from the file list, for giving it back
    // to the cache when another file is selected.
    struct Shown {
        std::string Path;
        TFileStamp Stamp;
        uint64_t Generation = 0;
    } shown_;
    std::string waitingFor_;
    std::unique_ptr<TBitmap> reduced_;  // of the picture on show, when it has one
    bool busy_ = false;
    int decodeThreads_ = 0;
    std::unique_ptr<TPictureCache> cache_;
    QWidget* bottomBanner_ = nullptr;
    QWidget* topBanner_ = nullptr;
    TFocusRing* focusRing_ = nullptr;
    // The turned copy ShownGraphic gives, and what it was made from.
    std::unique_ptr<TGraphic> turned_;
    uint64_t turnedGeneration_ = 0;
    int turnedDegrees_ = 0;
    // The file the picture on show came from (loaded from the list or
    // opened), for the picture of that generation.
    void NameShown(const std::string& path);
    std::string namedPath_;
    uint64_t namedGeneration_ = 0;
    int64_t namedBytes_ = -1;
    QAction* pageSeparator_ = nullptr;
    // Reports of failed loads: none before the window is built, held while
    // it is first shown.
    bool reportLoads_ = false;
    bool holdReports_ = false;
    std::string heldReport_;
    // The picture opened with Ouvrir, while it is on show.
    struct Opened {
        std::string Path;
        uint64_t Generation = 0;
    } opened_;
    // What Annuler gives back: the picture before the last Couper or Coller.
    struct Undo {
        std::unique_ptr<TGraphic> Graphic;
        bool WasLoaded = false;  // it was the list's picture as it came from its file
        bool WasOpened = false;  // it was the picture opened with Ouvrir
    };
    std::unique_ptr<Undo> undo_;
    // Shown or hidden with T (in this run or an earlier one); until then as
    // the window's width says.
    std::optional<bool> stripChosen_;
    // The readings of folders under way (the last one counts), and the
    // entries of the file list added so far with the icons they took.
    uint64_t listingGeneration_ = 0;
    bool reading_ = false;  // the last folder chosen is being read
    std::vector<std::pair<std::thread, std::shared_ptr<FolderReading>>> readings_;
    int listed_ = 0;
    QHash<QString, QIcon> fileIcons_;
    QTimer* fillTimer_ = nullptr;
    QFileSystemWatcher* watcher_ = nullptr;
    QTimer* diskTimer_ = nullptr;
};
