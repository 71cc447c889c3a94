#include "core/passwordsource.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/privatefile.h"
#include "core/secureerase.h"
#include "core/systemfiles.h"

namespace tarvox {

std::optional<std::string> ReadPasswordFile(const std::string& path, std::string* why) {
  auto fail = [&](const char* what) -> std::optional<std::string> {
    if (why) *why = "password file '" + path + "': " + what;
    return std::nullopt;
  };
  FileProblem problem = FileProblem::None;
  // The path is the user's own choice, so a link to the file is fine.
  UniqueFd fd = OpenPrivateFile(path, O_RDONLY, &problem, true);
  if (!fd) {
    if (problem == FileProblem::NotRegular) return fail("not a regular file");
    if (problem == FileProblem::Missing) return fail("no such file");
    return fail("cannot be read");
  }
  std::string buf(kPasswordFileMax + 1, '\0');
  const ErasedOnExit wipe(buf);
  size_t got = 0;
  while (got < buf.size()) {
    const long n = sys::ReadSome(fd.get(), buf.data() + got, buf.size() - got);
    if (n < 0) return fail("cannot be read");
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  size_t end = buf.find('\n');
  if (end == std::string::npos || end >= got) {
    if (got > kPasswordFileMax) return fail("the first line is too long");
    end = got;
  }
  if (end > 0 && buf[end - 1] == '\r') --end;
  if (end == 0) return fail("empty");
  return std::string(buf.data(), end);
}

std::optional<std::string> TakePasswordFromEnvironment() {
  char* value = std::getenv(kPasswordVariable);
  if (value == nullptr) return std::nullopt;
  std::optional<std::string> password;
  if (*value != '\0') password = std::string(value);
  // Blank the text in the environment block as well: unsetenv only drops
  // the pointer, and /proc/<pid>/environ shows the block as it was.
  SecureEraseBytes(value, std::strlen(value));
  sys::UnsetEnvironment(kPasswordVariable);
  return password;
}

}  // namespace tarvox
