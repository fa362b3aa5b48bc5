#pragma once
#include <QImage>
#include <QWidget>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/DecodeBudget.h"

// A row of thumbnails of the file list's pictures, under the picture view.
// The selected one is framed and scrolled into sight; a click asks for its
// selection. Thumbnails come from the desktop's shared thumbnail cache and
// are made, when missing, on a few threads of their own, those nearest the
// selection first; the window's thread only takes them in (and reads again
// from its file one it let go that comes back into sight).
// Until then a cell shows a placeholder, and a picture that cannot be read
// a broken-picture sign.
class TThumbnailStrip : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 112;  // the strip's height in the window
    static constexpr int kCell = 104;    // the width of one thumbnail's cell
    static constexpr int kBox = 92;      // the thumbnail's box inside it

    // thumbnailRoot "" means the desktop's cache folder ($XDG_CACHE_HOME).
    explicit TThumbnailStrip(QWidget* parent = nullptr, int threads = 2, std::string thumbnailRoot = {});
    ~TThumbnailStrip() override;
    // Stops the making threads (for the end of the program, before the
    // picture formats go); the cells not made stay placeholders.
    void Stop();

    // The pictures, by path, in the file list's order; the selection is cleared.
    void SetFiles(std::vector<std::string> paths);
    void SetSelected(int index);
    // Makes a cell's thumbnail again (its picture changed on disk).
    void Remake(int index);
    int Selected() const { return selected_; }
    int Count() const { return static_cast<int>(cells_.size()); }

    enum class TCellState { Waiting, Ready, Broken };
    TCellState StateOf(int index) const;
    // The thumbnail of a cell as read from its file (null until it is ready,
    // and while it is let go, far from the cells on show).
    QImage ThumbnailOf(int index) const;
    // The thumbnails held are kept under this many bytes (16 MB at first,
    // some 600 thumbnails of 92 pixels, many screenfuls):
    // beyond it those far from the cells on show and the selection are let
    // go, to be read again from their files when they come into sight.
    void SetMemoryBudget(qint64 bytes) { budget_ = bytes; }
    qint64 HeldBytes() const { return heldBytes_; }
    // Where a cell is drawn in the strip (it may be outside the strip).
    QRect CellRect(int index) const;
    // The first pixel column of the strip's scrolled content on show.
    int ScrollOffset() const { return offset_; }

signals:
    // A cell was clicked: the window selects its picture.
    void clicked(int index);
    // A thumbnail was read (or failed).
    void cellDone(int index);
    // From the making threads to the window's: the thumbnail's file (empty
    // when the cache could not keep it) and the thumbnail fitted to its
    // cell (null for a picture that cannot be read).
    void made(quint64 generation, int index, QString pngPath, QImage image);

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    struct Cell {
        TCellState State = TCellState::Waiting;
        QImage Image;
        QString Png;  // the thumbnail's file, to read it again
    };
    // A ready cell's image: the one given (fitted by a making thread), else
    // read from its file and fitted to the cell.
    bool Load(Cell& cell, QImage image);
    static QImage FittedToCell(QImage image, qreal dpr);
    // The making threads' niceness, above the decoding threads'.
    static constexpr int kNice = 8;
    void Release(Cell& cell);
    void KeepToBudget();
    void Worker();
    void Take(quint64 generation, int index, const QString& pngPath, const QImage& made);
    void KeepInSight();
    void ScrollTo(int offset);
    void Wake();
    int ContentWidth() const { return Count() * kCell; }

    std::vector<Cell> cells_;
    int selected_ = -1;
    int offset_ = 0;
    qint64 budget_ = qint64{16} << 20;
    qint64 heldBytes_ = 0;

    // Shared with the making threads, under mutex_.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<std::string> paths_;
    std::vector<char> taken_;
    int around_ = 0;           // where the threads look first
    bool active_ = false;      // only while the strip is on show
    bool stop_ = false;
    bool large_ = false;       // 256-pixel thumbnails (high-density screens)
    qreal dpr_ = 1;            // the screen's density the thumbnails are fitted to
    quint64 generation_ = 0;   // of the file list; older results are dropped
    std::string root_;
    // The pictures' budget, with each making thread's share of the machine
    // for the library decoders; set before the threads start.
    TDecodeBudget decodeBudget_;
    std::vector<std::thread> threads_;
};
