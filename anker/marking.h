// The anchor tool's run: the anchor list read, the map's size reported, and
// each anchor's byte in block 2 of the world file marked in place.
#pragma once

#include <cstdint>
#include <span>

#include "anker/anchor_list.h"
#include "common/files.h"

struct AnkerState {
  TextReader list;  // closed before the world file is opened
  AnchorTable anchors;
  ByteFile world;  // touched only at the header's last four bytes and the anchors
  int64_t file_size = 0;
  int32_t width = 0, height = 0, block_size = 0;
};

// Reads the width and height and writes the three lines of the size report.
void ReportMapSize(AnkerState& state);

// Anchor `entry` (1 to the anchor count): its offset line, then its byte
// marked unless the offset lies at or past the end of the file.
void MarkAnchor(AnkerState& state, int32_t entry);

// The whole run of the tool, from start-up to its end; args as main has them.
[[noreturn]] void RunAnker(std::span<const char* const> args);
