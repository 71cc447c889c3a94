#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tarvox {

class SystemInfo {
 public:
  virtual ~SystemInfo() = default;

  // The operating system as the terminal model describes it, without the
  // quotes the main window puts around it: "Debian GNU/Linux 12 (bookworm),
  // 64-bit".
  virtual std::string SystemDescription() = 0;

  // Bytes free for the user on the file system holding path; nullopt when
  // that cannot be determined.
  virtual std::optional<uint64_t> FreeDiskBytes(const std::string& path) = 0;

  // Hands memory the process no longer uses back to the system.
  virtual void TrimMemory() = 0;
};

// The start text when nothing better is known.
constexpr char kUnknownSystem[] = "unknown OperatingSystem.";

// From the text of an os-release file: PRETTY_NAME, else NAME and VERSION,
// else "Linux"; then ", 64-bit" or ", 32-bit".
std::string DescribeOsRelease(std::string_view osRelease, bool system64Bit);

// Whether a kernel machine name (uname -m) is a 64-bit architecture.
bool IsMachine64Bit(std::string_view machine);

// What the Windows version API reports.
struct WindowsVersion {
  bool known = false;  // the version could be read
  unsigned major = 0;
  unsigned minor = 0;
  unsigned platformId = 0;   // 1 Windows 9x, 2 NT
  unsigned productType = 0;  // 1 workstation
  bool x64Processor = false;
  bool serverR2 = false;
  bool system64Bit = false;  // the system (not the process) is 64-bit
};

// The Windows system description table: "Microsoft Windows 7, 64-bit".
std::string DescribeWindowsVersion(const WindowsVersion& v);

}  // namespace tarvox
