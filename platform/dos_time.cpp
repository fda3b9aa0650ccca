/*
 * Converts between Unix times and packed DOS stamps by way of the process's local time zone, so
 * the same stamp can stand for different instants under different zones.
 */
#include "platform/dos_time.hpp"

#include <algorithm>

namespace vx {

std::time_t local_time_of(int year, int month, int day, int hour, int minute, int second) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    // With -1, mktime works out whether daylight saving applies on that date; a fixed 0 would
    // shift summer times by the saving.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

std::uint32_t dos_time_from_unix(std::time_t t) {
    std::tm tm{};
    if (!localtime_r(&t, &tm) || tm.tm_year < 80) return dos_time_1980;
    if (tm.tm_year > 80 + 127) return 0xFF9FBF7DU;  // 2107-12-31 23:59:58
    // 1980-01-01 gives 0 << 9 | 1 << 5 | 1 = 0x21, the upper half of dos_time_1980.
    std::uint32_t date = static_cast<std::uint32_t>((tm.tm_year - 80) << 9 | (tm.tm_mon + 1) << 5 | tm.tm_mday);
    // Halving fits the seconds into 5 bits and loses odd ones: 45 is stored as 22 and reads back
    // as 44.
    std::uint32_t time = static_cast<std::uint32_t>(tm.tm_hour << 11 | tm.tm_min << 5 | tm.tm_sec / 2);
    return date << 16 | time;
}

std::time_t unix_from_dos_time(std::uint32_t dos_time) {
    const std::uint32_t date = dos_time >> 16, time = dos_time & 0xFFFF;
    const std::time_t t = local_time_of(static_cast<int>((date >> 9) & 0x7F) + 1980, static_cast<int>((date >> 5) & 0x0F),
                                        static_cast<int>(date & 0x1F), static_cast<int>((time >> 11) & 0x1F),
                                        static_cast<int>((time >> 5) & 0x3F), static_cast<int>(time & 0x1F) * 2);
    // Fields out of their ranges (month 0, hour 31) roll over into the neighbouring years; the stamp
    // set stays within the range a DOS stamp can hold.
    return std::clamp(t, local_time_of(1980, 1, 1, 0, 0, 0), local_time_of(2107, 12, 31, 23, 59, 58));
}

}  // namespace vx
