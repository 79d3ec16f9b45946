#pragma once
// Once quitting began, the program ends within a limit whatever is still running. The teardown after
// the main loop waits for the engine's threads, and one of them may sit in a name lookup that never
// returns (the C library opening a resolver configuration that is a FIFO); past the limit the process
// ends with the status the main loop gave, without waiting for it.

#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace pulsebay::app {

class QuitDeadline {
 public:
  // Starts the watching thread; one object per process.
  explicit QuitDeadline(std::chrono::milliseconds limit);
  // The teardown is over: the watching thread ends without ending the process.
  ~QuitDeadline();
  QuitDeadline(const QuitDeadline&) = delete;
  QuitDeadline& operator=(const QuitDeadline&) = delete;

  // Starts the count, once; safe in a signal handler, and a no-op without a QuitDeadline.
  static void begin() noexcept;
  // The status the process ends with past the limit (0 unless set).
  void setStatus(int status) noexcept { status_ = status; }

 private:
  void watch();

  std::chrono::milliseconds limit_;
  std::atomic<int> status_ = 0;
  sem_t finished_{};
  std::thread watcher_;
};

}  // namespace pulsebay::app
