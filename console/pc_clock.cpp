/*
 * Turns clock readings into calendar dates and delays into sleeps of whole timer ticks. For a
 * delay, delay_seconds checks the range, delay_ticks rounds to a count, ticks_duration converts
 * that to nanoseconds and the caller's Sleeper waits.
 */
#include "console/pc_clock.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "files/error_codes.h"

namespace console {
namespace {

constexpr double kMaxDelaySeconds = 86400;
constexpr std::uint64_t kTimerHz = 1193180;  // the PC timer's input clock
constexpr std::uint64_t kTickDivisor = 65536;

}  // namespace

CalendarDate utc_date(long long seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm utc = {};
  ::gmtime_r(&time, &utc);
  return CalendarDate{utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday};
}

CalendarDate local_date() {
  const std::time_t now = std::time(nullptr);
  std::tm local = {};
  ::localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::string date_text(const CalendarDate& date) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", date.month, date.day, date.year);
  return text;
}

void sleep_through_signals(std::chrono::nanoseconds duration) {
  timespec deadline;
  ::clock_gettime(CLOCK_MONOTONIC, &deadline);
  // The sum can pass one second, so it is split: 700,000,000 ns plus 1.5 s adds 2 s and leaves
  // 200,000,000 ns.
  const auto total = deadline.tv_nsec + duration.count();
  deadline.tv_sec += static_cast<time_t>(total / 1000000000);
  deadline.tv_nsec = static_cast<long>(total % 1000000000);
  // The deadline is absolute, so repeated signals do not lengthen the sleep.
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
  }
}

std::uint32_t delay_ticks(double seconds) {
  // One second is about 18.21 ticks and becomes 18; the longest delay, 86400 s, gives 1,573,040,
  // well within 32 bits.
  const double exact = seconds * (static_cast<double>(kTimerHz) / kTickDivisor);
  double whole = std::floor(exact);
  const double fraction = exact - whole;
  // Half to even; the parity test needs no libm (fmod), which the programs do not load.
  const bool odd = std::floor(whole / 2) * 2 != whole;
  if (fraction > 0.5 || (fraction == 0.5 && odd)) whole += 1;
  return static_cast<std::uint32_t>(whole);
}

std::chrono::nanoseconds ticks_duration(std::uint32_t ticks) {
  const std::uint64_t scaled = std::uint64_t{ticks} * kTickDivisor;
  const std::uint64_t seconds = scaled / kTimerHz;
  // The remainder is below kTimerHz, so multiplying it by 1000000000 fits in 64 bits.
  const std::uint64_t rest = (scaled % kTimerHz) * 1000000000 / kTimerHz;
  return std::chrono::seconds(seconds) + std::chrono::nanoseconds(rest);
}

void delay_seconds(double seconds, const Sleeper& sleep, ProgramCounter pc) {
  // Written as a negated range test so that NaN, which fails every comparison, is refused too.
  if (!(seconds >= 0 && seconds <= kMaxDelaySeconds)) {
    runtime_error(host::dos_error::kIllegalCall, pc);
  }
  const std::uint32_t ticks = delay_ticks(seconds);
  if (ticks != 0) sleep(ticks_duration(ticks));
}

}  // namespace console
