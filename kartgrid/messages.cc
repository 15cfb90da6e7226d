// kartgrid's messages and ends of a run.
#include "kartgrid/messages.h"

#include <cstdlib>

#include "common/platform.h"
#include "common/run.h"

void EndKartgrid(int code) {
  g_platform.exit(code);
  std::abort();
}

MessageLine ErrorLine() {
  MessageLine line{g_platform.stderr_write};
  Add(line, "kartgrid: ");
  return line;
}

void AddReason(MessageLine& line, uint8_t error) {
  const std::string_view reason = ErrorReason(error);
  if (!reason.empty()) {
    Add(line, reason);
  } else {
    Add(line, "system error ");
    AddDecimal(line, error);
  }
}

void CannotUse(std::string_view doing, std::string_view name, uint8_t error,
               std::string_view after) {
  MessageLine line = ErrorLine();
  Add(line, "cannot ");
  Add(line, doing);
  Add(line, " ");
  Add(line, name);
  Add(line, ": ");
  AddReason(line, error);
  Add(line, after);
  Finish(line);
  EndKartgrid(kExitTrouble);
}

void UsageError(std::string_view usage, std::string_view problem, std::string_view argument) {
  MessageLine line = ErrorLine();
  Add(line, problem);
  if (!argument.empty()) {
    Add(line, ": ");
    Add(line, argument);
  }
  Finish(line);
  MessageLine hint{g_platform.stderr_write};
  Add(hint, "Usage: ");
  Add(hint, usage);
  Finish(hint);
  g_platform.stderr_write("Try 'kartgrid --help' for more.\n");
  EndKartgrid(kExitTrouble);
}

void ActOnSignals(std::string_view left) {
  const bool interrupted = g_os_interrupt.load();
  if (!interrupted && !g_user_break.load()) return;
  MessageLine line = ErrorLine();
  Add(line, "interrupted");
  Add(line, left);
  Finish(line);
  EndKartgrid(interrupted ? kExitInterrupted : kExitUserBreak);
}

uint8_t PrintLine(MessageLine& line) {
  Finish(line);
  return line.error;
}

void EndAfterOutput(uint8_t error, std::string_view done) {
  if (error == 0) EndKartgrid(kExitDone);
  MessageLine line = ErrorLine();
  Add(line, "cannot write to standard output: ");
  AddReason(line, error);
  Add(line, done);
  Finish(line);
  EndKartgrid(kExitTrouble);
}
