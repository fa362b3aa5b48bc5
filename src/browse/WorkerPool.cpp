/*
 * Worker threads and callers share one deque under the mutex: Post adds a job at either end, and
 * Loop takes the front one and runs it with the mutex released.
 */
#include "browse/WorkerPool.h"

TWorkerPool::TWorkerPool(int threads) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { Loop(); });
}

TWorkerPool::~TWorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Jobs still waiting are destroyed unrun; one already taken finishes before its thread can
        // be joined.
        jobs_.clear();
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

void TWorkerPool::Post(std::function<void()> job, bool urgent) {
    {
        std::lock_guard lock(mutex_);
        if (urgent) jobs_.push_front(std::move(job));
        else jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void TWorkerPool::Loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}
