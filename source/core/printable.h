#pragma once

#include <string>
#include <string_view>

namespace tarvox {

// Texts that come from outside (servers, access points, the air) are shown
// and logged as text, never as instructions to a terminal or as extra lines.

// For a terminal: C0 controls, DEL and C1 controls (U+0080..U+009F) become
// visible escapes ("\r", "\n", "\t", "\x1B", "\u009B"); bytes that are not
// UTF-8 become U+FFFD. Everything else is kept byte for byte.
std::string TerminalText(std::string_view text);

// For one log record: the same escapes for control characters, so that a
// record stays one line whatever a value holds; other bytes are kept as they
// are (the log is in the local code page).
std::string LogText(std::string_view text);

}  // namespace tarvox
