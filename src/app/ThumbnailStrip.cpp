/*
 * Shows a scrolling row of thumbnails and fills it from worker threads. The window's thread owns
 * the cells, the selection and the scroll offset; the workers choose their work from the state
 * under mutex_, and Wake tells them to look again. A worker picks an untaken path, makes or reads
 * its thumbnail unlocked and emits made, which a queued connection brings to Take on the window's
 * thread. Take stores the image, counts its bytes and repaints the cell. Painting reads back the
 * images that the memory budget let go.
 */
#include "app/ThumbnailStrip.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "platform/qt/BitmapImage.h"
#include "thumbnails/ThumbnailCache.h"

TThumbnailStrip::TThumbnailStrip(QWidget* parent, int threads, std::string thumbnailRoot)
    : QWidget(parent), root_(std::move(thumbnailRoot)), decodeBudget_(TDecodeBudget::Default()) {
    decodeBudget_.decoderThreads = TDecodeBudget::ThreadShare(std::max(1, threads));
    setObjectName(QStringLiteral("ThumbnailStrip1"));
    setAutoFillBackground(true);
    setFocusPolicy(Qt::NoFocus);
    // Connected before the first thread starts, so that no result is lost, and queued explicitly:
    // Take touches the cells and the widget, which belong to the window's thread.
    connect(this, &TThumbnailStrip::made, this, &TThumbnailStrip::Take, Qt::QueuedConnection);
    for (int i = 0; i < std::max(1, threads); ++i) threads_.emplace_back([this] { Worker(); });
}

TThumbnailStrip::~TThumbnailStrip() { Stop(); }

// A worker busy with a thumbnail finishes it first, so join can take that long. Clearing the list
// leaves a second call nothing to join, as when the destructor follows an earlier Stop. The
// threads must have ended before the members they use are destroyed.
void TThumbnailStrip::Stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

void TThumbnailStrip::SetFiles(std::vector<std::string> paths) {
    cells_.assign(paths.size(), Cell{});
    heldBytes_ = 0;
    selected_ = -1;
    offset_ = 0;
    {
        std::lock_guard lock(mutex_);
        // Results still under way carry the old number, so Take drops them instead of putting them
        // in the new list's cells. taken_ and paths_ change under the same lock because a worker
        // uses one index for both.
        ++generation_;
        taken_.assign(paths.size(), 0);
        paths_ = std::move(paths);
        around_ = 0;
    }
    Wake();
    update();
}

void TThumbnailStrip::SetSelected(int index) {
    if (index < -1 || index >= Count()) index = -1;
    selected_ = index;
    {
        std::lock_guard lock(mutex_);
        if (index >= 0) around_ = index;
    }
    // The locked block ends first because KeepInSight and Wake lock mutex_ themselves, and one
    // thread cannot lock a std::mutex twice.
    KeepInSight();
    Wake();
    update();
}

void TThumbnailStrip::Remake(int index) {
    if (index < 0 || index >= Count()) return;
    // Released before the cell is reset, or heldBytes_ would go on counting the dropped image.
    Release(cells_[static_cast<size_t>(index)]);
    cells_[static_cast<size_t>(index)] = Cell{};
    {
        std::lock_guard lock(mutex_);
        taken_[static_cast<size_t>(index)] = 0;
    }
    Wake();
    update(CellRect(index));
}

TThumbnailStrip::TCellState TThumbnailStrip::StateOf(int index) const {
    return index >= 0 && index < Count() ? cells_[static_cast<size_t>(index)].State : TCellState::Waiting;
}

QImage TThumbnailStrip::ThumbnailOf(int index) const {
    return index >= 0 && index < Count() ? cells_[static_cast<size_t>(index)].Image : QImage();
}

QRect TThumbnailStrip::CellRect(int index) const {
    return QRect(index * kCell - offset_, 0, kCell, height());
}

// Reads the widget's visibility and density on the window's thread and leaves copies for the
// workers, which must not ask a widget themselves.
void TThumbnailStrip::Wake() {
    {
        std::lock_guard lock(mutex_);
        active_ = isVisible();
        // Higher-density screens get the 256-pixel thumbnails.
        large_ = devicePixelRatioF() >= 1.5;
        dpr_ = devicePixelRatioF();
    }
    wake_.notify_all();
}

void TThumbnailStrip::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    KeepInSight();
    Wake();
}

void TThumbnailStrip::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    Wake();
}

void TThumbnailStrip::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // A wider strip lowers the greatest offset, so the present one is clamped again before the
    // selection is looked at.
    ScrollTo(offset_);
    KeepInSight();
}

// Each turn picks a cell under the lock, makes its thumbnail with the lock released and locks
// again before the next search. On Linux the niceness set through gettid() applies to this thread
// alone, so the window's thread keeps its own.
void TThumbnailStrip::Worker() {
    // Below the threads that decode the picture on show and its neighbours.
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kNice);
    std::unique_lock lock(mutex_);
    for (;;) {
        // The cell nearest to the selection that nobody has taken yet.
        int pick = -1;
        if (active_) {
            const int n = static_cast<int>(paths_.size());
            for (int d = 0; d < n && pick < 0; ++d) {
                // With around_ at 5 the order is 5, 6, 4, 7, 3 and so on, skipping indices outside
                // the list. Distances below n are enough to reach both ends.
                for (int i : {around_ + d, around_ - d}) {
                    if (i >= 0 && i < n && !taken_[static_cast<size_t>(i)]) {
                        pick = i;
                        break;
                    }
                }
            }
        }
        if (stop_) return;
        if (pick < 0) {
            // The lock is held from the search until wait gives it up, and the state changes only
            // under it, so no wake-up is lost in between. Every wake-up leads to a new search, so
            // a needless one does no harm.
            wake_.wait(lock);
            continue;
        }
        // Marked before unlocking so that no other worker picks the same cell. The path and
        // settings are copied because SetFiles or Wake may change them meanwhile.
        taken_[static_cast<size_t>(pick)] = 1;
        const std::string path = paths_[static_cast<size_t>(pick)];
        const quint64 generation = generation_;
        const TThumbnailSize size = large_ ? TThumbnailSize::Large : TThumbnailSize::Normal;
        const qreal dpr = dpr_;
        lock.unlock();
        QString png;
        QImage image;
        try {
            const TThumbnailCache cache(root_.empty() ? DefaultThumbnailRoot() : root_, size);
            const TThumbnailCache::TResult r = cache.Ensure(path, decodeBudget_);
            if (r.Status != TThumbnailCache::TResult::Failed) {
                png = QString::fromStdString(r.Path);
            } else if (!ReadPngText(cache.FailPathFor(FileUri(path)))) {
                // Not noted as a failure: the cache cannot be written (a
                // read-only home). The thumbnail is made for this run only.
                image = BitmapToQImage(MakeThumbnail(path, ThumbnailPixels(size), decodeBudget_));
            }
        } catch (...) {
            // A picture that cannot be read: the broken-picture sign.
            png.clear();
            image = QImage();
        }
        // The thumbnail is read and fitted to its cell here, not on the
        // window's thread: a full cache hands in a screenful per frame.
        if (image.isNull() && !png.isEmpty()) image = FittedToCell(QImage(png, "PNG"), dpr);
        else image = FittedToCell(image, dpr);
        emit made(generation, pick, png, image);
        lock.lock();
    }
}

void TThumbnailStrip::Take(quint64 generation, int index, const QString& pngPath, const QImage& made) {
    {
        std::lock_guard lock(mutex_);
        if (generation != generation_) return;
    }
    if (index < 0 || index >= Count()) return;
    Cell& cell = cells_[static_cast<size_t>(index)];
    // Load adds the new image's bytes without taking off the old ones, so the old image goes
    // first.
    Release(cell);
    cell.Png = pngPath;
    cell.State = Load(cell, made) ? TCellState::Ready : TCellState::Broken;
    KeepToBudget();
    update(CellRect(index));
    emit cellDone(index);
}

QImage TThumbnailStrip::FittedToCell(QImage image, qreal dpr) {
    if (image.isNull()) return image;
    // At density 2 the box is 184 pixels: a 256 × 192 thumbnail becomes 184 × 138 and, with the
    // ratio set below, is drawn as 92 × 69.
    const int box = static_cast<int>(kBox * dpr);
    // Kept at the size it is drawn at (never enlarged).
    if (image.width() > box || image.height() > box)
        image = image.scaled(box, box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    image.setDevicePixelRatio(dpr);
    return image;
}

bool TThumbnailStrip::Load(Cell& cell, QImage image) {
    const qreal dpr = devicePixelRatioF();
    // One fitted at another density (the window moved screens) is read again.
    if (!image.isNull() && image.devicePixelRatio() != dpr) image = QImage();
    if (image.isNull() && !cell.Png.isEmpty()) image = FittedToCell(QImage(cell.Png, "PNG"), dpr);
    if (image.isNull()) return false;
    cell.Image = image;
    heldBytes_ += image.sizeInBytes();
    return true;
}

void TThumbnailStrip::Release(Cell& cell) {
    heldBytes_ -= cell.Image.sizeInBytes();
    cell.Image = QImage();
}

void TThumbnailStrip::KeepToBudget() {
    if (heldBytes_ <= budget_) return;
    // Kept: the cells on show and as many again on each side, and the
    // selection's. One pass lets go of all the others that can be read again.
    const int shown = width() / kCell + 1;
    const int first = offset_ / kCell;
    auto near = [&](int i, int centre) { return std::abs(i - centre) <= shown + shown / 2 + 1; };
    for (int i = 0; i < Count(); ++i) {
        Cell& c = cells_[static_cast<size_t>(i)];
        // A cell without a file could not be read back, so its image stays even over the budget.
        // The others keep their Ready state, and Ready with a null image is what makes paintEvent
        // load them again.
        if (c.Image.isNull() || c.Png.isEmpty()) continue;
        if (near(i, first + shown / 2) || (selected_ >= 0 && near(i, selected_))) continue;
        Release(c);
    }
}

void TThumbnailStrip::ScrollTo(int offset) {
    const int most = std::max(0, ContentWidth() - width());
    offset = std::clamp(offset, 0, most);
    if (offset != offset_) {
        offset_ = offset;
        update();
    }
    std::lock_guard lock(mutex_);
    // Without a selection the cells on show come first.
    if (selected_ < 0) around_ = std::min(std::max(0, Count() - 1), offset_ / kCell);
}

void TThumbnailStrip::KeepInSight() {
    if (selected_ < 0 || width() <= 0) return;
    // In a strip 1000 wide at offset 0, cell 9 spans 936 to 1040, so the row moves by 40; cell 10
    // starts at 1040, past the edge, and is centred at offset 592.
    const int left = selected_ * kCell;
    // A selection one step out of sight scrolls by a cell; one further away
    // comes to the middle.
    if (left < offset_ - kCell || left > offset_ + width()) ScrollTo(left + kCell / 2 - width() / 2);
    else if (left < offset_) ScrollTo(left);
    else if (left + kCell > offset_ + width()) ScrollTo(left + kCell - width());
}

void TThumbnailStrip::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    const int index = (static_cast<int>(e->position().x()) + offset_) / kCell;
    if (index >= 0 && index < Count()) emit clicked(index);
}

void TThumbnailStrip::wheelEvent(QWheelEvent* e) {
    const QPoint d = e->angleDelta();
    const int step = d.x() != 0 ? d.x() : d.y();
    // A usual wheel notch is 120 and moves the row by one cell. Multiplying before dividing keeps
    // small touchpad steps: 15 gives 13 pixels.
    ScrollTo(offset_ - step * kCell / 120);
    Wake();
    e->accept();
}

void TThumbnailStrip::paintEvent(QPaintEvent* e) {
    QPainter p(this);
    p.fillRect(e->rect(), palette().color(QPalette::Dark));
    if (cells_.empty()) return;
    const int first = std::max(0, (e->rect().left() + offset_) / kCell);
    const int last = std::min(Count() - 1, (e->rect().right() + offset_) / kCell);
    for (int i = first; i <= last; ++i) {
        const QRect cell = CellRect(i);
        const QRect box(cell.x() + (kCell - kBox) / 2, cell.y() + (height() - kBox) / 2, kBox, kBox);
        Cell& c = cells_[static_cast<size_t>(i)];
        // A thumbnail let go is read again as it comes into sight.
        if (c.State == TCellState::Ready && c.Image.isNull() && !Load(c, QImage())) c.State = TCellState::Broken;
        if (c.State == TCellState::Ready) {
            // The size in layout units, pixels divided by density, is what centres the image in a
            // box measured in those same units.
            const QSizeF s = c.Image.deviceIndependentSize();
            const QPointF at(box.x() + (kBox - s.width()) / 2, box.y() + (kBox - s.height()) / 2);
            p.drawImage(at, c.Image);
        } else if (c.State == TCellState::Waiting) {
            // A placeholder: a light square until the thumbnail comes.
            p.fillRect(box.adjusted(12, 12, -12, -12), palette().color(QPalette::Mid));
        } else {
            // A broken picture: a white sheet crossed in red.
            const QRect sheet = box.adjusted(18, 12, -18, -12);
            p.fillRect(sheet, Qt::white);
            p.setPen(QPen(QColor(200, 30, 30), 3));
            p.drawLine(sheet.topLeft() + QPoint(8, 8), sheet.bottomRight() - QPoint(8, 8));
            p.drawLine(sheet.topRight() + QPoint(-8, 8), sheet.bottomLeft() + QPoint(8, -8));
            p.setPen(QPen(Qt::gray, 1));
            p.drawRect(sheet);
        }
        if (i == selected_) {
            p.setPen(QPen(palette().color(QPalette::Highlight), 4));
            p.setBrush(Qt::NoBrush);
            p.drawRect(cell.adjusted(3, 3, -3, -3));
        }
    }
}
