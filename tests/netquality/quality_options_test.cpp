/*
 * Checks how command-line arguments, settings and a configuration document combine into the three
 * test URLs, and how a finished measurement is printed. Arguments become either options or an
 * error sentence; configurationToFetch then says which document is needed, if any, and resolveURLs
 * merges flags, document and settings. The tests hand each stage its input directly, so the
 * document is a literal here. The summary's text goes back through SpeedTestSummary::fromOutput,
 * so its wording and number format must suit that parser too.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "model/speed_test_summary.hpp"
#include "quality_options.hpp"
#include "quality_summary.hpp"

namespace pulsebay::netquality {
namespace {

std::variant<QualityOptions, std::string> parse(std::vector<std::string_view> arguments) {
  return parseArguments(arguments);
}

TEST(QualityOptions, AcceptedArguments) {
  struct Case {
    std::vector<std::string_view> arguments;
    // Filled by position: parallel mode, run time, configuration URL, large download, small
    // download, upload, a flag left false here, certificate file. A field inserted in the middle
    // of QualityOptions shifts these rows.
    QualityOptions expected;
  } cases[] = {
      {{}, {}},
      {{"-s"}, {}},
      {{"-p", "-t", "8"}, {true, std::chrono::seconds(8), {}, {}, {}, {}, false, {}}},
      {{"--config", "https://example.test/config"},
       {false, std::chrono::seconds(25), "https://example.test/config", {}, {}, {}, false, {}}},
      {{"--ca-file", "/tmp/test-ca.pem", "-t", "3"}, {false, std::chrono::seconds(3), {}, {}, {}, {}, false, "/tmp/test-ca.pem"}},
      {{"--large-download", "http://127.0.0.1:8080/down?bytes=9", "--small-download", "http://127.0.0.1:8080/down?bytes=1",
        "--upload", "http://[::1]:8080/up"},
       {false, std::chrono::seconds(25), {}, "http://127.0.0.1:8080/down?bytes=9", "http://127.0.0.1:8080/down?bytes=1",
        "http://[::1]:8080/up", false, {}}},
  };
  for (const auto& c : cases) {
    const auto got = parse(c.arguments);
    // The message after << is evaluated only on failure, when the variant does hold the string, so
    // std::get can't throw on a passing row.
    ASSERT_TRUE(std::holds_alternative<QualityOptions>(got)) << std::get<std::string>(got);
    // Comparing the whole struct also catches a flag that changes a field other than its own. The
    // "-s" row equals the defaults, so that flag leaves no trace in the options.
    EXPECT_EQ(std::get<QualityOptions>(got), c.expected);
  }
}

TEST(QualityOptions, RefusedArgumentsSayWhy) {
  struct Case {
    std::vector<std::string_view> arguments;
    // Compared as the exact full text. For -t both ends are probed from outside: 0 and 3601 are
    // refused, as is the fraction 2.5.
    const char* error;
  } cases[] = {
      {{"-x"}, "unknown argument: -x"},
      {{"-t"}, "-t needs a whole number of seconds from 1 to 3600"},
      {{"-t", "0"}, "-t needs a whole number of seconds from 1 to 3600"},
      {{"-t", "2.5"}, "-t needs a whole number of seconds from 1 to 3600"},
      {{"-t", "3601"}, "-t needs a whole number of seconds from 1 to 3600"},
      {{"-s", "-p"}, "-s and -p exclude each other"},
      {{"--upload"}, "--upload needs a URL"},
      {{"--ca-file"}, "--ca-file needs a file of certificates"},
      {{"--ca-file", ""}, "--ca-file needs a file of certificates"},
      {{"--upload", "ftp://host/up"}, "--upload needs an http:// or https:// URL"},
      {{"--config", "http://"}, "--config needs an http:// or https:// URL"},
      {{"--large-download", "http://host/a b"}, "--large-download needs an http:// or https:// URL"},
  };
  for (const auto& c : cases) {
    const auto got = parse(c.arguments);
    ASSERT_TRUE(std::holds_alternative<std::string>(got)) << c.error;
    EXPECT_EQ(std::get<std::string>(got), c.error);
  }
}

TEST(QualityOptions, ConfigurationDocument) {
  // The extra "version" key doesn't stop the document from being accepted.
  const auto urls = parseConfiguration(R"({"version": 1, "urls": {"large_download_url": "https://a.test/large",
      "small_download_url": "https://a.test/small", "upload_url": "https://a.test/up"}})");
  EXPECT_EQ(urls, (TestURLs{"https://a.test/large", "https://a.test/small", "https://a.test/up"}));
  // In turn: empty text, an array at the top, "urls" that is no object, a missing upload URL, and
  // a file: URL. One bad or missing URL refuses the whole document, so no partial set comes back.
  for (const char* bad : {"", "[]", "{\"urls\": 3}", R"({"urls": {"large_download_url": "https://a.test/l",
      "small_download_url": "https://a.test/s"}})", R"({"urls": {"large_download_url": "file:///etc/passwd",
      "small_download_url": "https://a.test/s", "upload_url": "https://a.test/u"}})"}) {
    EXPECT_EQ(parseConfiguration(bad), std::nullopt) << bad;
  }
}

TEST(QualityOptions, FlagsOverrideTheSettings) {
  SpeedTestEndpoints settings;  // the defaults: three URLs, no configuration
  QualityOptions none;
  EXPECT_EQ(configurationToFetch(none, settings), std::nullopt);
  EXPECT_EQ(resolveURLs(none, settings, std::nullopt),
            (TestURLs{settings.largeDownloadURL, settings.smallDownloadURL, settings.uploadURL}));

  QualityOptions upload;
  upload.uploadURL = "http://127.0.0.1:1/up";
  EXPECT_EQ(resolveURLs(upload, settings, std::nullopt).upload, "http://127.0.0.1:1/up");
  EXPECT_EQ(resolveURLs(upload, settings, std::nullopt).largeDownload, settings.largeDownloadURL);

  // A configuration named by the settings is fetched unless all three URLs are given.
  settings.configURL = "http://127.0.0.1:1/config";
  // Only the upload is given by flag, so the document is still needed for the two downloads.
  EXPECT_EQ(configurationToFetch(upload, settings), "http://127.0.0.1:1/config");
  const TestURLs fetched{"http://c/large", "http://c/small", "http://c/up"};
  // Precedence is decided per URL: the flag's upload beats the fetched one, while the fetched
  // downloads beat the settings.
  EXPECT_EQ(resolveURLs(upload, settings, fetched), (TestURLs{"http://c/large", "http://c/small", "http://127.0.0.1:1/up"}));
  QualityOptions all = upload;
  all.largeDownloadURL = "http://127.0.0.1:1/large";
  all.smallDownloadURL = "http://127.0.0.1:1/small";
  EXPECT_EQ(configurationToFetch(all, settings), std::nullopt);
  QualityOptions flagConfig;
  flagConfig.configURL = "http://127.0.0.1:2/config";
  // The flag's configuration (port 2) wins over the one in the settings (port 1).
  EXPECT_EQ(configurationToFetch(flagConfig, settings), "http://127.0.0.1:2/config");
}

// The summary is what the speed-test section reads back.
TEST(QualitySummary, TextReadsBackThroughTheSpeedTestParser) {
  const QualitySummary full{245.123, 38.4, 612, 29.75};
  EXPECT_EQ(full.text(),
            "Downlink capacity: 245.123 Mbps\nUplink capacity: 38.400 Mbps\n"
            "Responsiveness: Medium (612 RPM)\nIdle Latency: 29.750 milliseconds\n");
  const auto read = SpeedTestSummary::fromOutput(full.text());
  ASSERT_TRUE(read);
  // Exact equality works because these values have at most three decimals, which is what the text
  // prints; 38.4 goes out as 38.400 and reads back the same. A value with more decimals would come
  // back rounded.
  EXPECT_EQ(*read, (SpeedTestSummary{245.123, 38.4, "Medium", 612, 29.75}));

  // An uplink that wasn't measured drops its whole line instead of printing zero, and reads back
  // as no value.
  const QualitySummary noUplink{1234.5, std::nullopt, 2400, 0.25};
  EXPECT_EQ(noUplink.text(),
            "Downlink capacity: 1234.500 Mbps\nResponsiveness: High (2400 RPM)\nIdle Latency: 0.250 milliseconds\n");
  EXPECT_EQ(SpeedTestSummary::fromOutput(noUplink.text())->upMbps, std::nullopt);
}

}  // namespace
}  // namespace pulsebay::netquality
