// kartgrid import in-process on arbitrary picture bytes (PNG, PGM or
// neither) against a small world, read in pieces of a chosen size. A run
// ends with 0, 1 or 2 and its lines; it never changes the world; a picture
// refused or unreadable says so on standard error and reports nothing; a
// picture taken reports its total; and how the bytes arrive changes nothing.
#include <string>

#include "fuzz/fuzz_support.h"
#include "kartgrid/kartgrid.h"
#include "tests/test_platform.h"

namespace {

struct Shape {
  int16_t width, height;
};
constexpr Shape kShapes[4] = {{24, 6}, {5, 3}, {1, 1}, {33, 9}};
constexpr size_t kReadChunks[4] = {SIZE_MAX, 1, 7, 4096};

struct ImportRun {
  RunResult result;
  std::string error;
};

ImportRun Import(const Bytes& world, const Bytes& picture, size_t chunk, bool at, bool verbose) {
  TestPlatform platform = FuzzPlatform(chunk, Event::kNone, -1, {});
  platform.files["W"] = world;
  platform.files["BEREI_02.PNG"] = picture;
  std::vector<std::string> args{"import", "-n", "W", "BEREI_02.PNG"};
  if (verbose) args.insert(args.begin() + 1, "-v");
  if (at) args.insert(args.begin() + 1, {"--at", "1,1"});
  const RunResult result = RunInProcess(platform, RunKartgrid, args);
  FUZZ_CHECK(platform.files["W"] == world);
  FUZZ_CHECK(platform.files["BEREI_02.PNG"] == picture);
  return {result, platform.standard_error};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input{{data, size}};
  const uint8_t control = input.Take();
  const Shape shape = kShapes[control & 3];
  const size_t chunk = kReadChunks[(control >> 2) & 3];
  const bool at = (control & 0x10) != 0;
  // With -v each picture is read whole before any line; without, once.
  const bool verbose = (control & 0x20) != 0;
  const size_t length = 2352 + 14 * (16 + static_cast<size_t>(shape.width * shape.height));
  const Bytes world = WorldOf(length, shape.width, shape.height, {});
  const Bytes picture(input.bytes.begin(), input.bytes.end());

  const ImportRun run = Import(world, picture, chunk, at, verbose);
  const int code = run.result.exit_code;
  FUZZ_CHECK(code == 0 || code == 1 || code == 2);
  const std::string& out = run.result.standard_output;
  if (code == 0) {
    FUZZ_CHECK(run.error.empty());
    FUZZ_CHECK(out.find("total: would change ") != std::string::npos);
  } else {
    FUZZ_CHECK(out.empty());
    FUZZ_CHECK(run.error.starts_with("kartgrid: "));
    FUZZ_CHECK(run.error.find("nothing written to W") != std::string::npos);
  }
  // Whole, or a byte at a time: the same end and the same words.
  const ImportRun again = Import(world, picture, chunk == 1 ? SIZE_MAX : 1, at, verbose);
  FUZZ_CHECK(again.result.exit_code == code);
  FUZZ_CHECK(again.result.standard_output == out);
  FUZZ_CHECK(again.error == run.error);
  return 0;
}
