/*
 * Turns helper calls and replies into JSON bodies and back, and puts a big-endian length in front
 * of each body. A sender passes the result of `encode` to `frame`; a receiver gives the header to
 * `bodyLength`, reads that many bytes, then decodes them. Malformed input comes back as an absent
 * value, on which the server's read loop ends the connection.
 */
#include "platform/helper_wire.hpp"

#include <nlohmann/json.hpp>

namespace pulsebay::HelperWire {

namespace {

using Json = nlohmann::json;

std::optional<Json> parseObject(std::string_view body) {
  // The parser rejects invalid UTF-8 inside strings; no exceptions leave here.
  Json value = Json::parse(body.begin(), body.end(), nullptr, false);
  if (value.is_discarded() || !value.is_object()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> readId(const Json& object) {
  const auto it = object.find("id");
  // A negative, fractional or quoted id is refused here, so the conversion below can neither wrap
  // nor throw.
  if (it == object.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

std::string_view callName(HelperCallKind kind) {
  switch (kind) {
    case HelperCallKind::setDNS: return "setDNS";
    case HelperCallKind::flushCache: return "flushCache";
    case HelperCallKind::version: return "version";
  }
  return {};
}

}  // namespace

std::optional<std::string> frame(std::string_view body) {
  // Zero is refused at both ends. `replyFrame` relies on the refusal of a long body to know it
  // must shorten the text.
  if (body.empty() || body.size() > maxFrameBody) return std::nullopt;
  std::string out(headerSize, '\0');
  const auto size = static_cast<std::uint32_t>(body.size());
  // Highest byte first on every machine: a size of 300 becomes 0, 0, 1, 44.
  out[0] = static_cast<char>((size >> 24) & 0xFF);
  out[1] = static_cast<char>((size >> 16) & 0xFF);
  out[2] = static_cast<char>((size >> 8) & 0xFF);
  out[3] = static_cast<char>(size & 0xFF);
  out.append(body);
  return out;
}

std::optional<std::size_t> bodyLength(const unsigned char (&header)[headerSize]) {
  // Each byte is widened before shifting, since 0x80 << 24 would overflow a signed int.
  const std::uint32_t size = (std::uint32_t(header[0]) << 24) | (std::uint32_t(header[1]) << 16) |
                             (std::uint32_t(header[2]) << 8) | std::uint32_t(header[3]);
  // Checked before the server allocates a body of this size.
  if (size == 0 || size > maxFrameBody) return std::nullopt;
  return size;
}

std::string encode(const HelperCall& call) {
  Json out{{"id", call.id}, {"call", callName(call.call)}};
  if (call.call == HelperCallKind::setDNS) out["servers"] = call.servers;
  // Invalid UTF-8 is replaced with U+FFFD; the default handler would throw.
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string encode(const HelperReply& reply) {
  // Success is sent as an explicit null, because `decodeReply` rejects a missing key.
  Json out{{"id", reply.id}, {"reply", nullptr}};
  if (reply.reply) out["reply"] = *reply.reply;
  return out.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<HelperCall> decodeCall(std::string_view body) {
  const auto object = parseObject(body);
  if (!object) return std::nullopt;
  HelperCall call;
  const auto id = readId(*object);
  if (!id) return std::nullopt;
  call.id = *id;
  const auto name = object->find("call");
  if (name == object->end() || !name->is_string()) return std::nullopt;
  const auto& text = name->get_ref<const std::string&>();
  if (text == "setDNS") {
    call.call = HelperCallKind::setDNS;
    const auto servers = object->find("servers");
    // An empty array passes; a missing one doesn't.
    if (servers == object->end() || !servers->is_array()) return std::nullopt;
    for (const auto& entry : *servers) {
      if (!entry.is_string()) return std::nullopt;
      call.servers.push_back(entry.get<std::string>());
    }
  } else if (text == "flushCache") {
    call.call = HelperCallKind::flushCache;
  } else if (text == "version") {
    call.call = HelperCallKind::version;
  } else {
    return std::nullopt;
  }
  return call;
}

std::optional<HelperReply> decodeReply(std::string_view body) {
  const auto object = parseObject(body);
  if (!object) return std::nullopt;
  HelperReply reply;
  const auto id = readId(*object);
  if (!id) return std::nullopt;
  reply.id = *id;
  const auto text = object->find("reply");
  if (text == object->end()) return std::nullopt;
  if (text->is_string()) {
    reply.reply = text->get<std::string>();
  } else if (!text->is_null()) {
    return std::nullopt;
  }
  return reply;
}

}  // namespace pulsebay::HelperWire
