// The PC's clock as the programs saw it: the date, and delays counted in 18.2 Hz timer ticks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "console/program_frame.h"

namespace console {

struct CalendarDate {
  int year;
  int month;  // 1-12
  int day;    // 1-31
};

// The local date from the host clock.
CalendarDate local_date();

// The date in UTC of `seconds` since 1970 (SOURCE_DATE_EPOCH's, which fixes a date).
CalendarDate utc_date(long long seconds);

// MM-DD-YYYY.
std::string date_text(const CalendarDate& date);

// Sleeps for the whole duration; a signal that wakes it sends it back to sleep for the rest.
void sleep_through_signals(std::chrono::nanoseconds duration);

// The 18.2 Hz PC timer ticks that delay_seconds waits: seconds x 1193180/65536, rounded
// half to even. `seconds` must lie in 0..86400.
std::uint32_t delay_ticks(double seconds);

// The length of `ticks` PC timer ticks (65536/1193180 s each).
std::chrono::nanoseconds ticks_duration(std::uint32_t ticks);

using Sleeper = std::function<void(std::chrono::nanoseconds)>;

// Waits the whole ticks nearest to `seconds` through `sleep`; nothing for none. Seconds
// outside 0..86400 are an illegal call.
void delay_seconds(double seconds, const Sleeper& sleep, ProgramCounter pc);

}  // namespace console
