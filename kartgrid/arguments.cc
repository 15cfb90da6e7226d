// Reading a subcommand's command line against its table of options, and
// its help printed from the table.
#include "kartgrid/arguments.h"

#include "common/platform.h"
#include "kartgrid/messages.h"
#include "kartgrid/world_file.h"

namespace {

// The table's options, then help.
const Option& OptionOf(const ArgumentReader& reader, size_t index) {
  // Index options.size() stands for help, so the search loops below run up to and including that
  // index, and ReadCommandLine compares against it before it indexes the table.
  return index < reader.options.size() ? reader.options[index] : kHelpOption;
}

Argument OptionGiven(size_t index, std::string_view value) {
  return {Argument::Kind::kOption, index, value, nullptr, {}};
}

Argument Problem(Argument::Kind kind, std::string_view text) {
  return {kind, 0, {}, nullptr, text};
}

// NextArgument has already moved reader.next past this argument, so a separate value is found at
// args[next]. "--block=3" and "--block" followed by "3" both give the value "3".
Argument LongOption(ArgumentReader& reader, std::string_view arg) {
  std::string_view name = arg;
  name.remove_prefix(2);
  std::string_view value;
  // The split is at the first equals sign, so a value may itself hold others: "--name=a=b" gives
  // "a=b".
  const size_t equals = name.find('=');
  const bool joined = equals != std::string_view::npos;
  if (joined) {
    value = name;
    value.remove_prefix(equals + 1);
    name = {name.data(), equals};
  }
  for (size_t i = 0; i <= reader.options.size(); ++i) {
    const Option& option = OptionOf(reader, i);
    if (option.name != name) continue;
    if (option.value == Value::kNone) {
      // An option that takes no value but is joined to one is reported as unknown, with the whole
      // argument as its text.
      return joined ? Problem(Argument::Kind::kUnknownOption, arg) : OptionGiven(i, {});
    }
    // A joined value counts even when it is empty, so "--block=" does not take the next argument;
    // ReadValue then judges the empty text.
    if (joined) return OptionGiven(i, value);
    if (reader.next == reader.args.size()) return Problem(Argument::Kind::kMissingValue, arg);
    // The next argument is taken whatever it looks like, so a value may start with a minus sign,
    // as in "-1,2".
    return OptionGiven(i, reader.args[reader.next++]);
  }
  return Problem(Argument::Kind::kUnknownOption, arg);
}

// reader.letter is the position in the group of the next letter to read, and 0 means that no group
// is open. reader.next stays on the group until its last letter or a value is used up, so a group
// such as "-ab" yields one option per call.
Argument ShortOption(ArgumentReader& reader, std::string_view arg) {
  const char letter = arg[reader.letter++];
  const bool last = reader.letter == arg.size();
  for (size_t i = 0; i <= reader.options.size(); ++i) {
    const Option& option = OptionOf(reader, i);
    // An option without a short form holds 0 here, which no letter taken from a C string can
    // equal.
    if (option.letter != letter) continue;
    if (option.value == Value::kNone) {
      if (last) {
        reader.letter = 0;
        ++reader.next;
      }
      return OptionGiven(i, {});
    }
    // A value takes the rest of the group, or else the next argument.
    std::string_view rest = arg;
    // reader.letter is already past the option's own letter: for "-b3" it is 2, and the rest is
    // "3".
    rest.remove_prefix(reader.letter);
    reader.letter = 0;
    ++reader.next;
    if (!rest.empty()) return OptionGiven(i, rest);
    if (reader.next == reader.args.size()) return Problem(Argument::Kind::kMissingValue, arg);
    return OptionGiven(i, reader.args[reader.next++]);
  }
  // An unknown letter closes the group, and the letters after it are not looked at.
  reader.letter = 0;
  ++reader.next;
  return Problem(Argument::Kind::kUnknownOption, arg);
}

}  // namespace

// Returns one option, operand or problem per call and moves the reader on. An open group comes
// first, since reader.next still points at it. Once the arguments are used up, every further call
// returns kEnd.
Argument NextArgument(ArgumentReader& reader) {
  if (reader.letter > 0) return ShortOption(reader, reader.args[reader.next]);
  while (reader.next < reader.args.size()) {
    const char* text = reader.args[reader.next];
    const std::string_view arg = text;
    // An empty argument and a lone "-" are operands, and so is everything after "--".
    if (reader.options_ended || arg.size() < 2 || arg[0] != '-') {
      ++reader.next;
      return {Argument::Kind::kOperand, 0, arg, text, arg};
    }
    if (arg == "--") {
      reader.options_ended = true;
      ++reader.next;
      continue;
    }
    if (arg.starts_with("--")) {
      ++reader.next;
      return LongOption(reader, arg);
    }
    reader.letter = 1;
    return ShortOption(reader, arg);
  }
  return {Argument::Kind::kEnd, 0, {}, nullptr, {}};
}

// Reads exactly numbers.size() decimal numbers, separated by commas without spaces, each with an
// optional sign. On failure the numbers read before the bad one have already been stored, so the
// span is of use only when this returns true.
bool ReadNumbers(std::string_view text, std::span<int32_t> numbers) {
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (i > 0) {
      if (text.empty() || text[0] != ',') return false;
      text.remove_prefix(1);
    }
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
      negative = text[0] == '-';
      text.remove_prefix(1);
    }
    if (text.empty() || text[0] < '0' || text[0] > '9') return false;
    int64_t value = 0;
    while (!text.empty() && text[0] >= '0' && text[0] <= '9') {
      value = value * 10 + (text[0] - '0');
      // Checking after every digit keeps value from overflowing on long input. 32768 must pass
      // here because the sign is applied later: "-32768" is accepted, while "32768" fails the
      // range check below.
      if (value > 32768) return false;
      text.remove_prefix(1);
    }
    if (negative) value = -value;
    if (value < -32768 || value > 32767) return false;
    numbers[i] = static_cast<int32_t>(value);
  }
  // Text left over is a failure, so "1,2,3" is refused where two numbers are wanted.
  return text.empty();
}

namespace {

// How the help names an option's value.
std::string_view ArgumentName(const Option& option) {
  switch (option.value) {
    case Value::kNone:
      return {};
    case Value::kBlock:
    case Value::kCount:
      return "N";
    case Value::kBlockOrAll:
      return "N|all";
    case Value::kArea:
      return "X,Y,W,H";
    case Value::kPoint:
      return "X,Y";
    case Value::kMask:
      return "HEX";
    case Value::kChoice:
    case Value::kPath:
      break;
  }
  // For a choice this is the same list of words that ReadValue matches the value against.
  return option.argument;
}

void AddSpaces(MessageLine& line, size_t count) {
  for (size_t i = 0; i < count; ++i) Add(line, " ");
}

// "  -b, --block N|all    block 1 to 14, ...", the help on the line itself
// when the option leaves room for it, else from the next line on.
void AddOptionHelp(MessageLine& line, const Option& option, size_t column) {
  const std::string_view argument = ArgumentName(option);
  size_t width = 0;
  const auto add = [&](std::string_view part) {
    Add(line, part);
    width += part.size();
  };
  add(option.letter != 0 ? "  -" : "      ");
  if (option.letter != 0) {
    add({&option.letter, 1});
    add(", ");
  }
  add("--");
  add(option.name);
  if (!argument.empty()) {
    add(" ");
    add(argument);
  }
  // At least two spaces must part the option from its help. With column 24 a width of 22 stays on
  // the line and 23 moves the help down; this also keeps column - width from going below zero.
  if (width + 2 > column) {
    Add(line, "\n");
    width = 0;
  }
  AddSpaces(line, column - width);
  std::string_view help = option.help;
  // Each line break inside the help is followed by spaces up to the column, so that continuation
  // lines align.
  for (size_t end = help.find('\n'); end != std::string_view::npos; end = help.find('\n')) {
    Add(line, help.substr(0, end + 1));
    AddSpaces(line, column);
    help.remove_prefix(end + 1);
  }
  Add(line, help);
  Add(line, "\n");
}

[[noreturn]] void PrintHelp(const CommandTable& table) {
  MessageLine line{g_platform.stdout_write};
  Add(line, table.about);
  for (const Option& option : table.options) AddOptionHelp(line, option, table.help_column);
  AddOptionHelp(line, kHelpOption, table.help_column);
  Add(line, "\n");
  Add(line, table.notes);
  EndAfterOutput(PrintLine(line), {});
}

// The option's value read into `into`; a value of the wrong form is a
// usage error.
void ReadValue(const CommandTable& table, const Option& option, std::string_view text,
               OptionValue& into) {
  into.given = true;
  switch (option.value) {
    case Value::kNone:
      return;
    case Value::kBlock:
    case Value::kBlockOrAll: {
      const bool all = option.value == Value::kBlockOrAll;
      int32_t block[1] = {};
      if (all && text == "all") {
        // 0 stands for all blocks; it cannot clash with a numbered block, which starts at 1.
        into.block = 0;
      } else if (ReadNumbers(text, block) && block[0] >= 1 && block[0] <= kBlockCount) {
        into.block = block[0];
      } else {
        UsageError(table.usage, all ? "a block is 1 to 14, or all" : "a block is 1 to 14", text);
      }
      return;
    }
    case Value::kCount: {
      int64_t count = 0;
      bool digits = !text.empty();
      for (const char c : text) {
        // The limit is tested before the multiplication, so count stays far within 64 bits however
        // long the text is. A last digit can still carry it past INT32_MAX, which the check after
        // the loop catches.
        digits = digits && c >= '0' && c <= '9' && count < INT32_MAX;
        if (digits) count = count * 10 + (c - '0');
      }
      if (!digits || count < 1 || count > INT32_MAX) {
        UsageError(table.usage, "a count is a number from 1 on", text);
      }
      into.count = count;
      return;
    }
    case Value::kArea: {
      int32_t area[4] = {};
      // Only the form and the 16-bit range are checked here, not whether the area has a positive
      // size or fits a map.
      if (!ReadNumbers(text, area)) UsageError(table.usage, "an area is X,Y,WIDTH,HEIGHT", text);
      into.area = {area[0], area[1], area[2], area[3]};
      return;
    }
    case Value::kPoint: {
      int32_t point[2] = {};
      if (!ReadNumbers(text, point)) {
        ShortText problem;
        Add(problem, "--");
        Add(problem, option.name);
        Add(problem, " takes X,Y");
        UsageError(table.usage, problem.view(), text);
      }
      // A point shares the area's x and y and leaves its other two fields alone.
      into.area.x = point[0];
      into.area.y = point[1];
      return;
    }
    case Value::kMask: {
      int mask = 0;
      bool ok = !text.empty() && text.size() <= 2;
      for (const char c : text) {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        ok = ok && digit >= 0;
        mask = mask * 16 + digit;
      }
      if (!ok || mask == 0) UsageError(table.usage, "a mask is 1 to FF, in hex", text);
      // One or two hex digits give at most 255, so the cast loses nothing: "f0" is 15 * 16 + 0 =
      // 240.
      into.mask = static_cast<uint8_t>(mask);
      return;
    }
    case Value::kChoice: {
      std::string_view words = option.argument;
      while (!words.empty()) {
        const size_t bar = words.find('|');
        const std::string_view word = words.substr(0, bar);
        if (word == text) {
          // The stored word is a view of the table's text, not of the argument. Only a whole word
          // matches, not a shortened one.
          into.word = word;
          return;
        }
        words.remove_prefix(bar == std::string_view::npos ? words.size() : bar + 1);
      }
      ShortText problem;
      Add(problem, "no such ");
      Add(problem, option.name);
      UsageError(table.usage, problem.view(), text);
    }
    case Value::kPath:
      // The value is the tail of its argument, so it ends where main's does.
      into.path = text.data();
      return;
  }
}

}  // namespace

// Values are stored under the option's index in the table, so line.options runs parallel to
// table.options. Arguments are handled from left to right: the first problem or request for help
// ends the run, and an option given twice is read again into the same place.
CommandLine ReadCommandLine(std::span<const char* const> args, const CommandTable& table) {
  CommandLine line;
  ArgumentReader reader{args, table.options};
  for (Argument arg = NextArgument(reader); arg.kind != Argument::Kind::kEnd;
       arg = NextArgument(reader)) {
    switch (arg.kind) {
      // These cases have no break and rely on UsageError not returning.
      case Argument::Kind::kUnknownOption:
        UsageError(table.usage, "unknown option", arg.text);
      case Argument::Kind::kMissingValue:
        UsageError(table.usage, "the option needs a value", arg.text);
      case Argument::Kind::kOperand:
        // The check comes before the store, so no operand is written past most_operands. Too few
        // operands are not noticed here.
        if (line.operand_count == table.most_operands) {
          UsageError(table.usage, table.too_many, arg.text);
        }
        line.operands[line.operand_count++] = arg.operand;
        continue;
      case Argument::Kind::kOption:
      case Argument::Kind::kEnd:
        break;
    }
    // Help has no entry in table.options, so it must be dealt with before the index is used.
    if (arg.option == table.options.size()) PrintHelp(table);
    ReadValue(table, table.options[arg.option], arg.value, line.options[arg.option]);
  }
  return line;
}
