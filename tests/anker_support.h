// What the anker tests share: a run of the anchor list alone, the console
// lines of a run, and worlds whose marks show.
#pragma once

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "anker/anchor_list.h"
#include "common/files.h"
#include "common/run.h"
#include "tests/test_platform.h"
#include "tests/world_builder.h"

inline AnchorTable g_list_table;

// Start-up and the list alone, so the table can be looked at afterwards.
inline void ReadListOnly(std::span<const char* const>) {
  StartRun();
  TextReader list;
  g_list_table = AnchorTable{};
  ReadAnchorList(list, g_list_table);
  EndRun(0);
}

// A console line: `prefix`, then the low 24 bits of `value` in six digits.
inline std::string NumberLine(int64_t value, std::string_view prefix = "") {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%06X", static_cast<unsigned>(value & 0xFFFFFF));
  return std::string(prefix) + digits + "\r\n";
}

inline std::string SizeReport(int64_t width, int64_t height) {
  return NumberLine(width) + NumberLine(height) + NumberLine(width * height + 16);
}

inline std::string OffsetLine(int64_t offset) { return NumberLine(offset, "  2 :"); }

// The data byte of point (x, y) in block 2, on the map or off it.
inline int64_t AnchorOffset(int64_t width, int64_t height, int64_t x, int64_t y) {
  return 2352 + (width * height + 16) + 16 + y * width + x;
}

inline Bytes WithMarks(Bytes world, std::initializer_list<int64_t> offsets) {
  for (const int64_t offset : offsets) world.at(static_cast<size_t>(offset)) |= 0x40;
  return world;
}

// A world of `length` bytes whose block 2 holds no marks yet, so each mark
// shows.
inline Bytes UnmarkedWorld(int16_t width, int16_t height, size_t length) {
  Bytes world = MakeWorld(width, height, 3);
  world.resize(length);
  const auto block = static_cast<size_t>(16 + width * height);
  for (size_t i = 2352 + block; i < std::min(world.size(), 2352 + 2 * block); ++i) {
    world[i] &= static_cast<uint8_t>(~0x40);
  }
  return world;
}

inline void PutList(TestPlatform& platform, std::string_view list) {
  platform.files["Anker.dat"] = Bytes(list.begin(), list.end());
}
