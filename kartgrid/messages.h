// How kartgrid speaks and ends: messages on standard error that name file
// and reason, and the exit statuses of the tools that follow Unix ways.
#pragma once

#include <cstdint>
#include <string_view>

#include "textkart/message_text.h"

inline constexpr int kExitDone = 0;
inline constexpr int kExitRefused = 1;  // input refused, nothing written
inline constexpr int kExitTrouble = 2;  // a usage error, or a file that could not be used
// As a shell reports a run ended by SIGINT, or by SIGTERM.
inline constexpr int kExitUserBreak = 130;
inline constexpr int kExitInterrupted = 143;

[[noreturn]] void EndKartgrid(int code);

// A line on standard error, begun with "kartgrid: ".
MessageLine ErrorLine();
// The system's reason for an error number, in words where it has some.
void AddReason(MessageLine& line, uint8_t error);

// "kartgrid: cannot DOING NAME: REASON", then `after`; ends with 2.
[[noreturn]] void CannotUse(std::string_view doing, std::string_view name, uint8_t error,
                            std::string_view after = {});

// A usage error: what is wrong, the argument, and the subcommand's usage.
[[noreturn]] void UsageError(std::string_view usage, std::string_view problem,
                             std::string_view argument = {});

// A signal ends the run where it is looked at, saying what was left.
void ActOnSignals(std::string_view left);

// A line on standard output; answers the error of writing it.
uint8_t PrintLine(MessageLine& line);

// Standard output that refused the report ends the run with 2, though the
// work is done; `done` says what was done.
[[noreturn]] void EndAfterOutput(uint8_t error, std::string_view done);
