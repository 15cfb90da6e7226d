// A block's area as text for scripts: CSV, rows of numbers with no header,
// or JSON, an object that records where the area lies and holds its rows.
// Cells are decimal, or two hexadecimal digits as kartex writes a byte.
//   {"world": {"width": W, "height": H}, "block": B, "x": X, "y": Y,
//    "width": w, "height": h, "rows": [[...], ...]}
// In JSON a hexadecimal cell is a string ("0A").
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "common/platform.h"
#include "common/world_layout.h"
#include "kartgrid/picture_record.h"
#include "kartgrid/text_output.h"

enum class AreaTextForm : uint8_t { kCsv, kJson };

struct AreaTextJob {
  AreaTextForm form = AreaTextForm::kCsv;
  bool hex = false;
  FileHandle world = kNoFile;
  WorldShape map;
  int block = 0;
  MapArea area;
};

// The area's rows as the form writes them. Only the area's rows are read:
// rows of the whole map's width in runs of many, else one at a time.
// Answers 0, or the error number of a failed read with `failure` set.
uint8_t WriteAreaText(const AreaTextJob& job, TextOutput& out, SystemFailure& failure);
