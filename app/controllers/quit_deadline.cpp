/*
 * Ends the process with _exit when the teardown outlasts the limit: a watcher thread waits on one
 * semaphore for quitting to begin, then on a second, until the deadline, for the destructor to say
 * the teardown is over.
 */
#include "controllers/quit_deadline.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

namespace pulsebay::app {

namespace {

// Posted once quitting begins (from a signal handler too); the only state a handler touches.
sem_t begun;
std::atomic<bool> ready = false;
std::atomic<bool> begunOnce = false;

}  // namespace

QuitDeadline::QuitDeadline(std::chrono::milliseconds limit) : limit_(limit) {
  ::sem_init(&begun, 0, 0);
  ::sem_init(&finished_, 0, 0);
  begunOnce = false;
  ready = true;
  watcher_ = std::thread([this] { watch(); });
}

// finished_ is posted before begun, so a watcher woken only by this destructor finds it posted and
// returns at once.
QuitDeadline::~QuitDeadline() {
  ::sem_post(&finished_);
  ::sem_post(&begun);  // wakes the watcher when quitting never began
  watcher_.join();
  ready = false;
  ::sem_destroy(&finished_);
  ::sem_destroy(&begun);
}

void QuitDeadline::begin() noexcept {
  if (ready && !begunOnce.exchange(true)) ::sem_post(&begun);
}

void QuitDeadline::watch() {
  while (::sem_wait(&begun) != 0 && errno == EINTR) {
  }
  timespec until{};
  ::clock_gettime(CLOCK_MONOTONIC, &until);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(limit_).count();
  until.tv_sec += static_cast<time_t>(nanoseconds / 1'000'000'000);
  until.tv_nsec += static_cast<long>(nanoseconds % 1'000'000'000);
  // Keeps tv_nsec below a second: 0.7 s plus a 1500 ms limit makes 1 s and 1.2 billion ns, carried
  // to 2.2 s.
  if (until.tv_nsec >= 1'000'000'000) {
    until.tv_sec += 1;
    until.tv_nsec -= 1'000'000'000;
  }
  while (true) {
    if (::sem_clockwait(&finished_, CLOCK_MONOTONIC, &until) == 0) return;
    if (errno == ETIMEDOUT) ::_exit(status_);
  }
}

}  // namespace pulsebay::app
