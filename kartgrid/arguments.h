// The command line of a subcommand, read one argument at a time against the
// subcommand's own table of options, in the manner of Unix tools.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

struct OptionSpec {
  char letter;            // the short form, or 0 when there is none
  std::string_view name;  // the long form, without "--"
  bool takes_value;
};

// Options may come before, between or after the operands; "--" ends them.
// Short options may be grouped ("-nv"), and a value follows its option as
// the next argument, or joined to it ("-oOUT", "--block=2").
struct ArgumentReader {
  std::span<const char* const> args;  // the subcommand's name first
  std::span<const OptionSpec> options;
  size_t next = 1;
  size_t letter = 0;  // within a group of short options, the next letter
  bool options_ended = false;
};

struct Argument {
  enum class Kind { kOption, kOperand, kEnd, kUnknownOption, kMissingValue } kind;
  size_t option = 0;              // for kOption: its index in the table
  std::string_view value;         // the option's value, or the operand
  const char* operand = nullptr;  // the operand as main had it
  std::string_view text;          // the argument as given, for a usage error
};

Argument NextArgument(ArgumentReader& reader);

// Decimal numbers separated by commas ("X,Y" or "X,Y,W,H"), as many as
// `numbers` holds, each in -32768 to 32767.
bool ReadNumbers(std::string_view text, std::span<int32_t> numbers);
