// kartgrid's messages and ends of a run outside an edit.
#include "kartgrid/messages.h"

#include "common/line_end.h"
#include "common/run.h"

// Builds kartgrid's lines for standard error and ends the run with the exit status that fits each
// case. The failing ends start a line with ErrorLine and close through EndWith, which must finish
// the line before EndTool, since nothing runs after that. PrintLine and PrintText do not end the
// run: they answer the error of their write, for the caller to hand to EndAfterOutput.
void EndWith(MessageLine& line, int code) {
  Finish(line);
  EndTool(code);
}

void CannotUse(std::string_view doing, std::string_view name, SystemFailure failure,
               std::string_view after) {
  MessageLine line = ErrorLine(kTool);
  Add(line, "cannot ");
  Add(line, doing);
  Add(line, " ");
  AddName(line, name);
  Add(line, ": ");
  AddReason(line, failure);
  Add(line, after);
  EndWith(line, kExitTrouble);
}

void CannotWrite(std::string_view name, const PictureOutput& output,
                 std::string_view libpng_problem, std::string_view after) {
  // CannotUse does not return, so the lines below are reached only when no write failed and the
  // fault is libpng's.
  if (output.error != 0) CannotUse("write", name, output.failure, after);
  MessageLine line = ErrorLine(kTool);
  Add(line, "cannot write ");
  AddName(line, name);
  Add(line, ": libpng: ");
  Add(line, libpng_problem);
  EndWith(line, kExitTrouble);
}

void Refuse(std::string_view name, std::string_view what) {
  MessageLine line = ErrorLine(kTool);
  AddName(line, name);
  Add(line, ": ");
  Add(line, what);
  Add(line, "; nothing written");
  EndWith(line, kExitRefused);
}

void UsageError(std::string_view usage, std::string_view problem, std::string_view argument) {
  MessageLine line = ErrorLine(kTool);
  Add(line, problem);
  if (!argument.empty()) {
    Add(line, ": ");
    AddName(line, argument);
  }
  Finish(line);
  MessageLine hint{g_platform.stderr_write};
  Add(hint, "Usage: ");
  Add(hint, usage);
  Finish(hint);
  MessageLine more{g_platform.stderr_write};
  Add(more, "Try 'kartgrid --help' for more.");
  Finish(more);
  EndTool(kExitTrouble);
}

void StopOnSignal(std::string_view left) {
  // Read once, so the test and the exit status agree; when both flags are set, the system's
  // interrupt decides the status.
  const bool interrupted = g_os_interrupt.load();
  if (!interrupted && !g_user_break.load()) return;
  MessageLine line = ErrorLine(kTool);
  Add(line, "interrupted");
  Add(line, left);
  EndWith(line, interrupted ? kExitInterrupted : kExitUserBreak);
}

uint8_t PrintLine(MessageLine& line) {
  Finish(line);
  return line.error;
}

uint8_t PrintText(std::string_view text) {
  uint8_t error = 0;
  PutTextLines(text, [&error](std::string_view part) {
    // After the first failed write the remaining parts are dropped, and that first error is the
    // one answered.
    if (error == 0) error = g_platform.stdout_write(part);
  });
  return error;
}

void EndAfterOutput(uint8_t error, std::string_view done) {
  if (error == 0) EndTool(kExitDone);
  // Taken before anything is written to standard error, as a later system call could replace it.
  const SystemFailure failure = g_platform.last_failure();
  MessageLine line = ErrorLine(kTool);
  Add(line, "cannot write to standard output: ");
  AddReason(line, failure);
  Add(line, done);
  EndWith(line, kExitTrouble);
}
