// The region dump: the world file's header and first blocks as 15 text files
// for a person to read.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "common/files.h"
#include "common/region_files.h"

struct DumpState {
  ByteReader world;               // read front to back, never repositioned
  TextWriter region;              // the one region file open at a time
  int16_t width = 0, height = 0;  // known once the header region is through
};

// Region 0: the file header as dump lines; takes the width and height.
void DumpHeaderRegion(DumpState& state);

// Regions 1 to 14: the block at the read position as a block header line, a
// matrix of height rows by width byte fields, and an empty line.
void DumpBlockRegion(DumpState& state);
void WriteBlockHeaderLine(DumpState& state);

// The whole run of the tool, from start-up to its end; args as main has them.
[[noreturn]] void RunKartex(std::span<const char* const> args);
