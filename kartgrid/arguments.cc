// Reading a subcommand's command line against its table of options.
#include "kartgrid/arguments.h"

namespace {

// Splits a command line into options, operands and problems, one for each call of NextArgument. It
// passes arguments that begin with "--" to LongOption and other dashed ones to ShortOption, which
// look the name or letter up in the reader's table. The shared ArgumentReader holds the place
// between calls: `next` is the argument to read and `letter` the place inside a group, 0 outside
// one. ReadNumbers stands apart and parses comma-separated numbers.
Argument Option(size_t index, std::string_view value) {
  return {Argument::Kind::kOption, index, value, nullptr, {}};
}

Argument Problem(Argument::Kind kind, std::string_view text) {
  return {kind, 0, {}, nullptr, text};
}

// The caller has already moved reader.next past this argument, so a separate value is found there.
Argument LongOption(ArgumentReader& reader, std::string_view arg) {
  std::string_view name = arg;
  name.remove_prefix(2);
  std::string_view value;
  const size_t equals = name.find('=');
  const bool joined = equals != std::string_view::npos;
  if (joined) {
    // The value is cut out before the name is shortened: "block=2" gives "2", then "block". An
    // empty value after '=' still counts as given.
    value = name;
    value.remove_prefix(equals + 1);
    name = {name.data(), equals};
  }
  for (size_t i = 0; i < reader.options.size(); ++i) {
    const OptionSpec& option = reader.options[i];
    if (option.name != name) continue;
    if (!option.takes_value) {
      return joined ? Problem(Argument::Kind::kUnknownOption, arg) : Option(i, {});
    }
    if (joined) return Option(i, value);
    if (reader.next == reader.args.size()) return Problem(Argument::Kind::kMissingValue, arg);
    return Option(i, reader.args[reader.next++]);
  }
  return Problem(Argument::Kind::kUnknownOption, arg);
}

// reader.next stays on the group until its last letter is used: "-nv" gives n with letter at 2,
// then v, and only then moves on.
Argument ShortOption(ArgumentReader& reader, std::string_view arg) {
  const char letter = arg[reader.letter++];
  const bool last = reader.letter == arg.size();
  for (size_t i = 0; i < reader.options.size(); ++i) {
    const OptionSpec& option = reader.options[i];
    if (option.letter != letter) continue;
    if (!option.takes_value) {
      if (last) {
        reader.letter = 0;
        ++reader.next;
      }
      return Option(i, {});
    }
    // A value takes the rest of the group, or else the next argument.
    std::string_view rest = arg;
    // For "-oOUT" the letter index is now 2, which leaves "OUT".
    rest.remove_prefix(reader.letter);
    reader.letter = 0;
    ++reader.next;
    if (!rest.empty()) return Option(i, rest);
    if (reader.next == reader.args.size()) return Problem(Argument::Kind::kMissingValue, arg);
    return Option(i, reader.args[reader.next++]);
  }
  // An unknown letter drops the rest of its group.
  reader.letter = 0;
  ++reader.next;
  return Problem(Argument::Kind::kUnknownOption, arg);
}

}  // namespace

Argument NextArgument(ArgumentReader& reader) {
  if (reader.letter > 0) return ShortOption(reader, reader.args[reader.next]);
  while (reader.next < reader.args.size()) {
    const char* text = reader.args[reader.next];
    const std::string_view arg = text;
    // A lone "-" and an empty argument are operands.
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

// The count must match exactly: for two numbers, "1,2,3" fails on the leftover ",3". After a
// failure the earlier numbers may already be stored.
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
      // 32768 passes here because the sign is applied later; the range check below then refuses it
      // unless negative.
      if (value > 32768) return false;
      text.remove_prefix(1);
    }
    if (negative) value = -value;
    if (value < -32768 || value > 32767) return false;
    numbers[i] = static_cast<int32_t>(value);
  }
  return text.empty();
}
