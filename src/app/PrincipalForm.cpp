#include "app/PrincipalForm.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QShortcut>
#include <QStorageInfo>
#include <QStyle>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <utility>

#include "app/Banner.h"
#include "app/DisplayRule.h"
#include "app/Icons.h"
#include "app/MainLayout.h"
#include "app/ThumbnailStrip.h"
#include "app/WindowSettings.h"
#include "export/ExportPage.h"
#include "export/RasterCopy.h"
#include "platform/graphics/Canvas.h"
#include "platform/core/Exception.h"
#include "platform/graphics/FormatRegistry.h"
#include "platform/kinds/JPEGImage.h"
#include "platform/core/Stream.h"
#include "platform/qt/Metafile.h"

const char* const TPrincipalForm::kTitle = " IMAFOLIO ( Version 1.0 )";

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

QLineEdit* HiddenEdit(QWidget* parent, const char* name, int y, bool readOnly = false) {
    auto* e = new QLineEdit(QString::fromUtf8(name), parent);
    e->setObjectName(QString::fromUtf8(name));
    e->setGeometry(808, y, 121, 21);
    e->setProperty("designX", 808);
    // Never seen, so never a stop of the tab key.
    e->setFocusPolicy(Qt::NoFocus);
    e->setReadOnly(readOnly);
    return e;
}

// The wait cursor while a load, an export or a print runs; restored on every path.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// The printer icon of the desktop's theme; without one, a small drawn printer
// (the style has none of its own).
constexpr auto kPrinterIcon = static_cast<QStyle::StandardPixmap>(QStyle::SP_CustomBase + 1);

QIcon PrinterIcon() {
    for (const char* name : {"document-print", "printer"})
        if (QIcon::hasThemeIcon(QString::fromUtf8(name))) return QIcon::fromTheme(QString::fromUtf8(name));
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QColor(60, 60, 60));
    p.setBrush(Qt::white);
    p.drawRect(4, 1, 7, 5);    // the sheet going in
    p.setBrush(QColor(150, 150, 160));
    p.drawRect(1, 6, 13, 6);   // the body
    p.setBrush(Qt::white);
    p.drawRect(4, 10, 7, 5);   // the printed sheet
    p.setPen(QColor(40, 160, 60));
    p.drawPoint(12, 8);        // the power light
    p.end();
    return QIcon(pm);
}

QPushButton* Button(QWidget* parent, const char* name, const char* caption, QRect r) {
    auto* b = new QPushButton(QString::fromUtf8(caption), parent);
    b->setObjectName(QString::fromUtf8(name));
    b->setGeometry(r);
    return b;
}
}  // namespace

QSize TPrincipalForm::DesignViewSize() { return TMainLayout::For(TMainLayout::kDesign).View.size(); }

std::unique_ptr<TPictureCache> TPrincipalForm::StartFirstDecode(int decodeThreads, QSize firstView,
                                                               const std::string& startFile) {
    auto cache = std::make_unique<TPictureCache>(decodeThreads, TPictureCacheLimits{}, TDecodeBudget::Default());
    if (decodeThreads <= 0) return cache;
    // In the order the window will list the folder in.
    TFolderBrowser browser(PictureFileMask());
    browser.SetSortOrder(RememberedSort());
    browser.SetFolder(S(QDir::currentPath()));
    const int start = startFile.empty() ? 0 : browser.IndexOf(startFile);
    if (start < 0 || start >= browser.Count()) return cache;
    const std::string first = browser.PathOf(start);
    // Metafiles are played with Qt's painter, which wants the application
    // object; the window asks for them itself.
    if (const TPictureFormat* f = FindReader(PictureFileExtension(first)); !f || dynamic_cast<TMetafile*>(f->Create().get()))
        return cache;
    // The colours of the view are not known before Qt runs: the window asks
    // for its drawing once it is built, and the rows read until then are
    // drawn as soon as it does. A JPEG picture, read at once but decoded
    // when drawn, is decoded meanwhile for the view's first size when it is
    // known (a window restored larger or maximised gets its size from Qt),
    // so that its drawing is only left to be stretched.
    cache->Request(first, firstView.isEmpty() ? TRenderFn{} : TImageAdapter::PrepareFunction(firstView.width(), firstView.height()),
                   true);
    return cache;
}

TPrincipalForm::TPrincipalForm(IShellServices& services, QWidget* parent, int decodeThreads,
                               std::unique_ptr<TPictureCache> cache, std::string startFile)
    : QWidget(parent),
      services_(services),
      exportPage_(std::make_unique<TExportPage>()),
      startFile_(std::move(startFile)),
      decodeThreads_(decodeThreads) {
    std::function<void()> finished;
    if (decodeThreads > 0)
        finished = [this] {
            QMetaObject::invokeMethod(this, [this] { RunCommand([this] { CollectLoaded(); }); }, Qt::QueuedConnection);
        };
    if (cache) {
        cache_ = std::move(cache);
        cache_->SetOnFinished(std::move(finished));
    } else {
        cache_ = std::make_unique<TPictureCache>(decodeThreads, TPictureCacheLimits{}, TDecodeBudget::Default(),
                                                 std::move(finished));
    }
    // The folder list starts in the process's current directory, in the
    // order chosen last, so that the file decoded ahead is the one shown.
    browser_.SetSortOrder(RememberedSort());
    browser_.SetFolder(S(QDir::currentPath()));
    if (decodeThreads > 0) {
        // Building the widgets takes longer than some decodes: the picture
        // the window starts on is decoded meanwhile, for the view it will be
        // shown in (a load started before the window only gets its drawing
        // asked for).
        if (const int start = StartIndex(); start >= 0 && start < browser_.Count())
            cache_->Request(browser_.PathOf(start),
                            TImageAdapter::RenderFunction(576, 412, QApplication::palette().color(QPalette::Window), {}),
                            true);
    }
    PrepareIconTheme();
    setObjectName(QStringLiteral("PrincipalForm"));
    setWindowTitle(QString::fromUtf8(kTitle));
    // A window of the design size that can grow and be maximised; still no
    // close button of its own.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinMaxButtonsHint);
    setMinimumSize(792, 593);
    resize(792, 593);

    auto* top = new TGPanel(this, true);
    top->setGeometry(0, 0, 792, 75);
    topBanner_ = top;

    DriveComboBox1 = new QComboBox(this);
    DriveComboBox1->setObjectName(QStringLiteral("DriveComboBox1"));
    DriveComboBox1->setGeometry(8, 80, 172, 19);
    DirectoryListBox1 = new QListWidget(this);
    DirectoryListBox1->setObjectName(QStringLiteral("DirectoryListBox1"));
    DirectoryListBox1->setGeometry(8, 102, 172, 116);
    FileListBox1 = new QListWidget(this);
    FileListBox1->setObjectName(QStringLiteral("FileListBox1"));
    FileListBox1->setGeometry(8, 221, 172, 291);
    // Small icons whatever size the theme's come in.
    DriveComboBox1->setIconSize(QSize(16, 16));
    DirectoryListBox1->setIconSize(QSize(16, 16));
    FileListBox1->setIconSize(QSize(16, 16));
    // Every entry is one line of text beside an icon of the same size: the
    // list lays out 10,000 of them without measuring each.
    FileListBox1->setUniformItemSizes(true);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Box);
    Panel1->setGeometry(188, 80, 596, 432);
    Image1 = new TImageAdapter(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(8, 8, 576, 412);

    auto* bottom = new TGPanel(this, false);
    bottom->setGeometry(0, 517, 792, 76);
    bottomBanner_ = bottom;
    StatusLine = new QLabel(bottom);
    StatusLine->setObjectName(QStringLiteral("StatusLine"));
    StatusLine->setGeometry(188, 1, 596, 14);
    {
        QFont f = StatusLine->font();
        f.setPixelSize(11);
        StatusLine->setFont(f);
        // Light on the banner's dark upper edge.
        QPalette pal = StatusLine->palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        StatusLine->setPalette(pal);
    }
    TransparentButton2 = Button(bottom, "TransparentButton2", "Ouvrir", {192, 16, 100, 48});
    TransparentButton3 = Button(bottom, "TransparentButton3", "Exporter", {294, 16, 100, 48});
    TransparentButton4 = Button(bottom, "TransparentButton4", "Imprimer", {396, 16, 100, 48});
    TransparentButton5 = Button(bottom, "TransparentButton5", "Quitter", {498, 16, 100, 48});

    // Outside the visible area, still reachable with the tab key.
    Premier = Button(this, "Premier", "Premier", {808, 440, 75, 25});
    Button1 = Button(this, "Button1", "Button1", {808, 470, 75, 25});
    for (QPushButton* b : {Premier, Button1}) {
        b->setProperty("designX", 808);
        b->setFocusPolicy(Qt::NoFocus);
    }
    FileEdit = HiddenEdit(this, "FileEdit", 80, true);
    FileEdit->clear();
    EditLargeur = HiddenEdit(this, "EditLargeur", 110);
    EditHauteur = HiddenEdit(this, "EditHauteur", 140);
    EditExtension = HiddenEdit(this, "EditExtension", 170);
    EditTaille = HiddenEdit(this, "EditTaille", 200);
    EditFormat = HiddenEdit(this, "EditFormat", 230);
    EditDATE = HiddenEdit(this, "EditDATE", 260);
    LabelDirectory = new QLabel(QStringLiteral("C:\\ImaFolio"), this);
    LabelDirectory->setObjectName(QStringLiteral("LabelDirectory"));
    LabelDirectory->setGeometry(808, 290, 200, 16);
    LabelDirectory->setProperty("designX", 808);

    // The file list of a big folder fills a step at a time from the event loop.
    fillTimer_ = new QTimer(this);
    fillTimer_->setInterval(0);
    connect(fillTimer_, &QTimer::timeout, this, [this] { AddFileItems(browser_.Count(), 5000000); });

    BuildMenu();
    BuildPageItems();
    BuildViewCommands();
    SetUpStrip();

    connect(FileListBox1, &QListWidget::currentRowChanged, this, [this](int row) {
        if (filling_) return;
        browser_.Select(row);
        RunCommand([this] { FileListBox1Click(); });
    });
    connect(DirectoryListBox1, &QListWidget::itemActivated, this, [this](QListWidgetItem* it) {
        RunCommand([this, it] { ChooseFolder(S(it->data(Qt::UserRole).toString())); });
    });
    connect(DriveComboBox1, &QComboBox::activated, this, [this](int i) {
        RunCommand([this, i] { ChooseFolder(S(DriveComboBox1->itemData(i).toString())); });
    });
    connect(TransparentButton2, &QPushButton::clicked, this, [this] { RunCommand([this] { TransparentButton2Click(); }); });
    connect(TransparentButton3, &QPushButton::clicked, this, [this] { RunCommand([this] { TransparentButton3Click(); }); });
    connect(TransparentButton4, &QPushButton::clicked, this, [this] { RunCommand([this] { TransparentButton4Click(); }); });
    connect(TransparentButton5, &QPushButton::clicked, this, [this] { RunCommand([this] { Quitter2Click(); }); });
    connect(Premier, &QPushButton::clicked, this, [this] { RunCommand([this] { PremierClick(); }); });
    connect(Button1, &QPushButton::clicked, this, [this] { RunCommand([this] { Button1Click(); }); });
    connect(Image1, &TImageAdapter::clicked, this, [this] { RunCommand([this] { Image1Click(); }); });
    connect(Image1, &TImageAdapter::contextMenuRequested, this, [this] { RunCommand([this] { Image1ContextPopup(); }); });

    FillDrives();
    filling_ = true;
    FillDirectories();
    FillFiles();
    filling_ = false;
    RunCommand([this] { FormCreate(); });
    // From here on a picture that does not load says so.
    reportLoads_ = true;
    SetUpFileCommands();

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect g = screen->availableGeometry();
        move(g.center() - QPoint(width() / 2, height() / 2));
    }
}

void TPrincipalForm::StopDecodingThreads() {
    // A folder still being read is not shown: its thread ends now.
    ++listingGeneration_;
    reading_ = false;
    JoinFinishedReadings(true);
    if (ThumbnailStrip1) ThumbnailStrip1->Stop();
    cache_ = std::make_unique<TPictureCache>(0, TPictureCacheLimits{}, TDecodeBudget::Default());
    decodeThreads_ = 0;
    waitingFor_.clear();
    SetBusy(false);
}

TPrincipalForm::~TPrincipalForm() {
    // A folder still being read: its thread ends before the window it tells.
    JoinFinishedReadings(true);
    // The decoding threads stop while the window can still take their news.
    cache_.reset();
    SetBusy(false);
}

void TPrincipalForm::BuildMenu() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QStyle* st = style();
    struct Item {
        const char* name;
        const char* caption;
        const char* shortcut;
        QStyle::StandardPixmap icon;
        void (TPrincipalForm::*handler)();
    };
    const Item items[] = {
        {"Premier1", " Premier", "F1", QStyle::SP_MediaSkipBackward, &TPrincipalForm::PremierClick},
        {"Prcdent1", " Précédent", "F2", QStyle::SP_MediaSeekBackward, &TPrincipalForm::Prcdent1Click},
        {"Suivant1", " Suivant", "F3", QStyle::SP_MediaSeekForward, &TPrincipalForm::Suivant1Click},
        {"Dernier1", " Dernier", "F4", QStyle::SP_MediaSkipForward, &TPrincipalForm::Dernier1Click},
        {"N4", "-", nullptr, QStyle::SP_CustomBase, nullptr},
        {"Couper2", " Couper", "Ctrl+X", QStyle::SP_TrashIcon, &TPrincipalForm::Couper1Click},
        {"Copier2", " Copier ", "Ctrl+C", QStyle::SP_FileDialogContentsView, &TPrincipalForm::Copier1Click},
        {"Coller2", " Coller", "Ctrl+V", QStyle::SP_DialogApplyButton, &TPrincipalForm::Coller1Click},
        {"N3", "-", nullptr, QStyle::SP_CustomBase, nullptr},
        {"Annuler3", " Annuler                        ", "Ctrl+Z", QStyle::SP_ArrowBack, &TPrincipalForm::Annuler3Click},
        {"N7", "-", nullptr, QStyle::SP_CustomBase, nullptr},
        {"d1", " Exporter au format PDF   ", "Ctrl+P", QStyle::SP_DialogSaveButton, &TPrincipalForm::TransparentButton3Click},
        {"N1", "-", nullptr, QStyle::SP_CustomBase, nullptr},
        {"Configurerlimpression1", " Configurer l' impression", nullptr, QStyle::SP_ComputerIcon,
         &TPrincipalForm::Configurerlimpression1Click},
        {"Aperuavantimpression1", " Aperçu avant impression", nullptr, QStyle::SP_FileDialogDetailedView,
         &TPrincipalForm::Aperuavantimpression1Click},
        {"Imprimerlimage1", " Imprimer l' image", nullptr, kPrinterIcon, &TPrincipalForm::TransparentButton4Click},
        {"N2", "-", nullptr, QStyle::SP_CustomBase, nullptr},
        {"APropos1", " A Propos", nullptr, QStyle::SP_MessageBoxInformation, &TPrincipalForm::APropos1Click},
        {"N22", "-", nullptr, QStyle::SP_CustomBase, nullptr},
        {"Quitter2", " Quitter", "Alt+X", QStyle::SP_DialogCloseButton, &TPrincipalForm::Quitter2Click},
    };
    for (const Item& it : items) {
        if (!it.handler) {
            PopupMenu1->addSeparator()->setObjectName(QString::fromUtf8(it.name));
            continue;
        }
        QIcon icon = it.icon == kPrinterIcon ? PrinterIcon() : st->standardIcon(it.icon);
        QAction* a = PopupMenu1->addAction(icon, QString::fromUtf8(it.caption));
        a->setObjectName(QString::fromUtf8(it.name));
        auto handler = it.handler;
        connect(a, &QAction::triggered, this, [this, handler] { RunCommand([this, handler] { (this->*handler)(); }); });
        if (it.shortcut) {
            // The shortcut works from the whole window, not only while the menu is open.
            a->setShortcut(QKeySequence(QString::fromUtf8(it.shortcut)));
            a->setShortcutContext(Qt::WindowShortcut);
            addAction(a);
        }
    }
}

void TPrincipalForm::BuildPageItems() {
    auto item = [this](const char* name, const char* caption, const char* key, QStyle::StandardPixmap icon,
                       void (TPrincipalForm::*handler)()) {
        auto* a = new QAction(style()->standardIcon(icon), QString::fromUtf8(caption), this);
        a->setObjectName(QString::fromUtf8(name));
        a->setShortcut(QKeySequence(QString::fromUtf8(key)));
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, [this, handler] { RunCommand([this, handler] { (this->*handler)(); }); });
        addAction(a);
        return a;
    };
    PagePrcdente1 = item("PagePrcdente1", " Page Précédente", "PgUp", QStyle::SP_ArrowUp, &TPrincipalForm::PagePrcdente1Click);
    PageSuivante1 = item("PageSuivante1", " Page Suivante", "PgDown", QStyle::SP_ArrowDown, &TPrincipalForm::PageSuivante1Click);
    pageSeparator_ = new QAction(this);
    pageSeparator_->setObjectName(QStringLiteral("N8"));
    pageSeparator_->setSeparator(true);
}

void TPrincipalForm::PlacePageItems() {
    const TGraphic* g = CurrentPicture().Graphic();
    const int pages = g ? g->PageCount() : 1;
    for (QAction* a : {pageSeparator_, PagePrcdente1, PageSuivante1}) PopupMenu1->removeAction(a);
    if (pages <= 1) return;
    // After the browsing items, before the clipboard's.
    QAction* clipboard = PopupMenu1->findChild<QAction*>(QStringLiteral("N4"));
    PopupMenu1->insertActions(clipboard, {pageSeparator_, PagePrcdente1, PageSuivante1});
    PagePrcdente1->setEnabled(g->Page() > 0);
    PageSuivante1->setEnabled(g->Page() + 1 < pages);
}

void TPrincipalForm::RunCommand(const std::function<void()>& command) {
    try {
        command();
    } catch (const EAbort&) {
        // Silent aborts are never reported.
    } catch (const std::exception& e) {
        services_.ShowError(WithFullStop(e.what()));
    }
}

// ---- browsing

void TPrincipalForm::FillDrives() {
    DriveComboBox1->clear();
    std::vector<std::string> roots{"/"};
    for (const QStorageInfo& si : QStorageInfo::mountedVolumes()) {
        if (!si.isValid() || !si.isReady()) continue;
        QString p = si.rootPath();
        QFileInfo fi(p);
        if (!fi.isReadable() || !fi.isExecutable()) continue;
        if (p.startsWith(QStringLiteral("/proc")) || p.startsWith(QStringLiteral("/sys")) ||
            p.startsWith(QStringLiteral("/dev")) || p.startsWith(QStringLiteral("/run")))
            continue;
        std::string s = S(p);
        if (std::find(roots.begin(), roots.end(), s) == roots.end()) roots.push_back(s);
    }
    std::string home = S(QDir::homePath());
    if (std::find(roots.begin(), roots.end(), home) == roots.end()) roots.push_back(home);
    for (const auto& r : roots) DriveComboBox1->addItem(DriveIcon(style()), Q(r), Q(r));
}

void TPrincipalForm::FillDirectories() {
    DirectoryListBox1->clear();
    const std::string& folder = browser_.Folder();
    // The ancestors from the root down to the folder, then its subfolders.
    const QIcon open = FolderIcon(style(), true);
    const QIcon closed = FolderIcon(style(), false);
    int depth = 0;
    for (const std::string& a : browser_.Ancestors()) {
        const QString p = Q(a);
        QString name = p == QStringLiteral("/") ? p : QFileInfo(p).fileName();
        auto* it = new QListWidgetItem(open, QString(depth * 2, QChar(' ')) + name);
        it->setData(Qt::UserRole, p);
        DirectoryListBox1->addItem(it);
        ++depth;
    }
    DirectoryListBox1->setCurrentRow(DirectoryListBox1->count() - 1);
    const QDir dir(Q(folder));
    for (const std::string& sub : browser_.Subfolders()) {
        auto* it = new QListWidgetItem(closed, QString(depth * 2, QChar(' ')) + Q(sub));
        it->setData(Qt::UserRole, dir.absoluteFilePath(Q(sub)));
        DirectoryListBox1->addItem(it);
    }
    LabelDirectory->setText(Q(folder));
    // Keep the drive selector on the mount point that holds the folder.
    int best = 0;
    size_t bestLen = 0;
    for (int i = 0; i < DriveComboBox1->count(); ++i) {
        std::string r = S(DriveComboBox1->itemData(i).toString());
        if (folder.rfind(r, 0) == 0 && r.size() >= bestLen) best = i, bestLen = r.size();
    }
    DriveComboBox1->setCurrentIndex(best);
}

void TPrincipalForm::FillFiles(bool inSteps) {
    fillTimer_->stop();
    FileListBox1->clear();
    fileIcons_.clear();
    listed_ = 0;
    // A step takes a few milliseconds: the event loop runs between two.
    AddFileItems(browser_.Count(), inSteps ? 5000000 : 0);
    if (listed_ < browser_.Count()) fillTimer_->start();
    QDir::setCurrent(Q(browser_.Folder()));
    FilesFilled();
}

void TPrincipalForm::AddFileItems(int upTo, qint64 budgetNs) {
    QElapsedTimer clock;
    clock.start();
    upTo = std::min(upTo, browser_.Count());
    const bool wasFilling = std::exchange(filling_, true);
    for (; listed_ < upTo; ++listed_) {
        // Looking at the clock every few entries is enough.
        if (budgetNs > 0 && listed_ % 64 == 0 && clock.nsecsElapsed() > budgetNs) break;
        // An icon comes from the name's extension alone: looked up once for
        // each extension of the folder, not once a file (10,000 of them in a
        // big one). A name that is not UTF-8 has no text Qt could find the
        // file by: its icon comes from its extension.
        const std::string& name = browser_.Files()[static_cast<size_t>(listed_)];
        const QString shown = DisplayName(name);
        const bool utf8 = IsUtf8(name);
        const qsizetype dot = shown.lastIndexOf(u'.');
        const QString key = (utf8 ? u'u' : u'x') + (dot < 0 ? QString() : shown.mid(dot));
        auto icon = fileIcons_.find(key);
        if (icon == fileIcons_.end())
            icon = fileIcons_.insert(key, utf8 ? FileIcon(Q(browser_.PathOf(listed_))) : IconByExtension(shown));
        FileListBox1->addItem(new QListWidgetItem(*icon, shown));
    }
    filling_ = wasFilling;
    if (listed_ >= browser_.Count()) fillTimer_->stop();
}

void TPrincipalForm::EnsureListed(int index) {
    if (index >= listed_) AddFileItems(index + 1, 0);
}

bool TPrincipalForm::ShowFolderNow(const std::string& folder) {
    // A folder chosen earlier and still being read is not shown any more.
    ++listingGeneration_;
    reading_ = false;
    if (!browser_.SetFolder(folder)) return false;
    filling_ = true;
    FillDirectories();
    FillFiles();
    filling_ = false;
    return true;
}

void TPrincipalForm::SetFolder(const std::string& folder) {
    if (ShowFolderNow(folder)) DirectoryListBox1Change();
}

struct TPrincipalForm::FolderReading {
    explicit FolderReading(TSortOrder order) { Browser.SetSortOrder(order); }
    TFolderBrowser Browser{PictureFileMask()};
    uint64_t Generation = 0;
    bool Found = false;
    std::atomic<bool> Done{false};
};

void TPrincipalForm::ChooseFolder(const std::string& folder) {
    JoinFinishedReadings(false);
    auto reading = std::make_shared<FolderReading>(browser_.SortOrder());
    reading->Generation = ++listingGeneration_;
    reading_ = true;
    // The window outlives the thread: it waits for it when it goes.
    std::thread thread([this, reading, folder] {
        reading->Found = reading->Browser.SetFolder(folder);
        QMetaObject::invokeMethod(
            this, [this, reading] { RunCommand([this, reading] { ApplyReading(*reading); }); }, Qt::QueuedConnection);
        reading->Done = true;
    });
    readings_.emplace_back(std::move(thread), std::move(reading));
}

void TPrincipalForm::ApplyReading(FolderReading& reading) {
    JoinFinishedReadings(false);
    if (reading.Generation != listingGeneration_) return;
    reading_ = false;
    if (!reading.Found) return;
    // The order chosen while the folder was read.
    reading.Browser.SetSortOrder(browser_.SortOrder());
    browser_ = std::move(reading.Browser);
    filling_ = true;
    FillDirectories();
    FillFiles(true);
    filling_ = false;
    DirectoryListBox1Change();
}

void TPrincipalForm::JoinFinishedReadings(bool all) {
    for (auto it = readings_.begin(); it != readings_.end();) {
        if (!all && !it->second->Done) {
            ++it;
            continue;
        }
        it->first.join();
        it = readings_.erase(it);
    }
}

bool TPrincipalForm::Listing() const { return reading_ || listed_ < browser_.Count(); }

void TPrincipalForm::SetItemIndex(int i) {
    EnsureListed(i);
    browser_.Select(i);
    filling_ = true;
    FileListBox1->setCurrentRow(browser_.Selected());
    filling_ = false;
}

// ---- start-up, load steps, navigation

void TPrincipalForm::FormCreate() {
    const int start = StartIndex();
    if (start < 0) {
        // The given picture is opened once the window shows: nothing of the
        // list is loaded for nothing meanwhile.
        SetItemIndex(0);
        return;
    }
    SetItemIndex(start);
    FileListBox1Click();
    Navigate(start);
}

int TPrincipalForm::StartIndex() const { return startFile_.empty() ? 0 : browser_.IndexOf(startFile_); }

void TPrincipalForm::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (!shownOnce_) {
        shownOnce_ = true;
        // The window is not on screen yet: the failure of the picture it
        // starts with is reported once it is, and only for the last load.
        holdReports_ = true;
        // Straight to the picture given: going to the first file on the way
        // would drop the decode started for it.
        if (startFile_.empty()) RunCommand([this] { DirectoryListBox1Change(); });
        else RunCommand([this] { ShowStartFile(); });
        holdReports_ = false;
        if (!heldReport_.empty())
            QTimer::singleShot(0, this, [this] {
                if (const std::string text = std::exchange(heldReport_, {}); !text.empty()) services_.ShowError(text);
            });
    }
}

void TPrincipalForm::ShowStartFile() {
    std::string name = std::exchange(startFile_, {});
    if (const int i = browser_.IndexOf(name); i >= 0) {
        Navigate(i);
        return;
    }
    // A picture the list leaves out is shown as the open command shows one.
    FileEdit->clear();
    LoadOpenedPicture(S(QDir(Q(browser_.Folder())).filePath(Q(name))));
}

void TPrincipalForm::DirectoryListBox1Change() { PremierClick(); }

void TPrincipalForm::FileListBox1Click() {
    FileEdit->clear();
    heldReport_.clear();
    ForgetUndo();
    opened_ = {};
    currentPicturePath_ = SelectedPath();
    KeepShownPicture();
    CurrentPicture().SetGraphic(nullptr);
    // A newer selection ends the wait for an older one.
    waitingFor_.clear();
    cache_->Retain(Neighbourhood());
    // No selection: nothing to load, as for a file no reader takes.
    if (currentPicturePath_.empty()) {
        SetBusy(false);
        return;
    }
    if (auto ready = cache_->Take(currentPicturePath_)) {
        SetBusy(false);
        ShowLoaded(std::move(*ready));
        return;
    }
    waitingFor_ = currentPicturePath_;
    SetBusy(true);
    // Waited for: only what the view needs (a JPEG's reduced copy would cost
    // a second, larger decode before the picture shows).
    cache_->Request(currentPicturePath_, Image1->RenderFunction(), true);
    CollectLoaded();
}

std::vector<std::string> TPrincipalForm::Neighbourhood() const {
    std::vector<std::string> paths;
    const int i = ItemIndex(), n = FileCount();
    if (i < 0 || i >= n) return paths;
    for (int j : {i, i + 1, i - 1})
        if (j >= 0 && j < n) paths.push_back(browser_.PathOf(j));
    return paths;
}

QSize TPrincipalForm::FullScreenBox() {
    // The full-screen view's picture view: the primary screen less its 10-pixel border.
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry().size() - QSize(20, 20) : QSize();
}

bool TPrincipalForm::ShowsLoadedPicture() const {
    const TPicture& held = Image1->Picture();
    return !shown_.Path.empty() && held.Graphic() && held.Generation() == shown_.Generation;
}

void TPrincipalForm::KeepShownPicture() {
    // Only a picture still as it came from its file may be shown again for it;
    // one a decoding thread still reads is let go rather than copied.
    const bool intact = ShowsLoadedPicture() && !CurrentPicture().Shared();
    Shown shown = std::exchange(shown_, Shown{});
    std::unique_ptr<TBitmap> reduced = std::move(reduced_);
    if (!intact) return;
    TCachedPicture pic;
    pic.Path = shown.Path;
    pic.Stamp = shown.Stamp;
    pic.Drawn.View = Image1->TakeRendering();
    pic.Drawn.Reduced = std::move(reduced);
    pic.Graphic = CurrentPicture().Release();
    if (pic.Graphic->FrameCount() > 1) {
        // Shown again, an animation starts from its first frame, as when read.
        pic.Graphic->SetCurrentFrame(0);
        pic.Drawn = TDrawings{};
    }
    cache_->Keep(std::move(pic));
}

void TPrincipalForm::CollectLoaded() {
    if (waitingFor_.empty()) return;
    auto pic = cache_->Take(waitingFor_, false);
    if (!pic) {
        if (cache_->Pending(waitingFor_)) return;
        // The load went without a trace (it cannot while it is the most
        // wanted); ask again rather than wait for nothing.
        cache_->Request(waitingFor_, Image1->RenderFunction(), true);
        return;
    }
    waitingFor_.clear();
    SetBusy(false);
    ShowLoaded(std::move(*pic));
}

void TPrincipalForm::AwaitPicture() {
    while (!waitingFor_.empty()) {
        cache_->Wait(waitingFor_);
        RunCommand([this] { CollectLoaded(); });
    }
}

void TPrincipalForm::ShowLoaded(TCachedPicture pic) {
    PrefetchOncePainted();
    if (pic.Error) {
        ReportLoadFailure(pic.Path, pic.Error);
        return;
    }
    CurrentPicture().SetGraphic(std::move(pic.Graphic));
    if (pic.Drawn.View) {
        Image1->OfferRendering(*pic.Drawn.View);
    } else {
        try {
            DrawNewPicture();
        } catch (...) {
            ReportLoadFailure(pic.Path, std::current_exception());
            return;
        }
    }
    NameShown(pic.Path);
    reduced_ = std::move(pic.Drawn.Reduced);
    shown_ = {pic.Path, pic.Stamp, CurrentPicture().Generation()};
    std::string ext = PictureFileExtension(currentPicturePath_);
    EditExtension->setText(Q(ext).toUpper());
    EditHauteur->setText(QString::number(CurrentPicture().Height()));
    EditLargeur->setText(QString::number(CurrentPicture().Width()));
    FileEdit->setText(Q(SelectedPath()));
}

void TPrincipalForm::PrefetchOncePainted() {
    if (viewPainted_) {
        Prefetch();
        return;
    }
    if (prefetchAwaitsPaint_) return;
    prefetchAwaitsPaint_ = true;
    connect(
        Image1, &TImageAdapter::painted, this,
        [this] {
            viewPainted_ = true;
            prefetchAwaitsPaint_ = false;
            Prefetch();
        },
        Qt::SingleShotConnection);
}

void TPrincipalForm::Prefetch() {
    if (decodeThreads_ <= 0) return;
    std::vector<std::string> around = Neighbourhood();
    for (size_t k = 1; k < around.size(); ++k)
        if (!cache_->Holds(around[k])) cache_->Request(around[k], Image1->RenderFunction(FullScreenBox()));
}

void TPrincipalForm::SetBusy(bool busy) {
    if (busy == busy_) return;
    busy_ = busy;
    if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
    else QApplication::restoreOverrideCursor();
}

void TPrincipalForm::Navigate(int index) {
    SetItemIndex(index);
    FileEdit->clear();
    FileListBox1Click();
}

void TPrincipalForm::PremierClick() { Navigate(browser_.FirstIndex()); }

void TPrincipalForm::Prcdent1Click() { Navigate(browser_.PreviousIndex()); }

void TPrincipalForm::Suivant1Click() { Navigate(browser_.NextIndex()); }

void TPrincipalForm::Dernier1Click() { Navigate(browser_.LastIndex()); }

void TPrincipalForm::TransparentButton2Click() {
    AwaitPicture();
    FileEdit->clear();
    auto chosen = services_.ChooseOpenFile();
    if (!chosen) return;
    // A picture of the folder on show becomes the list's selection.
    if (const int i = IndexInFolder(*chosen); i >= 0) {
        Navigate(i);
        return;
    }
    LoadOpenedPicture(*chosen);
}

void TPrincipalForm::LoadOpenedPicture(const std::string& path) {
    heldReport_.clear();
    ForgetUndo();
    opened_ = {};
    CurrentPicture().SetGraphic(nullptr);
    try {
        WaitCursor busy;
        CurrentPicture().LoadFromFile(path);
        DrawNewPicture();
        NameShown(path);
        FileEdit->setText(Q(path));
        opened_ = {path, CurrentPicture().Generation()};
    } catch (...) {
        ReportLoadFailure(path, std::current_exception());
    }
}

void TPrincipalForm::PageSuivante1Click() { ShowPage(1); }

void TPrincipalForm::PagePrcdente1Click() { ShowPage(-1); }

void TPrincipalForm::ShowPage(int step) {
    AwaitPicture();
    // The file of the picture on show, selected or opened; a picture pasted
    // or read from another file has one page.
    const TGraphic* g = CurrentPicture().Graphic();
    const std::string file = S(FileEdit->text());
    if (!g || file.empty()) return;
    const int page = g->Page() + step;
    if (page < 0 || page >= g->PageCount()) return;
    // Read on the spot, the page on show staying when it fails; export,
    // print and copy take the page shown from then on.
    WaitCursor busy;
    CurrentPicture().LoadFromFile(file, page);
    NameShown(file);
    EditHauteur->setText(QString::number(CurrentPicture().Height()));
    EditLargeur->setText(QString::number(CurrentPicture().Width()));
}

void TPrincipalForm::Quitter2Click() {
    if (services_.AskConfirmation("Voulez-vous vraiment quitter le programme ?          ")) close();
}

void TPrincipalForm::Image1ContextPopup() {
    PlacePageItems();
    QPoint origin = Image1->mapToGlobal(QPoint(0, 0));
    QPoint at(origin.x() + 288, origin.y() + 30);
    // The menu opens horizontally centred on the point.
    QSize hint = PopupMenu1->sizeHint();
    PopupMenu1->popup(QPoint(at.x() - hint.width() / 2, at.y()));
}

void TPrincipalForm::wheelEvent(QWheelEvent* e) { e->accept(); }

// ---- clipboard

void TPrincipalForm::Copier1Click() {
    AwaitPicture();
    std::string path = SelectedPath();
    std::string ext = PictureFileExtension(path);
    std::string dotted = path.empty() || path.find_last_of('.') == std::string::npos ? "" : "." + ext;
    if (Image1->RotationDegrees() != 0) {
        // A turned picture goes as the raster copy it is shown as.
        if (auto* turned = dynamic_cast<const TBitmap*>(ShownGraphic())) services_.ClipboardSetBitmap(*turned);
        return;
    }
    const TGraphic* g = CurrentPicture().Graphic();
    if (dotted == ".WMF" || dotted == ".wmf") {
        if (!g) return;
        services_.ClipboardTakeBitmap(DrawnOnWhite(*g, g->Budget()));
        return;
    }
    if (!g) {
        services_.ClipboardClear();
        return;
    }
    if (auto* b = dynamic_cast<const TBitmap*>(g); b && b->PixelFormat() != pf24bit) {
        // With its palette, when it has one.
        services_.ClipboardSetBitmap(*b);
        return;
    }
    if (auto* mf = dynamic_cast<const TMetafile*>(g)) {
        TBitmap raster;
        raster.Assign(*g);
        std::vector<uint8_t> bytes(mf->Data().begin(), mf->Data().end());
        services_.ClipboardSetMetafile(bytes, mf->Enhanced(), raster);
        return;
    }
    // Every other kind goes as a raster copy of what it shows (the first
    // frame for animated pictures), made once and handed over: its own
    // pixels copied when they are that copy, a JPEG's rows decoded straight
    // into it.
    const TBitmap* own = OwnRasterCopy(*g);
    services_.ClipboardTakeBitmap(own ? TBitmap(*own) : MakeRasterCopy(*g));
}

void TPrincipalForm::Couper1Click() {
    Copier1Click();
    RememberForUndo();
    CurrentPicture().SetGraphic(nullptr);
}

void TPrincipalForm::Coller1Click() {
    AwaitPicture();
    // The clipboard is asked first, so a picture on show stays when it holds none.
    auto bmp = services_.ClipboardBitmap();
    if (!bmp) throw EInvalidGraphic("Format de Presse-papiers non supporté");
    auto raster = std::make_unique<TBitmap>(std::move(*bmp));
    RememberForUndo();
    CurrentPicture().SetGraphic(std::move(raster));
}

// ---- printing, full screen, about

void TPrincipalForm::TransparentButton4Click() {
    AwaitPicture();
    const TGraphic* g = ShownGraphic();
    if (!g) return;
    if (!services_.AskConfirmation("Voulez-vous vraiment imprimer cette image ?            ")) return;
    WaitCursor busy;
    services_.PrintPicture(*g);
}

void TPrincipalForm::Aperuavantimpression1Click() {
    AwaitPicture();
    if (const TGraphic* g = ShownGraphic()) services_.PreviewPicture(*g);
}

void TPrincipalForm::Configurerlimpression1Click() { services_.PrinterSetup(); }

void TPrincipalForm::Image1Click() {
    AwaitPicture();
    // The reduced copy shows there as the picture would, without copying and
    // reducing all its pixels first.
    const bool reducedFits = reduced_ && ShowsLoadedPicture() && FullScreenBox().width() >= reduced_->Width() &&
                             FullScreenBox().height() >= reduced_->Height();
    if (reducedFits && Image1->RotationDegrees() == 0) {
        services_.ShowFullScreen(reduced_.get());
    } else if (reducedFits) {
        // Turned, the reduced copy is turned: a few megabytes, where turning
        // the picture itself would hold the window for a second or more.
        const TBitmap turned = TurnedCopy(*reduced_, Image1->RotationDegrees());
        services_.ShowFullScreen(&turned);
    } else {
        services_.ShowFullScreen(ShownGraphic());
    }
}

void TPrincipalForm::APropos1Click() { services_.ShowAbout(); }

// ---- export (wired to the export page)

void TPrincipalForm::TransparentButton3Click() {
    AwaitPicture();
    const TGraphic* g = ShownGraphic();
    if (!g) return;
    // A cut JPEG is exported with grey below its last row: said before
    // anything is saved.
    const std::string cut = TruncationWarning(*g);
    if (!cut.empty() && !services_.AskConfirmation(cut + ".\nL'exporter quand même ?")) return;
    // The proposal comes from the file list's selection, not from a picture
    // opened or pasted since.
    TSaveProposal proposal = ProposeSavePath(SelectedPath());
    // The paper is the last export's until another is chosen.
    std::unique_ptr<QSettings> settings = UserSettings();
    TExportPaper paper = RememberedPaper(*settings);
    auto chosen = services_.ChooseExportFile(proposal.Folder, proposal.FileName, paper);
    if (!chosen) return;
    RememberPaper(paper, *settings);
    WaitCursor busy;
    exportPage_->Paper = paper;
    exportPage_->Export(*g, *chosen);
}

void TPrincipalForm::Button1Click() {
    AwaitPicture();
    exportPage_->PRJpegImage1.SetPicture(CurrentPicture().Graphic());
}
