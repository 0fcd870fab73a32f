// The system clock behind one small interface, so a test can fix the time.
#pragma once

#include <string>

namespace kelvaro {

struct LocalTime {
    int year = 1900;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalTime now() = 0;
};

class SystemClock final : public Clock {
public:
    LocalTime now() override;
};

// Always answers the time it was given (or was last set to).
class FixedClock final : public Clock {
public:
    explicit FixedClock(LocalTime t = {2000, 1, 1, 12, 0, 0}) : time_(t) {}
    LocalTime now() override { return time_; }
    void set(LocalTime t) { time_ = t; }

private:
    LocalTime time_;
};

// "yyyy-mm-dd  hh:mm:ss", the form of every time in the log and the index.
std::string format_log_time(const LocalTime& t);

// "Www Mmm dd hh:mm:ss yyyy", the 24 characters of the C library's ctime
// without its line end, worked out from the civil date alone.
std::string ctime_text(const LocalTime& t);

}  // namespace kelvaro
