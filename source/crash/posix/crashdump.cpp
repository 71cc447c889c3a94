/*
 * Implements the Linux crash handler. InstallCrashDumpFilter copies every path and name into the
 * fixed g_prep record, records the UTC offset and the executable path, runs libunwind once, and
 * installs OnCrashSignal for the crash signals on an alternate stack. The handler lets only the
 * first crashing thread through and arms an alarm. It checks the dump folder through
 * OpenDumpFolder and creates the file relative to that folder's descriptor. It then logs the path,
 * writes the text dump through DumpOut, starts the reporter in a raw child, and re-raises the
 * signal with its default action. The handler only reads g_prep, so g_prep must be complete before
 * the handler can run.
 */
#include "crash/crashdump.h"

#define UNW_LOCAL_ONLY
#include <elf.h>
#include <fcntl.h>
#include <libunwind.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/log.h"
#include "core/paths.h"
#include "crash/crashformat.h"

// Declared for execve in StartReporter, which passes this process's own environment to the
// reporter.
extern char** environ;

namespace tarvox {
namespace {

using crash::CivilTime;
using crash::FixedText;

// The dump path's capacity, as the names have always had.
constexpr size_t kDumpPathMax = 260;
// The size of each thread's alternate stack. The handler runs on it along with its buffers:
// DumpOut's 4096 bytes, the maps read buffer, and PATH_MAX log paths.
constexpr size_t kAltStackSize = 256 * 1024;
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// The most stack frames written; a deeper or looping stack is cut off at this count.
constexpr int kMaxFrames = 64;
// The seconds the handler has before SIGALRM's default action ends the process.
constexpr unsigned kWatchdogSeconds = 20;

// Everything the handler reads, filled in before it can run.
struct Prepared {
  char tempDir[kDumpPathMax];
  char folder[kDumpPathMax];
  char appName[64];
  char version[32];
  char reporter[PATH_MAX];
  char logDir[PATH_MAX];
  char exePath[PATH_MAX];
  long utcOffset;  // seconds east of UTC at start-up
  // Set only after every copy in InstallCrashDumpFilter has succeeded. While it is false, the
  // handler writes nothing and just ends the process.
  bool ready;
};
Prepared g_prep;
// Set by the first thread to enter OnCrashSignal and never cleared, so any later crashing thread
// parks instead of writing a second dump.
std::atomic<int> g_entered{0};

bool Copy(char* out, size_t capacity, const std::string& text) {
  // The NUL must fit as well: a 259-byte text fits a 260-byte buffer, but a 260-byte text is
  // refused.
  if (text.size() >= capacity) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// Computed once at install time, because tzset and localtime_r are not async-signal-safe. A
// daylight-saving change after start-up is therefore not reflected in crash times.
long CurrentUtcOffset() {
  tzset();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_gmtoff;
}

// Buffered writes to the dump; a failed write drops the rest quietly.
class DumpOut {
 public:
  explicit DumpOut(int fd) : m_fd(fd) {}
  // The destructor flushes, so WriteDump's last lines reach fd when out leaves scope, before the
  // caller closes fd.
  ~DumpOut() { Flush(); }
  DumpOut(const DumpOut&) = delete;
  DumpOut& operator=(const DumpOut&) = delete;

  DumpOut& Put(const char* text) { return Put(text, std::strlen(text)); }
  DumpOut& Put(const char* text, size_t len) {
    while (len > 0) {
      // Flushes only when the buffer is full, so long text such as the memory map passes through
      // in 4096-byte pieces.
      if (m_len == sizeof m_buf) Flush();
      const size_t n = len < sizeof m_buf - m_len ? len : sizeof m_buf - m_len;
      std::memcpy(m_buf + m_len, text, n);
      m_len += n;
      text += n;
      len -= n;
    }
    return *this;
  }
  DumpOut& Dec(int64_t v) {
    char b[32];
    // Formats into a 32-byte stack buffer through FixedText; that holds any int64 with its sign
    // and needs no allocation.
    return Put(FixedText(b, sizeof b).Dec(v).c_str());
  }
  DumpOut& Hex(uint64_t v, int width = 0) {
    char b[32];
    // For example, Hex(255, 4) writes "0x00ff".
    return Put(FixedText(b, sizeof b).Add("0x").Hex(v, width).c_str());
  }
  void Flush() {
    size_t done = 0;
    while (done < m_len) {
      const ssize_t n = ::write(m_fd, m_buf + done, m_len - done);
      // A write interrupted by a signal is retried. Any other failure, or a zero-byte write, drops
      // the remaining bytes, and m_len is reset either way.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    m_len = 0;
  }

 private:
  int m_fd;
  char m_buf[4096];
  size_t m_len = 0;
};

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGILL:
      return "SIGILL";
    case SIGFPE:
      return "SIGFPE";
    case SIGABRT:
      return "SIGABRT";
    default:
      return "?";
  }
}

void WriteRegisters(DumpOut& out, const ucontext_t* uc) {
  out.Put("Registers:\n");
  // Without a context only the heading is written, so the dump's sections stay in their order. On
  // architectures other than x86-64 and AArch64 the section is also just the heading.
  if (uc == nullptr) return;
#if defined(__x86_64__)
  static const struct {
    const char* name;
    int index;
  } kRegs[] = {{"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX}, {"rdx", REG_RDX},
               {"rsi", REG_RSI}, {"rdi", REG_RDI}, {"rbp", REG_RBP}, {"rsp", REG_RSP},
               {"r8", REG_R8},   {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11},
               {"r12", REG_R12}, {"r13", REG_R13}, {"r14", REG_R14}, {"r15", REG_R15},
               {"rip", REG_RIP}, {"efl", REG_EFL}};
  for (const auto& r : kRegs) {
    out.Put("  ").Put(r.name).Put(" ");
    out.Hex(static_cast<uint64_t>(uc->uc_mcontext.gregs[r.index]), 16).Put("\n");
  }
#elif defined(__aarch64__)
  for (int i = 0; i < 31; ++i) {
    out.Put("  x").Dec(i).Put(" ").Hex(uc->uc_mcontext.regs[i], 16).Put("\n");
  }
  out.Put("  sp ").Hex(uc->uc_mcontext.sp, 16).Put("\n");
  out.Put("  pc ").Hex(uc->uc_mcontext.pc, 16).Put("\n");
  out.Put("  pstate ").Hex(uc->uc_mcontext.pstate, 16).Put("\n");
#endif
}

void WriteStack(DumpOut& out, ucontext_t* uc) {
  out.Put("Stack:\n");
  unw_cursor_t cursor;
  unw_context_t local;
  bool ok = false;
  if (uc != nullptr) {
    // Starts from the interrupted context, so frame #0 is where the signal struck; the flag tells
    // libunwind that this context is a signal frame.
    ok = unw_init_local2(&cursor, reinterpret_cast<unw_context_t*>(uc), UNW_INIT_SIGNAL_FRAME) == 0;
  }
  if (!ok) {
    // If that fails, unwinding starts from the handler's own frame instead.
    ok = unw_getcontext(&local) == 0 && unw_init_local(&cursor, &local) == 0;
  }
  if (!ok) return;
  for (int frame = 0; frame < kMaxFrames; ++frame) {
    unw_word_t ip = 0;
    unw_word_t sp = 0;
    unw_get_reg(&cursor, UNW_REG_IP, &ip);
    unw_get_reg(&cursor, UNW_REG_SP, &sp);
    // Addresses only: naming them reads ELF files with allocations, which
    // the reporter does afterwards from the module list.
    out.Put("  #").Dec(frame).Put(" pc ").Hex(ip, 16).Put(" sp ").Hex(sp, 16).Put("\n");
    // Stops at the outermost frame or on an unwinding error, when unw_step returns 0 or a negative
    // value.
    if (unw_step(&cursor) <= 0) break;
  }
}

// The GNU build id from a loaded object's notes.
int WriteModule(dl_phdr_info* info, size_t /*size*/, void* data) {
  auto& out = *static_cast<DumpOut*>(data);
  const char* name = info->dlpi_name;
  // The main program is reported with an empty name, so the path read from /proc/self/exe at
  // install time is written instead.
  if (name == nullptr || name[0] == '\0') name = g_prep.exePath;
  out.Put("  base ").Hex(info->dlpi_addr, 16).Put(" build-id ");
  bool found = false;
  for (int i = 0; i < info->dlpi_phnum && !found; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_NOTE) continue;
    // The notes are read from the loaded segment in memory, at the load base plus the segment's
    // virtual address, not from the file on disk.
    auto* p = reinterpret_cast<const unsigned char*>(info->dlpi_addr + ph.p_vaddr);
    const unsigned char* end = p + ph.p_memsz;
    while (p + sizeof(ElfW(Nhdr)) <= end) {
      ElfW(Nhdr) note;
      std::memcpy(&note, p, sizeof note);
      // The name and the descriptor are each padded to 4 bytes: a name size of 4 ("GNU" with its
      // NUL) stays 4, while a size of 5 becomes 8.
      const size_t nameLen = (note.n_namesz + 3u) & ~3u;
      const size_t descLen = (note.n_descsz + 3u) & ~3u;
      const unsigned char* desc = p + sizeof note + nameLen;
      // A note that runs past the segment's end ends the search in that segment.
      if (desc + note.n_descsz > end) break;
      if (note.n_type == NT_GNU_BUILD_ID && note.n_namesz == 4 &&
          std::memcmp(p + sizeof note, "GNU", 4) == 0) {
        char hex[3];
        for (size_t k = 0; k < note.n_descsz; ++k) {
          hex[0] = "0123456789abcdef"[desc[k] >> 4];
          hex[1] = "0123456789abcdef"[desc[k] & 0xf];
          hex[2] = '\0';
          out.Put(hex);
        }
        found = true;
        break;
      }
      p = desc + descLen;
    }
  }
  if (!found) out.Put("-");
  out.Put(" ").Put(name).Put("\n");
  // Returning 0 makes dl_iterate_phdr go on to the next module.
  return 0;
}

void WriteMaps(DumpOut& out) {
  out.Put("Maps:\n");
  // Copies /proc/self/maps as it is; if the file cannot be opened, only the heading is written.
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.Put(buf, static_cast<size_t>(n));
  }
  ::close(fd);
}

void WriteDump(int fd, int sig, const siginfo_t* info, ucontext_t* uc, const CivilTime& t, long pid,
               long tid) {
  DumpOut out(fd);
  out.Put(g_prep.appName).Put(" crash dump\n");
  out.Put("Version: ").Put(g_prep.version).Put("\n");
  out.Put(CrashBuildStamp()).Put("\n");
  char stamp[64];
  FixedText s(stamp, sizeof stamp);
  s.Dec(t.year, 4).Add("-").Dec(t.month, 2).Add("-").Dec(t.day, 2).Add(" ");
  s.Dec(t.hour, 2).Add(":").Dec(t.minute, 2).Add(":").Dec(t.second, 2);
  out.Put("Time: ").Put(stamp).Put("\n");
  out.Put("Process: ").Dec(pid).Put("\n");
  out.Put("Thread: ").Dec(tid).Put("\n");
  out.Put("Signal: ").Dec(sig).Put(" ").Put(SignalName(sig)).Put("\n");
  // info may be null, in which case the code and the address print as 0.
  out.Put("Code: ").Dec(info ? info->si_code : 0).Put("\n");
  out.Put("Address: ").Hex(info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0).Put("\n");
  WriteRegisters(out, uc);
  WriteStack(out, uc);
  out.Put("Modules:\n");
  dl_iterate_phdr(WriteModule, &out);
  WriteMaps(out);
  out.Put("End\n");
}

// One line in the day's log, created like every other log file: ours alone.
void WriteLogText(const CivilTime& t, const char* first, const char* second) {
  // Writes nothing when no log folder is set or when the log level is below info.
  if (g_prep.logDir[0] == '\0' || GetLogLevel() < kLogInfo) return;
  char name[PATH_MAX];
  FixedText path(name, sizeof name);
  char file[32];
  crash::FormatLogFileName(file, sizeof file, t);
  path.Add(g_prep.logDir).Add(file);
  // A path cut short at PATH_MAX would name a different file, so nothing is written.
  if (path.truncated()) return;
  char text[kDumpPathMax + 96];
  FixedText(text, sizeof text).Add(first).Add(second);
  char line[kDumpPathMax + 192];
  crash::FormatLogLine(line, sizeof line, t, kLogInfo, text);
  // O_NOFOLLOW refuses a symbolic link at the file name, and mode 0600 applies only when the file
  // is created. O_APPEND places the line at the end of the file.
  const int fd = ::open(name, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t n = ::write(fd, line, std::strlen(line));
  ::close(fd);
}

void WriteLogLine(const CivilTime& t, const char* dumpPath) {
  WriteLogText(t, "dump file:", dumpPath);
}

// The dump folder: created when missing, and used only when it is a real
// folder of ours that nobody else may enter. `why` says what is wrong.
int OpenDumpFolder(const char** why) {
  // EEXIST is accepted here. Whether the existing entry is usable is checked below on the opened
  // descriptor, so those checks and the later openat all refer to the same folder.
  if (::mkdir(g_prep.folder, 0700) != 0 && errno != EEXIST) {
    *why = "dump folder cannot be created: ";
    return -1;
  }
  // O_NOFOLLOW fails on a link at the last component, and O_DIRECTORY fails on anything that is
  // not a folder.
  const int dirFd = ::open(g_prep.folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) {
    *why = "dump folder is not a folder (or is a link): ";
    return -1;
  }
  struct stat st {};
  if (::fstat(dirFd, &st) != 0 || st.st_uid != ::geteuid()) {
    ::close(dirFd);
    *why = "dump folder belongs to another user: ";
    return -1;
  }
  // Any group or other permission bit, such as mode 0750 or 0701, makes the folder unusable.
  if ((st.st_mode & 077) != 0) {
    ::close(dirFd);
    *why = "dump folder is open to others: ";
    return -1;
  }
  return dirFd;
}

void StartReporter(const char* dumpPath) {
  if (g_prep.reporter[0] == '\0') return;
  char* argv[] = {g_prep.reporter, const_cast<char*>(dumpPath), g_prep.appName, nullptr};
  // A raw fork: the C library's fork runs handlers that need not be safe here.
  const long pid = ::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
  // The parent, and the caller of a failed clone (which returns a negative value), go back to the
  // handler.
  if (pid != 0) return;
  sigset_t none;
  // The child inherits the handler's blocked signals. The mask is cleared so the exec'd reporter
  // starts with no signals blocked.
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // The reporter is a window of its own; it keeps none of the crashed
  // program's terminal or pipes open (a caller waiting on them would wait
  // for the reporter's end).
  const int devNull = ::open("/dev/null", O_RDWR);
  if (devNull >= 0) {
    // Descriptors 0 to 2 are pointed at /dev/null. devNull itself is closed unless it is already
    // one of those three.
    for (int fd = 0; fd <= 2; ++fd) ::dup2(devNull, fd);
    if (devNull > 2) ::close(devNull);
  }
  ::execve(g_prep.reporter, argv, environ);
  ::_exit(127);
}

// Restores the default action and unblocks sig, which is blocked while its handler runs, so that
// raise ends the process as the signal itself would. _exit(128 + sig) runs only if raise returns.
[[noreturn]] void EndProcess(int sig) {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

// Should anything below block (a loader lock held by the crashed code, a
// stalled disk), the default action of SIGALRM still ends the process.
void StartWatchdog() {
  // SIGALRM is reset to its default action and unblocked, because the program may have its own
  // handler or mask for it.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(SIGALRM, &dfl, nullptr);
  sigset_t alarmOnly;
  sigemptyset(&alarmOnly);
  sigaddset(&alarmOnly, SIGALRM);
  ::sigprocmask(SIG_UNBLOCK, &alarmOnly, nullptr);
  ::alarm(kWatchdogSeconds);
}

extern "C" void OnCrashSignal(int sig, siginfo_t* info, void* context) {
  // exchange returns the old value, so only the first thread to arrive sees 0 and goes on.
  if (g_entered.exchange(1) != 0) {
    // Another thread is writing its dump and will end the process.
    for (;;) ::pause();
  }
  const int savedErrno = errno;
  StartWatchdog();
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Adds the offset captured at install time. For example, an offset of 3600 turns 23:30 UTC into
  // 00:30 of the next day.
  const CivilTime t = crash::CivilFromSeconds(static_cast<int64_t>(now.tv_sec) + g_prep.utcOffset);
  const long pid = static_cast<long>(::getpid());
  const long tid = ::syscall(SYS_gettid);
  char path[kDumpPathMax];
  // If ready is false or the path does not fit in 260 bytes, no file or log line is written and
  // the process simply ends.
  if (g_prep.ready && crash::FormatDumpPath(path, sizeof path, g_prep.tempDir, g_prep.appName,
                                            g_prep.version, t, pid, tid)) {
    const char* why = "";
    const int dirFd = OpenDumpFolder(&why);
    // path is tempDir + appName + "//" + file name, and folder is tempDir + appName. Skipping
    // strlen(folder) + 2 characters leaves only "<version>-...dmp".
    const char* name = path + std::strlen(g_prep.folder) + 2;  // after "//"
    // O_CREAT | O_EXCL only ever makes a new file; it never opens an existing file or follows a
    // link. openat ties the new file to the folder that was just checked.
    const int fd = dirFd < 0 ? -1
                             : ::openat(dirFd, name,
                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (dirFd >= 0) ::close(dirFd);
    if (fd >= 0) {
      // Logged before the dump is written, so the line exists even if writing the dump blocks and
      // the watchdog ends the process.
      WriteLogLine(t, path);
      WriteDump(fd, sig, info, static_cast<ucontext_t*>(context), t, pid, tid);
      ::close(fd);
      StartReporter(path);
    } else if (dirFd >= 0) {
      // The folder is ours: the reporter still comes, says that the file
      // could not be opened, and offers the restart.
      WriteLogText(t, "dump file cannot be created: ", path);
      StartReporter(path);
    } else {
      // The folder itself is unusable, so only the reason and the folder are logged and no
      // reporter starts.
      WriteLogText(t, why, g_prep.folder);
    }
  }
  // Restores errno, since the handler's calls may have changed it.
  errno = savedErrno;
  EndProcess(sig);
}

}  // namespace

// __DATE__ and __TIME__ are fixed into a string literal at compile time, so the handler can print
// the stamp without any work.
const char* CrashBuildStamp() { return "Build: " __DATE__ " " __TIME__; }

CrashDumpSetup DefaultCrashDumpSetup() {
  CrashDumpSetup setup;
  const char* tmp = std::getenv("TMPDIR");
  // A TMPDIR that is not absolute is ignored in favour of /tmp, because the installer requires an
  // absolute tempDir.
  setup.tempDir = tmp && tmp[0] == '/' ? tmp : "/tmp";
  // Adds the trailing separator that InstallCrashDumpFilter requires.
  if (setup.tempDir.back() != '/') setup.tempDir += '/';
  const std::string programDir = ProgramDirectory();
  // Without a program folder the reporter path stays empty, and no reporter is started.
  if (!programDir.empty()) setup.reporterPath = programDir + "crashreporter";
  return setup;
}

bool ArmCrashStackForThisThread() {
  // Released by the thread's end through this object's destructor.
  struct AltStack {
    void* base = nullptr;
    ~AltStack() {
      if (base == nullptr) return;
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      ::sigaltstack(&off, nullptr);
      ::munmap(base, kAltStackSize);
    }
  };
  thread_local AltStack stack;
  // A second call on the same thread keeps the stack the thread already has.
  if (stack.base != nullptr) return true;
  // A stack someone else set up (a sanitizer's) stays: it frees its own.
  stack_t current{};
  // An alternate stack that is already enabled (SS_DISABLE clear) is left in place and counts as
  // armed.
  if (::sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0) return true;
  void* base = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (base == MAP_FAILED) return false;
  stack_t ss{};
  ss.ss_sp = base;
  ss.ss_size = kAltStackSize;
  // If registration fails, the mapping is released and false is returned; the thread is left
  // without an alternate stack.
  if (::sigaltstack(&ss, nullptr) != 0) {
    ::munmap(base, kAltStackSize);
    return false;
  }
  stack.base = base;
  return true;
}

void SetCrashLogDirectory(const std::string& dir) {
  // A folder path too long for PATH_MAX clears the log folder rather than keeping the previous
  // one.
  if (!Copy(g_prep.logDir, sizeof g_prep.logDir, dir)) g_prep.logDir[0] = '\0';
}

bool InstallCrashDumpFilter(const CrashDumpSetup& setup) {
  // Cleared first, so that while this setup is being copied in the handler writes nothing from
  // half-copied fields.
  g_prep.ready = false;
  if (setup.tempDir.empty() || setup.tempDir.front() != '/' || setup.tempDir.back() != '/') {
    return false;
  }
  if (!setup.reporterPath.empty() && setup.reporterPath.front() != '/') return false;
  // The folder is tempDir + appName with tempDir ending in '/', so "/tmp/" and "App" give
  // "/tmp/App"; OnCrashSignal's file-name offset relies on this.
  if (!Copy(g_prep.tempDir, sizeof g_prep.tempDir, setup.tempDir) ||
      !Copy(g_prep.folder, sizeof g_prep.folder, setup.tempDir + setup.appName) ||
      !Copy(g_prep.appName, sizeof g_prep.appName, setup.appName) ||
      !Copy(g_prep.version, sizeof g_prep.version, setup.version) ||
      !Copy(g_prep.reporter, sizeof g_prep.reporter, setup.reporterPath)) {
    return false;
  }
  SetCrashLogDirectory(setup.logDir);
  // readlink writes no NUL, so one is placed at the returned length; a failure leaves an empty
  // string.
  const ssize_t n = ::readlink("/proc/self/exe", g_prep.exePath, sizeof g_prep.exePath - 1);
  g_prep.exePath[n > 0 ? n : 0] = '\0';
  g_prep.utcOffset = CurrentUtcOffset();
  // Loads libunwind's lazily bound pieces now rather than in the handler.
  unw_context_t context;
  unw_cursor_t cursor;
  if (unw_getcontext(&context) == 0 && unw_init_local(&cursor, &context) == 0) unw_step(&cursor);
  g_prep.ready = true;

  // The installing thread gets its alternate stack here; other threads need
  // ArmCrashStackForThisThread.
  ArmCrashStackForThisThread();
  struct sigaction action {};
  action.sa_sigaction = OnCrashSignal;
  // SA_ONSTACK runs the handler on the alternate stack when the thread has one.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  // While the handler runs, every crash signal is blocked in addition to the one being handled.
  for (int sig : kCrashSignals) sigaddset(&action.sa_mask, sig);
  for (int sig : kCrashSignals) ::sigaction(sig, &action, nullptr);
  return true;
}

// The result is dropped; if the default setup is rejected, no handler is installed.
void InstallDefaultCrashDumpFilter() { InstallCrashDumpFilter(DefaultCrashDumpSetup()); }

}  // namespace tarvox
