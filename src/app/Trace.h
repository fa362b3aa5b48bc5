#pragma once
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class TPrincipalForm;

// Timings of the window for measuring it from outside: with IMAFOLIO_TRACE=1
// it prints to stdout "imafolio-trace: NAME MS ms" lines: key-to-paint (from a
// navigation key to the end of the paint that shows the new picture),
// first-paint (from the start of the program to the first paint of a picture)
// and max-event-gap (the longest wait between two turns of the event loop
// since the last such line, printed after each picture's paint).
class TTrace : public QObject {
    Q_OBJECT
public:
    static bool Enabled();
    // Called first thing in main: the origin of first-paint.
    static void MarkStart();

    explicit TTrace(TPrincipalForm& form);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Painted();
    void Probe();
    static void Print(const char* name, double ms);

    QTimer probe_;
    QElapsedTimer sinceProbe_;
    qint64 maxGapNs_ = 0;
    QElapsedTimer sinceKey_;
    bool keyPending_ = false;
    bool firstPainted_ = false;
};
