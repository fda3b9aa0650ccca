// DOS packed local date and time: the date in the upper 16 bits (year - 1980, month, day), the time
// in the lower 16 (hour, minute, seconds / 2).
#pragma once

#include <cstdint>
#include <ctime>

namespace vx {

constexpr std::uint32_t dos_time_1980 = 0x00210000;  // 1980-01-01 00:00:00, the earliest stamp

// The local time of a calendar date and time of day (month 1 to 12); fields out of range roll over.
std::time_t local_time_of(int year, int month, int day, int hour, int minute, int second);

// A time before 1980 is taken as 1980-01-01 00:00:00, one past 2107 as the last stamp of 2107.
std::uint32_t dos_time_from_unix(std::time_t t);
// The same bounds hold the other way: a stamp whose fields leave their ranges gives a time within
// 1980-01-01 00:00:00 and 2107-12-31 23:59:58.
std::time_t unix_from_dos_time(std::uint32_t dos_time);

}  // namespace vx
