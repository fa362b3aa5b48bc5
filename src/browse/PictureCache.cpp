#include "browse/PictureCache.h"

#include <algorithm>
#include <utility>

#include "platform/core/Exception.h"
#include "platform/photo/Picture.h"

uint64_t TCachedPicture::Bytes() const {
    uint64_t n = 0;
    if (Graphic) n += uint64_t(std::max(Graphic->Width(), 0)) * uint64_t(std::max(Graphic->Height(), 0)) * 4;
    for (const TBitmap* b : {Drawn.View.get(), Drawn.Reduced.get()})
        if (b) n += uint64_t(b->Stride()) * uint64_t(std::max(b->Height(), 0));
    return n;
}

TDecodeBudget TPictureCache::WithThreadShare(TDecodeBudget budget, int threads) {
    // The workers' loads share the machine's threads with the library
    // decoders they call (a load inside Request runs alone).
    if (budget.decoderThreads == 0) budget.decoderThreads = TDecodeBudget::ThreadShare(std::max(threads, 1));
    return budget;
}

TPictureCache::TPictureCache(int threads, TPictureCacheLimits limits, TDecodeBudget budget,
                             std::function<void()> onFinished)
    : limits_(limits), budget_(WithThreadShare(budget, threads)), onFinished_(std::move(onFinished)) {
    if (threads > 0) pool_ = std::make_unique<TWorkerPool>(threads);
}

void TPictureCache::SetOnFinished(std::function<void()> onFinished) {
    std::lock_guard lock(mutex_);
    onFinished_ = std::move(onFinished);
}

TPictureCache::~TPictureCache() {
    // Every load under way is stopped, then the threads go: a load that ends
    // now finds no entry and drops its picture.
    TDropped dropped;
    {
        std::lock_guard lock(mutex_);
        for (auto it = entries_.begin(); it != entries_.end();) it = EraseLocked(it, dropped);
    }
    dropped.clear();
    pool_.reset();
}

std::map<std::string, TPictureCache::Entry>::iterator TPictureCache::EraseLocked(
    std::map<std::string, Entry>::iterator it, TDropped& dropped) {
    if (it->second.Pending) it->second.Stop->store(true, std::memory_order_relaxed);
    dropped.push_back(std::move(it->second.Picture));
    return entries_.erase(it);
}

namespace {
std::atomic<TPictureCache::TLoadObserver> loadObserver{nullptr};
}  // namespace

void TPictureCache::ObserveLoads(TLoadObserver observer) { loadObserver.store(observer); }

TCachedPicture TPictureCache::LoadNow(const std::string& path, std::shared_ptr<const std::atomic<bool>> stop,
                                     TRenderFn::TRows rows) const {
    if (TLoadObserver observe = loadObserver.load(std::memory_order_relaxed)) observe(path);
    TCachedPicture pic;
    pic.Path = path;
    pic.Stamp = StampOfFile(path);
    try {
        TPicture holder;
        TDecodeBudget budget = budget_;
        budget.stop = std::move(stop);
        holder.SetBudget(budget);
        holder.OnRows = std::move(rows);
        holder.LoadFromFile(path);
        pic.Graphic = holder.Release();
    } catch (...) {
        pic.Error = std::current_exception();
    }
    return pic;
}

void TPictureCache::Request(const std::string& path, TRenderFn render, bool urgent) {
    TFileStamp now = StampOfFile(path);
    uint64_t ticket;
    std::shared_ptr<const std::atomic<bool>> stop;
    TDropped dropped;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(path);
        if (it != entries_.end()) {
            Entry& e = it->second;
            if (e.Pending && e.Requested == now) {
                // Asked for first with nothing to draw, or only provisionally
                // (before there was a view): the drawing is made beside it if
                // it is not too late, from the next band of rows on.
                if (render && (!e.Render || e.Render.Provisional)) e.Render = std::move(render);
                return;
            }
            if (!e.Pending && e.Picture.Stamp == now) return;
            EraseLocked(it, dropped);
        }
        ticket = nextTicket_++;
        Entry& e = entries_[path];
        e.Ticket = ticket;
        e.Requested = now;
        e.Render = std::move(render);
        stop = e.Stop;
        TrimLocked(dropped);
    }
    dropped.clear();
    if (!pool_) {
        Load(path, ticket, stop);
        return;
    }
    pool_->Post([this, path, ticket, stop] { Load(path, ticket, stop); }, urgent);
}

void TPictureCache::Run(std::function<void()> job, bool urgent) {
    if (!job) return;
    if (!pool_) {
        job();
        return;
    }
    pool_->Post(std::move(job), urgent);
}

void TPictureCache::Load(const std::string& path, uint64_t ticket, std::shared_ptr<const std::atomic<bool>> stop) {
    {
        // Not wanted any more since it was asked for: never started.
        std::lock_guard lock(mutex_);
        auto it = entries_.find(path);
        if (it == entries_.end() || it->second.Ticket != ticket) return;
    }
    // The drawing follows the rows, whichever drawing is asked for when
    // each band of them is done: the reader's, and those a drawing decodes
    // (a provisional one preparing a JPEG for the window's).
    auto follow = [this, path, ticket](const TGraphic& reading, int rows) {
        if (TRenderFn::TRows f = RowsFor(path, ticket)) f(reading, rows);
    };
    TCachedPicture pic = LoadNow(path, stop, follow);
    if (pic.Graphic) pic.Graphic->OnRows = follow;
    // The drawing asked for now; after a provisional one, the drawing asked
    // for meanwhile, if any (it finds the provisional one's work done).
    auto nextRender = [&] {
        TRenderFn render;
        std::lock_guard lock(mutex_);
        auto it = entries_.find(path);
        if (it != entries_.end() && it->second.Ticket == ticket) render = std::exchange(it->second.Render, {});
        return render;
    };
    for (TRenderFn render = pic.Graphic ? nextRender() : TRenderFn{}; render && pic.Graphic;) {
        try {
            pic.Drawn = render(*pic.Graphic);
        } catch (const EInvalidGraphic&) {
            // Data that fails only once decoded (a JPEG that ends after its
            // headers) is a picture that does not load.
            pic.Graphic.reset();
            pic.Error = std::current_exception();
        } catch (...) {
            // The view draws it itself then, and shows what it can.
            pic.Drawn = TDrawings{};
        }
        if (!render.Provisional) break;
        render = nextRender();
    }
    if (pic.Graphic) pic.Graphic->OnRows = nullptr;
    std::function<void()> notify;
    TDropped dropped;
    {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(path);
        if (it != entries_.end() && it->second.Ticket == ticket) {
            it->second.Picture = std::move(pic);
            it->second.Pending = false;
            // Taken with the store: a callback set after it finds the load ready instead.
            notify = onFinished_;
            TrimLocked(dropped);
        }
    }
    dropped.clear();
    // A dropped load frees its picture here, on the decoding thread.
    pic = TCachedPicture{};
    done_.notify_all();
    if (notify) notify();
}

TRenderFn::TRows TPictureCache::RowsFor(const std::string& path, uint64_t ticket) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(path);
    if (it == entries_.end() || it->second.Ticket != ticket) return {};
    return it->second.Render.Rows;
}

std::optional<TCachedPicture> TPictureCache::Take(const std::string& path, bool checkStamp) {
    std::unique_lock lock(mutex_);
    auto it = entries_.find(path);
    if (it == entries_.end() || it->second.Pending) return std::nullopt;
    TCachedPicture pic = std::move(it->second.Picture);
    entries_.erase(it);
    lock.unlock();
    if (checkStamp && StampOfFile(path) != pic.Stamp) return std::nullopt;
    return pic;
}

bool TPictureCache::Pending(const std::string& path) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(path);
    return it != entries_.end() && it->second.Pending;
}

bool TPictureCache::Holds(const std::string& path) const {
    std::lock_guard lock(mutex_);
    return entries_.count(path) != 0;
}

void TPictureCache::Wait(const std::string& path) {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] {
        auto it = entries_.find(path);
        return it == entries_.end() || !it->second.Pending;
    });
}

void TPictureCache::Keep(TCachedPicture picture) {
    if (picture.Path.empty()) return;
    TDropped dropped;  // freed after the lock is let go
    std::lock_guard lock(mutex_);
    std::string path = picture.Path;
    auto it = entries_.find(path);
    // A newer load of the same file wins over the picture given back.
    if (it != entries_.end()) return;
    Entry& e = entries_[path];
    e.Ticket = nextTicket_++;
    e.Requested = picture.Stamp;
    e.Pending = false;
    e.Picture = std::move(picture);
    TrimLocked(dropped);
}

void TPictureCache::Retain(std::vector<std::string> paths) {
    TDropped dropped;
    {
        std::lock_guard lock(mutex_);
        wanted_ = std::move(paths);
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (RankLocked(it->first) < 0)
                it = EraseLocked(it, dropped);
            else
                ++it;
        }
        TrimLocked(dropped);
    }
    dropped.clear();
    done_.notify_all();
}

int TPictureCache::RankLocked(const std::string& path) const {
    auto it = std::find(wanted_.begin(), wanted_.end(), path);
    return it == wanted_.end() ? -1 : static_cast<int>(it - wanted_.begin());
}

void TPictureCache::TrimLocked(TDropped& dropped) {
    // Drops the least wanted entries until both limits hold; the most wanted
    // one stays whatever its size, as the decode budget already bounds it.
    auto total = [&] {
        uint64_t n = 0;
        for (const auto& [p, e] : entries_) n += e.Picture.Bytes();
        return n;
    };
    while (entries_.size() > 1 && (entries_.size() > limits_.MaxPictures || total() > limits_.MaxBytes)) {
        auto worst = entries_.end();
        int worstRank = -2;
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            int r = RankLocked(it->first);
            int key = r < 0 ? 1 << 30 : r;
            if (worst == entries_.end() || key > worstRank) worst = it, worstRank = key;
        }
        EraseLocked(worst, dropped);
    }
    done_.notify_all();
}

size_t TPictureCache::Count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

uint64_t TPictureCache::Bytes() const {
    std::lock_guard lock(mutex_);
    uint64_t n = 0;
    for (const auto& [p, e] : entries_) n += e.Picture.Bytes();
    return n;
}
