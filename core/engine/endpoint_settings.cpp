/*
 * Turns a small JSON file into EndpointSettings, taking all of it or none. readEndpointSettings
 * loads the text and passes it to parseEndpointSettings, which parses it and has readSettings
 * check the keys through a Reader. A failed check throws a Fault, which unwinds to
 * parseEndpointSettings and becomes one sentence. Settings filled in up to then are lost on the
 * way, so the caller gets plain defaults.
 */
#include "engine/endpoint_settings.hpp"

#include <sys/socket.h>
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "model/address_text.hpp"
#include "platform/bounded_file.hpp"

namespace pulsebay {

namespace {

using Json = nlohmann::json;

// Thrown inside the reader only, caught in parseEndpointSettings: the fault's words after the name.
struct Fault {
  // Holds neither the file name nor the final period; failed adds both.
  std::string words;
};

bool hasControlCharacter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for control characters;
    // the cast lets UTF-8 text through.
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
  });
}

bool isIPv4(std::string_view text) { return addressBytes(AF_INET, text).has_value(); }

bool isIP(std::string_view text) { return isIPv4(text) || addressBytes(AF_INET6, text).has_value(); }

// Letters, digits, "-" and "_" in labels of 1 to 63 bytes, at most 253 bytes in all; one final "."
// (the root) may follow.
bool isDNSName(std::string_view text) {
  // Removes one dot only: "example.com." is accepted, while "example.com.." still ends in a dot
  // and fails, and "." becomes empty and fails.
  if (!text.empty() && text.back() == '.') text.remove_suffix(1);
  if (text.empty() || text.size() > 253) return false;
  std::size_t label = 0;
  for (const char c : text) {
    if (c == '.') {
      if (label == 0) return false;
      label = 0;
      continue;
    }
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '_';
    // Counts the character as it tests it, so the 64th one in a label is refused.
    if (!allowed || ++label > 63) return false;
  }
  return label > 0;
}

using CurlURL = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;

// The URL's scheme, lowercased, when it is a whole absolute URL with a host.
std::optional<std::string> urlScheme(const std::string& text) {
  // NUL is among the refused characters, which matters because c_str() below would show curl only
  // the text before it.
  if (hasControlCharacter(text) || text.find(' ') != std::string::npos) return std::nullopt;
  CurlURL url(curl_url(), &curl_url_cleanup);
  if (!url) return std::nullopt;
  // The flag accepts schemes curl itself cannot fetch, leaving that choice to readURL. No flag
  // asks curl to guess a scheme, so plain "example.com" fails here.
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  char* scheme = nullptr;
  char* host = nullptr;
  const bool complete = curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                        curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK && host != nullptr &&
                        host[0] != '\0';
  std::optional<std::string> result;
  if (complete && scheme != nullptr) result = std::string(scheme);
  // Strings from curl_url_get belong to the caller. Both pointers start as null, which curl_free
  // accepts, so a failed part needs no separate path.
  curl_free(scheme);
  curl_free(host);
  return result;
}

class Reader {
 public:
  // Keeps a reference, so the JSON value must outlive the reader. It must also be an object, which
  // both users check first.
  explicit Reader(const Json& object) : object_(object) {}

  // Every key of the object must be one of `known` (shown with `prefix` in the error).
  void onlyKnownKeys(std::initializer_list<std::string_view> known, std::string_view prefix) const {
    // Without this check a misspelled key would be ignored and its default used unnoticed.
    for (const auto& [key, value] : object_.items()) {
      if (std::find(known.begin(), known.end(), key) == known.end()) {
        throw Fault{fmt::format("unknown key \"{}{}\"", prefix, key)};
      }
    }
  }

  // A key set to null counts as present, so the callers report a wrong type instead of keeping the
  // default. The pointer leads into the document and lasts no longer than it.
  const Json* find(std::string_view key) const {
    const auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }

  // The string under `key`, or absent when the key is not there.
  std::optional<std::string> string(std::string_view key, std::string_view shown) const {
    // `key` is looked up in this object while `shown` appears in the error: inside speedTest they
    // are "configURL" and "speedTest.configURL".
    const Json* value = find(key);
    if (value == nullptr) return std::nullopt;
    if (!value->is_string()) throw Fault{fmt::format("\"{}\" is not a string", shown)};
    return value->get<std::string>();
  }

 private:
  const Json& object_;
};

// Overwrites `into` only after the check, so an absent key leaves the default.
void readName(const Reader& reader, std::string_view key, std::string& into) {
  if (auto text = reader.string(key, key)) {
    if (!isDNSName(*text)) throw Fault{fmt::format("\"{}\" is not a DNS name", key)};
    into = std::move(*text);
  }
}

enum class Schemes { http, https, either };

void readURL(const Reader& reader, std::string_view key, std::string_view shown, Schemes schemes, std::string& into,
             bool mayBeEmpty = false) {
  auto text = reader.string(key, shown);
  if (!text) return;
  // Where empty text is not allowed it goes on to urlScheme and is refused there as no URL.
  if (mayBeEmpty && text->empty()) {
    into.clear();
    return;
  }
  const std::optional<std::string> scheme = urlScheme(*text);
  // With Schemes::either both halves are open; http closes the second and https the first.
  const bool fits = scheme && ((schemes != Schemes::https && *scheme == "http") ||
                               (schemes != Schemes::http && *scheme == "https"));
  if (!fits) {
    const char* kind = schemes == Schemes::http ? "an http" : schemes == Schemes::https ? "an https" : "an http or https";
    throw Fault{fmt::format("\"{}\" is not {} URL", shown, kind)};
  }
  into = std::move(*text);
}

void readInternetAddresses(const Reader& reader, std::array<std::string, 3>& into) {
  const Json* value = reader.find("internetAddresses");
  if (value == nullptr) return;
  const Fault fault{"\"internetAddresses\" is not three IP addresses"};
  if (!value->is_array() || value->size() != into.size()) throw fault;
  // Collected apart and moved at the end, so a bad third address does not leave the first two in
  // `into`.
  std::array<std::string, 3> addresses;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const Json& item = (*value)[i];
    if (!item.is_string() || !isIP(item.get_ref<const std::string&>())) throw fault;
    addresses[i] = item.get<std::string>();
  }
  into = std::move(addresses);
}

void readSpeedTest(const Reader& reader, SpeedTestEndpoints& into) {
  const Json* value = reader.find("speedTest");
  if (value == nullptr) return;
  if (!value->is_object()) throw Fault{"\"speedTest\" is not an object"};
  const Reader inner(*value);
  inner.onlyKnownKeys({"configURL", "largeDownloadURL", "smallDownloadURL", "uploadURL"}, "speedTest.");
  // The one URL that may be empty, which is also its default.
  readURL(inner, "configURL", "speedTest.configURL", Schemes::either, into.configURL, true);
  readURL(inner, "largeDownloadURL", "speedTest.largeDownloadURL", Schemes::either, into.largeDownloadURL);
  readURL(inner, "smallDownloadURL", "speedTest.smallDownloadURL", Schemes::either, into.smallDownloadURL);
  readURL(inner, "uploadURL", "speedTest.uploadURL", Schemes::either, into.uploadURL);
}

EndpointSettings readSettings(const Json& document) {
  if (!document.is_object()) throw Fault{"expected an object of settings"};
  const Reader reader(document);
  // Runs before the values are read, so a file with both an unknown key and a bad URL reports the
  // key. Only the first fault found is reported.
  reader.onlyKnownKeys({"internetAddresses", "dnsHopName", "uncachedLookupZone", "captivePortalURL", "tlsTestURL",
                        "trustAnchorsDirectory", "publicIPURL", "rewriteCheckHost", "rewriteCheckAddress",
                        "rewriteCheckNxZone", "speedTest"},
                       "");
  // Starts from the defaults; the calls below replace just the fields whose keys are present.
  EndpointSettings settings;
  readInternetAddresses(reader, settings.probes.internetAddresses);
  readName(reader, "dnsHopName", settings.probes.dnsHopName);
  readName(reader, "uncachedLookupZone", settings.probes.uncachedLookupZone);
  readURL(reader, "captivePortalURL", "captivePortalURL", Schemes::http, settings.captivePortalURL);
  readURL(reader, "tlsTestURL", "tlsTestURL", Schemes::https, settings.tlsTestURL);
  if (auto directory = reader.string("trustAnchorsDirectory", "trustAnchorsDirectory")) {
    // The empty test must come first, since front() needs at least one character. Whether the
    // directory exists is not checked here.
    if (directory->empty() || directory->front() != '/' || hasControlCharacter(*directory)) {
      throw Fault{"\"trustAnchorsDirectory\" is not an absolute path"};
    }
    settings.trustAnchorsDirectory = std::move(*directory);
  }
  readURL(reader, "publicIPURL", "publicIPURL", Schemes::either, settings.publicIPURL);
  readName(reader, "rewriteCheckHost", settings.rewriteCheckHost);
  if (auto address = reader.string("rewriteCheckAddress", "rewriteCheckAddress")) {
    if (!isIPv4(*address)) throw Fault{"\"rewriteCheckAddress\" is not an IPv4 address"};
    settings.rewriteCheckAddress = std::move(*address);
  }
  readName(reader, "rewriteCheckNxZone", settings.rewriteCheckNxZone);
  readSpeedTest(reader, settings.speedTest);
  return settings;
}

// Line and column (both from 1) of the byte after `consumed` bytes of `text`.
std::pair<std::size_t, std::size_t> lineAndColumn(std::string_view text, std::size_t consumed) {
  // Keeps the position inside the text when the parser reports a fault at or past its end.
  consumed = std::min(consumed, text.size());
  const std::string_view before = text.substr(0, consumed);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t lastBreak = before.rfind('\n');
  const std::size_t column = 1 + (lastBreak == std::string_view::npos ? consumed : consumed - lastBreak - 1);
  return {line, column};
}

EndpointSettingsRead failed(std::string_view name, std::string_view words) {
  return EndpointSettingsRead{EndpointSettings{}, fmt::format("{}: {}.", name, words)};
}

}  // namespace

std::filesystem::path endpointSettingsPath() {
  std::filesystem::path base;
  const char* configHome = std::getenv("XDG_CONFIG_HOME");
  // An empty or relative value counts as unset. With HOME unset too, the result is the relative
  // path ".config/pulsebay/endpoints.json".
  if (configHome != nullptr && configHome[0] == '/') {
    base = configHome;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home != nullptr ? home : "") / ".config";
  }
  return base / "pulsebay" / "endpoints.json";
}

EndpointSettingsRead parseEndpointSettings(std::string_view text, std::string_view name) {
  try {
    // The arguments mean no callback, exceptions on, and comments not skipped, so a file with "//"
    // notes is invalid JSON.
    Json document = Json::parse(text, nullptr, true, false);
    return EndpointSettingsRead{readSettings(document), std::nullopt};
  } catch (const Json::parse_error& error) {
    // `byte` counts from 1 and points at the byte that could not be read.
    const auto [line, column] = lineAndColumn(text, error.byte == 0 ? 0 : error.byte - 1);
    return failed(name, fmt::format("not valid JSON at line {}, column {}", line, column));
  } catch (const Fault& fault) {
    // Fault does not derive from std::exception, so the handler below would not catch it.
    return failed(name, fault.words);
  } catch (const std::exception&) {
    // Takes what is left, such as other errors of the JSON library, so that no standard exception
    // reaches the caller.
    return failed(name, "could not be read as settings");
  }
}

EndpointSettingsRead readEndpointSettings(const std::filesystem::path& file) {
  auto read = BoundedFile::read(file);
  if (const auto* failure = std::get_if<BoundedFile::Failure>(&read)) {
    if (failure->fault == BoundedFile::Fault::missing) return EndpointSettingsRead{};
    // The failure brings its own sentence, so it gets just the final period and does not go
    // through failed.
    return EndpointSettingsRead{EndpointSettings{}, failure->sentence + "."};
  }
  // Any failure has returned by now, so the variant holds the file's text. The path serves as the
  // name in error sentences.
  return parseEndpointSettings(std::get<std::string>(read), file.string());
}

}  // namespace pulsebay
