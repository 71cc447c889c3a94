/*
 * Installs an application-wide event filter that waits for the first paint of any top-level
 * window, then writes the monotonic time and the process CPU time, both in nanoseconds, to the
 * file named by the environment variable and removes itself. The filter is owned by qApp.
 */
#include "frontend/qt/app/firstpaint.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

namespace tarvox {
namespace {

class FirstPaintMark : public QObject {
 public:
  explicit FirstPaintMark(std::string path) : m_path(std::move(path)) {}

 protected:
  // Always returns false, so every event still reaches its widget; m_seen makes later paints pass
  // by even before Write has run.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!m_seen && event->type() == QEvent::Paint) {
      auto* widget = qobject_cast<QWidget*>(watched);
      if (widget && widget->isWindow()) {
        m_seen = true;
        // Queued: the mark is taken once this paint has finished and reached
        // the screen, not when it begins.
        QTimer::singleShot(0, this, [this] { Write(); });
      }
    }
    return false;
  }

 private:
  void Write() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    if (FILE* f = std::fopen(m_path.c_str(), "w")) {
      // Each timespec becomes one number, seconds times 1000000000 plus nanoseconds: 2 s and 500
      // ns give 2000000500.
      std::fprintf(f, "%lld %lld\n",
                   static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec,
                   static_cast<long long>(cpu.tv_sec) * 1000000000LL + cpu.tv_nsec);
      std::fclose(f);
    }
    // Runs whether or not the file could be opened, so the filter never stays installed after the
    // mark.
    qApp->removeEventFilter(this);
  }

  std::string m_path;
  bool m_seen = false;
};

}  // namespace

void InstallFirstPaintMark() {
  const char* path = std::getenv("TARVOX_FIRST_PAINT_FILE");
  // Unset or empty variable: no filter is installed.
  if (!path || !*path) return;
  auto* mark = new FirstPaintMark(path);
  mark->setParent(qApp);
  qApp->installEventFilter(mark);
  // Programs this one starts measure nothing.
  unsetenv("TARVOX_FIRST_PAINT_FILE");
}

}  // namespace tarvox
