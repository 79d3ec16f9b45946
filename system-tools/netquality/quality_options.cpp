/*
 * Decides which three test URLs a run uses, from command-line flags, a JSON configuration document
 * and the endpoint settings. Nothing here touches the network: the caller parses the arguments,
 * asks configurationToFetch whether a document is needed, fetches it, gives its text to
 * parseConfiguration and passes the result to resolveURLs. URLs from flags and from the document
 * go through the same isWebURL check.
 */
#include "quality_options.hpp"

#include <charconv>

#include <nlohmann/json.hpp>

namespace pulsebay::netquality {

bool isWebURL(std::string_view text) {
  std::string_view rest;
  if (text.starts_with("http://")) {
    rest = text.substr(7);
  } else if (text.starts_with("https://")) {
    rest = text.substr(8);
  } else {
    return false;
  }
  // A host must follow the scheme at once, so a URL that goes straight on to a path, port or query
  // is refused.
  if (rest.empty() || rest.front() == '/' || rest.front() == ':' || rest.front() == '?') return false;
  // The unsigned type matters: as negative chars, bytes from 0x80 up would count as control
  // characters below.
  for (const unsigned char c : text) {
    if (c <= 0x20 || c == 0x7F) return false;
  }
  return true;
}

std::variant<QualityOptions, std::string> parseArguments(const std::vector<std::string_view>& arguments) {
  QualityOptions options;
  bool sequential = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const auto argument = arguments[i];
    // Moves `i` on to the value it returns, so the loop doesn't take that for a flag: after "-t
    // 30" it goes on behind the 30.
    const auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= arguments.size()) return std::nullopt;
      return arguments[++i];
    };
    const auto url = [&](std::optional<std::string>& field) -> std::optional<std::string> {
      const auto text = value();
      if (!text) return std::string(argument) + " needs a URL";
      if (!isWebURL(*text)) return std::string(argument) + " needs an http:// or https:// URL";
      field = std::string(*text);
      return std::nullopt;
    };
    std::optional<std::string> error;
    if (argument == "-s") {
      sequential = true;
    } else if (argument == "-p") {
      options.parallel = true;
    } else if (argument == "-h" || argument == "--help") {
      options.help = true;
    } else if (argument == "-t") {
      const auto text = value();
      int seconds = 0;
      const char* end = text ? text->data() + text->size() : nullptr;
      // The number must use up the whole text, so "10s" is refused. One too large for int is read
      // to its end but leaves `seconds` at 0, which the range check refuses.
      if (!text || text->empty() || std::from_chars(text->data(), end, seconds).ptr != end || seconds < 1 ||
          seconds > 3600) {
        return std::string("-t needs a whole number of seconds from 1 to 3600");
      }
      options.limit = std::chrono::seconds(seconds);
    } else if (argument == "--config") {
      error = url(options.configURL);
    } else if (argument == "--large-download") {
      error = url(options.largeDownloadURL);
    } else if (argument == "--small-download") {
      error = url(options.smallDownloadURL);
    } else if (argument == "--upload") {
      error = url(options.uploadURL);
    } else if (argument == "--ca-file") {
      const auto file = value();
      if (!file || file->empty()) return std::string("--ca-file needs a file of certificates");
      options.caFile = std::string(*file);
    } else {
      return "unknown argument: " + std::string(argument);
    }
    if (error) return *error;
  }
  // Checked after the loop, so the order of the two flags doesn't matter.
  if (sequential && options.parallel) return std::string("-s and -p exclude each other");
  return options;
}

std::optional<TestURLs> parseConfiguration(std::string_view json) {
  // With exceptions turned off, text that isn't JSON comes back as a discarded value.
  const auto document = nlohmann::json::parse(json, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  const auto urls = document.find("urls");
  if (urls == document.end() || !urls->is_object()) return std::nullopt;
  const auto read = [&](const char* key) -> std::optional<std::string> {
    const auto found = urls->find(key);
    if (found == urls->end() || !found->is_string()) return std::nullopt;
    auto text = found->get<std::string>();
    if (!isWebURL(text)) return std::nullopt;
    return text;
  };
  auto large = read("large_download_url");
  auto small = read("small_download_url");
  auto upload = read("upload_url");
  if (!large || !small || !upload) return std::nullopt;
  return TestURLs{std::move(*large), std::move(*small), std::move(*upload)};
}

std::optional<std::string> configurationToFetch(const QualityOptions& options, const SpeedTestEndpoints& settings) {
  // With all three URL flags given, nothing from a document would be used, even one named by
  // --config.
  if (options.largeDownloadURL && options.smallDownloadURL && options.uploadURL) return std::nullopt;
  if (options.configURL) return options.configURL;
  if (!settings.configURL.empty()) return settings.configURL;
  return std::nullopt;
}

TestURLs resolveURLs(const QualityOptions& options, const SpeedTestEndpoints& settings,
                     const std::optional<TestURLs>& fetchedConfiguration) {
  // The document replaces the settings' URLs as a set, since parseConfiguration returns all three
  // or none; flags then replace single URLs.
  TestURLs urls = fetchedConfiguration.value_or(
      TestURLs{settings.largeDownloadURL, settings.smallDownloadURL, settings.uploadURL});
  if (options.largeDownloadURL) urls.largeDownload = *options.largeDownloadURL;
  if (options.smallDownloadURL) urls.smallDownload = *options.smallDownloadURL;
  if (options.uploadURL) urls.upload = *options.uploadURL;
  return urls;
}

}  // namespace pulsebay::netquality
