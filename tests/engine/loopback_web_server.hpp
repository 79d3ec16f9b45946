#pragma once
// A web server on 127.0.0.1 for the probe tests: plain HTTP or TLS (with a given certificate), each
// connection answered with the same canned bytes, or held open in silence.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "probe_test_support.hpp"
#include "test_certificates.hpp"

namespace pulsebay::probe_testing {

class LoopbackWebServer {
 public:
  // `response` is written after the request's header block; without one the server accepts (and
  // completes the TLS handshake, with a certificate) but never answers.
  LoopbackWebServer(std::optional<std::string> response, const Certificate* tls = nullptr,
                    std::vector<Certificate> chain = {})
      : response_(std::move(response)) {
    // A client that leaves early must not end the test program (OpenSSL writes with write(2)).
    std::signal(SIGPIPE, SIG_IGN);
    if (tls) {
      context_ = SSL_CTX_new(TLS_server_method());
      SSL_CTX_use_certificate(context_, tls->certificate.get());
      SSL_CTX_use_PrivateKey(context_, tls->key.get());
      for (const Certificate& extra : chain) {
        X509_up_ref(extra.certificate.get());
        SSL_CTX_add_extra_chain_cert(context_, extra.certificate.get());
      }
    }
    const BoundSocket bound = bindLoopback(SOCK_STREAM);
    fd_ = bound.fd;
    port_ = bound.port;
    listen(fd_, 16);
    thread_ = std::thread([this] { serve(); });
  }
  ~LoopbackWebServer() {
    stop_ = true;
    thread_.join();
    for (int fd : held_) close(fd);
    close(fd_);
    if (context_) SSL_CTX_free(context_);
  }
  LoopbackWebServer(const LoopbackWebServer&) = delete;
  LoopbackWebServer& operator=(const LoopbackWebServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(const std::string& path) const {
    return std::string(context_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
  }
  int connections() const { return connections_; }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      ++connections_;
      timeval limit{2, 0};
      setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      SSL* ssl = nullptr;
      if (context_) {
        ssl = SSL_new(context_);
        SSL_set_fd(ssl, client);
        if (SSL_accept(ssl) != 1) {
          SSL_free(ssl);
          close(client);
          continue;
        }
      }
      if (!response_) {
        if (ssl) SSL_free(ssl);  // the connection stays open without a word
        held_.push_back(client);
        continue;
      }
      std::string request;
      char buffer[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const int n = ssl ? SSL_read(ssl, buffer, sizeof buffer) : static_cast<int>(read(client, buffer, sizeof buffer));
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      if (request.find("\r\n\r\n") != std::string::npos) {
        if (ssl) {
          SSL_write(ssl, response_->data(), static_cast<int>(response_->size()));
          SSL_shutdown(ssl);
        } else {
          std::size_t sent = 0;
          while (sent < response_->size()) {
            const ssize_t n = send(client, response_->data() + sent, response_->size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
          }
        }
      }
      if (ssl) SSL_free(ssl);
      close(client);
    }
  }

  std::optional<std::string> response_;
  SSL_CTX* context_ = nullptr;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::vector<int> held_;
  std::thread thread_;
};

// An HTTP/1.1 response with the given status line tail and body.
inline std::string httpResponse(const std::string& status, const std::string& body,
                                const std::string& extraHeaders = "") {
  return "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

}  // namespace pulsebay::probe_testing
