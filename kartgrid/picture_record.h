// The record a picture carries of where it came from: the world's width and
// height, the block, and the area's origin and size. PNG keeps it in a text
// chunk, PGM in a comment.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/message_text.h"
#include "kartgrid/world_file.h"

struct PictureRecord {
  int32_t world_width = 0, world_height = 0;
  int block = 0;
  MapArea area;
};

// The text chunk's keyword, and the word that opens the PGM comment.
inline constexpr std::string_view kPictureRecordKeyword = "kartgrid";

// "world=24x6 block=2 area=0,0,24,6"
void AddPictureRecord(ShortText& text, const PictureRecord& record);
// False unless `text` is a record in exactly that form, with a block of 1
// to 14 and dimensions of 1 to 32767.
bool ReadPictureRecord(std::string_view text, PictureRecord& record);
