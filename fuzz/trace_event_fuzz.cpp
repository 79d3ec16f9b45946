// Lines of a trace file: a decoded event encodes to a line that decodes to the same event, a line
// that decodes is JSON by the JSON library's own reading, and a line that does not decode is
// refused with a decoding error only.

#include "engine/trace_event.hpp"
#include "model/json_strict.hpp"
#include "trace/trace_replayer.hpp"
#include "fuzz_check.hpp"

using namespace pulsebay;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::text(data, size);

  try {
    const TraceEvent event = TraceEvent::decode(text);
    std::string_view json = text;
    if (!json.empty() && json.back() == '\n') json.remove_suffix(1);
    FUZZ_CHECK(nlohmann::json::accept(json));
    std::string line;
    try {
      line = event.encode();
    } catch (const EncodingError&) {
      return 0;  // a number that is not finite: the recorder refuses the line
    }
    FUZZ_CHECK(TraceEvent::decode(line) == event);
    FUZZ_CHECK(line.find('\n') == std::string::npos);
  } catch (const DecodingError&) {
  }

  // The same bytes as a whole file.
  try {
    for (const auto& event : TraceReplayer::decode(text)) {
      try {
        FUZZ_CHECK(TraceEvent::decode(event.encode()) == event);
      } catch (const EncodingError&) {
      }
    }
  } catch (const DecodingError&) {
  }
  return 0;
}
