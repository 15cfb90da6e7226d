// What the textkart tests share: a world dumped by kartex into the test
// platform, region text to edit by line and column, and one run of the tool.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/line_end.h"
#include "common/region_files.h"
#include "kartex/dump.h"
#include "tests/message_lines.h"
#include "tests/test_platform.h"
#include "tests/world_builder.h"
#include "textkart/textkart.h"

// The world "W" and the region files that kartex makes of it.
inline TestPlatform Dumped(const Bytes& world) {
  TestPlatform platform;
  platform.files["W"] = world;
  EXPECT_EQ(RunInProcess(platform, RunKartex, {"W"}).exit_code, 0);
  platform.log.clear();
  return platform;
}

inline std::string RegionText(TestPlatform& platform, int region) {
  return AsText(platform.files[RegionFileName(region).data()]);
}

inline void SetRegionText(TestPlatform& platform, int region, const std::string& text) {
  platform.files[RegionFileName(region).data()] = Bytes(text.begin(), text.end());
}

// The text offset of a line and column, both counted from 1.
inline size_t At(const std::string& text, int line, int column) {
  size_t offset = 0;
  for (int i = 1; i < line; ++i) offset = text.find('\n', offset) + 1;
  return offset + static_cast<size_t>(column - 1);
}

// Puts `replacement` over the bytes at a line and column of a region file.
inline void Overwrite(TestPlatform& platform, int region, int line, int column,
                      const std::string& replacement) {
  std::string text = RegionText(platform, region);
  text.replace(At(text, line, column), replacement.size(), replacement);
  SetRegionText(platform, region, text);
}

struct TextkartResult {
  int exit_code;
  std::string out, err;
  std::vector<LoggedOp> writes;  // the write_at calls to the world "W", in order
  bool synced_after_writes;      // a sync of it came after the last of them
};

inline TextkartResult Textkart(TestPlatform& platform, std::vector<std::string> args = {"W"}) {
  platform.log.clear();
  platform.standard_output.clear();
  platform.standard_error.clear();
  const RunResult run = RunInProcess(platform, RunTextkart, std::move(args));
  TextkartResult result{run.exit_code,
                        WithNewlines(run.standard_output),
                        WithNewlines(platform.standard_error),
                        {},
                        false};
  for (const LoggedOp& op : platform.log) {
    if (op.name != "W") continue;
    if (WritesAt(op.op)) {
      result.writes.push_back(op);
      result.synced_after_writes = false;
    }
    if (op.op == FileOp::kSync) result.synced_after_writes = true;
  }
  return result;
}

// Offsets as the tool's lines show them.
inline std::string Hex6(int64_t offset) {
  char text[24];
  std::snprintf(text, sizeof text, "%06llX", static_cast<unsigned long long>(offset));
  return text;
}
