#pragma once

#include <cstdio>
#include <functional>
#include <string_view>

namespace tarvox {

// The terminal side of tarvox-cli that differs per system.

// Writes UTF-8 text to standard output or error as the user's terminal
// shows it: a Windows console gets it as wide characters (its code page may
// be anything), a pipe or a file gets the bytes as they are.
void WriteTerminal(std::FILE* stream, std::string_view utf8);

// Turns the user's requests to stop (Ctrl+C; SIGTERM on POSIX; closing the
// console window, logging off or shutting down on Windows) into one call of
// onQuit on a thread of its own. Start before any other thread exists.
class QuitRequests {
 public:
  QuitRequests() = default;
  ~QuitRequests();
  QuitRequests(const QuitRequests&) = delete;
  QuitRequests& operator=(const QuitRequests&) = delete;

  void Start(std::function<void()> onQuit);
  // Called when the program has finished its work; afterwards onQuit is not
  // called any more. On Windows a closing console waits for this (the
  // system ends the process when its handler returns).
  void Stop();
};

}  // namespace tarvox
