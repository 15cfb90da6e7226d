// Start-up, console writes, the break stop and the end of a run.
#include "common/run.h"

#include <cstdlib>
#include <utility>

#include "common/hex_forms.h"
#include "common/platform.h"

std::atomic<bool> g_user_break{false};
std::atomic<bool> g_os_interrupt{false};

namespace {

StopWriteOut g_stop_write_out;

constexpr std::string_view kNoCoprocessor = "Numeric co-processor required\r\n";

[[noreturn]] void BreakStop() {
  g_user_break = false;
  g_platform.discard_typed_keys();
  g_platform.console_write("^C\r\n");
  EndRun(255);
}

}  // namespace

void SetStopWriteOut(StopWriteOut write_out) { g_stop_write_out = write_out; }

void ResetRun() {
  g_user_break = false;
  g_os_interrupt = false;
  g_stop_write_out = {};
}

void StartRun() {
  g_platform.install_signals();
  // The tools do no floating-point work, but a machine without the
  // coprocessor is refused all the same, before anything else happens.
  if (!g_platform.has_coprocessor()) {
    g_platform.stdout_write(kNoCoprocessor);
    g_platform.exit(255);
    std::abort();
  }
  g_platform.console_setup();
}

void ConsoleWrite(std::string_view text) {
  g_platform.console_write(text);
  ActOnInterruption();
  if (g_user_break.load()) BreakStop();
}

ReportLine MakeReportLine(uint8_t error_number, CheckSite site) {
  constexpr std::string_view kTemplate = "Runtime error 000 at 0000:0000.\r\n";
  static_assert(kTemplate.size() == sizeof(ReportLine::text));
  ReportLine line;
  kTemplate.copy(line.text, kTemplate.size());
  line.text[14] = static_cast<char>('0' + error_number / 100);
  line.text[15] = static_cast<char>('0' + error_number / 10 % 10);
  line.text[16] = static_cast<char>('0' + error_number % 10);
  const auto offset = static_cast<uint16_t>(site);
  for (int i = 0; i < 4; ++i) line.text[26 + i] = kHexDigits[(offset >> (12 - 4 * i)) & 0xF];
  return line;
}

void EndRun(uint8_t exit_code, std::optional<CheckSite> site) {
  if (g_user_break.load()) BreakStop();
  // Taken first, so a write-out that is itself interrupted is not repeated.
  const StopWriteOut write_out = std::exchange(g_stop_write_out, {});
  if (write_out.write_out != nullptr) write_out.write_out(write_out.context);
  if (site) g_platform.stdout_write(MakeReportLine(exit_code, *site).view());
  g_platform.exit(exit_code);
  std::abort();
}
