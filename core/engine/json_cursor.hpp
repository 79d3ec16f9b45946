#pragma once
// Reads one JSON text held in memory value by value, without building a tree: strict JSON (no
// comments, no trailing commas, strings of well-formed UTF-8 without raw control characters),
// nesting of any depth. A leading byte-order mark is skipped. Every fault throws DecodingError.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "model/json_strict.hpp"

namespace pulsebay {

class JsonCursor {
 public:
  explicit JsonCursor(std::string_view text, std::size_t at = 0);

  // A number as written: whole numbers that fit 64 bits keep their exact value.
  struct Number {
    bool whole = false;        // no fraction or exponent, and within 64 bits
    bool negative = false;
    std::uint64_t magnitude = 0;  // when whole
    double value = 0;          // always; ±infinity when too large for a double
  };

  std::size_t position() const { return at_; }
  // The first character of the next value after white space, or '\0' at the end.
  char peek();
  // Passes over one whole value, checking it; a number too large for a double is refused, as other
  // JSON readers refuse it.
  void skipValue() { skip(true); }
  // The same for a value that is read again later: its numbers are judged when they are read.
  void passValue() { skip(false); }
  // Checks the value at `position` as skipValue() does, leaving this cursor where it is.
  void skipValueAt(std::size_t position) const { JsonCursor(text_, position).skipValue(); }
  // The next value as null / string / number / boolean; a value of another type throws, naming `key`.
  bool null();  // consumes a null and returns true; anything else is left and false
  std::string string(std::string_view key);
  // The same as a view, valid until the cursor reads on.
  std::string_view stringView(std::string_view key);
  Number number(std::string_view key);
  bool boolean(std::string_view key);
  // An object: `member(key)` is called for each member with the cursor on its value and must
  // consume it. `what` names the value in the error when it is not an object.
  template <class Member>
  void object(std::string_view what, Member&& member) {
    if (peek() != '{') notAn("an object", what);
    ++at_;
    if (peek() == '}') {
      ++at_;
      return;
    }
    while (true) {
      if (peek() != '"') fail("expected a member name");
      const std::string_view key = keyText();
      if (peek() != ':') fail("expected ':'");
      ++at_;
      member(key);
      const char next = peek();
      ++at_;
      if (next == '}') return;
      if (next != ',') fail("expected ',' or '}'");
    }
  }
  // An array: `element()` is called with the cursor on each element and must consume it.
  template <class Element>
  void array(std::string_view key, Element&& element) {
    if (peek() != '[') notAn("an array", key);
    ++at_;
    if (peek() == ']') {
      ++at_;
      return;
    }
    while (true) {
      element();
      const char next = peek();
      ++at_;
      if (next == ']') return;
      if (next != ',') fail("expected ',' or ']'");
    }
  }
  // Only white space may follow.
  void end();

 private:
  [[noreturn]] void fail(std::string_view what) const;
  [[noreturn]] static void notAn(std::string_view type, std::string_view what);
  void skip(bool numbersInRange);
  void skipSpace();
  // A member name; a view into the text when it holds no escape, else into `key_`.
  std::string_view keyText();
  // Reads a string at the cursor (on its opening quote) into `out`.
  void readString(std::string& out);
  void skipString();
  Number readNumber();
  void literal(std::string_view word);

  std::string_view text_;
  std::size_t at_;
  std::string key_;
};

}  // namespace pulsebay
