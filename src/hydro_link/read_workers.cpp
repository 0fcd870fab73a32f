/*
 * Keeps a fixed set of helper threads that wake once per round to share out the parts of a call.
 * run_parts publishes the callback and bumps round_; the helpers and the caller then pull part
 * numbers under the mutex until none remain. The caller waits until done_ reaches parts_, and the
 * destructor sets stopping_ and joins every helper.
 */
#include "hydro_link/read_workers.hpp"

namespace kelvaro {

ReadWorkers::ReadWorkers(int helpers) {
    helpers_.reserve(static_cast<std::size_t>(helpers > 0 ? helpers : 0));
    for (int i = 0; i < helpers; ++i) helpers_.emplace_back([this] { serve(); });
}

ReadWorkers::~ReadWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    start_.notify_all();
    for (std::thread& t : helpers_) t.join();
}

void ReadWorkers::run_parts(int parts, void (*call)(void*, int), void* context) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        call_ = call;
        context_ = context;
        parts_ = parts;
        next_ = 0;
        done_ = 0;
        // Each helper compares round_ with the last round it saw, so it wakes once per round even
        // if it misses a notify.
        ++round_;
    }
    start_.notify_all();
    take_parts();
    std::unique_lock<std::mutex> lock(mutex_);
    // With zero parts, take_parts returns at once and this wait ends immediately, because done_
    // already equals parts_.
    finished_.wait(lock, [this] { return done_ == parts_; });
}

// Parts are handed out under the lock, so a helper that wakes late for one
// round can only take parts of the round under way.
void ReadWorkers::take_parts() {
    for (;;) {
        void (*call)(void*, int) = nullptr;
        void* context = nullptr;
        int k = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (next_ >= parts_) return;
            k = next_++;
            call = call_;
            context = context_;
        }
        call(context, k);
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The part that brings done_ to parts_ is the last one, and only it wakes the waiting
            // caller.
            last = ++done_ == parts_;
        }
        if (last) finished_.notify_all();
    }
}

void ReadWorkers::serve() {
    unsigned long long seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            start_.wait(lock, [&] { return stopping_ || round_ != seen; });
            if (stopping_) return;
            seen = round_;
        }
        take_parts();
    }
}

}  // namespace kelvaro
