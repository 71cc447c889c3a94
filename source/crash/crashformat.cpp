/*
 * Builds the crash handler's dump paths and log lines without time-zone or formatting calls.
 * CivilFromSeconds turns a second count into calendar fields. FixedText appends text and
 * zero-padded numbers into a buffer the caller owns, drops what does not fit, and keeps the buffer
 * NUL-terminated. The three formatters chain FixedText calls and return false once anything was
 * dropped.
 */
#include "crash/crashformat.h"

#include <cstring>

namespace tarvox::crash {

CivilTime CivilFromSeconds(int64_t seconds) {
  // Days from 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's
  // civil_from_days), so that no time-zone lock is ever taken.
  int64_t days = seconds / 86400;
  // C++ division rounds toward zero, so a negative remainder is moved into the day before. For
  // example, seconds = -1 gives rest 86399 and days -1, which is 23:59:59 on the day before the
  // epoch.
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  CivilTime t;
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest % 3600 / 60);
  t.second = static_cast<int>(rest % 60);
  // Shifts the day count so that each year starts in March, which puts any leap day at the end of
  // its year.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
  return t;
}

FixedText& FixedText::Add(const char* text, size_t len) {
  if (m_cap == 0) return *this;
  // One byte is always kept for the NUL. With cap 8 and len 5, adding 4 bytes copies only 2 and
  // marks the text truncated.
  const size_t room = m_cap - 1 - m_len;
  if (len > room) {
    len = room;
    m_truncated = true;
  }
  std::memcpy(m_buf + m_len, text, len);
  m_len += len;
  m_buf[m_len] = '\0';
  return *this;
}

FixedText& FixedText::Add(const char* text) { return Add(text, std::strlen(text)); }

FixedText& FixedText::Dec(int64_t value, int width) {
  char digits[24];
  int n = 0;
  const bool negative = value < 0;
  // Negating in unsigned arithmetic keeps INT64_MIN from overflowing.
  uint64_t v = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // Digits are collected in reverse and any padding zeros come after them, so Dec(7, 2) holds '7',
  // '0' and prints "07".
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n < width && n < static_cast<int>(sizeof digits)) digits[n++] = '0';
  // The sign goes in front of the padding, so Dec(-5, 3) gives "-005".
  if (negative) Add("-", 1);
  while (n > 0) Add(&digits[--n], 1);
  return *this;
}

FixedText& FixedText::Hex(uint64_t value, int width) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = "0123456789abcdef"[value & 0xf];
    value >>= 4;
  } while (value != 0);
  while (n < width && n < static_cast<int>(sizeof digits)) digits[n++] = '0';
  while (n > 0) Add(&digits[--n], 1);
  return *this;
}

bool FormatDumpPath(char* out, size_t capacity, const char* tempDir, const char* appName,
                    const char* version, const CivilTime& t, long pid, long tid) {
  FixedText s(out, capacity);
  s.Add(tempDir).Add(appName).Add("//").Add(version).Add("-");
  s.Dec(t.year, 4).Dec(t.month, 2).Dec(t.day, 2).Add("-");
  s.Dec(t.hour, 2).Dec(t.minute, 2).Dec(t.second, 2).Add("-");
  s.Dec(pid).Add("-").Dec(tid).Add(".dmp");
  return !s.truncated();
}

bool FormatLogLine(char* out, size_t capacity, const CivilTime& t, int level, const char* text) {
  FixedText s(out, capacity);
  s.Add("[").Dec(t.year, 4).Add("-").Dec(t.month, 2).Add("-").Dec(t.day, 2).Add(" ");
  s.Dec(t.hour, 2).Add(":").Dec(t.minute, 2).Add(":").Dec(t.second, 2);
  s.Add("][0][").Dec(level).Add("][").Add(text).Add("]\r\n");
  return !s.truncated();
}

bool FormatLogFileName(char* out, size_t capacity, const CivilTime& t) {
  FixedText s(out, capacity);
  s.Dec(t.year, 4).Add("-").Dec(t.month, 2).Add("-").Dec(t.day, 2).Add(".log");
  return !s.truncated();
}

}  // namespace tarvox::crash
