#include "quality_test.hpp"

#include <poll.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <list>
#include <memory>
#include <random>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "responsiveness.hpp"
#include "saturation.hpp"
#include "tcp_counters.hpp"

namespace pulsebay::netquality {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto intervalLength = 1s;
constexpr auto probeSpacing = 200ms;
// A loaded direction through which almost nothing was delivered for this long has stalled: less
// than `stallShare` of its best second in the run, each second, counting only connections older
// than the second (a server that answers every new connection with a burst and then drips would
// otherwise pass for a slow link). A healthy load never comes near it: on a shared or
// FQ-CoDel-managed link its rate moves by a few tens of percent, not a hundredfold. Its first byte
// may take longer: behind a full one-second queue, a connection needs about three round trips of a
// second (TCP, TLS, the request) before anything arrives.
constexpr auto stallLimit = 3s;
constexpr double stallShare = 0.01;
constexpr auto firstByteLimit = 6s;
constexpr std::size_t maxLoadConnections = 16;
// The loop under load waits this long between rounds at most, and no more than a twentieth of the
// idle round trip, so that the probes' times grow by at most 5 % of it.
constexpr auto maxLoadPace = 1ms;
constexpr std::size_t maxProbesInFlight = 8;
constexpr auto writeRecheck = 20ms;
constexpr int idleProbes = 5;
constexpr long transferBuffer = 512L * 1024;
constexpr curl_off_t uploadLength = curl_off_t{1} << 32;

enum class Role { idle, download, upload, loadedProbe, freshProbe };

class Session;
struct Direction;

struct Transfer {
  Role role;
  CURL* easy = nullptr;
  Session* session = nullptr;
  Direction* direction = nullptr;  // load transfers only
  std::size_t uploadOffset = 0;
  std::array<char, CURL_ERROR_SIZE> error{};
};

struct Direction {
  Role role;
  std::string url;
  std::string name;     // "Downlink", "Uplink"
  std::string request;  // "the downloads", "the uploads"
  std::vector<Transfer*> connections;
  bool counting = false;           // its sockets' bytes are counted
  std::uint64_t intervalBytes = 0;     // delivered since the last interval ended
  std::uint64_t intervalProgress = 0;  // of that, by connections older than the interval
  std::uint64_t intervalArrived = 0;   // what arrived since, in order or not (see arrived())
  std::uint64_t totalBytes = 0;
  int intervals = 0;  // whole intervals measured under load
  double bestMbps = 0;  // the best interval's goodput
  bool trickled = false;  // something, if too little, arrived since lastDelivery
  bool started = false;  // something arrived, counted or not
  Clock::time_point loadStart;
  Clock::time_point lastDelivery;  // when bytes were last counted, or it started
  Saturation goodput;
  Saturation arrival;  // the same from what arrived: only its moving average is used
  std::optional<std::string> refused;  // turned away before it was loaded: said beside the summary
  std::optional<std::string> failure;  // failed or stalled once loaded: the run fails

  Direction(Role r, std::string u, std::string n, std::string q)
      : role(r), url(std::move(u)), name(std::move(n)), request(std::move(q)) {}
  bool loaded() const { return intervals > 0 && totalBytes > 0 && !failure; }
  bool active() const { return !refused && !failure; }
  // The counter of a load socket that measures this direction. Uploaded segments the server holds
  // out of order count when they arrive, not only once the hole before them is filled: under loss
  // the cumulative acknowledgment moves in bursts that don't match what crossed the link each second.
  std::uint64_t delivered(const TcpCounters& counters) const {
    return role == Role::download ? counters.bytesReceived : counters.bytesAcked + counters.bytesSacked;
  }
  // What arrived since `before`, in order or not. Downloaded bytes count in delivered() only once
  // the hole before them is filled, so an interval that ends just after a retransmission counts
  // what arrived in earlier ones: a mean over a few intervals can read above what the link carried.
  // The segments that arrived, each no larger than this end allows, can't.
  std::uint64_t arrived(const TcpCounters& before, const TcpCounters& now) const {
    if (role != Role::download) return delivered(now) - std::min(delivered(now), delivered(before));
    return std::uint64_t{static_cast<std::uint32_t>(now.dataSegmentsIn - before.dataSegmentsIn)} * now.largestSegment;
  }
  // The capacity: the mean of the last intervals' goodput, but no more than what arrived in them.
  std::optional<double> capacity() const {
    const auto mean = goodput.average();
    const auto ceiling = arrival.average();
    if (!mean || !ceiling) return mean;
    return std::min(*mean, *ceiling);
  }
};

// A socket that carries a direction's load, and how much of its counter was counted already. All it
// delivered counts for the capacity; its first interval does not count as progress, so that the
// headers and first bytes of a connection opened each second never hide a stalled load.
struct LoadSocket {
  Direction* direction = nullptr;
  std::uint64_t counted = 0;
  TcpCounters last;   // when it was last read
  bool fresh = true;  // not yet read at the end of an interval
};

// Random bytes for the uploads, so that nothing on the path can compress them away.
const std::vector<char>& uploadBytes() {
  static const std::vector<char> bytes = [] {
    std::vector<char> generated(1 << 20);
    std::mt19937_64 random(0x5eed);
    for (std::size_t i = 0; i < generated.size(); i += 8) {
      const auto word = random();
      for (std::size_t k = 0; k < 8; ++k) generated[i + k] = static_cast<char>((word >> (8 * k)) & 0xFF);
    }
    return generated;
  }();
  return bytes;
}

std::size_t onBody(char*, std::size_t size, std::size_t count, void*) { return size * count; }

std::size_t onUploadRead(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const auto& source = uploadBytes();
  std::size_t written = 0;
  const std::size_t wanted = size * count;
  while (written < wanted) {
    const std::size_t at = transfer->uploadOffset % source.size();
    const std::size_t chunk = std::min(wanted - written, source.size() - at);
    std::copy_n(source.data() + at, chunk, buffer + written);
    written += chunk;
    transfer->uploadOffset += chunk;
  }
  return written;
}

double milliseconds(curl_off_t microseconds) { return static_cast<double>(microseconds) / 1000.0; }

curl_off_t timeInfo(CURL* easy, CURLINFO what) {
  curl_off_t value = 0;
  curl_easy_getinfo(easy, what, &value);
  return value;
}

// The request's own time, without name lookup and connection set-up.
double requestMs(CURL* easy) {
  return milliseconds(std::max<curl_off_t>(0, timeInfo(easy, CURLINFO_TOTAL_TIME_T) -
                                                  timeInfo(easy, CURLINFO_PRETRANSFER_TIME_T)));
}

long remainingMs(Clock::time_point until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<long>(std::max<std::int64_t>(1, left));
}

// How a finished transfer ended, judged the same way for every kind of request: an answer with a
// 2xx status is the only success.
struct Answer {
  bool ok = false;
  long status = 0;          // the HTTP status when the server answered with an error status
  std::string networkError;  // otherwise, what went wrong on the way
  // Set instead when nothing was sent because this computer's trusted authorities could not be
  // read: a whole sentence, and no fault of the server's.
  std::optional<std::string> thisComputer;
};

Answer judge(CURL* easy, CURLcode code, const char* error, const CurlSetup& setup) {
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  if (code == CURLE_OK && status >= 200 && status < 300) return {true, status, {}, {}};
  if (status >= 300 && (code == CURLE_OK || code == CURLE_HTTP_RETURNED_ERROR)) return {false, status, {}, {}};
  if (auto problem = setup.trustStoreProblem(code)) return {false, 0, {}, std::move(problem)};
  return {false, 0, error != nullptr && error[0] != '\0' ? std::string(error) : curl_easy_strerror(code), {}};
}

class Session {
 public:
  explicit Session(const QualityTestSettings& settings)
      : settings_(settings), setup_(settings.transfers), multi_(curl_multi_init()) {
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
    headers_ = curl_slist_append(headers_, "Expect:");
    headers_ = curl_slist_append(headers_, "Content-Type: application/octet-stream");
  }
  ~Session() {
    while (!transfers_.empty()) finish(transfers_.front().get());
    curl_multi_cleanup(multi_);
    curl_slist_free_all(headers_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  QualityTestOutcome run();

  void socketOpened(int fd, Direction* direction) {
    if (direction != nullptr) sockets_[fd] = LoadSocket{direction, 0, {}, true};
  }
  void socketClosing(int fd) {
    const auto found = sockets_.find(fd);
    if (found == sockets_.end()) return;
    count(found->second, fd);
    sockets_.erase(found);
  }

 private:
  Transfer* start(Role role, const std::string& url, Clock::time_point until, Direction* direction = nullptr);
  void restart(Transfer* transfer, Clock::time_point until);
  void finish(Transfer* transfer);
  std::optional<double> measureIdle(Clock::time_point until, std::string& failure);
  void runLoad(const std::vector<Direction*>& directions, Clock::time_point until, Clock::duration pace);
  void handleDone(Transfer* transfer, CURLcode code, Clock::time_point until, ProbeTimes& interval);
  void stopDirection(Direction& direction);
  void count(LoadSocket& socket, int fd);
  void collect();
  void poll(long limitMs);
  void wait(Clock::time_point until, Clock::duration pace = Clock::duration::zero());

  const QualityTestSettings& settings_;
  CurlSetup setup_;
  CURLM* multi_;
  curl_slist* headers_ = nullptr;
  std::list<std::unique_ptr<Transfer>> transfers_;
  std::unordered_map<int, LoadSocket> sockets_;
  std::size_t loadedInFlight_ = 0;
  std::size_t freshInFlight_ = 0;
  ProbeTimes underLoad_;
  std::string probeError_;
  // Every HTTPS transfer of the run fails alike once the trusted authorities can't be read.
  std::optional<std::string> trustFailure_;
  Clock::time_point lastRound_;
  std::vector<pollfd> pollFds_;
};

curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* transfer = static_cast<Transfer*>(user);
  const int fd = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  transfer->session->socketOpened(fd, transfer->direction);
  return fd;
}

int onCloseSocket(void* user, curl_socket_t fd) {
  static_cast<Session*>(user)->socketClosing(fd);
  return close(fd);
}

// Adds what a load socket delivered since it was last read to its direction's interval.
void Session::count(LoadSocket& socket, int fd) {
  if (!socket.direction->counting) return;
  const auto counters = readTcpCounters(fd);
  if (!counters) return;
  const std::uint64_t now = socket.direction->delivered(*counters);
  if (now > socket.counted) {
    socket.direction->intervalBytes += now - socket.counted;
    if (!socket.fresh) socket.direction->intervalProgress += now - socket.counted;
    if (!socket.direction->started) {
      socket.direction->started = true;
      socket.direction->lastDelivery = Clock::now();
    }
  }
  socket.counted = std::max(socket.counted, now);
  socket.direction->intervalArrived += socket.direction->arrived(socket.last, *counters);
  socket.last = *counters;
}

// Reads every load socket at the end of an interval. A load transfer that went on over a connection
// opened for something else (a reused connection) brings it into its direction from here on: what it
// carried before is not load.
void Session::collect() {
  for (const auto& owned : transfers_) {
    Direction* direction = owned->direction;
    if (direction == nullptr || !direction->counting) continue;
    curl_socket_t fd = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(owned->easy, CURLINFO_ACTIVESOCKET, &fd) != CURLE_OK || fd == CURL_SOCKET_BAD) continue;
    auto& socket = sockets_[fd];
    if (socket.direction != direction) {
      const auto counters = readTcpCounters(fd);
      socket = LoadSocket{direction, counters ? direction->delivered(*counters) : 0, counters.value_or(TcpCounters{}),
                          true};
    }
  }
  for (auto& [fd, socket] : sockets_) {
    count(socket, fd);
    socket.fresh = false;
  }
}

Transfer* Session::start(Role role, const std::string& url, Clock::time_point until, Direction* direction) {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return nullptr;
  auto owned = std::make_unique<Transfer>();
  Transfer* transfer = owned.get();
  transfer->role = role;
  transfer->easy = easy;
  transfer->session = this;
  transfer->direction = direction;
  setup_.apply(easy);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error.data());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer);
  curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
  curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, transfer);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, onCloseSocket);
  curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
  // Load transfers end when the load does; a stall is noticed by the load's own watch.
  if (direction == nullptr) curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, remainingMs(until));
  switch (role) {
    case Role::download:
      // Each load transfer gets a connection of its own.
      curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, transferBuffer);
      break;
    case Role::upload:
      curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, uploadLength);
      curl_easy_setopt(easy, CURLOPT_READFUNCTION, onUploadRead);
      curl_easy_setopt(easy, CURLOPT_READDATA, transfer);
      curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, transferBuffer);
      curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers_);
      break;
    case Role::loadedProbe:
      // Multiplexed onto a load connection when they speak HTTP/2.
      curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
      break;
    case Role::freshProbe:
      curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
      break;
    case Role::idle:
      break;
  }
  if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
    curl_easy_cleanup(easy);
    return nullptr;
  }
  transfers_.push_back(std::move(owned));
  if (role == Role::loadedProbe) ++loadedInFlight_;
  if (role == Role::freshProbe) ++freshInFlight_;
  if (direction != nullptr) direction->connections.push_back(transfer);
  return transfer;
}

void Session::restart(Transfer* transfer, Clock::time_point until) {
  curl_multi_remove_handle(multi_, transfer->easy);
  transfer->uploadOffset = 0;
  transfer->error[0] = '\0';
  if (transfer->direction != nullptr) {
    // The next object goes over the connection the last one used, which is still warm.
    curl_easy_setopt(transfer->easy, CURLOPT_FRESH_CONNECT, 0L);
  } else {
    curl_easy_setopt(transfer->easy, CURLOPT_TIMEOUT_MS, remainingMs(until));
  }
  if (curl_multi_add_handle(multi_, transfer->easy) != CURLM_OK) finish(transfer);
}

void Session::finish(Transfer* transfer) {
  if (transfer->role == Role::loadedProbe) --loadedInFlight_;
  if (transfer->role == Role::freshProbe) --freshInFlight_;
  if (auto* direction = transfer->direction) {
    std::erase(direction->connections, transfer);
  }
  curl_multi_remove_handle(multi_, transfer->easy);
  curl_easy_cleanup(transfer->easy);
  transfers_.remove_if([transfer](const auto& owned) { return owned.get() == transfer; });
}

void Session::stopDirection(Direction& direction) {
  while (!direction.connections.empty()) finish(direction.connections.front());
  direction.counting = false;
}

// Waits for libcurl's sockets, for at most `limitMs`. libcurl asks to hear when a socket can be
// written for every transfer that has something to send, also when what holds it back is not the
// socket but the peer's flow-control window (an HTTP/2 stream whose window is spent): such a socket
// is writable at once and the wait would return at once, round after round, for as long as the
// window stays closed. A socket that is still writable right after libcurl had its turn was not
// filled, so its writability is not what libcurl waits for: it is woken by what arrives (the window
// update is read from it) and, in case libcurl did want to write more, after `writeRecheck` at the
// latest.
void Session::poll(long limitMs) {
  fd_set reading;
  fd_set writing;
  fd_set failing;
  FD_ZERO(&reading);
  FD_ZERO(&writing);
  FD_ZERO(&failing);
  int highest = -1;
  long curlMs = -1;
  curl_multi_timeout(multi_, &curlMs);
  if (curlMs >= 0) limitMs = std::min(limitMs, curlMs);
  if (curl_multi_fdset(multi_, &reading, &writing, &failing, &highest) != CURLM_OK || highest >= FD_SETSIZE) {
    curl_multi_poll(multi_, nullptr, 0, static_cast<int>(limitMs), nullptr);
    return;
  }
  pollFds_.clear();
  for (int fd = 0; fd <= highest; ++fd) {
    short events = 0;
    if (FD_ISSET(fd, &reading)) events |= POLLIN;
    if (FD_ISSET(fd, &writing)) events |= POLLOUT;
    if (FD_ISSET(fd, &failing)) events |= POLLPRI;
    if (events != 0) pollFds_.push_back(pollfd{fd, events, 0});
  }
  if (limitMs <= 0 || pollFds_.empty()) {
    if (limitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(limitMs));
    return;
  }
  if (::poll(pollFds_.data(), pollFds_.size(), 0) <= 0) {
    ::poll(pollFds_.data(), pollFds_.size(), static_cast<int>(limitMs));
    return;
  }
  bool stripped = false;
  for (auto& entry : pollFds_) {
    if ((entry.revents & ~POLLOUT) != 0) return;  // something arrived or failed: libcurl's turn
    if ((entry.revents & POLLOUT) != 0) {
      entry.events = static_cast<short>(entry.events & ~POLLOUT);
      stripped = true;
    }
  }
  if (!stripped) return;
  const long recheckMs = std::chrono::duration_cast<std::chrono::milliseconds>(writeRecheck).count();
  ::poll(pollFds_.data(), pollFds_.size(), static_cast<int>(std::min(limitMs, recheckMs)));
}

// libcurl had its turn at the end of the last wait: what was added since (a transfer started or
// restarted) is due at once, which its timer tells the poll.
void Session::wait(Clock::time_point until, Clock::duration pace) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  if (left > 0) poll(static_cast<long>(std::min<std::int64_t>(left, 1000)));
  // Under load every arriving packet would wake the loop, and libcurl then checks every connection
  // (on HTTP/2 with a read attempt each): letting the socket buffers gather a little first costs
  // nothing in throughput and most of the work.
  if (pace > Clock::duration::zero()) {
    const auto resume = std::min(lastRound_ + pace, until);
    if (resume > Clock::now()) std::this_thread::sleep_until(resume);
  }
  lastRound_ = Clock::now();
  int running = 0;
  curl_multi_perform(multi_, &running);
}

std::optional<double> Session::measureIdle(Clock::time_point until, std::string& failure) {
  std::vector<double> times;
  Transfer* transfer = start(Role::idle, settings_.urls.smallDownload, until);
  if (transfer == nullptr) {
    failure = "The test could not start: out of memory";
    return std::nullopt;
  }
  while (Clock::now() < until && static_cast<int>(times.size()) < idleProbes) {
    wait(until);
    int queued = 0;
    bool done = false;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      done = true;
      const auto answer = judge(transfer->easy, message->data.result, transfer->error.data(), setup_);
      if (!answer.ok) {
        failure = answer.status != 0
                      ? fmt::format("The test server answered {} to the latency probes ({})", answer.status,
                                    settings_.urls.smallDownload)
                      : answer.thisComputer.value_or("The test server did not answer: " + answer.networkError);
        finish(transfer);
        return std::nullopt;
      }
      times.push_back(requestMs(transfer->easy));
    }
    if (done && static_cast<int>(times.size()) < idleProbes) restart(transfer, until);
  }
  finish(transfer);
  if (times.empty()) {
    failure = "The test server did not answer: no answer in time";
    return std::nullopt;
  }
  std::sort(times.begin(), times.end());
  const std::size_t middle = times.size() / 2;
  return times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
}

void Session::handleDone(Transfer* transfer, CURLcode code, Clock::time_point until, ProbeTimes& interval) {
  const auto answer = judge(transfer->easy, code, transfer->error.data(), setup_);
  if (answer.thisComputer) {
    trustFailure_ = answer.thisComputer;
    finish(transfer);
    return;
  }
  switch (transfer->role) {
    case Role::download:
    case Role::upload: {
      Direction& direction = *transfer->direction;
      if (answer.ok) {
        if (Clock::now() < until) {
          restart(transfer, until);  // the object is done: keep the load going
          return;
        }
        break;
      }
      const std::string what = answer.status != 0
                                   ? fmt::format("The test server answered {} to {}", answer.status, direction.request)
                                   : fmt::format("{} failed: {}", direction.request, answer.networkError);
      // Turned away (an error status before any whole interval, or a failure before any byte): that
      // direction isn't measured, the other may be. Once the load moved, it ended early and the run
      // has no working conditions to report.
      collect();
      if (answer.status != 0 ? direction.intervals == 0 : !direction.started) {
        direction.refused = what;
      } else {
        direction.failure = what;
      }
      stopDirection(direction);
      return;
    }
    case Role::loadedProbe:
      if (answer.ok) interval.loadedRequest.push_back(requestMs(transfer->easy));
      break;
    case Role::freshProbe:
      if (answer.ok) {
        const auto lookup = timeInfo(transfer->easy, CURLINFO_NAMELOOKUP_TIME_T);
        const auto connect = timeInfo(transfer->easy, CURLINFO_CONNECT_TIME_T);
        const auto secure = timeInfo(transfer->easy, CURLINFO_APPCONNECT_TIME_T);
        interval.tcpConnect.push_back(milliseconds(std::max<curl_off_t>(0, connect - lookup)));
        if (secure > 0) interval.tlsHandshake.push_back(milliseconds(std::max<curl_off_t>(0, secure - connect)));
        interval.freshRequest.push_back(requestMs(transfer->easy));
      }
      break;
    case Role::idle:
      break;
  }
  if (!answer.ok && transfer->role != Role::idle) {
    probeError_ = answer.status != 0 ? fmt::format("the test server answered {}", answer.status) : answer.networkError;
  }
  finish(transfer);
}

void appendTimes(ProbeTimes& into, const ProbeTimes& from) {
  const auto add = [](std::vector<double>& to, const std::vector<double>& values) {
    to.insert(to.end(), values.begin(), values.end());
  };
  add(into.tcpConnect, from.tcpConnect);
  add(into.tlsHandshake, from.tlsHandshake);
  add(into.freshRequest, from.freshRequest);
  add(into.loadedRequest, from.loadedRequest);
}

void Session::runLoad(const std::vector<Direction*>& directions, Clock::time_point until, Clock::duration pace) {
  auto intervalStart = Clock::now();
  for (auto* direction : directions) {
    direction->counting = true;
    direction->loadStart = intervalStart;
    direction->lastDelivery = intervalStart;
    start(direction->role, direction->url, until, direction);
  }
  auto nextProbe = intervalStart;
  ProbeTimes interval;
  std::deque<ProbeTimes> window;  // the probes of the last four intervals
  Saturation responsiveness;
  const auto anyActive = [&] {
    return std::any_of(directions.begin(), directions.end(), [](const Direction* d) { return d->active(); });
  };
  const auto anyFailed = [&] {
    return std::any_of(directions.begin(), directions.end(), [](const Direction* d) { return d->failure.has_value(); });
  };

  while (Clock::now() < until && anyActive() && !anyFailed() && !trustFailure_) {
    const auto now = Clock::now();
    if (now >= nextProbe) {
      if (loadedInFlight_ < maxProbesInFlight) start(Role::loadedProbe, settings_.urls.smallDownload, until);
      if (freshInFlight_ < maxProbesInFlight) start(Role::freshProbe, settings_.urls.smallDownload, until);
      nextProbe += probeSpacing;
    }
    if (now - intervalStart >= intervalLength) {
      collect();
      // The interval ends when the counters were read: this process may have been held up since.
      const auto read = Clock::now();
      const double seconds = std::chrono::duration<double>(read - intervalStart).count();
      intervalStart = read;
      bool allStable = true;
      std::string line;
      for (auto* direction : directions) {
        if (!direction->active()) continue;
        const auto bytes = std::exchange(direction->intervalBytes, 0);
        direction->totalBytes += bytes;
        const double mbps = static_cast<double>(bytes) * 8.0 / 1e6 / seconds;
        direction->bestMbps = std::max(direction->bestMbps, mbps);
        const auto progress = std::exchange(direction->intervalProgress, 0);
        if (progress > 0 && static_cast<double>(progress) * 8.0 / 1e6 / seconds >= direction->bestMbps * stallShare) {
          direction->lastDelivery = now;
          direction->trickled = false;
        } else if (progress > 0) {
          direction->trickled = true;
        }
        const auto limit = direction->started ? stallLimit : firstByteLimit;
        if (now - (direction->started ? direction->lastDelivery : direction->loadStart) >= limit) {
          const auto limitSeconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
          const auto what =
              direction->trickled
                  ? fmt::format("{} stalled: less than {:g} % of their best second ({:.3f} Mbps) arrived each second "
                                "for {} s",
                                direction->request, stallShare * 100, direction->bestMbps, limitSeconds)
                  : fmt::format("{} stalled: nothing arrived for {} s", direction->request, limitSeconds);
          if (!direction->started) {
            direction->refused = what;
          } else {
            direction->failure = what;
          }
          stopDirection(*direction);
          continue;
        }
        ++direction->intervals;
        direction->arrival.add(static_cast<double>(std::exchange(direction->intervalArrived, 0)) * 8.0 / 1e6 / seconds);
        if (!direction->goodput.add(mbps)) {
          allStable = false;
          if (direction->connections.size() < maxLoadConnections) start(direction->role, direction->url, until, direction);
        }
        line += fmt::format("{}{}: {:.3f} Mbps, {} connections", line.empty() ? "" : " \u00B7 ", direction->name,
                            direction->goodput.average().value_or(0), direction->connections.size());
      }
      window.push_back(std::move(interval));
      interval = ProbeTimes{};
      if (window.size() > Saturation::movingAverageDistance) window.pop_front();
      ProbeTimes recent;
      for (const auto& times : window) appendTimes(recent, times);
      const auto rpm = Responsiveness::rpm(recent);
      if (rpm) line += fmt::format(" \u00B7 {} RPM", *rpm);
      if (settings_.progress && !line.empty()) settings_.progress(line);
      if (allStable && rpm && responsiveness.add(static_cast<double>(*rpm))) break;
    }

    wait(std::min({until, nextProbe, intervalStart + intervalLength}), pace);
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      void* owner = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
      const CURLcode code = message->data.result;
      handleDone(static_cast<Transfer*>(owner), code, until, interval);
    }
  }
  // The probes count only when they were taken under load.
  const bool loaded =
      std::any_of(directions.begin(), directions.end(), [](const Direction* d) { return d->loaded(); });
  if (loaded && !anyFailed()) {
    appendTimes(underLoad_, interval);
    for (const auto& times : window) appendTimes(underLoad_, times);
  }
  for (auto* direction : directions) direction->counting = false;
  while (!transfers_.empty()) finish(transfers_.front().get());
  // Connections left in libcurl's pool outlive this load and its directions.
  std::erase_if(sockets_, [&](const auto& entry) {
    return std::find(directions.begin(), directions.end(), entry.second.direction) != directions.end();
  });
}

QualityTestOutcome Session::run() {
  QualityTestOutcome outcome;
  const auto begin = Clock::now();
  const auto total = settings_.deadline - begin;
  const auto idleUntil = begin + std::min<Clock::duration>(total / 5, 5s);
  std::string idleFailure;
  outcome.summary.idleLatencyMs = measureIdle(idleUntil, idleFailure);
  if (!outcome.summary.idleLatencyMs) {
    outcome.failure = idleFailure;
    return outcome;
  }

  Direction down(Role::download, settings_.urls.largeDownload, "Downlink", "the downloads");
  Direction up(Role::upload, settings_.urls.upload, "Uplink", "the uploads");
  const auto pace = std::min<Clock::duration>(
      maxLoadPace, std::chrono::duration_cast<Clock::duration>(
                       std::chrono::duration<double, std::milli>(*outcome.summary.idleLatencyMs / 20)));
  if (settings_.parallel) {
    runLoad({&down, &up}, settings_.deadline, pace);
  } else {
    const auto now = Clock::now();
    runLoad({&down}, now + (settings_.deadline - now) / 2, pace);
    if (!down.failure && !trustFailure_) runLoad({&up}, settings_.deadline, pace);
  }
  if (trustFailure_) {
    outcome.failure = trustFailure_;
    return outcome;
  }
  for (const Direction* direction : {&down, &up}) {
    if (direction->failure) {
      outcome.failure = "The load ended early: " + *direction->failure;
      return outcome;
    }
  }
  if (!down.loaded() && !up.loaded()) {
    std::vector<std::string> reasons;
    for (const Direction* direction : {&down, &up}) {
      if (direction->refused) reasons.push_back(*direction->refused);
    }
    outcome.failure = reasons.empty()
                          ? std::string("The run was too short to load the link: give it more time")
                          : "No direction could be loaded: " + fmt::format("{}", fmt::join(reasons, "; "));
    return outcome;
  }
  const auto capacity = [&](const Direction& direction) -> std::optional<double> {
    if (direction.refused) {
      outcome.notes.push_back(fmt::format("{}: no {} capacity", *direction.refused,
                                          direction.role == Role::download ? "downlink" : "uplink"));
      return std::nullopt;
    }
    if (!direction.loaded()) {
      outcome.notes.push_back(fmt::format("The run was too short to load the {}: no {} capacity",
                                          direction.role == Role::download ? "downlink" : "uplink",
                                          direction.role == Role::download ? "downlink" : "uplink"));
      return std::nullopt;
    }
    if (!direction.goodput.stable()) {
      outcome.notes.push_back(fmt::format(
          "The run was too short to saturate the {}: its capacity may read low and the responsiveness high",
          direction.role == Role::download ? "downlink" : "uplink"));
    }
    return direction.capacity();
  };
  outcome.summary.downMbps = capacity(down);
  outcome.summary.upMbps = capacity(up);
  outcome.summary.rpm = Responsiveness::rpm(underLoad_);
  if (!outcome.summary.rpm) {
    outcome.notes.push_back("No latency probe was answered under load" +
                            (probeError_.empty() ? std::string() : ": " + probeError_));
  }
  return outcome;
}

}  // namespace

QualityTestOutcome runQualityTest(const QualityTestSettings& settings) {
  Session session(settings);
  return session.run();
}

namespace {

struct Capped {
  std::string body;
  std::size_t limit = 0;
  bool over = false;
};

std::size_t onCappedBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* capped = static_cast<Capped*>(user);
  const std::size_t bytes = size * count;
  if (capped->body.size() + bytes > capped->limit) {
    capped->over = true;
    return 0;  // ends the transfer
  }
  capped->body.append(data, bytes);
  return bytes;
}

}  // namespace

FetchResult fetchSmall(const std::string& url, const TransferSetup& transfers, std::chrono::milliseconds limit,
                       std::size_t maxBytes) {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return {std::nullopt, "out of memory"};
  const CurlSetup setup(transfers);
  Capped capped{{}, maxBytes, false};
  std::array<char, CURL_ERROR_SIZE> error{};
  setup.apply(easy);
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error.data());
  curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, limit.count())));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onCappedBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &capped);
  const CURLcode code = curl_easy_perform(easy);
  const auto answer = judge(easy, code, error.data(), setup);
  curl_easy_cleanup(easy);
  if (capped.over) return {std::nullopt, fmt::format("the answer is larger than {} bytes", maxBytes)};
  if (answer.thisComputer) return {std::nullopt, *answer.thisComputer, true};
  if (!answer.ok) {
    return {std::nullopt, answer.status != 0 ? fmt::format("the server answered {}", answer.status) : answer.networkError};
  }
  return {std::move(capped.body), {}};
}

}  // namespace pulsebay::netquality
