#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvox {

// Bounds of one RunProgram.
struct RunLimits {
  std::chrono::milliseconds timeout{120000};
  size_t maxOutput = 16 * 1024;             // bytes kept; the rest is read and dropped
  const std::atomic<bool>* stop = nullptr;  // set: stop waiting (within 100 ms)
};

// How one RunProgram went.
struct ProgramRun {
  bool started = false;
  std::string why;         // why it did not start
  bool finished = false;   // it ended while we waited
  int exitCode = -1;       // when finished: its exit status, 128 + signal
  std::string output;      // standard output and error, interleaved
  bool outputCut = false;  // more than maxOutput bytes came
};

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

  // Runs a program with an argument list (never through a shell) and waits
  // for it, within `limits`: what it wrote to its standard output and error,
  // and how it ended. A program still running at the time limit, or when
  // `*limits.stop` turns true, is left to finish on its own (a repair half
  // done is worse than one that takes long); the run then says so.
  virtual ProgramRun RunProgram(const std::vector<std::string>& argv, const RunLimits& limits) {
    (void)argv;
    (void)limits;
    ProgramRun r;
    r.why = "not supported";
    return r;
  }
};

// The targets OpenUrl accepts: http:// or https:// URLs (any case of the
// scheme, no spaces) and absolute local paths or file:/// URLs; never a
// control character.
bool IsOpenableTarget(std::string_view target);

}  // namespace tarvox
