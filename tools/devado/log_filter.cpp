/*
 * Reduces the option texts of devado log to digit strings and checks each record against them.
 * TimeBound and TimeKey both turn times into bare digits, so a bound is compared as text with the
 * record's digits cut to the bound's own length. Source names are compared without regard to case,
 * and grep is a plain byte search in the data.
 */
#include "log_filter.h"

#include <algorithm>
#include <cstddef>

namespace devado::tool {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The source name as a host gave it: up to its terminating zero.
std::string_view NameOf(std::string_view name) { return name.substr(0, name.find('\0')); }

bool SameName(std::string_view logged, std::string_view wanted) {
  // Only six bytes of the wanted name count: DEVADOX matches a logged name devado.
  wanted = wanted.substr(0, 6);
  return logged.size() == wanted.size() &&
         std::equal(logged.begin(), logged.end(), wanted.begin(),
                    [](char a, char b) { return Upper(a) == Upper(b); });
}

// No checks: callers pass only digits that TimeBound has already matched.
int Number(std::string_view digits) {
  int n = 0;
  for (const char c : digits) n = n * 10 + (c - '0');
  return n;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 1900 is no leap year, 2000 is.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<std::string> TimeBound(std::string_view text) {
  // Where each field's digits stand, and the characters allowed between.
  static constexpr std::string_view kShapes[] = {"DDDD-DD-DD", "DDDD-DD-DD DD:DD",
                                                 "DDDD-DD-DD DD:DD:DD"};
  // The shape is chosen by length alone (10, 16 or 19 characters), then each character is checked
  // against it.
  const auto shape = std::find_if(std::begin(kShapes), std::end(kShapes),
                                  [&](std::string_view s) { return s.size() == text.size(); });
  if (shape == std::end(kShapes)) return std::nullopt;
  std::string digits;
  for (size_t i = 0; i < text.size(); ++i) {
    const char want = (*shape)[i];
    const char c = text[i];
    const bool fits = want == 'D'   ? IsDigit(c)
                      : want == '-' ? c == '-' || c == '/'
                      : want == ' ' ? c == ' ' || c == 'T'
                                    : c == want;
    if (!fits) return std::nullopt;
    if (want == 'D') digits += c;
  }
  const int month = Number(digits.substr(4, 2));
  const int day = Number(digits.substr(6, 2));
  // 2023-02-29 is refused since 2023 is no leap year; the month is checked before DaysInMonth
  // indexes kDays.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(Number(digits.substr(0, 4)), month))
    return std::nullopt;
  if (digits.size() >= 12 &&
      (Number(digits.substr(8, 2)) > 23 || Number(digits.substr(10, 2)) > 59))
    return std::nullopt;
  if (digits.size() == 14 && Number(digits.substr(12, 2)) > 59) return std::nullopt;
  return digits;
}

bool BoundsMeet(std::string_view since, std::string_view until) {
  const size_t common = std::min(since.size(), until.size());
  // Compared on the shorter length: since 20261207 and until 2026120710 share 20261207, which is
  // equal, so the bounds meet.
  return since.substr(0, common) <= until.substr(0, common);
}

std::string TimeKey(std::string_view timestamp) {
  std::string digits;
  for (const char c : timestamp) {
    if (IsDigit(c)) digits += c;
  }
  return digits;
}

bool LogFilter::Accepts(const LogEntry& entry, std::string_view data) const {
  if (!since.empty() || !until.empty()) {
    const std::string key = TimeKey(entry.timestamp);
    if (!since.empty() && key.substr(0, since.size()) < since) return false;
    // With until 20261207 a record at 20261207235959 is cut to 20261207, equal and not greater, so
    // the whole day is kept.
    if (!until.empty() && key.substr(0, until.size()) > until) return false;
  }
  if (!sources.empty() && std::none_of(sources.begin(), sources.end(), [&](const std::string& s) {
        return SameName(NameOf(entry.name), s);
      })) {
    return false;
  }
  // The search runs over data as passed in, which under --mask is already masked.
  return grep.empty() || data.find(grep) != std::string_view::npos;
}

}  // namespace devado::tool
