// A small team of threads that stays for the run and shares out the parts of
// one read: the caller takes part too and returns when every part is done.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kelvaro {

class ReadWorkers {
public:
    explicit ReadWorkers(int helpers);
    ReadWorkers(const ReadWorkers&) = delete;
    ReadWorkers& operator=(const ReadWorkers&) = delete;
    ~ReadWorkers();

    // Calls part(k) once for every k in [0, parts), on the helpers and the
    // calling thread; `part` must not throw.
    template <class Part>
    void run(int parts, Part& part) {
        run_parts(parts, [](void* p, int k) { (*static_cast<Part*>(p))(k); }, &part);
    }

private:
    void run_parts(int parts, void (*call)(void*, int), void* context);
    void take_parts();
    void serve();

    std::mutex mutex_;
    std::condition_variable start_;
    std::condition_variable finished_;
    std::vector<std::thread> helpers_;
    unsigned long long round_ = 0;
    bool stopping_ = false;
    int parts_ = 0;
    int next_ = 0;
    int done_ = 0;
    void (*call_)(void*, int) = nullptr;
    void* context_ = nullptr;
};

}  // namespace kelvaro
