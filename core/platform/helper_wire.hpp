#pragma once
// What crosses the helper's socket: frames of a 4-byte big-endian length (1..4096) followed by
// UTF-8 JSON. Requests {"id":n,"call":"setDNS"|"flushCache"|"version","servers":[...]};
// replies {"id":n,"reply":null|"sentence"}.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pulsebay {

enum class HelperCallKind { setDNS, flushCache, version };

struct HelperCall {
  std::uint64_t id = 0;
  HelperCallKind call = HelperCallKind::version;
  std::vector<std::string> servers;  // setDNS only

  bool operator==(const HelperCall&) const = default;
};

struct HelperReply {
  std::uint64_t id = 0;
  std::optional<std::string> reply;

  bool operator==(const HelperReply&) const = default;
};

namespace HelperWire {

inline constexpr std::size_t maxFrameBody = 4096;
inline constexpr std::size_t headerSize = 4;

// The frame for a body; absent when the body is empty or longer than maxFrameBody.
std::optional<std::string> frame(std::string_view body);
// The body length announced by a 4-byte header; absent when it is out of range.
std::optional<std::size_t> bodyLength(const unsigned char (&header)[headerSize]);

std::string encode(const HelperCall& call);
std::string encode(const HelperReply& reply);
// Strict decoding: absent for anything malformed (bad JSON or UTF-8, wrong types, unknown call,
// a negative or fractional id, servers that are not a list of strings).
std::optional<HelperCall> decodeCall(std::string_view body);
std::optional<HelperReply> decodeReply(std::string_view body);

}  // namespace HelperWire
}  // namespace pulsebay
