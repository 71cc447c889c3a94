#pragma once

// Starting programs with an argument vector. Windows hands a program one
// command line that its C runtime splits again, so each argument is quoted
// by the runtime's rules; batch scripts go through cmd.exe, which splits by
// rules of its own and expands % and ^ even inside quotes, so their
// arguments must be free of what cmd would interpret.

#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"

namespace tarvox {

// One argument quoted so that the C runtime's argv (and CommandLineToArgvW)
// give it back unchanged.
std::wstring QuoteArgument(std::wstring_view arg);

// Whether cmd.exe passes the text on unchanged inside double quotes: no
// quote, %, ^, &, |, <, >, ! and no control character (a newline ends the
// command).
bool IsCmdSafe(std::wstring_view arg);

// What CreateProcessW gets for an argument vector.
struct LaunchPlan {
  bool ok = false;
  std::string why;           // when not ok
  std::wstring application;  // full path of the program (cmd.exe for scripts)
  std::wstring commandLine;
  bool script = false;  // runs through cmd.exe
};

// argv[0] is the program: a path, or a name looked up along PATH (never in
// the current folder). A .bat or .cmd script runs as
//   cmd.exe /d /v:off /s /c ""script" "arg 1" "arg 2""
// so each argument reaches the script as one %n.
LaunchPlan PlanLaunch(const std::vector<std::string>& argv);

// The environment for children: this process's, without the password
// variable. A CreateProcessW environment block.
std::wstring ChildEnvironment();

bool StartDetached(const std::vector<std::string>& argv);
// Waits within the limits. A script's output (cmd.exe and the console tools
// it runs write in the OEM code page) is turned into UTF-8; any other
// program's output is passed on as its bytes.
ProgramRun RunAndWait(const std::vector<std::string>& argv, const RunLimits& limits);

}  // namespace tarvox
