#include "quality_test.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <list>
#include <memory>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "responsiveness.hpp"
#include "saturation.hpp"

namespace pulsebay::netquality {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto intervalLength = 1s;
constexpr auto probeSpacing = 200ms;
constexpr std::size_t maxLoadConnections = 16;
constexpr std::size_t maxProbesInFlight = 8;
constexpr int idleProbes = 5;
constexpr long transferBuffer = 512L * 1024;
constexpr curl_off_t uploadLength = curl_off_t{1} << 32;
constexpr std::string_view userAgent = "pulsebay-netquality/1";

enum class Role { idle, download, upload, loadedProbe, freshProbe };

struct Direction;

struct Transfer {
  Role role;
  CURL* easy = nullptr;
  Direction* direction = nullptr;  // load transfers only
  std::size_t uploadOffset = 0;
  std::array<char, CURL_ERROR_SIZE> error{};
};

struct Direction {
  Role role;
  std::string url;
  std::string name;  // "Downlink", "Uplink"
  std::vector<Transfer*> connections;
  std::uint64_t intervalBytes = 0;
  std::uint64_t totalBytes = 0;
  Saturation goodput;
  bool refused = false;  // the server turned the load away, or it failed over and over
  int failures = 0;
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

std::size_t onBody(char*, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  if (transfer->direction != nullptr) {
    transfer->direction->intervalBytes += bytes;
    transfer->direction->totalBytes += bytes;
  }
  return bytes;
}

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
  if (transfer->direction != nullptr) {
    transfer->direction->intervalBytes += written;
    transfer->direction->totalBytes += written;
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

class Session {
 public:
  explicit Session(const QualityTestSettings& settings) : settings_(settings), multi_(curl_multi_init()) {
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

 private:
  Transfer* start(Role role, const std::string& url, Clock::time_point until, Direction* direction = nullptr);
  void restart(Transfer* transfer, Clock::time_point until);
  void finish(Transfer* transfer);
  std::optional<double> measureIdle(Clock::time_point until);
  void runLoad(std::vector<Direction*> directions, Clock::time_point until);
  void handleDone(Transfer* transfer, CURLcode code, Clock::time_point until, ProbeTimes& interval);
  void wait(Clock::time_point until);

  const QualityTestSettings& settings_;
  CURLM* multi_;
  curl_slist* headers_ = nullptr;
  std::list<std::unique_ptr<Transfer>> transfers_;
  std::size_t loadedInFlight_ = 0;
  std::size_t freshInFlight_ = 0;
  ProbeTimes underLoad_;
  std::string lastError_;
};

Transfer* Session::start(Role role, const std::string& url, Clock::time_point until, Direction* direction) {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return nullptr;
  auto owned = std::make_unique<Transfer>();
  Transfer* transfer = owned.get();
  transfer->role = role;
  transfer->easy = easy;
  transfer->direction = direction;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.data());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error.data());
  curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer);
  curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, remainingMs(until));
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
  curl_easy_setopt(transfer->easy, CURLOPT_TIMEOUT_MS, remainingMs(until));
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

void Session::wait(Clock::time_point until) {
  int running = 0;
  curl_multi_perform(multi_, &running);
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  if (left > 0) curl_multi_poll(multi_, nullptr, 0, static_cast<int>(std::min<std::int64_t>(left, 1000)), nullptr);
  curl_multi_perform(multi_, &running);
}

std::optional<double> Session::measureIdle(Clock::time_point until) {
  std::vector<double> times;
  Transfer* transfer = start(Role::idle, settings_.urls.smallDownload, until);
  if (transfer == nullptr) return std::nullopt;
  while (Clock::now() < until && static_cast<int>(times.size()) < idleProbes) {
    wait(until);
    int queued = 0;
    bool done = false;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      done = true;
      if (message->data.result == CURLE_OK) {
        times.push_back(requestMs(transfer->easy));
      } else {
        lastError_ = transfer->error[0] != '\0' ? transfer->error.data() : curl_easy_strerror(message->data.result);
        finish(transfer);
        return std::nullopt;
      }
    }
    if (done && static_cast<int>(times.size()) < idleProbes) restart(transfer, until);
  }
  finish(transfer);
  if (times.empty()) {
    if (lastError_.empty()) lastError_ = "no answer in time";
    return std::nullopt;
  }
  std::sort(times.begin(), times.end());
  const std::size_t middle = times.size() / 2;
  return times.size() % 2 == 1 ? times[middle] : (times[middle - 1] + times[middle]) / 2;
}

void Session::handleDone(Transfer* transfer, CURLcode code, Clock::time_point until, ProbeTimes& interval) {
  long status = 0;
  curl_easy_getinfo(transfer->easy, CURLINFO_RESPONSE_CODE, &status);
  const bool ok = code == CURLE_OK && status >= 200 && status < 300;
  if (!ok) lastError_ = transfer->error[0] != '\0' ? transfer->error.data() : curl_easy_strerror(code);
  switch (transfer->role) {
    case Role::download:
    case Role::upload: {
      Direction& direction = *transfer->direction;
      if (ok && Clock::now() < until) {
        restart(transfer, until);  // the object is done: keep the load going
        return;
      }
      const bool turnedAway = code == CURLE_HTTP_RETURNED_ERROR || (status >= 400);
      if (!ok && (turnedAway || ++direction.failures > static_cast<int>(2 * maxLoadConnections))) {
        direction.refused = true;
        while (!direction.connections.empty()) finish(direction.connections.front());
        return;
      }
      if (!ok && Clock::now() < until) {
        restart(transfer, until);
        return;
      }
      finish(transfer);
      return;
    }
    case Role::loadedProbe:
      if (ok) interval.loadedRequest.push_back(requestMs(transfer->easy));
      break;
    case Role::freshProbe:
      if (ok) {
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

void Session::runLoad(std::vector<Direction*> directions, Clock::time_point until) {
  for (auto* direction : directions) start(direction->role, direction->url, until, direction);
  auto intervalStart = Clock::now();
  auto nextProbe = intervalStart;
  ProbeTimes interval;
  std::deque<ProbeTimes> window;  // the probes of the last four intervals
  Saturation responsiveness;

  while (Clock::now() < until) {
    const auto now = Clock::now();
    if (now >= nextProbe) {
      if (loadedInFlight_ < maxProbesInFlight) start(Role::loadedProbe, settings_.urls.smallDownload, until);
      if (freshInFlight_ < maxProbesInFlight) start(Role::freshProbe, settings_.urls.smallDownload, until);
      nextProbe += probeSpacing;
    }
    if (now - intervalStart >= intervalLength) {
      const double seconds = std::chrono::duration<double>(now - intervalStart).count();
      intervalStart = now;
      bool allStable = true;
      bool anyActive = false;
      std::string line;
      for (auto* direction : directions) {
        if (direction->refused) continue;
        anyActive = true;
        const double mbps = static_cast<double>(direction->intervalBytes) * 8.0 / 1e6 / seconds;
        direction->intervalBytes = 0;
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
      if (settings_.progress && anyActive) settings_.progress(line);
      if (!anyActive) break;
      if (allStable && rpm && responsiveness.add(static_cast<double>(*rpm))) break;
    }

    wait(std::min({until, nextProbe, intervalStart + intervalLength}));
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      void* owner = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &owner);
      const CURLcode code = message->data.result;
      handleDone(static_cast<Transfer*>(owner), code, until, interval);
    }
  }
  appendTimes(underLoad_, interval);
  for (const auto& times : window) appendTimes(underLoad_, times);
  while (!transfers_.empty()) finish(transfers_.front().get());
}

QualityTestOutcome Session::run() {
  QualityTestOutcome outcome;
  const auto begin = Clock::now();
  const auto total = settings_.deadline - begin;
  const auto idleUntil = begin + std::min<Clock::duration>(total / 5, 5s);
  outcome.summary.idleLatencyMs = measureIdle(idleUntil);
  if (!outcome.summary.idleLatencyMs) {
    outcome.failure = "The test server did not answer: " + lastError_;
    return outcome;
  }

  Direction down{Role::download, settings_.urls.largeDownload, "Downlink", {}, 0, 0, {}, false, 0};
  Direction up{Role::upload, settings_.urls.upload, "Uplink", {}, 0, 0, {}, false, 0};
  if (settings_.parallel) {
    runLoad({&down, &up}, settings_.deadline);
  } else {
    const auto now = Clock::now();
    runLoad({&down}, now + (settings_.deadline - now) / 2);
    runLoad({&up}, settings_.deadline);
  }
  const auto capacity = [](const Direction& direction) -> std::optional<double> {
    if (direction.refused || direction.totalBytes == 0) return std::nullopt;
    return direction.goodput.average();
  };
  outcome.summary.downMbps = capacity(down);
  outcome.summary.upMbps = capacity(up);
  outcome.summary.rpm = Responsiveness::rpm(underLoad_);
  if (!outcome.summary.measuredAnything()) {
    outcome.failure = "No data could be moved to or from the test server: " +
                      (lastError_.empty() ? std::string("no answer in time") : lastError_);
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

FetchResult fetchSmall(const std::string& url, std::chrono::milliseconds limit, std::size_t maxBytes) {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return {std::nullopt, "out of memory"};
  Capped capped{{}, maxBytes, false};
  std::array<char, CURL_ERROR_SIZE> error{};
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, userAgent.data());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error.data());
  curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, limit.count())));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onCappedBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &capped);
  const CURLcode code = curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  if (capped.over) return {std::nullopt, fmt::format("the answer is larger than {} bytes", maxBytes)};
  if (code != CURLE_OK) return {std::nullopt, error[0] != '\0' ? std::string(error.data()) : curl_easy_strerror(code)};
  return {std::move(capped.body), {}};
}

}  // namespace pulsebay::netquality
