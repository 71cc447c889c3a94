#pragma once

// Text building that a signal handler may use: no allocation, no locale, no
// locks; everything is cut to its buffer and stays NUL-terminated.

#include <cstddef>
#include <cstdint>

namespace tarvox::crash {

// A broken-down time, computed from seconds without the C library.
struct CivilTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
};
CivilTime CivilFromSeconds(int64_t seconds);

// Appends to a fixed buffer; once full, further text is dropped.
class FixedText {
 public:
  FixedText(char* buf, size_t capacity) : m_buf(buf), m_cap(capacity) {
    if (m_cap > 0) m_buf[0] = '\0';
  }
  FixedText& Add(const char* text);
  FixedText& Add(const char* text, size_t len);
  FixedText& Dec(int64_t value, int width = 0);   // zero-padded to width
  FixedText& Hex(uint64_t value, int width = 0);  // lower case, no prefix
  const char* c_str() const { return m_buf; }
  size_t size() const { return m_len; }
  bool truncated() const { return m_truncated; }

 private:
  char* m_buf;
  size_t m_cap;
  size_t m_len = 0;
  bool m_truncated = false;
};

// The dump's path: "<temp><app>//<version>-YYYYMMDD-HHMMSS-<pid>-<tid>.dmp".
// False when it does not fit (the path is then unusable).
bool FormatDumpPath(char* out, size_t capacity, const char* tempDir, const char* appName,
                    const char* version, const CivilTime& t, long pid, long tid);

// The client's log line at that time: "[YYYY-MM-DD HH:MM:SS][0][<level>][<text>]\r\n".
bool FormatLogLine(char* out, size_t capacity, const CivilTime& t, int level, const char* text);
// "YYYY-MM-DD.log"
bool FormatLogFileName(char* out, size_t capacity, const CivilTime& t);

}  // namespace tarvox::crash
