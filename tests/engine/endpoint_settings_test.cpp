// The endpoint settings file: every key read, and every fault giving one sentence and the defaults.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "engine/endpoint_settings.hpp"
#include "support/scratch_dir.hpp"

namespace pulsebay {
namespace {

using test_support::ScratchDir;

// Nothing creates the pulsebay folder or the file, so the reader is handed a path whose parent is
// absent too. That has to count as having no overrides, with no error, because a user who never
// wrote a settings file must still get a working set of endpoints.
TEST(EndpointSettingsFile, MissingFileIsTheDefaults) {
  const ScratchDir dir;
  const EndpointSettingsRead read = readEndpointSettings(dir.path() / "pulsebay" / "endpoints.json");
  EXPECT_EQ(read.error, std::nullopt);
  EXPECT_EQ(read.settings, EndpointSettings{});
}

TEST(EndpointSettingsFile, EmptyObjectIsTheDefaults) {
  const EndpointSettingsRead read = parseEndpointSettings("{ }");
  EXPECT_EQ(read.error, std::nullopt);
  EXPECT_EQ(read.settings, EndpointSettings{});
}

// Goes through the disk path rather than the parser alone: the text is written into the scratch
// folder, and the one key in it must come back changed with no error.
TEST(EndpointSettingsFile, ReadsAFileFromDisk) {
  const ScratchDir dir;
  const std::string file = dir.write("endpoints.json", R"({"dnsHopName": "dns-hop.test"})");
  const EndpointSettingsRead read = readEndpointSettings(file);
  EXPECT_EQ(read.error, std::nullopt);
  EXPECT_EQ(read.settings.probes.dnsHopName, "dns-hop.test");
}

// A folder exists at the path, so this can't be treated like a missing file. The sentence must
// begin with the full path as it was passed in, and the settings must still be the defaults.
TEST(EndpointSettingsFile, AFolderInItsPlaceIsAnErrorNamingTheFile) {
  const ScratchDir dir;
  std::filesystem::create_directories(dir.path() / "endpoints.json");
  const auto file = dir.path() / "endpoints.json";
  const EndpointSettingsRead read = readEndpointSettings(file);
  // An ASSERT, since the next line dereferences the optional and must not run when there is no
  // error.
  ASSERT_TRUE(read.error);
  EXPECT_EQ(*read.error, file.string() + " is a folder, not a file.");
  EXPECT_EQ(read.settings, EndpointSettings{});
}

// ---- each key --------------------------------------------------------------------------------

struct KeyCase {
  const char* json;
  // Starts from a default EndpointSettings and makes the one change the JSON should cause, so a
  // case never has to spell out the other fields.
  std::function<void(EndpointSettings&)> expected;  // applied to the defaults
};

class EndpointSettingsKey : public testing::TestWithParam<KeyCase> {};

// Compares the whole settings object, not just the field named in the JSON. A key stored in the
// wrong field fails here, and so does one that disturbs a neighbour.
TEST_P(EndpointSettingsKey, OverridesOnlyItself) {
  const KeyCase& c = GetParam();
  const EndpointSettingsRead read = parseEndpointSettings(c.json);
  // If the parser rejects a valid case, its own sentence is printed beside the JSON.
  EXPECT_EQ(read.error, std::nullopt) << c.json << ": " << read.error.value_or("");
  EndpointSettings expected;
  c.expected(expected);
  EXPECT_EQ(read.settings, expected) << c.json;
}

// Values must come back exactly as written: the dot at the end of "lookup.test." stays, the
// address list keeps its order with IPv4 and IPv6 mixed, and URLs may hold a port or a bracketed
// IPv6 host. The last case pairs an empty configURL with a change that does nothing, so that value
// must be accepted and leave the settings equal to the defaults.
INSTANTIATE_TEST_SUITE_P(
    Keys, EndpointSettingsKey,
    testing::Values(
        KeyCase{R"({"internetAddresses": ["203.0.113.1", "203.0.113.2", "2001:db8::3"]})",
                [](EndpointSettings& s) { s.probes.internetAddresses = {"203.0.113.1", "203.0.113.2", "2001:db8::3"}; }},
        KeyCase{R"({"dnsHopName": "dns-hop.test"})", [](EndpointSettings& s) { s.probes.dnsHopName = "dns-hop.test"; }},
        KeyCase{R"({"uncachedLookupZone": "lookup.test."})",
                [](EndpointSettings& s) { s.probes.uncachedLookupZone = "lookup.test."; }},
        KeyCase{R"({"captivePortalURL": "http://198.51.100.7:8080/hotspot-detect.html"})",
                [](EndpointSettings& s) { s.captivePortalURL = "http://198.51.100.7:8080/hotspot-detect.html"; }},
        KeyCase{R"({"tlsTestURL": "https://tls.test:8443/success.html"})",
                [](EndpointSettings& s) { s.tlsTestURL = "https://tls.test:8443/success.html"; }},
        KeyCase{R"({"trustAnchorsDirectory": "/tmp/anchors"})",
                [](EndpointSettings& s) { s.trustAnchorsDirectory = "/tmp/anchors"; }},
        KeyCase{R"({"publicIPURL": "http://[2001:db8::1]/trace"})",
                [](EndpointSettings& s) { s.publicIPURL = "http://[2001:db8::1]/trace"; }},
        KeyCase{R"({"rewriteCheckHost": "fixed.test"})", [](EndpointSettings& s) { s.rewriteCheckHost = "fixed.test"; }},
        KeyCase{R"({"rewriteCheckAddress": "203.0.113.9"})",
                [](EndpointSettings& s) { s.rewriteCheckAddress = "203.0.113.9"; }},
        KeyCase{R"({"rewriteCheckNxZone": "nx.test"})", [](EndpointSettings& s) { s.rewriteCheckNxZone = "nx.test"; }},
        KeyCase{R"({"speedTest": {"configURL": "https://speed.test/config"}})",
                [](EndpointSettings& s) { s.speedTest.configURL = "https://speed.test/config"; }},
        KeyCase{R"({"speedTest": {"largeDownloadURL": "http://127.0.0.1:9/large", "smallDownloadURL": "http://127.0.0.1:9/small",
                                  "uploadURL": "http://127.0.0.1:9/up"}})",
                [](EndpointSettings& s) {
                  // Three keys share one speedTest object that leaves out configURL, so a partly
                  // filled nested object must keep the default for the key it omits.
                  s.speedTest.largeDownloadURL = "http://127.0.0.1:9/large";
                  s.speedTest.smallDownloadURL = "http://127.0.0.1:9/small";
                  s.speedTest.uploadURL = "http://127.0.0.1:9/up";
                }},
        KeyCase{R"({"speedTest": {"configURL": ""}})", [](EndpointSettings&) {}}));

// ---- faults ----------------------------------------------------------------------------------

struct FaultCase {
  const char* json;
  // The complete expected text, matched character for character, so rewording a message in the
  // parser means changing it here as well.
  const char* sentence;
};

class EndpointSettingsFault : public testing::TestWithParam<FaultCase> {};

// A fault discards the whole file, including good values next to it. With {"dnsHopName": "a.test",
// "pingHosts": []} the hop name is valid, yet the result must equal the defaults and not carry
// a.test.
TEST_P(EndpointSettingsFault, GivesOneSentenceAndTheDefaults) {
  const FaultCase& c = GetParam();
  // The second argument is the name that opens each sentence, which is why every expected text
  // starts with "test.json: ".
  const EndpointSettingsRead read = parseEndpointSettings(c.json, "test.json");
  ASSERT_TRUE(read.error) << c.json;
  EXPECT_EQ(*read.error, c.sentence);
  EXPECT_EQ(read.settings, EndpointSettings{});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EndpointSettingsFault,
    testing::Values(
        FaultCase{"", "test.json: not valid JSON at line 1, column 1."},
        FaultCase{"{\n  \"dnsHopName\": \"a.test\",\n}", "test.json: not valid JSON at line 3, column 1."},
        FaultCase{"[]", "test.json: expected an object of settings."},
        FaultCase{R"({"dnsHopName": "a.test", "pingHosts": []})", "test.json: unknown key \"pingHosts\"."},
        FaultCase{R"({"speedTest": {"uploadUrl": "http://a.test/"}})", "test.json: unknown key \"speedTest.uploadUrl\"."},
        FaultCase{R"({"speedTest": "http://a.test/"})", "test.json: \"speedTest\" is not an object."},
        FaultCase{R"({"dnsHopName": 7})", "test.json: \"dnsHopName\" is not a string."},
        FaultCase{R"({"tlsTestURL": null})", "test.json: \"tlsTestURL\" is not a string."},
        FaultCase{R"({"internetAddresses": "1.1.1.1"})", "test.json: \"internetAddresses\" is not three IP addresses."},
        FaultCase{R"({"internetAddresses": ["203.0.113.1", "203.0.113.2"]})",
                  "test.json: \"internetAddresses\" is not three IP addresses."},
        FaultCase{R"({"internetAddresses": ["203.0.113.1", "203.0.113.2", "router.test"]})",
                  "test.json: \"internetAddresses\" is not three IP addresses."},
        FaultCase{R"({"internetAddresses": ["203.0.113.1", "203.0.113.2", "203.0.113.3\u0000x"]})",
                  "test.json: \"internetAddresses\" is not three IP addresses."},
        FaultCase{R"({"internetAddresses": ["203.0.113.1", "203.0.113.2", 3]})",
                  "test.json: \"internetAddresses\" is not three IP addresses."},
        FaultCase{R"({"rewriteCheckAddress": "2001:db8::1"})", "test.json: \"rewriteCheckAddress\" is not an IPv4 address."},
        FaultCase{R"({"rewriteCheckAddress": "198.41.0.4 "})", "test.json: \"rewriteCheckAddress\" is not an IPv4 address."},
        FaultCase{R"({"dnsHopName": ""})", "test.json: \"dnsHopName\" is not a DNS name."},
        FaultCase{R"({"dnsHopName": "two words.test"})", "test.json: \"dnsHopName\" is not a DNS name."},
        FaultCase{R"({"rewriteCheckHost": "a..test"})", "test.json: \"rewriteCheckHost\" is not a DNS name."},
        FaultCase{R"({"rewriteCheckNxZone": "nx.test\u0000evil"})", "test.json: \"rewriteCheckNxZone\" is not a DNS name."},
        FaultCase{R"({"uncachedLookupZone": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.test"})",
                  "test.json: \"uncachedLookupZone\" is not a DNS name."},
        FaultCase{R"({"captivePortalURL": "https://portal.test/"})", "test.json: \"captivePortalURL\" is not an http URL."},
        FaultCase{R"({"captivePortalURL": "portal.test/page"})", "test.json: \"captivePortalURL\" is not an http URL."},
        FaultCase{R"({"tlsTestURL": "http://tls.test/"})", "test.json: \"tlsTestURL\" is not an https URL."},
        FaultCase{R"({"tlsTestURL": "https://"})", "test.json: \"tlsTestURL\" is not an https URL."},
        FaultCase{R"({"publicIPURL": "ftp://1.1.1.1/trace"})", "test.json: \"publicIPURL\" is not an http or https URL."},
        FaultCase{R"({"publicIPURL": "https://1.1.1.1/tr ace"})", "test.json: \"publicIPURL\" is not an http or https URL."},
        FaultCase{R"({"publicIPURL": "https://1.1.1.1/trace\nx"})", "test.json: \"publicIPURL\" is not an http or https URL."},
        FaultCase{R"({"speedTest": {"uploadURL": "file:///etc/passwd"}})",
                  "test.json: \"speedTest.uploadURL\" is not an http or https URL."},
        FaultCase{R"({"trustAnchorsDirectory": "anchors"})", "test.json: \"trustAnchorsDirectory\" is not an absolute path."},
        FaultCase{R"({"trustAnchorsDirectory": ""})", "test.json: \"trustAnchorsDirectory\" is not an absolute path."}));

// Cuts a valid text at every length, as a half-written file would be. The cuts land inside
// strings, the array, the nested object and between tokens, and each must end in a reported error,
// not an exception.
TEST(EndpointSettingsFile, NeverThrowsOnAnyPrefixOfAValidFile) {
  const std::string valid = R"({"internetAddresses": ["203.0.113.1", "203.0.113.2", "203.0.113.3"],
    "speedTest": {"configURL": "https://speed.test/c"}, "tlsTestURL": "https://tls.test/"})";
  // The bound is inclusive so that the last pass parses the full text, the one length that must
  // succeed.
  for (std::size_t length = 0; length <= valid.size(); ++length) {
    // Declared outside the macro because the assignment happens inside EXPECT_NO_THROW and the
    // result is needed after it.
    EndpointSettingsRead read;
    EXPECT_NO_THROW(read = parseEndpointSettings(std::string_view(valid).substr(0, length)));
    // Every shorter prefix lacks the outer closing brace, so an error is expected exactly when
    // length differs from the full size.
    EXPECT_EQ(read.error.has_value(), length != valid.size()) << length;
  }
}

// ---- the file's place --------------------------------------------------------------------------

class EnvironmentVariables : public testing::Test {
 protected:
  // Saves both variables before the test body changes them. An unset variable is kept as nullopt,
  // apart from one set to an empty string, so that TearDown can restore either state.
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
      // The value is copied into a std::string because the pointer from getenv may stop being
      // valid once setenv changes the environment.
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, std::string(value));
      else saved_.emplace_back(name, std::nullopt);
    }
  }
  // Runs after a failed expectation too, so later tests in the same process don't inherit the
  // made-up HOME. The final argument 1 lets setenv overwrite the test's value.
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Walks through the choices in order, each step changing only XDG_CONFIG_HOME while HOME stays at
// /home/someone.
TEST_F(EnvironmentVariables, SettingsPathFollowsTheConfigHome) {
  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_CONFIG_HOME", "/srv/config", 1);
  // An absolute XDG_CONFIG_HOME wins over HOME.
  EXPECT_EQ(endpointSettingsPath(), std::filesystem::path("/srv/config/pulsebay/endpoints.json"));
  ::setenv("XDG_CONFIG_HOME", "relative/config", 1);
  // A relative XDG_CONFIG_HOME is ignored, not joined to the working directory, so the path falls
  // back to .config under HOME.
  EXPECT_EQ(endpointSettingsPath(), std::filesystem::path("/home/someone/.config/pulsebay/endpoints.json"));
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(endpointSettingsPath(), std::filesystem::path("/home/someone/.config/pulsebay/endpoints.json"));
}

}  // namespace
}  // namespace pulsebay
