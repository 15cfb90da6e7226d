// The change list that `kartgrid diff` writes and `kartgrid patch` reads:
// tab-separated lines, LF-ended, in the order of their bytes in the file.
//   kartgrid-diff  1  MASK  OLD-WIDTH OLD-HEIGHT OLD-SIZE  NEW-WIDTH NEW-HEIGHT NEW-SIZE
// then one line for each byte whose bits under MASK differ:
//   file   OFFSET      OLD NEW   a byte of the file header
//   BLOCK  header I    OLD NEW   byte I (0 to 15) of a block header
//   BLOCK  X  Y        OLD NEW   map point (X, Y) of a block
//   BLOCK  only  old|new         a block that one world alone holds whole
// Numbers are decimal, MASK, OLD and NEW two hexadecimal digits as kartex
// writes them (either case is read).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "common/message_text.h"
#include "kartgrid/text_output.h"

inline constexpr std::string_view kChangeListMagic = "kartgrid-diff";
inline constexpr std::string_view kChangeStatMagic = "kartgrid-diff-stat";
inline constexpr int kChangeListVersion = 1;

struct WorldSize {
  int64_t width = 0, height = 0, size = 0;
};

struct ChangeListHead {
  uint8_t mask = 0xFF;
  WorldSize old_world, new_world;
};

struct Change {
  enum class Kind : uint8_t { kFileHeader, kBlockHeader, kPoint, kOnly } kind = Kind::kPoint;
  int64_t block = 0;
  int64_t offset = 0;  // kFileHeader: the offset; kBlockHeader: the index
  int64_t x = 0, y = 0;
  uint8_t old_value = 0, new_value = 0;
  bool only_new = false;  // kOnly: the new world holds the block, not the old
  // Where the line names the offset and the point, for a refusal of them.
  size_t offset_column = 0, x_column = 0, y_column = 0;
};

void PutChangeHead(TextOutput& out, std::string_view magic, const ChangeListHead& head);
void PutChange(TextOutput& out, const Change& change);

// Where a line was refused: the column (from 1) and the reason.
struct LineFault {
  size_t column = 0;
  ShortText reason;
};

// A line without its line end; false with the fault when it is not one.
bool ReadChangeHead(std::string_view line, ChangeListHead& head, LineFault& fault);
bool ReadChange(std::string_view line, Change& change, LineFault& fault);
