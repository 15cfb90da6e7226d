// kartgrid import of a CSV or JSON file: one area's rows written back into
// the world through the checked world write.
#pragma once

#include <cstdint>
#include <string_view>

#include "kartgrid/picture_file.h"

struct TextImportRequest {
  bool dry_run = false;
  bool verbose = false;
  bool hex = false;
  int block = 0;  // 0: not given
  bool has_at = false;
  int32_t at_x = 0, at_y = 0;
  const char* world_name = nullptr;
  const char* file_name = nullptr;
  bool json = false;  // else CSV
  // Standard input as telling its kind left it; null for a file.
  const PictureInput* started = nullptr;
};

// FILE.csv or FILE.json, in either case.
bool IsCsvName(std::string_view name);
bool IsJsonName(std::string_view name);

[[noreturn]] void ImportAreaText(const TextImportRequest& request);
