#pragma once
// The computer's public address and the location code of the answering service, read from a trace
// page that answers with key=value lines describing the request as it saw it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

namespace pulsebay {

// True when the text is an IPv4 or an IPv6 address.
bool isIPAddress(std::string_view text);

struct PublicIP {
  struct Answer {
    std::string ip;
    std::optional<std::string> loc;
    bool operator==(const Answer&) const = default;
  };

  // Addressed by an IP literal, so that no DNS lookup is needed.
  std::string endpoint = "https://1.1.1.1/cdn-cgi/trace";
  // A PEM file in place of the system's trust store (test networks).
  std::optional<std::string> trustStoreFile;
  // Where the blocking transfer runs.
  asio::any_io_executor worker;

  // Absent on every failure: no network, the time limit, TLS, a status other than 200, a body over
  // 64 KiB or without a valid address.
  asio::awaitable<std::optional<Answer>> fetch(std::chrono::steady_clock::duration timeout) const;

  static std::optional<Answer> parseTrace(std::string_view body);
};

}  // namespace pulsebay
