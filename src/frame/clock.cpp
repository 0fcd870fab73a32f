/*
 * Reads the local wall-clock time into a LocalTime and writes a LocalTime as the log's timestamp
 * or as ctime-style text, whose weekday comes from the calendar's day count.
 */
#include "frame/clock.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "frame/calendar.hpp"

namespace kelvaro {

LocalTime SystemClock::now() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    // struct tm counts years from 1900 and months from 0, hence the offsets.
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string format_log_time(const LocalTime& t) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d  %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return buf;
}

std::string ctime_text(const LocalTime& t) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    DateRecord date;
    date.year = t.year;
    date.month = t.month;
    date.day = t.day;
    // Day 1 of the count is 1 January 1900, a Monday.
    const auto days = static_cast<long long>(datetime_number_day_number(date));
    // Adding 7 before the second modulo keeps a negative count within 0-6; day 7, which is 7
    // January 1900, gives 0, a Sunday.
    const int weekday = static_cast<int>((days % 7 + 7) % 7);  // 0 = Sunday
    // Clamped so that a month outside 1-12 cannot index past kMonths.
    const int month = std::clamp(t.month, 1, 12) - 1;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3s %.3s%3d %.2d:%.2d:%.2d %d", kDays[weekday], kMonths[month], t.day, t.hour,
                  t.minute, t.second, t.year);
    return buf;
}

}  // namespace kelvaro
