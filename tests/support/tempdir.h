/*
 * Makes a private scratch folder per object, named with a random number, and deletes it with all
 * its contents when the object goes; ReadAll and WriteAll move whole files as raw bytes.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <random>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tarvox::test {

// A fresh folder of the user's own under the system's temporary folder
// ($TMPDIR), removed with everything in it at the end.
class TempDir {
 public:
  TempDir() {
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    std::random_device random;
    // Up to 100 random names are tried; if all fail, m_path stays empty, path() yields just "/"
    // and the destructor removes nothing.
    for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
      const auto dir = base / ("tarvox-test-" + std::to_string(random()));
      // create_directory returns false when the name is already taken, so the next random name is
      // tried.
      if (!std::filesystem::create_directory(dir, ec)) continue;
      std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::replace, ec);
      // The generic form uses '/' separators, matching the '/' that path() appends.
      const std::u8string name = dir.generic_u8string();
      m_path.assign(name.begin(), name.end());
    }
  }
  ~TempDir() {
    std::error_code ec;
    if (!m_path.empty()) std::filesystem::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder with a trailing '/'.
  std::string path() const { return m_path + "/"; }
  std::string file(const std::string& name) const { return path() + name; }

 private:
  std::string m_path;
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteAll(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace tarvox::test
