/*
 * Measures how fast the window responds and reports what it shows, as lines on stdout. The
 * constructor installs an application-wide event filter, which sees keys and paints before their
 * receivers do and starts the timers there. Painted, called on the main view's signal, reads them
 * and prints the results. A paint of any image view also posts one PrintState for a later turn of
 * the event loop, which prints only what changed. MarkStart has to run early, because first-paint
 * counts from it.
 */
#include "app/Trace.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/PrincipalForm.h"

namespace {
// Without MarkStart the clock would start at the first call, in Painted, and first-paint would
// come out near zero.
std::chrono::steady_clock::time_point& StartTime() {
    static std::chrono::steady_clock::time_point t = std::chrono::steady_clock::now();
    return t;
}

bool IsZoomKey(int key) { return key == Qt::Key_1 || key == Qt::Key_Plus || key == Qt::Key_Minus; }

bool IsNavigationKey(int key) { return key == Qt::Key_F1 || key == Qt::Key_F2 || key == Qt::Key_F3 || key == Qt::Key_F4; }
}  // namespace

bool TTrace::Enabled() {
    static const bool on = [] {
        const char* v = std::getenv("IMAFOLIO_TRACE");
        return v && std::strcmp(v, "1") == 0;
    }();
    return on;
}

void TTrace::TraceDecodes() {
    TPictureCache::ObserveLoads([](const std::string& path) {
        const size_t slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        // One call a line, so that lines of two threads never mix.
        std::printf("imafolio-trace: decode %s\n", name.c_str());
        // Output to a pipe is buffered in blocks; flushing lets a reader see the line at once.
        std::fflush(stdout);
    });
}

void TTrace::MarkStart() { StartTime() = std::chrono::steady_clock::now(); }

TTrace::TTrace(TPrincipalForm& form) : QObject(&form), form_(form) {
    qApp->installEventFilter(this);
    connect(form.Image1, &TImageAdapter::painted, this, &TTrace::Painted);
    // A probe that would fire every few milliseconds if the loop let it.
    probe_.setInterval(2);
    probe_.setTimerType(Qt::PreciseTimer);
    connect(&probe_, &QTimer::timeout, this, &TTrace::Probe);
    sinceProbe_.start();
    probe_.start();
}

void TTrace::Print(const char* name, double ms) {
    std::printf("imafolio-trace: %s %.1f ms\n", name, ms);
    std::fflush(stdout);
}

std::string TTrace::StateLine(TPrincipalForm& form, const TImageAdapter& view) {
    const TShownFacts f = form.ShownFacts();
    const bool shows = view.Picture().Graphic() != nullptr;
    const QRect d = view.DrawnRect().toRect();
    const QWidget* w = view.window();
    char zoom[32];
    // A scale of 0.33333 prints as 33.33, and a view without a picture prints 0.
    std::snprintf(zoom, sizeof zoom, "%.4g", shows ? view.Zoom().Scale() * 100 : 0.0);
    char line[512];
    std::snprintf(line, sizeof line, "index=%d/%d page=%d/%d zoom=%s rotation=%d window=%dx%d view=%dx%d drawn=%d,%d,%dx%d",
                  shows ? f.Index : 0, f.Count, f.Page, f.Pages, zoom, view.RotationDegrees(), w->width(), w->height(),
                  view.width(), view.height(), d.x(), d.y(), d.width(), d.height());
    // The name is joined outside the buffer, where snprintf would cut the text at its size, so a
    // long name comes out whole.
    return "file=" + (shows ? f.Name : std::string()) + " " + line;
}

void TTrace::PrintState() {
    // Cleared first so that a later paint can post again, even when one of the returns below is
    // taken. The QPointer is null if the view was deleted in the meantime.
    statePosted_ = false;
    if (!paintedView_) return;
    std::string state = StateLine(form_, *paintedView_);
    const std::string status = form_.StatusLine->text().toStdString();
    if (state == lastState_ && status == lastStatus_) return;
    if (state != lastState_) std::printf("imafolio-trace: state %s\n", state.c_str());
    if (status != lastStatus_) std::printf("imafolio-trace: status %s\n", status.c_str());
    lastState_ = state;
    lastStatus_ = status;
    std::fflush(stdout);
}

bool TTrace::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        if (watched == form_.Image1) paintTimer_.start();
        if (auto* view = qobject_cast<TImageAdapter*>(watched)) {
            // Told once the paint is over, for the view painted last.
            paintedView_ = view;
            if (!statePosted_) {
                statePosted_ = true;
                QTimer::singleShot(0, this, &TTrace::PrintState);
            }
        }
    }
    // One press can come as a ShortcutOverride and then as a KeyPress; the pending flags keep the
    // time of the first. While a navigation key waits for its paint, zoom keys are not timed.
    if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) && !keyPending_) {
        auto* k = static_cast<QKeyEvent*>(event);
        if (IsNavigationKey(k->key()) && !k->isAutoRepeat()) {
            keyPending_ = true;
            sinceKey_.start();
        }
        // A shortcut takes the key at its override event: no key press comes.
        if (IsZoomKey(k->key()) && !k->isAutoRepeat() && !zoomPending_) {
            zoomPending_ = zoomFullPending_ = true;
            sinceZoom_.start();
        }
    }
    // The base class returns false, so the events go on to their receivers.
    return QObject::eventFilter(watched, event);
}

void TTrace::Probe() {
    maxGapNs_ = std::max(maxGapNs_, sinceProbe_.nsecsElapsed());
    sinceProbe_.restart();
}

void TTrace::Painted() {
    if (!firstPainted_) {
        firstPainted_ = true;
        auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - StartTime()).count();
        Print("first-paint", ms);
    }
    if (keyPending_) {
        keyPending_ = false;
        Print("key-to-paint", static_cast<double>(sinceKey_.nsecsElapsed()) / 1e6);
    }
    const TImageAdapter& view = *form_.Image1;
    if (zoomPending_) {
        zoomPending_ = false;
        Print("zoom-to-paint", static_cast<double>(sinceZoom_.nsecsElapsed()) / 1e6);
    }
    // A fitted view ends the wait without a line, since there is no zoom left to time.
    if (zoomFullPending_ && (view.FullResolutionShown() || view.Fitting())) {
        zoomFullPending_ = false;
        if (!view.Fitting()) Print("zoom-to-full", static_cast<double>(sinceZoom_.nsecsElapsed()) / 1e6);
    }
    if (paintTimer_.isValid())
        Print(view.Fitting() ? "fitted-paint" : "zoomed-paint", static_cast<double>(paintTimer_.nsecsElapsed()) / 1e6);
    // Adds the time since the last probe, so that a slow paint still holding up the loop is in the
    // figure before it is reset.
    Probe();
    Print("max-event-gap", static_cast<double>(maxGapNs_) / 1e6);
    maxGapNs_ = 0;
}
