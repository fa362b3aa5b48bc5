// The thumbnail strip under the view, the folder on show followed on disk,
// and the file list's order.
#include <QAction>
#include <QActionGroup>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMenu>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <thread>

#include "app/MainLayout.h"
#include "app/PrincipalForm.h"
#include "app/ThumbnailStrip.h"
#include "app/WindowSettings.h"
#include "browse/FileStamp.h"

namespace {
struct SortItem {
    const char* name;
    const char* caption;
    TSortKey key;
    const char* setting;
};
constexpr SortItem kSortItems[] = {
    {"TriNom1", " Nom", TSortKey::Name, "name"},
    {"TriPriseDeVue1", " Date de prise de vue", TSortKey::DateTaken, "datetaken"},
    {"TriDateFichier1", " Date du fichier", TSortKey::FileTime, "filetime"},
    {"TriTaille1", " Taille", TSortKey::Size, "size"},
};

}  // namespace

TSortOrder TPrincipalForm::RememberedSort() {
    std::unique_ptr<QSettings> settings = UserSettings();
    TSortOrder order;
    const QString key = settings->value(QStringLiteral("browse/sort")).toString();
    for (const SortItem& it : kSortItems)
        if (key == QLatin1String(it.setting)) order.Key = it.key;
    order.Reversed = settings->value(QStringLiteral("browse/reversed"), false).toBool();
    return order;
}

namespace {
void RememberSort(TSortOrder order) {
    std::unique_ptr<QSettings> settings = UserSettings();
    for (const SortItem& it : kSortItems)
        if (it.key == order.Key) settings->setValue(QStringLiteral("browse/sort"), QLatin1String(it.setting));
    settings->setValue(QStringLiteral("browse/reversed"), order.Reversed);
    settings->sync();
}

// The strip shown or hidden as chosen with T in an earlier run; nothing when
// it was never chosen, and the window's width decides.
std::optional<bool> RememberedStrip() {
    std::unique_ptr<QSettings> settings = UserSettings();
    const QVariant shown = settings->value(QStringLiteral("window/strip"));
    if (!shown.isValid()) return std::nullopt;
    return shown.toBool();
}

void RememberStrip(bool shown) {
    std::unique_ptr<QSettings> settings = UserSettings();
    settings->setValue(QStringLiteral("window/strip"), shown);
    settings->sync();
}

// Threads for the thumbnails: one a core. They run at a lower priority
// than the picture decoding, which the picture on show waits for.
int StripThreads() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }
}  // namespace

void TPrincipalForm::SetUpStrip() {
    ThumbnailStrip1 = new TThumbnailStrip(this, StripThreads());
    ThumbnailStrip1->hide();
    stripChosen_ = RememberedStrip();
    connect(FileListBox1, &QListWidget::currentRowChanged, ThumbnailStrip1, &TThumbnailStrip::SetSelected);
    connect(FileListBox1, &QListWidget::currentRowChanged, this, [this] { WatchSelectedFile(); });
    // A click in the strip is a click in the file list.
    connect(ThumbnailStrip1, &TThumbnailStrip::clicked, this, [this](int index) {
        if (index == FileListBox1->currentRow()) return;
        EnsureListed(index);
        FileListBox1->setCurrentRow(index);
    });

    // Its menu item and the sort items go before " A Propos", after the turns.
    QAction* before = PopupMenu1->findChild<QAction*>(QStringLiteral("N2"));
    auto* strip = new QAction(QStringLiteral(" Vignettes"), PopupMenu1);
    strip->setObjectName(QStringLiteral("Vignettes1"));
    strip->setCheckable(true);
    strip->setShortcut(QKeySequence(Qt::Key_T));
    strip->setShortcutContext(Qt::WindowShortcut);
    PopupMenu1->insertAction(before, strip);
    addAction(strip);
    connect(strip, &QAction::triggered, this, [this] { ToggleStrip(); });

    QMenu* sort = new QMenu(QStringLiteral(" Trier par"), PopupMenu1);
    sort->setObjectName(QStringLiteral("Trierpar1"));
    auto* keys = new QActionGroup(sort);
    const TSortOrder remembered = RememberedSort();
    for (const SortItem& it : kSortItems) {
        QAction* a = sort->addAction(QString::fromUtf8(it.caption));
        a->setObjectName(QString::fromUtf8(it.name));
        a->setCheckable(true);
        a->setChecked(it.key == remembered.Key);
        keys->addAction(a);
        const TSortKey key = it.key;
        connect(a, &QAction::triggered, this, [this, key] {
            RunCommand([this, key] { SetSort({key, Sort().Reversed}); });
        });
    }
    sort->addSeparator();
    QAction* reversed = sort->addAction(QStringLiteral(" Ordre inverse"));
    reversed->setObjectName(QStringLiteral("TriInverse1"));
    reversed->setCheckable(true);
    reversed->setChecked(remembered.Reversed);
    connect(reversed, &QAction::triggered, this, [this](bool on) {
        RunCommand([this, on] { SetSort({Sort().Key, on}); });
    });
    PopupMenu1->insertMenu(before, sort)->setObjectName(QStringLiteral("Trierpar1Item"));

    watcher_ = new QFileSystemWatcher(this);
    diskTimer_ = new QTimer(this);
    diskTimer_->setSingleShot(true);
    // A copy or a move is often several changes in a row: one reading for
    // all those of 200 ms, which a long copy does not put off further.
    diskTimer_->setInterval(200);
    auto changed = [this] {
        if (!diskTimer_->isActive()) diskTimer_->start();
    };
    connect(watcher_, &QFileSystemWatcher::directoryChanged, this, changed);
    // A picture written over in place changes no folder: its file is watched.
    connect(watcher_, &QFileSystemWatcher::fileChanged, this, changed);
    connect(diskTimer_, &QTimer::timeout, this, [this] { RunCommand([this] { FollowDisk(); }); });
}

void TPrincipalForm::FilesFilled() {
    if (!ThumbnailStrip1) return;
    std::vector<std::string> paths;
    paths.reserve(static_cast<size_t>(browser_.Count()));
    for (int i = 0; i < browser_.Count(); ++i) paths.push_back(browser_.PathOf(i));
    ThumbnailStrip1->SetFiles(std::move(paths));
    ThumbnailStrip1->SetSelected(FileListBox1->currentRow());
    const QString folder = QString::fromStdString(browser_.Folder());
    if (watcher_->directories() != QStringList{folder}) {
        if (!watcher_->directories().isEmpty()) watcher_->removePaths(watcher_->directories());
        if (!folder.isEmpty()) watcher_->addPath(folder);
    }
}

void TPrincipalForm::WatchSelectedFile() {
    if (!watcher_) return;
    const QString path = QString::fromStdString(browser_.SelectedPath());
    if (watcher_->files() == QStringList{path}) return;
    if (!watcher_->files().isEmpty()) watcher_->removePaths(watcher_->files());
    if (!path.isEmpty()) watcher_->addPath(path);
}

bool TPrincipalForm::StripShown() const {
    return stripChosen_.value_or(width() > TMainLayout::kDesign.width());
}

void TPrincipalForm::ToggleStrip() {
    stripChosen_ = !StripShown();
    RememberStrip(*stripChosen_);
    LayOut();
}

void TPrincipalForm::FollowDisk() {
    const std::vector<std::string> before = browser_.Files();
    const int selected = browser_.Selected();
    const std::string name = selected >= 0 ? before[static_cast<size_t>(selected)] : std::string();
    // A folder that went away is left on show as it was.
    if (!QFileInfo(QString::fromStdString(browser_.Folder())).isDir()) return;
    browser_.Refresh();
    // The folder list ends with the subfolders, as it was filled.
    const std::vector<std::string> subfolders = browser_.Subfolders();
    const QDir dir(QString::fromStdString(browser_.Folder()));
    QStringList shown, now;
    for (int i = static_cast<int>(browser_.Ancestors().size()); i < DirectoryListBox1->count(); ++i)
        shown << DirectoryListBox1->item(i)->data(Qt::UserRole).toString();
    for (const std::string& sub : subfolders) now << dir.absoluteFilePath(QString::fromStdString(sub));
    if (shown != now) {
        filling_ = true;
        FillDirectories();
        filling_ = false;
    }
    int kept = selected;
    if (browser_.Files() == before) {
        browser_.Select(selected);
    } else {
        filling_ = true;
        FillFiles(true);
        filling_ = false;
        kept = browser_.IndexOf(name);
        if (name.empty() || kept >= 0) SetItemIndex(kept);
    }
    if (name.empty() || kept >= 0) {
        // The picture on show stays; it is read again only when its file
        // changed (the watch on a file replaced by another is gone: it is
        // watched again).
        WatchSelectedFile();
        const std::string path = browser_.SelectedPath();
        if (!path.empty() && shown_.Path == path && StampOfFile(path) != shown_.Stamp) {
            ThumbnailStrip1->Remake(kept);
            FileListBox1Click();
        }
        return;
    }
    // The selected file went: the one now at its place is shown.
    SetItemIndex(std::min(selected, browser_.Count() - 1));
    FileListBox1Click();
}

void TPrincipalForm::SetSort(TSortOrder order) {
    browser_.SetSortOrder(order);
    RememberSort(order);
    const int selected = browser_.Selected();
    filling_ = true;
    FillFiles(true);
    filling_ = false;
    SetItemIndex(selected);
    for (const SortItem& it : kSortItems)
        if (QAction* a = Action(it.name)) a->setChecked(it.key == order.Key);
    if (QAction* a = Action("TriInverse1")) a->setChecked(order.Reversed);
}
