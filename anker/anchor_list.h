// The anchor list "Anker.dat": a count, then one line per anchor with its
// column and row, read once into the anchor table.
#pragma once

#include <array>
#include <cstdint>

#include "common/files.h"

inline constexpr char kAnchorListName[] = "Anker.dat";

struct AnchorTable {
  static constexpr int kCapacity = 16;
  int16_t count = 0;  // below 1: no anchors
  // Entry i (1 to count) at index i - 1.
  std::array<int16_t, kCapacity> column_number{};  // the column counted from 1
  std::array<int16_t, kCapacity> row{};            // counted from 0
};

// Fills `table` from "Anker.dat" through `list`, which it opens and closes,
// or ends the run.
void ReadAnchorList(TextReader& list, AnchorTable& table);

// The next number of the list; 0 at its end. A malformed number gives 0 and
// leaves 106 as the list's pending failure. While a failure is pending,
// neither reads anything.
int32_t ReadNumber(TextReader& list);
void SkipLine(TextReader& list);
