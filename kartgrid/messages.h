// How kartgrid speaks and ends outside an edit of the world: messages on
// standard error that name file and reason, and the exit statuses of the
// tools that follow Unix ways (those of the checked world write).
#pragma once

#include <string_view>

#include "common/message_text.h"
#include "common/platform.h"
#include "edit/world_edit.h"

inline constexpr std::string_view kTool = "kartgrid";

// "kartgrid: cannot DOING NAME: REASON", then `after`; ends with 2.
[[noreturn]] void CannotUse(std::string_view doing, std::string_view name, SystemFailure failure,
                            std::string_view after = {});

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

// Standard output that refused the lines ends the run with 2, though the
// work is done; `done` says what was done.
[[noreturn]] void EndAfterOutput(uint8_t error, std::string_view done);
