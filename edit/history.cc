// The history index's text, read and written, the limits of what is kept,
// and the times of the steps as ISO 8601.
#include "edit/history.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps a step history as tab-separated text inside the caller's HistoryIndex buffer and does
// every lookup by parsing that text again. A whole file starts with a head line of magic, first
// step, last step and dropped count, followed by one line per step. ParseHistoryIndex must come
// first, since it strips the head and leaves only the step lines in the buffer; the finding,
// trimming, adding and summing functions work on those, and EncodeHistoryHead makes the head again
// for writing. Entries handed out hold views into the buffer, so they go stale once lines are
// moved.
constexpr std::string_view kMagic = "WELTHST1";

// A decimal number of `text` from `at` on, up to the next tab or line end.
bool ReadField(std::string_view text, size_t& at, int64_t* value) {
  if (at >= text.size()) return false;
  bool negative = false;
  if (text[at] == '-') {
    negative = true;
    ++at;
  }
  const size_t start = at;
  int64_t number = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    // Tested before the multiplication, so that ten times the number plus a digit of up to 9
    // cannot overflow.
    if (number > (INT64_MAX - 9) / 10) return false;
    number = number * 10 + (text[at] - '0');
    ++at;
  }
  if (at == start) return false;
  *value = negative ? -number : number;
  return true;
}

bool Expect(std::string_view text, size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

// Text into a fixed buffer; `ok` turns false when it does not fit.
struct Writer {
  std::span<char> into;
  size_t size = 0;
  bool ok = true;
  void Put(std::string_view text) {
    if (size + text.size() > into.size()) {
      ok = false;
      return;
    }
    std::memcpy(into.data() + size, text.data(), text.size());
    size += text.size();
  }
  void PutNumber(int64_t value) {
    char digits[24];
    size_t n = 0;
    const bool negative = value < 0;
    // Negated as unsigned, because the lowest int64_t has no positive counterpart: it gives 2^63
    // here without signed overflow.
    uint64_t rest = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    do {
      // Digits come out lowest first, so the loop below writes them backwards; do-while makes zero
      // give one digit.
      digits[n++] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    } while (rest > 0);
    if (negative) Put("-");
    while (n > 0) Put({&digits[--n], 1});
  }
};

// One step's line, parsed from `at` on; false when it is damaged.
bool ReadEntry(std::string_view text, size_t& at, HistoryEntry* entry) {
  int64_t step = 0;
  if (!ReadField(text, at, &step) || step < 1 || step > UINT32_MAX) return false;
  entry->step = static_cast<uint32_t>(step);
  if (!Expect(text, at, '\t') || !ReadField(text, at, &entry->time)) return false;
  if (!Expect(text, at, '\t')) return false;
  const size_t command = at;
  while (at < text.size() && text[at] != '\t' && text[at] != '\n') ++at;
  entry->command = text.substr(command, at - command);
  if (!Expect(text, at, '\t') || !ReadField(text, at, &entry->bytes)) return false;
  if (!Expect(text, at, '\t') || !ReadField(text, at, &entry->size)) return false;
  const size_t inputs = at;
  while (at < text.size() && text[at] != '\n') ++at;
  entry->inputs = text.substr(inputs, at - inputs);
  return Expect(text, at, '\n');
}

std::string_view Lines(const HistoryIndex& index) { return {index.lines.data(), index.size}; }

}  // namespace

LimitsRead ReadHistoryLimits() {
  LimitsRead read;
  const struct {
    std::string_view name;
    int64_t* value;
    int64_t most;
    int64_t scale;
  } kVariables[] = {
      {kHistoryStepsVariable, &read.limits.steps, kMostHistorySteps, 1},
      {kHistoryMiBVariable, &read.limits.bytes, int64_t{1} << 30, int64_t{1} << 20},
  };
  for (const auto& variable : kVariables) {
    const char* text = std::getenv(variable.name.data());
    // A variable that is unset or empty leaves the default limit in place.
    if (text == nullptr || *text == '\0') continue;
    const std::string_view value = text;
    size_t at = 0;
    int64_t number = 0;
    // The whole value must be a number from 1 to the variable's maximum, so "64 " or "0" is
    // refused. The first bad variable ends the reading and is named in `bad`. For the MiB
    // variable, 64 becomes 67108864 bytes, and the maximum of 2^30 scales to 2^50, well within
    // int64_t.
    if (!ReadField(value, at, &number) || at != value.size() || number < 1 ||
        number > variable.most) {
      read.bad = variable.name;
      return read;
    }
    *variable.value = number * variable.scale;
  }
  return read;
}

// Expects the whole file in `lines` and `size`. On failure only `found` has changed.
bool ParseHistoryIndex(HistoryIndex& index) {
  const std::string_view text(index.lines.data(), index.size);
  index.found = false;
  if (!text.starts_with(kMagic)) return false;
  size_t at = kMagic.size();
  int64_t first = 0, last = 0, dropped = 0;
  if (!Expect(text, at, '\t') || !ReadField(text, at, &first) || !Expect(text, at, '\t') ||
      !ReadField(text, at, &last) || !Expect(text, at, '\t') || !ReadField(text, at, &dropped) ||
      !Expect(text, at, '\n')) {
    return false;
  }
  // A last step one below the first is allowed: it stands for a history with no steps.
  if (first < 1 || last < first - 1 || last > UINT32_MAX || dropped < 0) return false;
  const std::string_view lines = text.substr(at);
  for (size_t line = 0; line < lines.size();) {
    // Every line is checked before anything is stored, so a damaged line refuses the whole index.
    HistoryEntry entry;
    if (!ReadEntry(lines, line, &entry)) return false;
  }
  index.first = static_cast<uint32_t>(first);
  index.last = static_cast<uint32_t>(last);
  index.dropped = dropped;
  // Source and target overlap in the same buffer, hence memmove; the head's bytes are overwritten.
  std::memmove(index.lines.data(), lines.data(), lines.size());
  index.size = lines.size();
  index.found = true;
  return true;
}

// For steps 3 to 7 with 2 dropped, the fields after the magic are 3, 7 and 2. The longest possible
// head is 52 bytes, so 80 always suffice.
size_t EncodeHistoryHead(const HistoryIndex& index, std::span<char, 80> into) {
  Writer out{into};
  out.Put(kMagic);
  out.Put("\t");
  out.PutNumber(index.first);
  out.Put("\t");
  out.PutNumber(index.last);
  out.Put("\t");
  out.PutNumber(index.dropped);
  out.Put("\n");
  return out.size;
}

// When this returns false, `entry` may hold fields of the last line read, so it must not be used.
bool FindHistoryEntry(const HistoryIndex& index, uint32_t step, HistoryEntry* entry) {
  const std::string_view lines = Lines(index);
  for (size_t at = 0; at < lines.size();) {
    if (!ReadEntry(lines, at, entry)) return false;
    if (entry->step == step) return true;
  }
  return false;
}

// Drops the lines outside `first` to `last` by closing the gaps in place. A damaged line ends the
// pass, and it and all after it are dropped.
void KeepHistorySteps(HistoryIndex& index, uint32_t first, uint32_t last) {
  const std::string_view lines = Lines(index);
  size_t kept = 0;
  for (size_t at = 0; at < lines.size();) {
    const size_t start = at;
    HistoryEntry entry;
    if (!ReadEntry(lines, at, &entry)) break;
    if (entry.step < first || entry.step > last) continue;
    // `kept` never passes `start`, so the move cannot overwrite a line still to be read.
    std::memmove(index.lines.data() + kept, lines.data() + start, at - start);
    kept += at - start;
  }
  index.size = kept;
  index.first = first;
  index.last = last;
}

// The line is built apart and appended only when complete. If the index has no room for it,
// nothing is added and the caller is not told. The names come from `inputs`, not from the entry's
// own field.
void AddHistoryEntry(HistoryIndex& index, const HistoryEntry& entry,
                     std::span<const char* const> inputs) {
  std::array<char, HistoryIndex::kMostLine> line;
  Writer out{line};
  out.PutNumber(entry.step);
  out.Put("\t");
  out.PutNumber(entry.time);
  out.Put("\t");
  // A command is the tool's own words: no tab or line end in it.
  out.Put(entry.command.substr(0, 64));
  out.Put("\t");
  out.PutNumber(entry.bytes);
  out.Put("\t");
  out.PutNumber(entry.size);
  // Room kept for the cut's mark and the line end.
  const size_t room = line.size() - 5;
  bool cut = false;
  for (const char* name : inputs) {
    // Holds the tab and 63 bytes that all need escaping, or 255 that need none; a longer name cuts
    // the list.
    char escaped[4 * 64];
    Writer part{escaped};
    part.Put("\t");
    for (const char* c = name; *c != '\0'; ++c) {
      const auto byte = static_cast<uint8_t>(*c);
      // Tabs and line ends would break the line's structure, so a tab in a name becomes \x09. The
      // backslash is escaped too, so that a name really containing \x09 reads back as itself.
      if (byte < 0x20 || byte == 0x7F || byte == '\\') {
        constexpr char kDigits[] = "0123456789ABCDEF";
        const char form[4] = {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 15]};
        part.Put({form, 4});
      } else {
        part.Put({c, 1});
      }
      if (!part.ok) break;
    }
    // The first name that does not fit ends the list, even if a later one would fit; names already
    // put in stay.
    if (!part.ok || out.size + part.size > room) {
      cut = true;
      break;
    }
    out.Put({escaped, part.size});
  }
  if (cut) out.Put("\t...");
  out.Put("\n");
  if (index.size + out.size > index.lines.size()) return;
  std::memcpy(index.lines.data() + index.size, line.data(), out.size);
  index.size += out.size;
}

// Adds up to the first damaged line and ignores what follows it.
int64_t HistorySize(const HistoryIndex& index) {
  const std::string_view lines = Lines(index);
  int64_t size = 0;
  HistoryEntry entry;
  for (size_t at = 0; at < lines.size() && ReadEntry(lines, at, &entry);) size += entry.size;
  return size;
}

// Gives UTC as 20 characters, with zeros filling the rest of the array.
std::array<char, 32> IsoTime(int64_t nanoseconds) {
  int64_t seconds = nanoseconds / 1000000000;
  // Division rounds towards zero, but times before 1970 must round down: -1 ns becomes second -1,
  // then day -1 with 86399 seconds left, which is 1969-12-31T23:59:59Z.
  if (nanoseconds % 1000000000 < 0) --seconds;
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Days since 1970 as a date of the proleptic Gregorian calendar, by eras
  // of 400 years from 1 March 0000.
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t day_of_era = z - era * 146097;
  // Years here start in March, so a leap day falls at the very end of one. Day 0 gives z 719468,
  // era 4, day of era 135080, year of era 369 and day of year 306; that is month index 10, hence 1
  // January, and the year is 369 + 1600 + 1 = 1970.
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t month_index = (5 * day_of_year + 2) / 153;
  const int64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
  const int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
  const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  std::array<char, 32> text{};
  const int64_t fields[] = {year, month, day, rest / 3600, rest / 60 % 60, rest % 60};
  const int widths[] = {4, 2, 2, 2, 2, 2};
  const char after[] = {'-', '-', 'T', ':', ':', 'Z'};
  size_t at = 0;
  for (size_t i = 0; i < 6; ++i) {
    const int64_t value = std::clamp<int64_t>(fields[i], 0, 9999);
    for (int digit = widths[i] - 1; digit >= 0; --digit) {
      // `place` is the power of ten for this digit, so month 3 in width 2 comes out as 03.
      int64_t place = 1;
      for (int k = 0; k < digit; ++k) place *= 10;
      text[at++] = static_cast<char>('0' + value / place % 10);
    }
    text[at++] = after[i];
  }
  return text;
}

// Takes one name off the front of an entry's inputs: "a" and "b", each after its tab, give "a" and
// leave the tab and "b". The name is still escaped; UnescapeName turns it back.
bool NextInput(std::string_view& inputs, std::string_view* name) {
  if (inputs.empty() || inputs[0] != '\t') return false;
  const size_t end = inputs.find('\t', 1);
  *name = inputs.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
  inputs.remove_prefix(end == std::string_view::npos ? inputs.size() : end);
  return true;
}

// Stops without notice when `into` is full, and adds no terminating zero.
std::string_view UnescapeName(std::string_view name, std::span<char> into) {
  size_t size = 0;
  for (size_t i = 0; i < name.size() && size < into.size(); ++i) {
    char c = name[i];
    // A backslash without an x and two more characters after it is copied as it stands. The digits
    // are read as the upper-case ones AddHistoryEntry writes.
    if (c == '\\' && i + 3 < name.size() && name[i + 1] == 'x') {
      const auto digit = [](char d) { return d <= '9' ? d - '0' : d - 'A' + 10; };
      c = static_cast<char>(digit(name[i + 2]) << 4 | digit(name[i + 3]));
      i += 3;
    }
    into[size++] = c;
  }
  return {into.data(), size};
}
