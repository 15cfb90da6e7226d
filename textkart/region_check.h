// One region file read against the layout and the world file: every line
// must stand where the layout puts it, every field must be a byte field, and
// every field that shows another byte than the world holds is a change.
#pragma once

#include <cstdint>

#include "common/message_text.h"
#include "edit/world_edit.h"
#include "textkart/region_layout.h"
#include "textkart/region_reader.h"

struct RegionCheck {
  int region = 0;
  RegionReader* text = nullptr;
  // The world's bytes to compare with, and where each change goes.
  WorldEdit* edit = nullptr;
  SourceChanges changes;
  // The first fault of the text; the check ends there.
  bool refused = false;
  int64_t line = 0, column = 0;
  ShortText fault;
};

// Reads the whole region file, or up to its first fault, a failed read, or
// a signal; each changed byte goes to the edit on the way.
void CheckRegion(RegionCheck& check);
