// The history of a world's edits: what each step kept beside the world was
// (its time, the command, its inputs, the bytes it changed, the size of its
// journal), and how many steps are kept.
//
// The steps are the journals, one for each edit, numbered from 1 as they
// were made: the newest step not undone is WORLD-journal, every other one
// WORLD-journal-N. Whether a step is done or undone is what its journal's
// state says (DONE or GONE), never this index, so that a stop between two
// renames loses nothing: the index only says which numbers are kept, how
// many were dropped, and what each step was.
//
// WORLD-journal-history is text, one line each, numbers in decimal:
//   WELTHST1 TAB first step kept TAB last step kept TAB steps dropped
//   then a line for each step, oldest first:
//   step TAB time (nanoseconds since 1970, UTC) TAB command TAB bytes
//   changed TAB the journal's size, then TAB and each input's name, with
//   backslash, tab, line end and every other control byte as \xHH.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The limits of what is kept, and where they are changed.
inline constexpr int64_t kDefaultHistorySteps = 32;
inline constexpr int64_t kDefaultHistoryMiB = 256;
// The most steps an index holds, whatever the limit is set to.
inline constexpr int64_t kMostHistorySteps = 256;
inline constexpr std::string_view kHistoryStepsVariable = "WELTWERK_HISTORY_STEPS";
inline constexpr std::string_view kHistoryMiBVariable = "WELTWERK_HISTORY_MIB";

struct HistoryLimits {
  int64_t steps = kDefaultHistorySteps;
  int64_t bytes = kDefaultHistoryMiB << 20;
};

// The limits as the environment sets them; a value that is not a number
// in range is `bad`, named for the message.
struct LimitsRead {
  HistoryLimits limits;
  std::string_view bad;
};
LimitsRead ReadHistoryLimits();

// One step's line, as read.
struct HistoryEntry {
  uint32_t step = 0;
  int64_t time = 0;
  std::string_view command;
  int64_t bytes = 0, size = 0;
  std::string_view inputs;  // the escaped names, a tab before each
};

struct HistoryIndex {
  // A line is at most this long: the inputs past it are cut, ending "...".
  static constexpr size_t kMostLine = 512;
  static constexpr size_t kMostText = kMostLine * kMostHistorySteps + 64;
  bool found = false;  // read from its file
  uint32_t first = 1, last = 0;
  int64_t dropped = 0;
  std::array<char, kMostText> lines;  // the steps' lines, oldest first
  size_t size = 0;
};

// The file's text, read into `lines` (`size` bytes of it), made the index;
// false when it is no index, or a damaged one.
bool ParseHistoryIndex(HistoryIndex& index);
// The file's first line into `into`; its size. The lines follow it.
size_t EncodeHistoryHead(const HistoryIndex& index, std::span<char, 80> into);
// The line of `step`, when the index has one.
bool FindHistoryEntry(const HistoryIndex& index, uint32_t step, HistoryEntry* entry);
// Keeps the lines of steps from `first` to `last` alone.
void KeepHistorySteps(HistoryIndex& index, uint32_t first, uint32_t last);
// Adds the line of a new step after the others.
void AddHistoryEntry(HistoryIndex& index, const HistoryEntry& entry,
                     std::span<const char* const> inputs);
int64_t HistorySize(const HistoryIndex& index);

// "2027-01-03T05:14:56Z" for nanoseconds since 1970.
std::array<char, 32> IsoTime(int64_t nanoseconds);

// The next input's name of `inputs` as escaped, moving past it; false at
// the end. UnescapeName gives its bytes back into `into`.
bool NextInput(std::string_view& inputs, std::string_view* name);
std::string_view UnescapeName(std::string_view name, std::span<char> into);
