/*
 * Checks two ways of making outside text printable: TerminalText for the screen and LogText for
 * log files. Both turn C0 controls, DEL and UTF-8-encoded C1 controls into visible escapes. Only
 * TerminalText also replaces invalid UTF-8 with U+FFFD, one per offending byte; LogText keeps
 * those bytes as they came.
 */
#include "core/printable.h"

#include <gtest/gtest.h>

namespace tarvox {
namespace {

struct Case {
  const char* name;
  std::string in;
  std::string terminal;
  std::string log;
};

TEST(PrintableTest, ControlsAreShownAndInvalidUtf8IsReplacedOnTheTerminal) {
  // The UTF-8 bytes of U+FFFD, the replacement character.
  const std::string fffd = "\xEF\xBF\xBD";
  // The replacement count follows the byte count: an overlong two-byte form gives two, a surrogate
  // three, a cut sequence one for each byte present, and a code point above U+10FFFF four.
  const Case cases[] = {
      {"plain text and CJK", "二号楼202 Tarvox", "二号楼202 Tarvox", "二号楼202 Tarvox"},
      {"title, bell, CR LF, clear screen", "\x1B]0;pwn\x07\r\n\x1B[2J",
       "\\x1B]0;pwn\\x07\\r\\n\\x1B[2J", "\\x1B]0;pwn\\x07\\r\\n\\x1B[2J"},
      {"NUL, tab, DEL", std::string("a\0b\tc\x7F", 6), "a\\x00b\\tc\\x7F", "a\\x00b\\tc\\x7F"},
      {"C1 CSI and NEL as UTF-8", "x\xC2\x9B" "31m\xC2\x85y", "x\\u009B31m\\u0085y",
       "x\\u009B31m\\u0085y"},
      {"U+00A0 is not a control", "a\xC2\xA0" "b", "a\xC2\xA0" "b", "a\xC2\xA0" "b"},
      {"lone C1 byte", "a\x9B" "b", "a" + fffd + "b", "a\x9B" "b"},
      {"overlong ESC", "\xC0\x9B", fffd + fffd, "\xC0\x9B"},
      {"surrogate", "\xED\xA0\x80", fffd + fffd + fffd, "\xED\xA0\x80"},
      {"cut sequence at the end", "楼\xE6\xA5", "楼" + fffd + fffd, "楼\xE6\xA5"},
      {"four-byte sequence", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, "\xF4\x90\x80\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TerminalText(c.in), c.terminal);
    EXPECT_EQ(LogText(c.in), c.log);
  }
}

TEST(PrintableTest, TerminalTextHoldsNoControlByteWhateverComesIn) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  // Every byte value appears twice, so byte pairs that straddle the end of the first run are tried
  // as well.
  all += all;
  const std::string shown = TerminalText(all);
  for (const char ch : shown) {
    const auto b = static_cast<unsigned char>(ch);
    EXPECT_FALSE(b < 0x20 || b == 0x7F) << static_cast<int>(b);
  }
  // Also scans for a C1 control in UTF-8 form, 0xC2 followed by 0x80 to 0x9F, which the
  // single-byte check above cannot see.
  for (size_t i = 0; i + 1 < shown.size(); ++i) {
    EXPECT_FALSE(static_cast<unsigned char>(shown[i]) == 0xC2 &&
                 static_cast<unsigned char>(shown[i + 1]) >= 0x80 &&
                 static_cast<unsigned char>(shown[i + 1]) <= 0x9F)
        << "C1 control at " << i;
  }
}

}  // namespace
}  // namespace tarvox
