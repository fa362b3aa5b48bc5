#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

// What a test's own reader shares with the test across decoding threads: a
// gate its loads wait at while the test holds it closed, the files it was
// given in order, and counts of its loads and of its pictures alive.
class LoadGate {
public:
    void Set(bool open) {
        {
            std::lock_guard l(m_);
            open_ = open;
        }
        cv_.notify_all();
    }
    void Pass() {
        std::unique_lock l(m_);
        cv_.wait(l, [this] { return open_; });
    }
    void Record(const std::string& what) {
        std::lock_guard l(m_);
        order_.push_back(what);
    }
    std::vector<std::string> Order() {
        std::lock_guard l(m_);
        return order_;
    }
    void Reset() {
        Set(true);
        std::lock_guard l(m_);
        order_.clear();
        loads = 0;
    }

    std::atomic<int> loads{0};
    std::atomic<int> alive{0};

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = true;
    std::vector<std::string> order_;
};

}  // namespace testing_support
