#pragma once

// What the crash tests on every system look at after a crash: the files of
// the dump folder, and a file the reporter writes once it runs.
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/tempdir.h"

namespace tarvox::test {

// The reporter runs on after the crashed process; a generous bound only
// proves that it was started at all.
inline std::string WaitForFile(const std::string& path) {
  const std::filesystem::path p = std::filesystem::u8path(path);
  for (int i = 0; i < 400 && !std::filesystem::exists(p); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ReadAll(path);
}

inline std::vector<std::string> Files(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::u8path(dir), ec)) {
    names.push_back(e.path().filename().string());
  }
  return names;
}

}  // namespace tarvox::test
