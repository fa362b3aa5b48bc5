// The main window's layout at any size, and the commands on the picture on
// show: zoom, pan, turn, full screen; its name in the title and the status line.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QKeyEvent>
#include <QStyle>

#include <algorithm>

#include "app/FocusRing.h"
#include "app/MainLayout.h"
#include "app/PrincipalForm.h"
#include "app/ThumbnailStrip.h"
#include "platform/graphics/Bitmap.h"
#include "platform/graphics/FormatRegistry.h"
#include "platform/qt/BitmapImage.h"

namespace {
// The object name is the key by which TPrincipalForm::Action later finds the command, so it has to
// match the names listed in UpdateShown. Adding the action to the window is what makes its
// shortcut live, as being a child of the window is not enough. The window owns the action.
QAction* WindowAction(QWidget* window, const char* name, const char* caption, std::initializer_list<QKeySequence> keys) {
    auto* a = new QAction(QString::fromUtf8(caption), window);
    a->setObjectName(QString::fromUtf8(name));
    a->setShortcuts(QList<QKeySequence>(keys));
    a->setShortcutContext(Qt::WindowShortcut);
    window->addAction(a);
    return a;
}
}  // namespace

void TPrincipalForm::BuildViewCommands() {
    // Wraps a member function so that the signal goes through RunCommand. The three zoom commands
    // call Image1 directly instead.
    auto run = [this](void (TPrincipalForm::*handler)()) {
        return [this, handler] { RunCommand([this, handler] { (this->*handler)(); }); };
    };
    connect(WindowAction(this, "Zoom100", " Taille réelle (100 %)", {QKeySequence(Qt::Key_1), QKeySequence(Qt::KeypadModifier | Qt::Key_1)}),
            &QAction::triggered, this, [this] { Image1->ActualSize(); });
    connect(WindowAction(this, "ZoomAvant", " Zoom avant",
                         {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::KeypadModifier | Qt::Key_Plus)}),
            &QAction::triggered, this, [this] { Image1->ZoomIn(); });
    connect(WindowAction(this, "ZoomArriere", " Zoom arrière",
                         {QKeySequence(Qt::Key_Minus), QKeySequence(Qt::KeypadModifier | Qt::Key_Minus)}),
            &QAction::triggered, this, [this] { Image1->ZoomOut(); });
    connect(WindowAction(this, "PleinEcran", " Plein écran", {QKeySequence(Qt::Key_F11)}), &QAction::triggered, this,
            run(&TPrincipalForm::Image1Click));

    // The two turns are items of the picture's menu as well, before " A Propos".
    QAction* before = PopupMenu1->findChild<QAction*>(QStringLiteral("N2"));
    // The menu owns the action, and addAction also ties it to the window, so that the key works
    // while the popup menu is closed. Each call inserts just before N2, so the order of the calls
    // is the order in the menu: separator N9, right turn, left turn, N2.
    auto turn = [&](const char* name, const char* caption, QKeySequence key, QStyle::StandardPixmap icon,
                    void (TPrincipalForm::*handler)()) {
        auto* a = new QAction(style()->standardIcon(icon), QString::fromUtf8(caption), PopupMenu1);
        a->setObjectName(QString::fromUtf8(name));
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        PopupMenu1->insertAction(before, a);
        addAction(a);
        connect(a, &QAction::triggered, this, run(handler));
    };
    PopupMenu1->insertSeparator(before)->setObjectName(QStringLiteral("N9"));
    turn("Tournerdroite1", " Tourner à droite", QKeySequence(Qt::Key_R), QStyle::SP_BrowserReload,
         &TPrincipalForm::RotateClockwise);
    turn("Tournergauche1", " Tourner à gauche", QKeySequence(Qt::SHIFT | Qt::Key_R), QStyle::SP_ArrowBack,
         &TPrincipalForm::RotateAnticlockwise);

    connect(Image1, &TImageAdapter::viewChanged, this, [this] { UpdateShown(); });
    // The clipboard is asked only when it changes or the menu opens, not
    // at every step of a pan.
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { UpdatePaste(); });
    if (QClipboard* cb = QGuiApplication::clipboard())
        connect(cb, &QClipboard::dataChanged, this, [this] { UpdatePaste(); });
    UpdatePaste();
    Image1->SetWorker([this](std::function<void()> job, bool urgent) {
        // Without decoding threads a job runs inside the call: work for later
        // (a decode ahead) is not worth the wait then, and is left undone.
        if (!urgent && !cache_->Threaded()) return;
        cache_->Run(std::move(job), urgent);
    });
    // The arrows pan a zoomed picture wherever the focus is in the window.
    qApp->installEventFilter(this);
    focusRing_ = new TFocusRing(this);
    UpdateShown();
}

QAction* TPrincipalForm::Action(const char* name) const {
    return findChild<QAction*>(QString::fromUtf8(name));
}

void TPrincipalForm::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    LayOut();
}

void TPrincipalForm::LayOut() {
    // A resize can arrive before the controls are built. Only these two pointers are tested, while
    // the others are used unchecked below, so the rest must exist by the time both of these are
    // set.
    if (!bottomBanner_ || !ThumbnailStrip1) return;
    const bool strip = StripShown();
    const TMainLayout l = TMainLayout::For(size(), strip);
    ThumbnailStrip1->setGeometry(l.Strip);
    ThumbnailStrip1->setVisible(strip);
    // setChecked emits toggled but not triggered, so bringing the menu item into step here does
    // not run a handler connected to triggered.
    if (QAction* a = Action("Vignettes1")) a->setChecked(strip);
    topBanner_->setGeometry(l.TopBanner);
    DriveComboBox1->setGeometry(l.Drives.x(), l.Drives.y(), l.Drives.width(), DriveComboBox1->height());
    DirectoryListBox1->setGeometry(l.Folders);
    FileListBox1->setGeometry(l.Files);
    Panel1->setGeometry(l.Panel);
    Image1->setGeometry(l.View);
    bottomBanner_->setGeometry(l.BottomBanner);
    QPushButton* buttons[] = {TransparentButton2, TransparentButton3, TransparentButton4, TransparentButton5};
    for (int i = 0; i < 4; ++i) buttons[i]->setGeometry(l.Buttons[i]);
    StatusLine->setGeometry(l.Status);
    // The controls nobody sees stay beyond the right edge, as at the design size.
    const int shift = l.HiddenX - 808;
    // Each position is worked out from the stored designX, not from the current x, so repeated
    // resizes do not add up. With HiddenX at 1008 the shift is 200, and a control designed at 820
    // goes to 1020. A control without the property would read as 0 and land at the shift itself.
    for (QWidget* w : std::initializer_list<QWidget*>{Premier, Button1, FileEdit, EditLargeur, EditHauteur,
                                                      EditExtension, EditTaille, EditFormat, EditDATE, LabelDirectory})
        w->move(w->property("designX").toInt() + shift, w->y());
}

// Installed on the application, this sees the events of every object in the program, hence the
// early exits: only key presses sent to a widget of this very window go further, which leaves the
// arrows of dialogs alone. Returning true swallows the key.
bool TPrincipalForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || w->window() != this) return QWidget::eventFilter(watched, event);
    auto* k = static_cast<QKeyEvent*>(event);
    // Arrows from the numeric pad carry KeypadModifier and are accepted. With Shift, Ctrl or Alt
    // held, the key goes on to the focused widget.
    if (k->modifiers() & ~Qt::KeypadModifier) return QWidget::eventFilter(watched, event);
    int dx = 0, dy = 0;
    switch (k->key()) {
    case Qt::Key_Left: dx = -1; break;
    case Qt::Key_Right: dx = 1; break;
    case Qt::Key_Up: dy = -1; break;
    case Qt::Key_Down: dy = 1; break;
    default: return QWidget::eventFilter(watched, event);
    }
    if (Image1->PanStep(dx, dy)) return true;
    // Fitted, the arrows browse: the lists do it themselves, the view here.
    if (w == Image1) {
        // Exactly one of dx and dy is non-zero here, so their sum gives the direction: Left and Up
        // make -1 and go back, Right and Down make 1 and go forward.
        RunCommand([this, dx, dy] {
            if (dx + dy < 0) Prcdent1Click();
            else Suivant1Click();
        });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TPrincipalForm::RotateClockwise() { Image1->Rotate(1); }

void TPrincipalForm::RotateAnticlockwise() { Image1->Rotate(-1); }

// Takes a view of the bitmap's pixels where there is one, else a converted copy. Positive degrees
// turn clockwise, and a quarter turn swaps the sides: 400 x 300 becomes 300 x 400.
TBitmap TPrincipalForm::TurnedCopy(const TBitmap& b, int degrees) {
    QImage view = BitmapImageView(b);
    if (view.isNull()) view = BitmapToQImage(b);
    return QImageToBitmap(view.transformed(QTransform().rotate(degrees)));
}

// Returns the picture's own graphic when it is not turned, else a turned raster kept in turned_
// and reused while both the picture's generation and the angle stay the same. The form or the
// picture keeps ownership: UpdateShown may free the raster after the next turn or load, so callers
// must not hold the pointer. Null when there is no picture.
const TGraphic* TPrincipalForm::ShownGraphic() {
    const TGraphic* g = CurrentPicture().Graphic();
    const int degrees = Image1->RotationDegrees();
    if (!g || degrees == 0) return g;
    if (turned_ && turnedGeneration_ == CurrentPicture().Generation() && turnedDegrees_ == degrees) return turned_.get();
    // Read in place when it is a plain bitmap; any other kind is drawn first.
    QImage upright;
    if (auto* b = dynamic_cast<const TBitmap*>(g)) upright = BitmapImageView(*b);
    TBitmap raster;
    // raster lives at function level because upright may point into its pixels until the turn
    // below is done.
    if (upright.isNull()) {
        raster.Assign(*g);
        upright = BitmapImageView(std::as_const(raster));
    }
    if (upright.isNull()) upright = BitmapToQImage(raster);
    const QImage turned = upright.transformed(QTransform().rotate(degrees));
    // The new bitmap is complete before turned_ and its two keys change, so an exception during
    // the conversion leaves the earlier entry matched with its own keys.
    auto b = std::make_unique<TBitmap>(QImageToBitmap(turned));
    turned_ = std::move(b);
    turnedGeneration_ = CurrentPicture().Generation();
    turnedDegrees_ = degrees;
    return turned_.get();
}

// Ties the path to the generation of the picture now held, so it must be called after the picture
// is loaded; once the generation changes, the name no longer applies. The file size is read here
// once, with -1 for a missing file, because ShownFacts runs at each view change and should not go
// to the disk.
void TPrincipalForm::NameShown(const std::string& path) {
    namedPath_ = path;
    namedGeneration_ = CurrentPicture().Generation();
    const QFileInfo fi(QString::fromStdString(path));
    namedBytes_ = fi.exists() ? fi.size() : -1;
    UpdateShown();
}

TShownFacts TPrincipalForm::ShownFacts() const {
    TShownFacts f;
    const TGraphic* g = Image1->Picture().Graphic();
    f.Count = FileCount();
    if (!g) return f;
    // A path left from an earlier picture fails the generation test, and the picture then counts
    // as pasted.
    const bool named = !namedPath_.empty() && namedGeneration_ == Image1->Picture().Generation();
    if (named) {
        f.Name = QFileInfo(QString::fromStdString(namedPath_)).fileName().toStdString();
        f.Kind = QString::fromStdString(PictureFileExtension(namedPath_)).toUpper().toStdString();
        f.FileBytes = namedBytes_;
        // The position is given only while the list's selection is still the file on show;
        // ItemIndex counts from 0, so the first file gives 1.
        if (namedPath_ == SelectedPath()) f.Index = ItemIndex() + 1;
    } else {
        f.Name = "Image collée";
    }
    f.Width = Image1->Zoom().ShownWidth();
    f.Height = Image1->Zoom().ShownHeight();
    f.ZoomPercent = Image1->Zoom().Scale() * 100;
    f.Page = ShownPage();
    f.Pages = ShownPages();
    f.Truncated = g->Truncated();
    return f;
}

int TPrincipalForm::ShownPage() const {
    const TGraphic* g = Image1->Picture().Graphic();
    return g ? g->Page() + 1 : 1;
}

// A page count below 1 is raised to 1, so that "page 1 of 1" holds for a graphic without pages.
int TPrincipalForm::ShownPages() const {
    const TGraphic* g = Image1->Picture().Graphic();
    return g ? std::max(g->PageCount(), 1) : 1;
}

// Runs after each view change and from NameShown. It first frees a turned raster that no longer
// fits the picture or the angle, then derives title, status line and enabled commands afresh, so
// it can be called at any time once the controls exist.
void TPrincipalForm::UpdateShown() {
    const bool shows = CurrentPicture().Graphic() != nullptr;
    if (turned_ && (turnedGeneration_ != CurrentPicture().Generation() || turnedDegrees_ != Image1->RotationDegrees()))
        turned_.reset();
    const TShownFacts f = ShownFacts();
    setWindowTitle(QString::fromStdString(WindowTitle(shows ? f.Name : std::string(), kTitle)));
    StatusLine->setText(shows ? QString::fromStdString(StatusText(f)) : QString());
    // Names that find no action are skipped silently, so renaming an action means changing it here
    // too. Disabling an action also stops its shortcut.
    for (const char* name : {"Couper2", "Copier2", "d1", "Aperuavantimpression1", "Imprimerlimage1", "Tournerdroite1",
                             "Tournergauche1", "Zoom100", "ZoomAvant", "ZoomArriere", "PleinEcran"})
        if (QAction* a = Action(name)) a->setEnabled(shows);
    TransparentButton3->setEnabled(shows);
    TransparentButton4->setEnabled(shows);
}

// Kept apart from UpdateShown because pasting depends on the clipboard alone and must stay
// possible with no picture on show.
void TPrincipalForm::UpdatePaste() {
    if (QAction* paste = Action("Coller2")) paste->setEnabled(services_.ClipboardHasPicture());
}
