// The command line of a subcommand, read one argument at a time against the
// subcommand's own table of options, in the manner of Unix tools; its help
// is printed from the same table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "kartgrid/world_file.h"

// What an option's value is, and so how it is read and named in the help.
enum class Value : uint8_t {
  kNone,        // a flag
  kBlock,       // N: 1 to 14
  kBlockOrAll,  // N|all: 1 to 14, or all of them
  kArea,        // X,Y,W,H
  kPoint,       // X,Y
  kMask,        // HEX: 1 to FF
  kChoice,      // one of the words of `argument`, "png|pgm"
  kPath,        // a file's name, called `argument` in the help
  kCount,       // N: 1 or more
};

struct Option {
  char letter;            // the short form, or 0 when there is none
  std::string_view name;  // the long form, without "--"
  Value value;
  std::string_view help;           // its lines in the help, "\n" between them
  std::string_view argument = {};  // kChoice: its words; kPath: the value's name
};

// Every subcommand takes it; its help ends the list of options.
inline constexpr Option kHelpOption = {'h', "help", Value::kNone, "show this help and exit"};

// A subcommand's command line: its options, how many operands it takes, and
// the words of its usage and help.
struct CommandTable {
  std::string_view usage;  // shown with a usage error
  std::string_view about;  // the help's lines before the options
  std::span<const Option> options;
  size_t help_column;      // where the options' help begins
  std::string_view notes;  // the help's lines after the options
  size_t most_operands;
  std::string_view too_many;  // the usage error for an operand past the last
};

// What the command line gave an option.
struct OptionValue {
  bool given = false;
  int block = 0;  // kBlock, kBlockOrAll; 0: all
  MapArea area;   // kArea; kPoint: its x and y
  uint8_t mask = 0;
  int64_t count = 0;           // kCount
  std::string_view word;       // kChoice
  const char* path = nullptr;  // kPath, as main had it
};

inline constexpr size_t kMostOptions = 8;
inline constexpr size_t kMostOperands = 257;

struct CommandLine {
  std::array<OptionValue, kMostOptions> options;  // in the order of the table
  std::array<const char*, kMostOperands> operands{};
  size_t operand_count = 0;
};

// Reads `args` (the subcommand's name first) against its table. --help
// prints the help and ends the run; a usage error ends it with 2.
CommandLine ReadCommandLine(std::span<const char* const> args, const CommandTable& table);

// The place of the option `name` in `options`, found as the program is
// compiled: a name the table lacks does not compile.
template <size_t N>
consteval size_t OptionAt(const Option (&options)[N], std::string_view name) {
  static_assert(N <= kMostOptions);
  size_t at = 0;
  while (options[at].name != name) ++at;  // past the end: not a constant
  return at;
}

// Options may come before, between or after the operands; "--" ends them.
// Short options may be grouped ("-nv"), and a value follows its option as
// the next argument, or joined to it ("-oOUT", "--block=2").
struct ArgumentReader {
  std::span<const char* const> args;  // the subcommand's name first
  std::span<const Option> options;    // kHelpOption is taken besides them
  size_t next = 1;
  size_t letter = 0;  // within a group of short options, the next letter
  bool options_ended = false;
};

struct Argument {
  enum class Kind { kOption, kOperand, kEnd, kUnknownOption, kMissingValue } kind;
  size_t option = 0;              // for kOption: its index in the table, or its size for help
  std::string_view value;         // the option's value, or the operand
  const char* operand = nullptr;  // the operand as main had it
  std::string_view text;          // the argument as given, for a usage error
};

Argument NextArgument(ArgumentReader& reader);

// Decimal numbers separated by commas ("X,Y" or "X,Y,W,H"), as many as
// `numbers` holds, each in -32768 to 32767.
bool ReadNumbers(std::string_view text, std::span<int32_t> numbers);
