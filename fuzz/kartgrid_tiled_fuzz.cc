// kartgrid import in-process on arbitrary bytes as a Tiled map, TMX or
// JSON, against a small world, with an external tileset of ours beside it,
// read in pieces of a chosen size. A run ends with 0, 1 or 2; a map refused
// leaves the world as it was, with no journal, and says so; a map taken
// changes only points, never a header, changes nothing when it is imported
// again, and undo gives the world back; how the bytes arrive changes
// nothing.
#include <cstdio>
#include <string>

#include "fuzz/fuzz_support.h"
#include "kartgrid/kartgrid.h"
#include "tests/test_platform.h"

namespace {

constexpr size_t kReadChunks[4] = {SIZE_MAX, 1, 7, 4096};
constexpr int16_t kWidth = 5, kHeight = 3;

// What a map's `<tileset firstgid="1" source="t.tsx"/>` (or JSON's
// "source") finds.
constexpr std::string_view kTileset =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<tileset version=\"1.8\" name=\"kartgrid bytes\" tilewidth=\"16\" tileheight=\"16\" "
    "tilecount=\"256\" columns=\"16\">\n"
    " <image source=\"m-tiles.png\" width=\"256\" height=\"256\"/>\n</tileset>\n";

struct ImportRun {
  RunResult result;
  std::string error;
  Bytes world;
};

TestPlatform MapPlatform(const Bytes& world, const Bytes& map, const std::string& name,
                         size_t chunk) {
  TestPlatform platform = FuzzPlatform(chunk, Event::kNone, -1, {});
  platform.files["W"] = world;
  platform.files[name] = map;
  platform.files["t.tsx"] = Bytes(kTileset.begin(), kTileset.end());
  return platform;
}

void ExpectOnlyPointsChanged(const Bytes& before, const Bytes& after) {
  FUZZ_CHECK(after.size() == before.size());
  const size_t step = 16 + size_t{kWidth} * kHeight;
  for (size_t i = 0; i < before.size(); ++i) {
    if (after[i] != before[i]) FUZZ_CHECK(i >= 2352 && (i - 2352) % step >= 16);
  }
}

ImportRun Import(const Bytes& world, const Bytes& map, const std::string& name, size_t chunk) {
  TestPlatform platform = MapPlatform(world, map, name, chunk);
  const std::vector<std::string> args{"import", "W", name};
  const RunResult result = RunInProcess(platform, RunKartgrid, args);
  const ImportRun run{result, platform.standard_error, platform.files["W"]};
  FUZZ_CHECK(platform.files[name] == map);
  if (result.exit_code != 0) {
    FUZZ_CHECK(run.world == world);
    FUZZ_CHECK(platform.files.count("W-journal") == 0);
    return run;
  }
  ExpectOnlyPointsChanged(world, run.world);
  platform.standard_output.clear();
  platform.standard_error.clear();
  const RunResult again = RunInProcess(platform, RunKartgrid, args);
  FUZZ_CHECK(again.exit_code == 0);
  FUZZ_CHECK(again.standard_output == "total: changed 0 bytes in 0 of 1 map\n");
  if (run.world != world) {
    FUZZ_CHECK(RunInProcess(platform, RunKartgrid, {"undo", "W"}).exit_code == 0);
    FUZZ_CHECK(platform.files["W"] == world);
  }
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input{{data, size}};
  const uint8_t control = input.Take();
  const size_t chunk = kReadChunks[control & 3];
  const std::string name = (control & 4) != 0 ? "m.tmj" : "m.tmx";
  const size_t length = 2352 + 14 * (16 + size_t{kWidth} * kHeight);
  const Bytes world = WorldOf(length, kWidth, kHeight, {});
  const Bytes map(input.bytes.begin(), input.bytes.end());
  const ImportRun run = Import(world, map, name, chunk);
  const int code = run.result.exit_code;
  FUZZ_CHECK(code == 0 || code == 1 || code == 2);
  if (code == 1) {
    // It names the map, or the tileset the map names.
    FUZZ_CHECK(run.error.starts_with("kartgrid: "));
    FUZZ_CHECK(run.error.find("nothing written to W") != std::string::npos);
  }
  const ImportRun again = Import(world, map, name, chunk == 1 ? SIZE_MAX : 1);
  FUZZ_CHECK(again.result.exit_code == code);
  FUZZ_CHECK(again.result.standard_output == run.result.standard_output);
  // Both runs' words, when they differ, beside the property that fails.
  if (again.error != run.error) {
    std::fprintf(stderr, "whole: %s\nin pieces: %s", run.error.c_str(), again.error.c_str());
  }
  FUZZ_CHECK(again.error == run.error);
  FUZZ_CHECK(again.world == run.world);
  return 0;
}
