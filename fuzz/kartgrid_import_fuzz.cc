// kartgrid import in-process on arbitrary picture bytes (PNG, PGM or
// neither) against a small world, read in pieces of a chosen size. A dry
// run ends with 0, 1 or 2 and its lines and never changes the world; a
// picture refused or unreadable says so on standard error and reports
// nothing; how the bytes arrive changes nothing. A picture taken is then
// imported for real: exactly as many bytes change as the dry run said, none
// in a file or block header, and `kartgrid undo` gives them all back.
#include <string>

#include "fuzz/fuzz_support.h"
#include "kartgrid/kartgrid.h"
#include "tests/png_left_open.h"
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

std::vector<std::string> ImportArgs(bool dry_run, bool at, bool verbose) {
  std::vector<std::string> args{"import", "W", "BEREI_02.PNG"};
  if (dry_run) args.insert(args.begin() + 1, "-n");
  if (verbose) args.insert(args.begin() + 1, "-v");
  if (at) args.insert(args.begin() + 1, {"--at", "1,1"});
  return args;
}

ImportRun Import(const Bytes& world, const Bytes& picture, size_t chunk, bool at, bool verbose) {
  TestPlatform platform = FuzzPlatform(chunk, Event::kNone, -1, {});
  platform.files["W"] = world;
  platform.files["BEREI_02.PNG"] = picture;
  const RunResult result = RunInProcess(platform, RunKartgrid, ImportArgs(true, at, verbose));
  ReleasePngLeftOpen();
  FUZZ_CHECK(platform.files["W"] == world);
  FUZZ_CHECK(platform.files["BEREI_02.PNG"] == picture);
  return {result, platform.standard_error};
}

// The bytes the report's total says would change.
int64_t TotalOf(const std::string& out) {
  const std::string total = "total: would change ";
  const size_t at = out.find(total);
  FUZZ_CHECK(at != std::string::npos);
  return std::stoll(out.substr(at + total.size()));
}

void ImportAndUndo(const Bytes& world, const Bytes& picture, Shape shape, bool at,
                   int64_t expected) {
  TestPlatform platform = FuzzPlatform(SIZE_MAX, Event::kNone, -1, {});
  platform.files["W"] = world;
  platform.files["BEREI_02.PNG"] = picture;
  FUZZ_CHECK(RunInProcess(platform, RunKartgrid, ImportArgs(false, at, false)).exit_code == 0);
  const Bytes& written = platform.files["W"];
  FUZZ_CHECK(written.size() == world.size());
  const int64_t step = 16 + int64_t{shape.width} * shape.height;
  int64_t changed = 0;
  for (size_t i = 0; i < world.size(); ++i) {
    if (written[i] == world[i]) continue;
    ++changed;
    FUZZ_CHECK(i >= 2352 && (static_cast<int64_t>(i) - 2352) % step >= 16);
  }
  FUZZ_CHECK(changed == expected);
  if (changed == 0) return;
  FUZZ_CHECK(RunInProcess(platform, RunKartgrid, {"undo", "W"}).exit_code == 0);
  FUZZ_CHECK(platform.files["W"] == world);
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
  if (code == 0) ImportAndUndo(world, picture, shape, at, TotalOf(out));
  return 0;
}
