#pragma once
// Writes the comma-separated sample format that NettopParser reads. Names come from outside (any
// process may name itself), so they are made safe first: no name can end a field, end a line or look
// like a connection.

#include <cstdint>
#include <string>
#include <string_view>

namespace pulsebay::NettopWriter {

// `name` as valid UTF-8 in which every ",", every line break and the "-" of every "<->" is a "_".
std::string safeName(std::string_view name);

// The header line ",bytes_in,bytes_out," and its line feed.
void appendHeader(std::string& out);
// "name.pid,in,out," and a line feed; the name is made safe here.
void appendProcess(std::string& out, std::string_view name, std::int32_t pid, std::uint64_t bytesIn,
                   std::uint64_t bytesOut);
// "proto local<->remote,in,out," and a line feed; the endpoints are our own address texts.
void appendConnection(std::string& out, std::string_view proto, std::string_view local,
                      std::string_view remote, std::uint64_t bytesIn, std::uint64_t bytesOut);

}  // namespace pulsebay::NettopWriter
