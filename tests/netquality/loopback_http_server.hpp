#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the network-quality tool's tests and benchmark (plain
// HTTP: the tool then speaks HTTP/1.1, its fallback; HTTP/2 needs TLS, which a loopback test would
// only add certificates to). One thread per connection, keep-alive.
//   GET /down?bytes=N   N bytes
//   POST /up            reads the body, answers 200 (403 in `refuseUploads` mode)
//   GET /config         a configuration document naming the three URLs above (N = 100,000,000)
// In `stall` mode it accepts connections and reads requests but never answers; in `stallLargeDownloads`
// mode it sends the first 2,000,000 bytes of the objects larger than that, all connections together,
// and then nothing more of them, while small objects and uploads are served as usual; in
// `dripLargeDownloads` mode each connection sends the first 2,000,000 bytes of such an object and
// then 1,000 bytes every 2 s (a server that holds the load back but never quite stops). It stops when it is
// destroyed and after `byteBudget` bytes sent and received in all (connections are then closed), so
// a test that goes wrong can't run it without end.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace pulsebay::test_support {

class LoopbackHttpServer {
 public:
  enum class Mode { normal, stall, refuseUploads, stallLargeDownloads, dripLargeDownloads };

  explicit LoopbackHttpServer(Mode mode = Mode::normal, std::uint64_t byteBudget = std::uint64_t{64} << 30)
      : mode_(mode), budget_(byteBudget) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 64) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      if (listener_ >= 0) close(listener_);
      throw std::runtime_error("loopback server: can't listen");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
  }

  ~LoopbackHttpServer() {
    stopping_ = true;
    shutdown(listener_, SHUT_RDWR);
    acceptor_.join();
    std::vector<std::thread> threads;
    {
      const std::lock_guard lock(mutex_);
      for (const int fd : open_) shutdown(fd, SHUT_RDWR);
      threads.swap(threads_);
    }
    for (auto& thread : threads) thread.join();
    close(listener_);
  }

  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  std::uint64_t bytesSent() const { return sent_; }
  std::uint64_t bytesReceived() const { return received_; }
  int uploadsRefused() const { return refused_; }

 private:
  bool overBudget() const { return sent_ + received_ > budget_; }

  void acceptLoop() {
    while (!stopping_) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (stopping_) return;
        continue;
      }
      const std::lock_guard lock(mutex_);
      if (stopping_) {
        close(fd);
        return;
      }
      const int one = 1;  // answers go out at once, as a web server's would
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      open_.push_back(fd);
      threads_.emplace_back([this, fd] {
        serve(fd);
        const std::lock_guard inner(mutex_);
        std::erase(open_, fd);
        close(fd);
      });
    }
  }

  // Reads into `buffer` until it holds a whole header block; false at the end of the stream.
  bool readHeaders(int fd, std::string& buffer, std::size_t& end) {
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > 65536) return false;
      char chunk[4096];
      const ssize_t got = recv(fd, chunk, sizeof chunk, 0);
      if (got <= 0 || stopping_) return false;
      received_ += static_cast<std::uint64_t>(got);
      buffer.append(chunk, static_cast<std::size_t>(got));
    }
    end += 4;
    return true;
  }

  static std::uint64_t number(std::string_view text) {
    std::uint64_t value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
  }

  static std::uint64_t contentLength(std::string_view headers) {
    std::string lower(headers);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto at = lower.find("\r\ncontent-length:");
    if (at == std::string::npos) return 0;
    auto start = at + 17;
    while (start < lower.size() && lower[start] == ' ') ++start;
    return number(std::string_view(lower).substr(start));
  }

  bool sendAll(int fd, std::string_view data) {
    while (!data.empty()) {
      const ssize_t sent = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      sent_ += static_cast<std::uint64_t>(sent);
      data.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }

  void serve(int fd) {
    static const std::string block(1 << 20, 'x');
    std::string buffer;
    while (!stopping_ && !overBudget()) {
      std::size_t end = 0;
      if (!readHeaders(fd, buffer, end)) return;
      const std::string headers = buffer.substr(0, end);
      buffer.erase(0, end);
      if (mode_ == Mode::stall) {
        while (!stopping_) {
          pollfd entry{fd, POLLIN, 0};
          if (poll(&entry, 1, 100) > 0) {
            char sink[4096];
            if (recv(fd, sink, sizeof sink, 0) <= 0) return;
          }
        }
        return;
      }
      const bool post = headers.starts_with("POST ");
      const auto pathStart = headers.find(' ') + 1;
      const std::string_view path(headers.data() + pathStart, headers.find(' ', pathStart) - pathStart);
      if (post) {
        if (mode_ == Mode::refuseUploads) {
          ++refused_;
          sendAll(fd, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
          return;
        }
        if (headers.find("100-continue") != std::string::npos && !sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n")) return;
        std::uint64_t left = contentLength(headers);
        const auto buffered = std::min<std::uint64_t>(left, buffer.size());
        buffer.erase(0, buffered);
        left -= buffered;
        std::vector<char> sink(1 << 20);
        while (left > 0) {
          const ssize_t got = recv(fd, sink.data(), std::min<std::uint64_t>(left, sink.size()), 0);
          if (got <= 0 || stopping_ || overBudget()) return;
          received_ += static_cast<std::uint64_t>(got);
          left -= static_cast<std::uint64_t>(got);
        }
        if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")) return;
        continue;
      }
      if (path == "/config") {
        const std::string document = "{\"version\": 1, \"urls\": {\"large_download_url\": \"" + url("/down?bytes=100000000") +
                                     "\", \"small_download_url\": \"" + url("/down?bytes=1") +
                                     "\", \"upload_url\": \"" + url("/up") + "\"}}";
        if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(document.size()) + "\r\n\r\n" + document)) {
          return;
        }
        continue;
      }
      const auto query = path.find("bytes=");
      if (!path.starts_with("/down") || query == std::string_view::npos) {
        if (!sendAll(fd, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n")) return;
        continue;
      }
      std::uint64_t left = number(path.substr(query + 6));
      if (!sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                           std::to_string(left) + "\r\n\r\n")) {
        return;
      }
      const bool stallHere = mode_ == Mode::stallLargeDownloads && left > stallAfter;
      if (stallHere) left = stallAfter - std::min<std::uint64_t>(stallAfter, largeSent_.exchange(stallAfter));
      const bool dripHere = mode_ == Mode::dripLargeDownloads && left > stallAfter;
      std::uint64_t dripped = 0;
      if (dripHere) {
        dripped = left - stallAfter;
        left = stallAfter;
      }
      while (left > 0) {
        if (stopping_ || overBudget()) return;
        const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, block.size()));
        if (!sendAll(fd, std::string_view(block.data(), chunk))) return;
        left -= chunk;
      }
      if (stallHere) {
        while (!stopping_) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return;
      }
      for (auto next = std::chrono::steady_clock::now(); dripped > 0;) {
        next += std::chrono::seconds(2);
        while (!stopping_ && std::chrono::steady_clock::now() < next) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto chunk = static_cast<std::size_t>(std::min<std::uint64_t>(dripped, 1000));
        if (stopping_ || overBudget() || !sendAll(fd, std::string_view(block.data(), chunk))) return;
        dripped -= chunk;
      }
    }
  }

  static constexpr std::size_t stallAfter = 2'000'000;

  Mode mode_;
  std::uint64_t budget_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_ = false;
  std::atomic<std::uint64_t> sent_ = 0;
  std::atomic<std::uint64_t> received_ = 0;
  std::atomic<int> refused_ = 0;
  std::atomic<std::uint64_t> largeSent_ = 0;
  std::mutex mutex_;
  std::vector<int> open_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace pulsebay::test_support
