#include "tools/one_shot_tool.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "platform/pidfd_process.hpp"
#include "model/utf8_text.hpp"

namespace pulsebay::OneShotTool {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

constexpr Duration killDelay = 1s;
// How often an ended child that can't be collected yet is asked for again. A tracer (strace -f, a
// debugger) is told of the child's end first and releases it only after it has collected it itself;
// until then the child's pidfd is readable but waitid has nothing to give.
constexpr Duration reapRetry = 10ms;
// More output than any tool of ours prints; a child that goes past it is stopped and its run fails.
constexpr std::size_t outputLimit = std::size_t{16} << 20;

// The children started here that have not ended yet, by pid. Never destroyed, so that runs still
// ending while the process exits find it intact.
struct Registry {
  std::mutex mutex;
  std::map<pid_t, std::shared_ptr<PidfdProcess>> children;
};

Registry& registry() {
  static auto* const shared = new Registry;
  return *shared;
}

void enroll(const std::shared_ptr<PidfdProcess>& child) {
  auto& r = registry();
  const std::lock_guard lock(r.mutex);
  r.children[child->pid()] = child;
}

void withdraw(pid_t pid) {
  auto& r = registry();
  const std::lock_guard lock(r.mutex);
  r.children.erase(pid);
}

// Milliseconds for poll() until `until`, rounded up so that a wake-up is never early.
int pollTimeout(std::optional<Clock::time_point> until) {
  if (!until) return -1;
  const auto left = *until - Clock::now();
  if (left <= Duration::zero()) return 0;
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return static_cast<int>(std::min<std::int64_t>(ms, 1'000'000));
}

}  // namespace

namespace detail {

class Run {
 public:
  explicit Run(std::function<void(Result)> finish) : finish_(std::move(finish)) {}
  ~Run() {
    if (wakeFd_ >= 0) close(wakeFd_);
  }
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  void launch(const std::string& executable, const std::vector<std::string>& arguments,
              Duration timeout, const LaunchCallback& onLaunch, const std::shared_ptr<Run>& self);
  void stop();

 private:
  void start(const std::string& executable, const std::vector<std::string>& arguments, Duration timeout,
             const LaunchCallback& onLaunch);
  void watch(int outputFd, Clock::time_point deadline);
  void requestStop() const {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = write(wakeFd_, &one, sizeof one);
  }

  std::function<void(Result)> finish_;
  int wakeFd_ = -1;  // stop requests for the watching thread
  std::mutex mutex_;
  bool launched_ = false;
  bool stopAsked_ = false;
  std::shared_ptr<PidfdProcess> child_;
};

void Run::launch(const std::string& executable, const std::vector<std::string>& arguments,
                 Duration timeout, const LaunchCallback& onLaunch, const std::shared_ptr<Run>& self) {
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    finish_(std::nullopt);
    return;
  }
  // The watching thread starts the child, so the child's death-with-parent signal is bound to the
  // thread that watches it: it lives exactly as long as the child is ours.
  try {
    std::thread([self, executable, arguments, timeout, onLaunch] {
      self->start(executable, arguments, timeout, onLaunch);
    }).detach();
  } catch (const std::system_error&) {
    finish_(std::nullopt);
  }
}

void Run::start(const std::string& executable, const std::vector<std::string>& arguments, Duration timeout,
                const LaunchCallback& onLaunch) {
  std::array<int, 2> pipeFds{-1, -1};
  if (pipe2(pipeFds.data(), O_CLOEXEC) != 0) {
    finish_(std::nullopt);
    return;
  }
  PidfdProcess::Setup setup;
  setup.outputFd = pipeFds[1];
  setup.dieWithParent = true;
  auto child = PidfdProcess::spawn(executable, arguments, setup);
  close(pipeFds[1]);
  if (!child) {
    close(pipeFds[0]);
    finish_(std::nullopt);
    return;
  }
  fcntl(pipeFds[0], F_SETFL, fcntl(pipeFds[0], F_GETFL) | O_NONBLOCK);
  const auto deadline = Clock::now() + timeout;
  bool stopNow = false;
  {
    const std::lock_guard lock(mutex_);
    launched_ = true;
    child_ = child;
    stopNow = stopAsked_;
  }
  enroll(child);
  if (onLaunch) onLaunch(child->pid());
  if (stopNow) requestStop();
  watch(pipeFds[0], deadline);
}

void Run::stop() {
  {
    const std::lock_guard lock(mutex_);
    if (!launched_) {
      stopAsked_ = true;
      return;
    }
  }
  requestStop();
}

// Collects the output until the child ends, sends the stop action's signals when they are due, and
// reports the result. After a successful exit the pipe is read to its end, but never past the time
// limit: a grandchild may hold it open. Output past the limit stops the child and fails the run.
void Run::watch(int outputFd, Clock::time_point deadline) {
  PidfdProcess& child = *child_;
  std::string output;
  bool pipeOpen = true;
  bool running = true;
  bool ended = false;    // the child's pidfd said it ended; it may not be collectable yet
  bool stopped = false;  // the stop action signalled the child: the result is absent however it ends
  bool timeLimitDone = false;
  bool overflowed = false;
  std::optional<Clock::time_point> killAt;
  std::optional<PidfdProcess::Exit> exit;

  std::optional<Clock::time_point> reapAt;
  const auto collect = [&] {
    bool gone = false;
    exit = child.reap(&gone);
    if (!exit && !gone) {
      reapAt = Clock::now() + reapRetry;
      return;
    }
    reapAt.reset();
    running = false;
    withdraw(child.pid());
  };

  // A child that has ended is past stopping: what it printed and how it exited stand, however
  // late it can be collected.
  const auto stopAction = [&] {
    if (!running || ended) return;
    stopped = true;
    child.signal(SIGTERM);
    if (!killAt) killAt = Clock::now() + killDelay;
  };

  while (true) {
    const auto now = Clock::now();
    if (running && !timeLimitDone && now >= deadline) {
      timeLimitDone = true;
      stopAction();
    }
    if (running && killAt && now >= *killAt) {
      if (!ended) child.signal(SIGKILL);
      killAt.reset();
    }
    if (running && reapAt && now >= *reapAt) collect();
    const bool succeeded = exit && exit->exited && exit->code == 0 && !stopped && !overflowed;
    if (!running && (!pipeOpen || !succeeded || now >= deadline)) break;

    std::optional<Clock::time_point> wake;
    if (!running || !timeLimitDone) wake = deadline;
    if (running && killAt) wake = wake ? std::min(*wake, *killAt) : *killAt;
    if (running && reapAt) wake = wake ? std::min(*wake, *reapAt) : *reapAt;

    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    fds[count++] = {wakeFd_, POLLIN, 0};
    // An ended child's pidfd stays readable: it is asked for again on reapAt instead.
    const bool watchChild = running && !ended;
    const nfds_t childIndex = watchChild ? count++ : 3;
    if (watchChild) fds[childIndex] = {child.fd(), POLLIN, 0};
    const nfds_t pipeIndex = pipeOpen ? count++ : 3;
    if (pipeOpen) fds[pipeIndex] = {outputFd, POLLIN, 0};
    if (poll(fds.data(), count, pollTimeout(wake)) < 0) continue;  // EINTR

    if (fds[0].revents & POLLIN) {
      std::uint64_t requests = 0;
      [[maybe_unused]] const auto got = read(wakeFd_, &requests, sizeof requests);
      stopAction();
    }
    if (pipeOpen && fds[pipeIndex].revents != 0) {
      std::array<char, 65536> buffer;
      while (true) {
        const ssize_t got = read(outputFd, buffer.data(), buffer.size());
        if (got > 0 && output.size() + static_cast<std::size_t>(got) > outputLimit) {
          overflowed = true;
          stopAction();
          output = std::string();
          pipeOpen = false;
          close(outputFd);  // a writer left behind gets EPIPE instead of blocking
          outputFd = -1;
          break;
        }
        if (got > 0) {
          output.append(buffer.data(), static_cast<std::size_t>(got));
          continue;
        }
        if (got == 0 || (errno != EINTR && errno != EAGAIN)) pipeOpen = false;
        if (got < 0 && errno == EINTR) continue;
        break;
      }
    }
    if (watchChild && (fds[childIndex].revents & POLLIN)) {
      ended = true;
      collect();
    }
  }
  if (outputFd >= 0) close(outputFd);

  Result result;
  if (exit && exit->exited && exit->code == 0 && !stopped && !overflowed) result = utf8Lossy(output);
  finish_(std::move(result));
}

std::shared_ptr<Run> makeRun(std::function<void(Result)> finish) {
  return std::make_shared<Run>(std::move(finish));
}

void launch(const std::shared_ptr<Run>& run, const std::string& executable,
            const std::vector<std::string>& arguments, Duration timeout, const LaunchCallback& onLaunch) {
  run->launch(executable, arguments, timeout, onLaunch, run);
}

void stop(const std::shared_ptr<Run>& run) { run->stop(); }

}  // namespace detail

asio::awaitable<Result> run(std::string executable, std::vector<std::string> arguments,
                            Duration timeout, LaunchCallback onLaunch) {
  const auto state = co_await asio::this_coro::cancellation_state;
  if (state.cancelled() != asio::cancellation_type::none) co_return std::nullopt;
  Result result = co_await asyncRun(std::move(executable), std::move(arguments), timeout, std::move(onLaunch),
                                    asio::use_awaitable);
  co_return result;
}

namespace {

// Waits until every child has ended or `grace` has passed; true when all have ended.
bool waitForEnd(const std::vector<std::shared_ptr<PidfdProcess>>& children, Duration grace) {
  const auto deadline = Clock::now() + grace;
  while (true) {
    std::vector<pollfd> left;
    for (const auto& child : children) {
      if (!child->hasEnded()) left.push_back({child->fd(), POLLIN, 0});
    }
    if (left.empty()) return true;
    if (Clock::now() >= deadline) return false;
    poll(left.data(), left.size(), pollTimeout(deadline));
  }
}

}  // namespace

void terminateAll(Duration grace) {
  std::vector<std::shared_ptr<PidfdProcess>> children;
  {
    auto& r = registry();
    const std::lock_guard lock(r.mutex);
    for (const auto& [pid, child] : r.children) children.push_back(child);
  }
  if (children.empty()) return;
  for (const auto& child : children) child->signal(SIGTERM);
  if (waitForEnd(children, grace)) return;
  for (const auto& child : children) {
    if (!child->hasEnded()) child->signal(SIGKILL);
  }
  waitForEnd(children, grace);
}

std::vector<pid_t> registeredPids() {
  auto& r = registry();
  const std::lock_guard lock(r.mutex);
  std::vector<pid_t> pids;
  for (const auto& [pid, child] : r.children) pids.push_back(pid);
  return pids;
}

}  // namespace pulsebay::OneShotTool
