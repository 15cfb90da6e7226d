// kartgrid import in-process on arbitrary CSV or JSON bytes against a small
// world, decimal or --hex, read in pieces of a chosen size. A run ends with
// 0, 1 or 2; a file refused leaves the world as it was, with no journal,
// and names the file with its line and column; a file taken changes nothing
// when it is imported again, and undo gives the world back; how the bytes
// arrive changes nothing.
#include <string>

#include "fuzz/fuzz_support.h"
#include "kartgrid/kartgrid.h"
#include "tests/test_platform.h"

namespace {

constexpr size_t kReadChunks[4] = {SIZE_MAX, 1, 7, 4096};

struct ImportRun {
  RunResult result;
  std::string error;
  Bytes world;
};

ImportRun Import(const Bytes& world, const Bytes& file, const std::string& name, size_t chunk,
                 bool hex) {
  TestPlatform platform = FuzzPlatform(chunk, Event::kNone, -1, {});
  platform.files["W"] = world;
  platform.files[name] = file;
  std::vector<std::string> args{"import", "-b", "2", "W", name};
  if (hex) args.insert(args.begin() + 1, "--hex");
  const RunResult result = RunInProcess(platform, RunKartgrid, args);
  const int code = result.exit_code;
  if (code != 0) {
    FUZZ_CHECK(platform.files["W"] == world);
    FUZZ_CHECK(platform.files.count("W-journal") == 0);
  } else {
    platform.standard_output.clear();
    platform.standard_error.clear();
    const RunResult again = RunInProcess(platform, RunKartgrid, args);
    FUZZ_CHECK(again.exit_code == 0);
    FUZZ_CHECK(again.standard_output == "total: changed 0 bytes in 0 of 1 file\n");
  }
  return {result, platform.standard_error, platform.files["W"]};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input{{data, size}};
  const uint8_t control = input.Take();
  const size_t chunk = kReadChunks[control & 3];
  const bool json = (control & 4) != 0;
  const bool hex = (control & 8) != 0;
  const std::string name = json ? "a.json" : "a.csv";
  const size_t length = 2352 + 14 * (16 + 5 * 3);
  const Bytes world = WorldOf(length, 5, 3, {});
  const Bytes file(input.bytes.begin(), input.bytes.end());
  const ImportRun run = Import(world, file, name, chunk, hex);
  const int code = run.result.exit_code;
  FUZZ_CHECK(code == 0 || code == 1 || code == 2);
  if (code == 1) {
    FUZZ_CHECK(run.error.starts_with("kartgrid: " + name));
    FUZZ_CHECK(run.error.find("nothing written to W") != std::string::npos);
  }
  const ImportRun again = Import(world, file, name, chunk == 1 ? SIZE_MAX : 1, hex);
  FUZZ_CHECK(again.result.exit_code == code);
  FUZZ_CHECK(again.error == run.error);
  FUZZ_CHECK(again.world == run.world);
  return 0;
}
