#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "browse/FileStamp.h"
#include "browse/WorkerPool.h"
#include "platform/graphics/Bitmap.h"
#include "platform/core/DecodeBudget.h"
#include "platform/graphics/Graphic.h"

// What a view draws of a picture, made beside its decode: the view itself,
// and a reduced copy of a picture much larger than any view (either may be null).
struct TDrawings {
    std::unique_ptr<TBitmap> View;
    std::unique_ptr<TBitmap> Reduced;
};

// One file's load: the picture, or the error its load raised, and the
// drawings the view asked for beside it.
struct TCachedPicture {
    std::string Path;
    TFileStamp Stamp;  // of the file as it was read
    std::unique_ptr<TGraphic> Graphic;
    std::exception_ptr Error;
    TDrawings Drawn;
    // The memory counted against the cache's limit.
    uint64_t Bytes() const;
};

struct TPictureCacheLimits {
    size_t MaxPictures = 3;
    uint64_t MaxBytes = uint64_t{1} << 30;
};

// Made on the decoding thread right after a successful load, so that the
// window has nothing heavy left to do; it must only read the picture. It
// may follow the decode too: Rows, when set, is called on the decoding
// thread with the picture being read each time its reader reports more
// final rows (TGraphic::OnRows), so that the drawing is made band by band
// and the one made after the load has little left to do. A provisional
// drawing (asked for before there was a view) gives way to the drawing a
// later request asks for while the load is under way.
struct TRenderFn {
    using TWhole = std::function<TDrawings(const TGraphic&)>;
    using TRows = std::function<void(const TGraphic& reading, int rows)>;

    TRenderFn() = default;
    template <typename F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, TRenderFn> && std::is_invocable_r_v<TDrawings, F&, const TGraphic&>)
    TRenderFn(F whole) : Whole(std::move(whole)) {}
    TRenderFn(TWhole whole, TRows rows, bool provisional = false)
        : Whole(std::move(whole)), Rows(std::move(rows)), Provisional(provisional) {}

    explicit operator bool() const { return static_cast<bool>(Whole); }
    TDrawings operator()(const TGraphic& g) const { return Whole(g); }

    TWhole Whole;
    TRows Rows;
    bool Provisional = false;
};

// Pictures of a folder decoded ahead of need: the file the user asked for
// first, then its neighbours. Loads run on a small pool of threads, or inside
// Request when the pool has none. Every method is called from one thread (the
// window's); the finished-callback is called from a decoding thread.
class TPictureCache {
public:
    TPictureCache(int threads, TPictureCacheLimits limits, TDecodeBudget budget,
                  std::function<void()> onFinished = {});
    ~TPictureCache();
    TPictureCache(const TPictureCache&) = delete;
    TPictureCache& operator=(const TPictureCache&) = delete;

    // Replaces the finished-callback, for a cache whose first load was asked
    // for before its user existed: a load stored before the change calls
    // the old one, a later one the new one.
    void SetOnFinished(std::function<void()> onFinished);

    // Starts loading path unless a load of the same unchanged file is ready
    // or under way. An urgent request goes before waiting neighbours. A load
    // under way asked for with no drawing, or a provisional one, takes the
    // drawing of this request.
    void Request(const std::string& path, TRenderFn render = {}, bool urgent = false);
    // The finished load of path, moved out of the cache. With checkStamp a
    // load of a file that changed on disk since is dropped and nothing is
    // returned.
    std::optional<TCachedPicture> Take(const std::string& path, bool checkStamp = true);
    bool Pending(const std::string& path) const;
    bool Holds(const std::string& path) const;
    // Blocks until the load of path is no longer under way.
    void Wait(const std::string& path);
    // Puts a picture back (the one that was on show) for a later Take.
    void Keep(TCachedPicture picture);
    // The files worth keeping, most wanted first; every other entry is dropped
    // now, and a load under way for one of them is dropped when it ends.
    void Retain(std::vector<std::string> paths);

    // Runs a job on a decoding thread (inside the call when there is none),
    // before the neighbours that wait when it is urgent, else after them;
    // dropped if the cache goes first.
    void Run(std::function<void()> job, bool urgent = true);

    // Called with the file's path as each load starts reading it, on the
    // thread that reads it, for every cache of the process: for tracing
    // which pictures are decoded and in what order. Set before any load.
    using TLoadObserver = void (*)(const std::string& path);
    static void ObserveLoads(TLoadObserver observer);

    // Whether loads and jobs run on threads of the cache's own.
    bool Threaded() const { return pool_ != nullptr; }
    size_t Count() const;
    uint64_t Bytes() const;

private:
    struct Entry {
        uint64_t Ticket = 0;
        TFileStamp Requested;
        bool Pending = true;
        TRenderFn Render;  // until the load takes it
        TCachedPicture Picture;
        // Tripped when the load under way is no longer wanted: its reader
        // stops at its next band of rows.
        std::shared_ptr<std::atomic<bool>> Stop = std::make_shared<std::atomic<bool>>(false);
    };
    using TDropped = std::vector<TCachedPicture>;
    // The budget of every load, with its share of the machine's threads for
    // the library decoders when `threads` loads run at once.
    static TDecodeBudget WithThreadShare(TDecodeBudget budget, int threads);
    void Load(const std::string& path, uint64_t ticket, std::shared_ptr<const std::atomic<bool>> stop);
    TCachedPicture LoadNow(const std::string& path, std::shared_ptr<const std::atomic<bool>> stop,
                           TRenderFn::TRows rows) const;
    // The Rows part of the drawing the load of ticket is asked for now.
    TRenderFn::TRows RowsFor(const std::string& path, uint64_t ticket) const;
    // Removes an entry, stopping its load if one is under way; its picture
    // goes into dropped, to be freed once the lock is let go.
    std::map<std::string, Entry>::iterator EraseLocked(std::map<std::string, Entry>::iterator it, TDropped& dropped);
    void TrimLocked(TDropped& dropped);
    int RankLocked(const std::string& path) const;

    const TPictureCacheLimits limits_;
    const TDecodeBudget budget_;
    mutable std::mutex mutex_;
    std::function<void()> onFinished_;  // under mutex_
    std::condition_variable done_;
    std::map<std::string, Entry> entries_;
    std::vector<std::string> wanted_;
    uint64_t nextTicket_ = 1;
    // Last, so that its threads stop before the entries go.
    std::unique_ptr<TWorkerPool> pool_;
};
