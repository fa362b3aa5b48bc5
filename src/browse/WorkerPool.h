#pragma once
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

// A few threads of our own that run posted jobs. Jobs still queued when the
// pool is destroyed are dropped; running ones are waited for.
class TWorkerPool {
public:
    explicit TWorkerPool(int threads);
    ~TWorkerPool();
    TWorkerPool(const TWorkerPool&) = delete;
    TWorkerPool& operator=(const TWorkerPool&) = delete;

    // An urgent job goes before every job already waiting.
    void Post(std::function<void()> job, bool urgent = false);
    int Threads() const { return static_cast<int>(threads_.size()); }

private:
    void Loop();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};
