/*
 * Walks JSON text with one byte offset that only moves forward. The scalar readers pass white
 * space, choose by the first character and then consume the value or throw; when the type is wrong
 * they first check the value as JSON, so broken syntax is reported before a wrong type. Whole
 * subtrees are checked by skip(), which keeps its own stack of open containers. Strings that need
 * no decoding are viewed in place, while others are decoded into the single buffer `key_`, so a
 * view may be overwritten by the next string that needs it.
 */
#include "engine/json_cursor.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

namespace pulsebay {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Expects a code point up to U+10FFFF that is no surrogate; readString() joins or refuses
// surrogates before calling. U+20AC takes the three-byte branch and gives E2 82 AC.
void appendUTF8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out.push_back(char(code));
  } else if (code < 0x800) {
    out.push_back(char(0xC0 | (code >> 6)));
    out.push_back(char(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(char(0xE0 | (code >> 12)));
    out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(char(0x80 | (code & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (code >> 18)));
    out.push_back(char(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(char(0x80 | (code & 0x3F)));
  }
}

// The length of the well-formed UTF-8 character starting at `i` (not ASCII), or 0.
std::size_t characterLength(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 0;
  // Most leads take any continuation byte second. The narrowed ranges refuse overlong forms (E0
  // 80, F0 80) and code points above U+10FFFF (F4 90); leads C0 and C1 could only start overlong
  // forms and are refused outright.
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - i < length) return 0;
  const auto second = static_cast<unsigned char>(text[i + 1]);
  if (second < low || second > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

}  // namespace

JsonCursor::JsonCursor(std::string_view text, std::size_t at) : text_(text), at_(at) {
  // Only at the very start: a cursor opened in the middle of a text, as by skipValueAt(), must
  // keep its offset.
  if (at_ == 0 && text_.substr(0, 3) == "\xEF\xBB\xBF") at_ = 3;
}

// The byte reported is where the cursor stands, which can be just after the offending character,
// since some callers step over it before judging it.
void JsonCursor::fail(std::string_view what) const {
  throw DecodingError(fmt::format("not a JSON line: {} at byte {}", what, at_));
}

// The wording hangs on the exact text "an array", so the call in array() must keep passing it.
void JsonCursor::notAn(std::string_view type, std::string_view what) {
  // Object names as they stand ("sample: expected an object"), member names quoted.
  if (type == "an array") throw DecodingError(fmt::format("\"{}\": expected {}", what, type));
  throw DecodingError(fmt::format("{}: expected {}", what, type));
}

void JsonCursor::skipSpace() {
  while (at_ < text_.size()) {
    const char c = text_[at_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++at_;
  }
}

char JsonCursor::peek() {
  skipSpace();
  return at_ < text_.size() ? text_[at_] : '\0';
}

void JsonCursor::end() {
  // peek() gives '\0' both at the end and for a real NUL byte in the text; the offset tells them
  // apart.
  if (peek() != '\0' || at_ < text_.size()) fail("unexpected text after the value");
}

// Compares only the word itself. In "truex" the "true" is accepted here and the 'x' fails at the
// next check for a separator or the end.
void JsonCursor::literal(std::string_view word) {
  if (text_.substr(at_, word.size()) != word) fail("unknown word");
  at_ += word.size();
}

// Appends to `out` without clearing it, so callers that reuse a buffer clear it first. The cursor
// must be on the opening quote, which is passed unchecked.
void JsonCursor::readString(std::string& out) {
  ++at_;  // the opening quote
  while (true) {
    // Plain runs are copied whole.
    std::size_t run = at_;
    while (run < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[run]);
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++run;
    }
    out.append(text_.data() + at_, run - at_);
    at_ = run;
    if (at_ >= text_.size()) fail("unfinished string");
    const auto c = static_cast<unsigned char>(text_[at_]);
    if (c == '"') {
      ++at_;
      return;
    }
    if (c < 0x20) fail("control character in a string");
    if (c >= 0x80) {
      const std::size_t length = characterLength(text_, at_);
      if (length == 0) fail("text that is not UTF-8");
      out.append(text_.data() + at_, length);
      at_ += length;
      continue;
    }
    // An escape.
    if (at_ + 1 >= text_.size()) fail("unfinished escape");
    const char e = text_[at_ + 1];
    at_ += 2;
    switch (e) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '/': out.push_back('/'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        const auto hex4 = [&]() -> std::uint32_t {
          if (text_.size() - at_ < 4) fail("short \\u escape");
          std::uint32_t value = 0;
          for (int i = 0; i < 4; ++i) {
            const int digit = hexValue(text_[at_ + std::size_t(i)]);
            if (digit < 0) fail("bad \\u escape");
            value = value * 16 + std::uint32_t(digit);
          }
          at_ += 4;
          return value;
        };
        std::uint32_t code = hex4();
        if (code >= 0xDC00 && code <= 0xDFFF) fail("lone low surrogate");
        if (code >= 0xD800 && code <= 0xDBFF) {
          if (text_.substr(at_, 2) != "\\u") fail("lone high surrogate");
          at_ += 2;
          const std::uint32_t low = hex4();
          if (low < 0xDC00 || low > 0xDFFF) fail("lone high surrogate");
          // Each half carries ten bits. For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        appendUTF8(out, code);
        break;
      }
      default:
        fail("unknown escape");
    }
  }
}

// The scan leaves `at_` on the opening quote until it succeeds, so the fallback reads the string
// again from its start. That fallback uses `key_` as scratch space and ends the life of a view
// into it.
void JsonCursor::skipString() {
  // Plain ASCII runs are only looked at; anything else is checked by reading it.
  std::size_t run = at_ + 1;
  while (run < text_.size()) {
    const auto c = static_cast<unsigned char>(text_[run]);
    if (c == '"') {
      at_ = run + 1;
      return;
    }
    if (c == '\\' || c < 0x20 || c >= 0x80) break;
    ++run;
  }
  key_.clear();
  readString(key_);
}

std::string_view JsonCursor::keyText() {
  // Most names are plain ASCII: read them in place.
  const std::size_t start = at_ + 1;
  std::size_t run = start;
  while (run < text_.size()) {
    const auto c = static_cast<unsigned char>(text_[run]);
    if (c == '"') {
      at_ = run + 1;
      return text_.substr(start, run - start);
    }
    if (c == '\\' || c < 0x20 || c >= 0x80) break;
    ++run;
  }
  key_.clear();
  readString(key_);
  return key_;
}

// The grammar is checked by hand before std::from_chars converts, because that function also
// accepts forms JSON forbids, such as "1." or "inf".
JsonCursor::Number JsonCursor::readNumber() {
  const std::size_t start = at_;
  Number number;
  if (at_ < text_.size() && text_[at_] == '-') {
    number.negative = true;
    ++at_;
  }
  const std::size_t digits = at_;
  if (at_ >= text_.size() || !isDigit(text_[at_])) fail("bad number");
  // A leading zero stands alone: "01" reads as 0 and leaves the '1', which then fails where a
  // separator or the end is due.
  if (text_[at_] == '0') {
    ++at_;
  } else {
    while (at_ < text_.size() && isDigit(text_[at_])) ++at_;
  }
  const std::size_t integerEnd = at_;
  bool fraction = false;
  if (at_ < text_.size() && text_[at_] == '.') {
    ++at_;
    if (at_ >= text_.size() || !isDigit(text_[at_])) fail("bad number");
    while (at_ < text_.size() && isDigit(text_[at_])) ++at_;
    fraction = true;
  }
  int exponentSign = 1;
  bool exponent = false;
  if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
    ++at_;
    if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) {
      if (text_[at_] == '-') exponentSign = -1;
      ++at_;
    }
    if (at_ >= text_.size() || !isDigit(text_[at_])) fail("bad number");
    while (at_ < text_.size() && isDigit(text_[at_])) ++at_;
    exponent = true;
  }

  if (!fraction && !exponent) {
    const auto [end, error] = std::from_chars(text_.data() + digits, text_.data() + integerEnd, number.magnitude);
    // A negative magnitude may reach 2^63, one more than the largest positive std::int64_t:
    // -9223372036854775808 stays whole, while -9223372036854775809 falls through to the double
    // conversion with `whole` false.
    const bool fits = error == std::errc() &&
                      (!number.negative || number.magnitude <= std::uint64_t(std::numeric_limits<std::int64_t>::max()) + 1);
    if (fits) {
      number.whole = true;
      number.value = number.negative ? -double(number.magnitude) : double(number.magnitude);
      return number;
    }
  }
  const auto [end, error] = std::from_chars(text_.data() + start, text_.data() + at_, number.value);
  // On a range error std::from_chars stores no value, so one is set here; -1e400 becomes negative
  // infinity.
  if (error == std::errc::result_out_of_range) {
    // Past the range of a double: too small reads as zero, too large as infinity.
    const bool tiny = exponent && exponentSign < 0;
    const double magnitude = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    number.value = number.negative ? -magnitude : magnitude;
  } else if (error != std::errc()) {
    fail("bad number");
  }
  return number;
}

// The outer loop reads the start of a value, the inner one what follows a finished value. For
// {"a":[1]} the stack grows to '{', '['; after the 1, ']' and '}' each pop one entry, and the
// empty stack ends the pass.
void JsonCursor::skip(bool numbersInRange) {
  // Iterative, so that deep nesting can't exhaust the stack: one entry per open container.
  std::vector<char> open;
  while (true) {
    const char c = peek();
    switch (c) {
      case '{':
      case '[':
        ++at_;
        open.push_back(c);
        if (peek() == (c == '{' ? '}' : ']')) {
          ++at_;
          open.pop_back();
          // An empty container is already a finished value, so it goes straight to the separator
          // check of its parent.
          break;
        }
        if (c == '{') {
          if (peek() != '"') fail("expected a member name");
          skipString();
          if (peek() != ':') fail("expected ':'");
          ++at_;
        }
        continue;  // the first member's or element's value
      case '"':
        skipString();
        break;
      case 't':
        literal("true");
        break;
      case 'f':
        literal("false");
        break;
      case 'n':
        literal("null");
        break;
      default:
        if (c == '-' || isDigit(c)) {
          if (std::isinf(readNumber().value) && numbersInRange) fail("a number too large");
          break;
        }
        fail("expected a value");
    }
    // A value is done: close containers or go on to the next member or element.
    while (true) {
      if (open.empty()) return;
      const char next = peek();
      // At the end of the text `next` is '\0' and this steps one past the end; the test below then
      // throws before the text is read again.
      ++at_;
      const bool inObject = open.back() == '{';
      if (next == ',') {
        if (inObject) {
          if (peek() != '"') fail("expected a member name");
          skipString();
          if (peek() != ':') fail("expected ':'");
          ++at_;
        }
        // Back to the outer loop, which demands a value: this is how "[1,]" is refused.
        break;
      }
      if (next != (inObject ? '}' : ']')) fail(inObject ? "expected ',' or '}'" : "expected ',' or ']'");
      open.pop_back();
    }
  }
}

// An 'n' commits to the word: "nul" throws instead of returning false.
bool JsonCursor::null() {
  if (peek() != 'n') return false;
  literal("null");
  return true;
}

std::string JsonCursor::string(std::string_view key) {
  if (peek() != '"') {
    // Throws its own error when the value is malformed; otherwise the cursor is past the value
    // when the type error is raised.
    skipValue();
    throw DecodingError(fmt::format("\"{}\": expected a string", key));
  }
  std::string out;
  readString(out);
  return out;
}

// A string with escapes or non-ASCII text is decoded into `key_`, which also overwrites a member
// name that object() passed as a view into it. Use such a name before this call.
std::string_view JsonCursor::stringView(std::string_view key) {
  if (peek() != '"') {
    skipValue();
    throw DecodingError(fmt::format("\"{}\": expected a string", key));
  }
  return keyText();
}

// Unlike skipValue(), lets 1e400 through as infinity; the caller has to judge it.
JsonCursor::Number JsonCursor::number(std::string_view key) {
  const char c = peek();
  if (c != '-' && !isDigit(c)) {
    skipValue();
    throw DecodingError(fmt::format("\"{}\": expected a number", key));
  }
  return readNumber();
}

bool JsonCursor::boolean(std::string_view key) {
  const char c = peek();
  if (c == 't') {
    literal("true");
    return true;
  }
  if (c == 'f') {
    literal("false");
    return false;
  }
  skipValue();
  throw DecodingError(fmt::format("\"{}\": expected true or false", key));
}

}  // namespace pulsebay
