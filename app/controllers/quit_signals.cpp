/*
 * Carries a quit signal from its handler to the Qt main loop through a non-blocking pipe, because
 * a signal handler must not call into Qt; a notifier on the read end runs readPipe, which emits
 * quitRequested.
 */
#include "controllers/quit_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include <QSocketNotifier>

#include "controllers/quit_deadline.hpp"

namespace pulsebay::app {

namespace {

constexpr std::array<int, 3> quitSignals{SIGTERM, SIGINT, SIGHUP};
int pipeEnds[2] = {-1, -1};

extern "C" void onQuitSignal(int number) {
  // The interrupted code may be about to read errno.
  const int saved = errno;
  // The program ends within the quit deadline even when its main loop never reads the pipe.
  QuitDeadline::begin();
  const auto byte = static_cast<unsigned char>(number);
  // A full pipe already holds a request to quit.
  [[maybe_unused]] const auto written = ::write(pipeEnds[1], &byte, 1);
  errno = saved;
}

}  // namespace

QuitSignals::QuitSignals(QObject* parent) : QObject(parent) {
  // The pipe outlives the object and serves a later one. If it can't be made, no handler is
  // installed.
  if (pipeEnds[0] < 0 && ::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(pipeEnds[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &QuitSignals::readPipe);
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : quitSignals) ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals() {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int number : quitSignals) ::sigaction(number, &action, nullptr);
}

// Empties the pipe, so signals that piled up give one quitRequested with the last number: SIGINT
// then SIGTERM reports SIGTERM.
void QuitSignals::readPipe() {
  unsigned char byte = 0;
  int last = 0;
  while (::read(pipeEnds[0], &byte, 1) == 1) last = byte;
  if (last != 0) Q_EMIT quitRequested(last);
}

}  // namespace pulsebay::app
