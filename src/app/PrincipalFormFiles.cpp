// The main window's commands on files: what a failed load says, drops,
// Suppr, and Annuler after Couper or Coller.
#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QShortcut>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "app/PictureFiles.h"
#include "app/PrincipalForm.h"
#include "platform/core/Exception.h"

namespace fs = std::filesystem;

namespace {
// The local file or folder a drop carries (the first of several), "" when none.
std::string DroppedPath(const QMimeData* data) {
    if (!data || !data->hasUrls()) return {};
    // Takes the first entry that is a local file and exists on disk. Web links and paths already
    // gone are passed over, so a drop of one link and one file still gives the file.
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile()) continue;
        const QByteArray bytes = QFile::encodeName(url.toLocalFile());
        std::string path(bytes.constData(), static_cast<size_t>(bytes.size()));
        std::error_code ec;
        if (fs::exists(path, ec)) return path;
    }
    return {};
}
}  // namespace

// Called once PopupMenu1 has its items, since Annuler's action is looked up there by object name;
// when it is not found, its state is simply left alone.
void TPrincipalForm::SetUpFileCommands() {
    setAcceptDrops(true);
    auto* suppr = new QShortcut(QKeySequence(Qt::Key_Delete), this);
    suppr->setObjectName(QStringLiteral("Suppr"));
    suppr->setContext(Qt::WindowShortcut);
    connect(suppr, &QShortcut::activated, this, [this] { RunCommand([this] { DeleteShownFile(); }); });
    if (auto* undo = PopupMenu1->findChild<QAction*>(QStringLiteral("Annuler3"))) undo->setEnabled(CanUndo());
}

// ---- failed loads

void TPrincipalForm::ReportLoadFailure(const std::string& path, const std::exception_ptr& error) {
    // The view is emptied before any test, so a failed load leaves no picture on show even when
    // its message is empty, held back or not wanted.
    CurrentPicture().SetGraphic(nullptr);
    const std::string text = LoadFailureText(path, error);
    if (text.empty() || !reportLoads_) return;
    if (holdReports_) {
        // Only one report is held: a later failure replaces the earlier text.
        heldReport_ = text;
        return;
    }
    services_.ShowError(text);
}

// An exception from the rendering goes through to the caller, which is how data that fails only
// when drawn can count as a failed load.
void TPrincipalForm::DrawNewPicture() {
    const TGraphic* g = CurrentPicture().Graphic();
    if (!g) return;
    // What the paint would draw, made now; the view keeps it.
    TDrawings drawn = Image1->RenderFunction()(*g);
    if (drawn.View) Image1->OfferRendering(*drawn.View);
}

// ---- places, drops

int TPrincipalForm::IndexInFolder(const std::string& path) const {
    std::error_code ec;
    const fs::path p(path);
    // Compares the folders themselves on disk, not their spelling, so a path through a symbolic
    // link still matches. A folder that can't be examined gives -1, like a file from elsewhere.
    if (!fs::equivalent(p.parent_path(), fs::path(browser_.Folder()), ec) || ec) return -1;
    return browser_.IndexOf(p.filename().string());
}

void TPrincipalForm::OpenPlace(const std::string& folder, const std::string& fileName) {
    // The load under way is finished first, while the list it was asked from is still the current
    // one.
    AwaitPicture();
    if (!ShowFolderNow(folder)) return;
    if (const int i = browser_.IndexOf(fileName); i >= 0) {
        Navigate(i);
        return;
    }
    FileEdit->clear();
    LoadOpenedPicture((fs::path(browser_.Folder()) / fileName).string());
}

void TPrincipalForm::dragEnterEvent(QDragEnterEvent* e) {
    // A drag not accepted here never reaches dropEvent, so the cursor already shows that the drop
    // is refused.
    if (!DroppedPath(e->mimeData()).empty()) e->acceptProposedAction();
}

void TPrincipalForm::dropEvent(QDropEvent* e) {
    const std::string path = DroppedPath(e->mimeData());
    if (path.empty()) return;
    e->acceptProposedAction();
    RunCommand([this, path] {
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            AwaitPicture();
            ChooseFolder(path);
            return;
        }
        const fs::path p = fs::absolute(path, ec);
        OpenPlace(p.parent_path().string(), p.filename().string());
    });
}

// ---- Suppr

std::string TPrincipalForm::FileToDelete() const {
    const TPicture& held = Image1->Picture();
    if (ShowsLoadedPicture()) return shown_.Path;
    // The path in opened_ outlives the picture; matching generations prove that the picture on
    // show is still the opened one.
    if (held.Graphic() && !opened_.Path.empty() && held.Generation() == opened_.Generation) return opened_.Path;
    // The list's entry that failed to load (or was cut): still its file.
    if (!held.Graphic() && !currentPicturePath_.empty() && currentPicturePath_ == SelectedPath()) return currentPicturePath_;
    return {};
}

void TPrincipalForm::DeleteShownFile() {
    AwaitPicture();
    const std::string path = FileToDelete();
    if (path.empty()) return;
    const std::string name = DisplayFileName(path).toStdString();
    if (!services_.AskConfirmation("Voulez-vous vraiment mettre « " + name + " » à la corbeille ?")) return;
    // Thrown before the list is touched, so after a failure the entry and the picture stay as they
    // were.
    if (!services_.MoveToTrash(path)) throw Exception("Impossible de mettre « " + name + " » à la corbeille");
    // The list without it, on the entry that took its place.
    const int at = std::max(ItemIndex(), 0);
    browser_.Refresh();
    filling_ = true;
    FillFiles(true);
    filling_ = false;
    // With five files and the last one deleted, at is 4 and becomes 3; deleting the only file
    // gives -1, no selection.
    Navigate(std::min(at, FileCount() - 1));
}

// ---- Annuler

void TPrincipalForm::RememberForUndo() {
    auto undo = std::make_unique<Undo>();
    // Both flags are taken before Release, which takes the graphic out of the picture they are
    // judged by.
    undo->WasLoaded = ShowsLoadedPicture();
    undo->WasOpened = CurrentPicture().Graphic() && !opened_.Path.empty() &&
                      CurrentPicture().Generation() == opened_.Generation;
    undo->Graphic = CurrentPicture().Release();
    // One level of undo: a second Couper or Coller drops the picture kept by the first.
    undo_ = std::move(undo);
    if (auto* a = PopupMenu1->findChild<QAction*>(QStringLiteral("Annuler3"))) a->setEnabled(true);
}

void TPrincipalForm::ForgetUndo() {
    undo_.reset();
    if (auto* a = PopupMenu1->findChild<QAction*>(QStringLiteral("Annuler3"))) a->setEnabled(false);
}

void TPrincipalForm::Annuler3Click() {
    if (!undo_) return;
    // Moved to a local first, because ForgetUndo destroys whatever undo_ still holds.
    std::unique_ptr<Undo> undo = std::move(undo_);
    ForgetUndo();
    CurrentPicture().SetGraphic(std::move(undo->Graphic));
    // The list's picture back as it came from its file, for the cache and Suppr.
    if (undo->WasLoaded) shown_.Generation = CurrentPicture().Generation();
    // The generation is read after SetGraphic, so that FileToDelete's comparison holds again for
    // the picture given back.
    if (undo->WasOpened) opened_.Generation = CurrentPicture().Generation();
}
