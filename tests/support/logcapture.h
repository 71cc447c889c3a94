#pragma once

#include <filesystem>
#include <string>

#include "core/log.h"
#include "support/tempdir.h"

namespace tarvox::test {

// Sends the log to a folder of its own at level 7 for the life of the object.
class LogCapture {
 public:
  LogCapture() {
    SetLogDirectory(m_dir.path());
    SetLogLevel(kLogDebug);
  }
  ~LogCapture() {
    SetLogDirectory("");
    SetLogLevel(0);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything written so far.
  std::string text() const {
    CloseLogFile();
    std::string all;
    for (const auto& e : std::filesystem::directory_iterator(m_dir.path())) {
      all += ReadAll(e.path().string());
    }
    return all;
  }

 private:
  TempDir m_dir;
};

}  // namespace tarvox::test
