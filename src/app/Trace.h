#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <string>

class TImageAdapter;

class TPrincipalForm;

// Timings of the window for measuring it from outside: with IMAFOLIO_TRACE=1
// it prints to stdout "imafolio-trace: NAME MS ms" lines: key-to-paint (from a
// navigation key to the end of the paint that shows the new picture),
// first-paint (from the start of the program to the first paint of a picture)
// and max-event-gap (the longest wait between two turns of the event loop
// since the last such line, printed after each picture's paint), and for the
// zoom: zoom-to-paint and zoom-to-full (from the key 1, + or - to the first
// paint of the new zoom, and to the first paint from the picture's own
// pixels) and zoomed-paint (how long each paint of a zoomed picture took;
// fitted-paint for a fitted one, as when the window is resized).
// After every
// paint that changed what is on show (in the main window's view or the
// full-screen one) it prints one line
//   imafolio-trace: state file=NAME index=I/N page=P/PP zoom=Z rotation=DEG
//                   window=WxH view=WxH drawn=X,Y,WxH
// (one line; zoom in per cent of one picture pixel per device pixel, drawn
// the picture's rectangle in the view's pixels, file empty and index 0/N
// when nothing is shown), and when the status line under the view changed,
//   imafolio-trace: status TEXT
// with its text.
class TTrace : public QObject {
    Q_OBJECT
public:
    static bool Enabled();
    // Called first thing in main: the origin of first-paint.
    static void MarkStart();
    // Prints a line naming each picture file as its decode starts (on the
    // decoding thread): `decode NAME`, NAME the file's name.
    static void TraceDecodes();

    explicit TTrace(TPrincipalForm& form);
    // The state line for a view of the window (without its prefix).
    static std::string StateLine(TPrincipalForm& form, const TImageAdapter& view);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Painted();
    void PrintState();
    void Probe();
    static void Print(const char* name, double ms);

    QTimer probe_;
    QElapsedTimer sinceProbe_;
    qint64 maxGapNs_ = 0;
    QElapsedTimer sinceKey_;
    bool keyPending_ = false;
    bool firstPainted_ = false;
    QElapsedTimer sinceZoom_, paintTimer_;
    bool zoomPending_ = false, zoomFullPending_ = false;
    TPrincipalForm& form_;
    QPointer<TImageAdapter> paintedView_;
    bool statePosted_ = false;
    std::string lastState_, lastStatus_;
};
