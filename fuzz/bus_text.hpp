#pragma once
// Text as a D-Bus string can carry it, drawn from the fuzzer's input.

#include <fuzzer/FuzzedDataProvider.h>

#include <string>

#include "fuzz_check.hpp"

namespace pulsebay::fuzz {

// D-Bus strings are UTF-8 without NUL (the bus refuses others): the text is kept to the bytes a
// string on the bus can hold.
inline std::string busText(FuzzedDataProvider& input, std::size_t most) {
  std::string text = input.ConsumeRandomLengthString(most);
  if (!isUTF8(text)) std::erase_if(text, [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  std::erase(text, '\0');
  return text;
}

}  // namespace pulsebay::fuzz
