#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvox {

class Shell {
 public:
  virtual ~Shell() = default;

  // Opens a web page (http or https URL) in the browser, or a local file
  // (absolute path or file:///absolute/path) in its default program. Anything
  // else is refused. The opener gets the target as one argument, never
  // through a shell. True when the opener was started.
  virtual bool OpenUrl(const std::string& target) = 0;

  // Starts the program with the user's session (on), or not any more (off).
  virtual bool SetAutoRun(bool on) = 0;
  // Whether the session starts the program now; nullopt when that cannot be
  // told.
  virtual std::optional<bool> AutoRunEnabled() { return std::nullopt; }

  // Starts a program with an argument list (argv[0] the program, found on
  // PATH unless it names a path), never through a shell, detached from the
  // client. True when it was started.
  virtual bool StartProgram(const std::vector<std::string>& argv) {
    (void)argv;
    return false;
  }
};

// The targets OpenUrl accepts: http:// or https:// URLs (any case of the
// scheme, no spaces) and absolute local paths or file:/// URLs; never a
// control character.
bool IsOpenableTarget(std::string_view target);

}  // namespace tarvox
