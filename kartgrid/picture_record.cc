// The record's text form, written and read.
#include "kartgrid/picture_record.h"

#include <span>

#include "kartgrid/arguments.h"

namespace {

// Takes `word` from the front of `text`.
bool Take(std::string_view& text, std::string_view word) {
  if (!text.starts_with(word)) return false;
  text.remove_prefix(word.size());
  return true;
}

// The text up to `end` (or all of it), taken from the front.
std::string_view TakeUntil(std::string_view& text, char end) {
  const size_t at = text.find(end);
  const std::string_view part{text.data(), at == std::string_view::npos ? text.size() : at};
  // `end` itself stays at the front of `text`, so the caller can demand it with Take and notice
  // when it was missing.
  text.remove_prefix(at == std::string_view::npos ? text.size() : at);
  return part;
}

bool Dimension(int32_t value) { return value >= 1 && value <= 32767; }

}  // namespace

// The words, their order and the single spaces must stay as ReadPictureRecord takes them, since it
// accepts no other form.
void AddPictureRecord(ShortText& text, const PictureRecord& record) {
  Add(text, "world=");
  AddDecimal(text, record.world_width);
  Add(text, "x");
  AddDecimal(text, record.world_height);
  Add(text, " block=");
  AddDecimal(text, record.block);
  Add(text, " area=");
  AddDecimal(text, record.area.x);
  Add(text, ",");
  AddDecimal(text, record.area.y);
  Add(text, ",");
  AddDecimal(text, record.area.width);
  Add(text, ",");
  AddDecimal(text, record.area.height);
}

bool ReadPictureRecord(std::string_view text, PictureRecord& record) {
  // Filled apart from `record`, which stays untouched unless the whole text holds.
  PictureRecord read;
  int32_t world[2] = {};
  int32_t block[1] = {};
  int32_t area[4] = {};
  if (!Take(text, "world=")) return false;
  std::string_view size = TakeUntil(text, ' ');
  // For "24x6" this leaves "x6" in `size`; Take then removes the "x", and "6" is read as the
  // height.
  const std::string_view width = TakeUntil(size, 'x');
  if (!Take(size, "x") || !ReadNumbers(width, {world, 1}) || !ReadNumbers(size, {world + 1, 1})) {
    return false;
  }
  if (!Take(text, " block=") || !ReadNumbers(TakeUntil(text, ' '), block)) return false;
  // The area is last and gets all the text that remains, so anything after its four numbers goes
  // to ReadNumbers too.
  if (!Take(text, " area=") || !ReadNumbers(text, area)) return false;
  read.world_width = world[0];
  read.world_height = world[1];
  read.block = block[0];
  read.area = {area[0], area[1], area[2], area[3]};
  if (!Dimension(read.world_width) || !Dimension(read.world_height)) return false;
  if (read.block < 1 || read.block > 14) return false;
  // Only the area's size is checked here; whether the area lies inside the world is not.
  if (!Dimension(read.area.width) || !Dimension(read.area.height)) return false;
  record = read;
  return true;
}
