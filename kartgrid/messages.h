// How kartgrid speaks and ends outside an edit of the world: messages on
// standard error that name file and reason, and the few ends of a run, each
// with the exit status of the tools that follow Unix ways.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/message_text.h"
#include "common/platform.h"
#include "common/tool_end.h"
#include "kartgrid/picture_file.h"

inline constexpr std::string_view kTool = "kartgrid";

// "W x H", as every message gives the size of a map or a picture.
template <typename Text>
void AddSize(Text& text, int64_t width, int64_t height) {
  AddDecimal(text, width);
  Add(text, " x ");
  AddDecimal(text, height);
}

// The line begun finished, and the run ended with `code`.
[[noreturn]] void EndWith(MessageLine& line, int code);

// "kartgrid: cannot DOING NAME: REASON", then `after`; ends with 2.
[[noreturn]] void CannotUse(std::string_view doing, std::string_view name, SystemFailure failure,
                            std::string_view after = {});

// A picture or page that could not be written: the system's reason when a
// write failed, then `after`, else libpng's words; ends with 2.
[[noreturn]] void CannotWrite(std::string_view name, const PictureOutput& output,
                              std::string_view libpng_problem, std::string_view after = {});

// "kartgrid: NAME: WHAT; nothing written"; ends with 1.
[[noreturn]] void Refuse(std::string_view name, std::string_view what);

// A usage error: what is wrong, the argument, and the subcommand's usage.
[[noreturn]] void UsageError(std::string_view usage, std::string_view problem,
                             std::string_view argument = {});

// A signal ends the run where it is looked at, saying what was left.
void StopOnSignal(std::string_view left);

// A line on standard output; answers the error of writing it.
uint8_t PrintLine(MessageLine& line);

// Lines of fixed text (a help, the version) on standard output, each "\n"
// the system's line end; answers the error of writing them.
uint8_t PrintText(std::string_view text);

// The end of a run that wrote what it was asked to: 0, unless standard
// output refused the lines, which ends with 2 though the work is done;
// `done` says what was done.
[[noreturn]] void EndAfterOutput(uint8_t error, std::string_view done);
