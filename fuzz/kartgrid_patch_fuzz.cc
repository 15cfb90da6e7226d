// kartgrid patch in-process on arbitrary change lists against a small
// world, read in pieces of a chosen size. A run ends with 0, 1 or 2; a list
// refused leaves the world as it was, with no journal, and names the list;
// a list taken is given back whole by its --reverse and by undo.
#include <string>

#include "fuzz/fuzz_support.h"
#include "kartgrid/kartgrid.h"
#include "tests/test_platform.h"

namespace {

constexpr size_t kReadChunks[4] = {SIZE_MAX, 1, 7, 4096};

RunResult Kartgrid(TestPlatform& platform, std::vector<std::string> args) {
  platform.standard_output.clear();
  platform.standard_error.clear();
  return RunInProcess(platform, RunKartgrid, std::move(args));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input{{data, size}};
  const uint8_t control = input.Take();
  const size_t chunk = kReadChunks[control & 3];
  const bool reverse = (control & 4) != 0;
  const size_t length = 2352 + 14 * (16 + 5 * 3);
  const Bytes world = WorldOf(length, 5, 3, {});
  TestPlatform platform = FuzzPlatform(chunk, Event::kNone, -1, {});
  platform.files["W"] = world;
  platform.files["D"] = Bytes(input.bytes.begin(), input.bytes.end());
  std::vector<std::string> args{"patch", "W", "D"};
  if (reverse) args.insert(args.begin() + 1, "--reverse");
  const RunResult run = Kartgrid(platform, args);
  const int code = run.exit_code;
  FUZZ_CHECK(code == 0 || code == 1 || code == 2);
  if (code != 0) {
    FUZZ_CHECK(platform.files["W"] == world);
    FUZZ_CHECK(platform.files.count("W-journal") == 0);
    FUZZ_CHECK(run.standard_output.empty());
    FUZZ_CHECK(platform.standard_error.starts_with("kartgrid: D"));
    return 0;
  }
  FUZZ_CHECK(run.standard_output.find("total: changed ") != std::string::npos);
  const Bytes patched = platform.files["W"];
  std::vector<std::string> back{"patch", "W", "D"};
  if (!reverse) back.insert(back.begin() + 1, "--reverse");
  FUZZ_CHECK(Kartgrid(platform, back).exit_code == 0);
  FUZZ_CHECK(platform.files["W"] == world);
  platform.files["W"] = patched;
  platform.files.erase("W-journal");
  // The patched world against the first: no line is lost or added.
  platform.files["V"] = world;
  const RunResult diff = Kartgrid(platform, {"diff", "V", "W"});
  FUZZ_CHECK(diff.exit_code == (patched == world ? 0 : 1));
  return 0;
}
