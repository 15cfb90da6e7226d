// One region file read against the layout and the world file: every line
// must stand where the layout puts it, every field must be a byte field, and
// every field that shows another byte than the world holds is a change.
#pragma once

#include <cstdint>

#include "textkart/changes.h"
#include "textkart/message_text.h"
#include "textkart/region_layout.h"
#include "textkart/region_reader.h"
#include "textkart/world_reader.h"

struct RegionCheck {
  int region = 0;
  const WorldShape* shape = nullptr;
  RegionReader* text = nullptr;
  WorldReader* world = nullptr;
  Runs* runs = nullptr;
  // Set for the second reading, which must find no change beyond these:
  // what the file holds past them is refused before it is written.
  const RegionChanges* expected = nullptr;
  RegionChanges changes;
  // The first fault of the text; the check ends there.
  bool refused = false;
  int64_t line = 0, column = 0;
  ShortText fault;
};

// Reads the whole region file, or up to its first fault, a failed read or
// write, or a signal; each changed byte goes to the runs on the way.
void CheckRegion(RegionCheck& check);
