/*
 * Move-only owner of one POSIX file descriptor, where -1 means empty; the held descriptor is
 * closed on reset, reassignment or destruction.
 */
#pragma once

#include <unistd.h>

#include <utility>

namespace tarvox {

// Owns one file descriptor and closes it.
class ScopedFd {
 public:
  ScopedFd() = default;
  explicit ScopedFd(int fd) : m_fd(fd) {}
  ~ScopedFd() { reset(); }
  // The source is left at -1, so only one object ever closes the descriptor.
  ScopedFd(ScopedFd&& o) noexcept : m_fd(std::exchange(o.m_fd, -1)) {}
  ScopedFd& operator=(ScopedFd&& o) noexcept {
    if (this != &o) {
      reset();
      m_fd = std::exchange(o.m_fd, -1);
    }
    return *this;
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;

  int get() const { return m_fd; }
  bool valid() const { return m_fd >= 0; }
  // Closes the current descriptor first; reset() with no argument just empties the owner.
  void reset(int fd = -1) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
  }

 private:
  int m_fd = -1;
};

}  // namespace tarvox
