// tarvox-update.exe: the last step of an update on Windows (see
// engine/update/updaterunner.h). Started by the client with an argument
// list, never by a user; it says what it did in runner.log beside itself.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/windows/widetext.h"
#include "engine/update/updaterunner.h"

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(tarvox::Narrow(argv[i]));
  tarvox::RunnerRequest request;
  if (!tarvox::ParseRunnerArguments(args, request)) return tarvox::kRunnerUsage;
  std::string log;
  const int result = tarvox::RunUpdateRunner(request, &log);
  std::wstring self(MAX_PATH, L'\0');
  const DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
  if (n > 0 && n < self.size()) {
    self.resize(n);
    const size_t slash = self.find_last_of(L"\\/");
    std::ofstream out(std::filesystem::path(self.substr(0, slash + 1) + L"runner.log"), std::ios::app);
    out << log;
  }
  return result;
}
