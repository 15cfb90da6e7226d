// A run of the anchor list alone, for tests and fuzzing that look at the
// anchor table it leaves.
#pragma once

#include <span>

#include "anker/anchor_list.h"
#include "common/files.h"
#include "common/run.h"

inline AnchorTable g_list_table;

// Start-up and the list alone, so the table can be looked at afterwards.
inline void ReadListOnly(std::span<const char* const>) {
  StartRun();
  TextReader list;
  g_list_table = AnchorTable{};
  ReadAnchorList(list, g_list_table);
  EndRun(0);
}
