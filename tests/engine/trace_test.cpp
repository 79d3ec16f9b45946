/*
 * Checks the text form of trace events and the recorder that writes them, one JSON line each. The
 * event tests pin the exact text, the way back from it and the errors for bad lines. The recorder
 * tests use real files in scratch directories and compare contents only after close() or flush(),
 * because record() doesn't wait for the disk. Two of them make writing hard: a pipe that nobody
 * reads, and a file-size limit.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <sstream>

#include "engine/trace_recorder.hpp"
#include "model/json_strict.hpp"
#include "support/scratch_dir.hpp"

namespace pulsebay {
namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

// Gives whole milliseconds, the finest step the text form keeps, so that these times survive a
// round trip unchanged.
Date at(int h, int mi, int s, int ms) {
  return time_point_cast<Duration>(sys_days{year{2025} / March / 1} + hours{h} + minutes{mi} + seconds{s} +
                                   milliseconds{ms});
}

// The unset third field leaves no key in the encoded text.
const NetworkKey wifiKey{"wlan0", "aa:bb:cc:00:11:22", std::nullopt};

using test_support::ScratchDir;

std::string readAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

TEST(TraceEvent, LinesHaveTheExactFormat) {
  struct Case {
    TraceEvent event;
    std::string line;
  };
  const Case cases[] = {
      {TraceEvent::gap(at(12, 0, 5, 250)), R"({"gap":{"time":"2025-03-01T12:00:05.250Z"}})"},
      {TraceEvent::network(std::nullopt, at(12, 0, 5, 250)), R"({"network":{"time":"2025-03-01T12:00:05.250Z"}})"},
      {TraceEvent::network(wifiKey, at(12, 0, 5, 250)),
       R"({"network":{"_0":{"interface":"wlan0","routerMAC":"aa:bb:cc:00:11:22"},"time":"2025-03-01T12:00:05.250Z"}})"},
      {TraceEvent::probes({"routerTCP"}, at(12, 0, 5, 250)),
       R"({"probes":{"_0":["routerTCP"],"time":"2025-03-01T12:00:05.250Z"}})"},
      {TraceEvent::sample(Sample{HopID::router, at(12, 0, 5, 250), 3.5, SampleTag::normal, ProbeMethod::tcp}, wifiKey),
       R"({"sample":{"_0":{"hop":"router","latencyMs":3.5,"method":"tcp","tag":"normal",)"
       R"("time":"2025-03-01T12:00:05.250Z"},"key":{"interface":"wlan0","routerMAC":"aa:bb:cc:00:11:22"}}})"},
      {TraceEvent::link(LinkReading{.bytesIn = 7, .bytesOut = 9}, at(12, 0, 5, 250)),
       R"({"link":{"_0":{"bytesIn":7,"bytesOut":9},"time":"2025-03-01T12:00:05.250Z"}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.event.encode(), c.line);
    EXPECT_EQ(TraceEvent::decode(c.line), c.event) << c.line;
    EXPECT_EQ(c.event.time(), at(12, 0, 5, 250));
  }
  // With its newline such a line takes 44 bytes, the number AShortWriteLeavesNoHalfLine builds its
  // limit on.
  EXPECT_EQ(TraceEvent::gap(at(12, 0, 5, 250)).encode().size(), 43u);
}

TEST(TraceEvent, RoundTripCutsFinerThanMilliseconds) {
  // 250.999 ms is cut to 250, not rounded to 251.
  const TraceEvent fine = TraceEvent::gap(at(12, 0, 5, 250) + microseconds(999));
  EXPECT_EQ(TraceEvent::decode(fine.encode()), TraceEvent::gap(at(12, 0, 5, 250)));
  const TraceEvent lost =
      TraceEvent::sample(Sample{HopID::internet, at(1, 2, 3, 4), std::nullopt, SampleTag::speedTest, std::nullopt},
                         NetworkKey{"tun0", std::nullopt, "tun0"});
  // The unset latency and method must come back unset, and the newline that ends a line in the
  // file doesn't disturb decoding.
  EXPECT_EQ(TraceEvent::decode(lost.encode() + "\n"), lost);
}

TEST(TraceEvent, DecodingNeedsExactlyOneCaseKey) {
  // No key, two known keys and one unknown key all give the same error, since an unknown key
  // doesn't count as a case.
  for (const char* line : {"{}", R"({"gap":{"time":"2025-03-01T12:00:05.250Z"},"link":{"_0":{},"time":"2025-03-01T12:00:05.250Z"}})",
                           R"({"other":1})"}) {
    try {
      TraceEvent::decode(line);
      ADD_FAILURE() << line;
    } catch (const DecodingError& error) {
      EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.") << line;
    }
  }
  // Unknown keys are ignored both beside the case and inside its payload.
  EXPECT_EQ(TraceEvent::decode(R"({"gap":{"time":"2025-03-01T12:00:05.250Z","x":1},"extra":true})"),
            TraceEvent::gap(at(12, 0, 5, 250)));
}

TEST(TraceEvent, DecodingRejectsMissingOrMistypedPayloads) {
  for (const char* line : {
           "", "not json", "[]", R"({"gap":{}})", R"({"gap":5})", R"({"gap":{"time":"2025-03-01T12:00:05Z"}})",
           R"({"link":{"time":"2025-03-01T12:00:05.250Z"}})", R"({"probes":{"_0":[1],"time":"2025-03-01T12:00:05.250Z"}})",
           R"({"probes":{"_0":"routerTCP","time":"2025-03-01T12:00:05.250Z"}})",
           R"({"sample":{"_0":{"hop":"router","tag":"normal","time":"2025-03-01T12:00:05.250Z"}}})",
           R"({"network":{"_0":{"routerMAC":"x"},"time":"2025-03-01T12:00:05.250Z"}})"}) {
    EXPECT_THROW(TraceEvent::decode(line), DecodingError) << line;
  }
  // For a network, null means the same as a missing "_0". A link without "_0" is an error, as the
  // list above shows.
  EXPECT_EQ(TraceEvent::decode(R"({"network":{"_0":null,"time":"2025-03-01T12:00:05.250Z"}})"),
            TraceEvent::network(std::nullopt, at(12, 0, 5, 250)));
}

TEST(TraceRecorder, WritesOneLinePerEventAndDropsUnencodableOnes) {
  ScratchDir dir;
  const fs::path path = dir.path() / "t.jsonl";
  {
    // The old contents are there to show that opening the recorder empties the file.
    std::ofstream old(path);
    old << "old contents\n";
  }
  TraceRecorder recorder(path.string());
  EXPECT_EQ(readAll(path), "");
  recorder.record(TraceEvent::gap(at(12, 0, 5, 250)));
  // JSON has no infinity or NaN, so this event and the next can't be encoded. They must leave
  // nothing behind, not even an empty line.
  recorder.record(TraceEvent::sample(
      Sample{HopID::dns, at(12, 0, 6, 0), std::numeric_limits<double>::infinity(), SampleTag::normal, std::nullopt},
      wifiKey));
  recorder.record(TraceEvent::link(LinkReading{.txRateMbps = std::nan("")}, at(12, 0, 6, 0)));
  recorder.record(TraceEvent::probes({"routerTCP"}, at(12, 0, 7, 0)));
  recorder.close();
  // Recording after close() is allowed and writes nothing.
  recorder.record(TraceEvent::gap(at(12, 0, 8, 0)));
  EXPECT_EQ(readAll(path), R"({"gap":{"time":"2025-03-01T12:00:05.250Z"}})"
                           "\n"
                           R"({"probes":{"_0":["routerTCP"],"time":"2025-03-01T12:00:07.000Z"}})"
                           "\n");
}

TEST(TraceRecorder, MakeNamesTheFileAfterTheDate) {
  // No directory, or an empty one, gives no recorder at all. A directory that doesn't exist gives
  // a recorder that takes events and writes nothing, as checked further down.
  EXPECT_EQ(TraceRecorder::make(std::nullopt), nullptr);
  EXPECT_EQ(TraceRecorder::make(std::string()), nullptr);

  ScratchDir dir;
  const auto recorder = TraceRecorder::make(dir.path().string(), at(12, 0, 5, 250));
  ASSERT_NE(recorder, nullptr);
  EXPECT_TRUE(recorder->isWriting());
  // The name uses dashes for the colons of the time and drops the milliseconds: 12:00:05.250
  // becomes 12-00-05.
  EXPECT_TRUE(fs::exists(dir.path() / "trace-2025-03-01T12-00-05Z.jsonl"));

  const fs::path missing = dir.path() / "missing";
  const auto inert = TraceRecorder::make(missing.string(), at(12, 0, 5, 250));
  ASSERT_NE(inert, nullptr);
  EXPECT_FALSE(inert->isWriting());
  inert->record(TraceEvent::gap(at(12, 0, 5, 250)));
  EXPECT_FALSE(fs::exists(missing));
}

TEST(TraceRecorder, FilesAreTheUsersOnly) {
  // Traces hold hardware addresses of routers and access points.
  ScratchDir dir;
  const fs::path fresh = dir.path() / "fresh.jsonl";
  const fs::path replaced = dir.path() / "replaced.jsonl";
  std::ofstream(replaced) << "old\n";
  // A mode given when opening applies only to a file that is created, so a file that others can
  // already read needs its mode tightened separately.
  fs::permissions(replaced, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
  for (const fs::path& path : {fresh, replaced}) {
    TraceRecorder recorder(path.string());
    ASSERT_TRUE(recorder.isWriting()) << path;
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u) << path;
  }
}

TEST(TraceRecorder, ASlowDiskDoesNotHoldTheCaller) {
  // A pipe that nobody reads stands for a disk that doesn't take the writes: once its buffer is
  // full, every write blocks.
  ScratchDir dir;
  const fs::path path = dir.path() / "slow.jsonl";
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // The reading end has to be open first, since opening a pipe for writing alone needs a reader.
  // O_NONBLOCK lets this open return although no writer is there yet.
  const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  auto recorder = std::make_shared<TraceRecorder>(path.string());
  ASSERT_TRUE(recorder->isWriting());

  constexpr int events = 4000;  // about 180 KB, far more than a pipe holds
  // Runs on its own thread so that a record() that blocks shows up as a timeout; the reading below
  // would then free it.
  auto recording = std::async(std::launch::async, [recorder] {
    for (int i = 0; i < events; ++i) recorder->record(TraceEvent::gap(at(12, 0, 0, 0) + seconds(i)));
  });
  const bool returned = recording.wait_for(seconds(5)) == std::future_status::ready;
  EXPECT_TRUE(returned) << "record() waited for the disk";

  // Every line arrives whole and in order once the disk takes them.
  auto closing = std::async(std::launch::async, [recorder] { recorder->close(); });
  ::fcntl(reader, F_SETFL, 0);
  std::string text;
  char buffer[65536];
  // Reads block now that the flags are cleared. The loop ends when read() returns 0, after the
  // recorder has written everything and closed its end.
  for (;;) {
    const ssize_t count = ::read(reader, buffer, sizeof buffer);
    if (count <= 0) break;
    text.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(reader);
  recording.wait();
  closing.wait();
  std::istringstream lines(text);
  std::string line;
  int index = 0;
  while (std::getline(lines, line)) {
    ASSERT_EQ(TraceEvent::decode(line), TraceEvent::gap(at(12, 0, 0, 0) + seconds(index))) << index;
    ++index;
  }
  // Catches lines missing at the end, which the comparison in the loop can't see.
  EXPECT_EQ(index, events);
}

// A file-size limit makes the kernel write only part of a line; the recorder must take the half
// line back so that the next line starts clean. Runs in a child process: the limit is per process.
TEST(TraceRecorderDeathTest, AShortWriteLeavesNoHalfLine) {
  // This style starts the test program anew for the child, instead of going on in a fork that
  // holds only the forking thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchDir dir;
  const fs::path path = dir.path() / "short.jsonl";
  // The first line takes 44 bytes, so a limit of 60 leaves room for 16 of the second. Ignoring
  // SIGXFSZ makes the write come up short instead of killing the process. Each flush() makes sure
  // the line is written under the limit meant for it, before the limit changes. The child exits
  // with 0 only if the file holds exactly the first and third lines.
  EXPECT_EXIT(
      {
        ::signal(SIGXFSZ, SIG_IGN);
        TraceRecorder recorder(path.string());
        recorder.record(TraceEvent::gap(at(12, 0, 5, 250)));  // 44 bytes
        recorder.flush();
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        rlimit tight = limit;
        tight.rlim_cur = 60;
        ::setrlimit(RLIMIT_FSIZE, &tight);
        recorder.record(TraceEvent::gap(at(12, 0, 6, 0)));  // only 16 bytes fit
        recorder.flush();
        ::setrlimit(RLIMIT_FSIZE, &limit);
        recorder.record(TraceEvent::gap(at(12, 0, 7, 0)));
        recorder.close();
        const std::string text = readAll(path);
        const bool whole = text == R"({"gap":{"time":"2025-03-01T12:00:05.250Z"}})"
                                   "\n"
                                   R"({"gap":{"time":"2025-03-01T12:00:07.000Z"}})"
                                   "\n";
        std::_Exit(whole ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pulsebay
