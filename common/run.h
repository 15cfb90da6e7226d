// How every run starts and ends: start-up, console lines, the user break and
// the operating system's interruption, and the one end of a run.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/check_sites.h"

// Set by the platform's signal or console control handlers, which may run on
// another thread; acted on only at the points below.
extern std::atomic<bool> g_user_break;    // Ctrl-C, Ctrl-Break
extern std::atomic<bool> g_os_interrupt;  // the system ends the run
static_assert(std::atomic<bool>::is_always_lock_free);

// What a stop writes out before it ends the run: the text file in progress
// registers its write-out while it is open.
struct StopWriteOut {
  void (*write_out)(void* context) = nullptr;
  void* context = nullptr;
};
void SetStopWriteOut(StopWriteOut write_out);

// Flags clear and nothing to write out, as at the start of a process.
void ResetRun();

// Signal handling, the coprocessor test, then the console set-up.
void StartRun();

// One console line; the break stop follows it when the user break is set.
void ConsoleWrite(std::string_view text);

// The one way a run ends. With a site, the report line goes to standard
// output first; a pending user break turns any end into the break stop.
[[noreturn]] void EndRun(uint8_t exit_code, std::optional<CheckSite> site = std::nullopt);

// "Runtime error NNN at 0000:XXXX." and CR LF: 33 bytes.
struct ReportLine {
  char text[33];
  std::string_view view() const { return {text, sizeof text}; }
};
ReportLine MakeReportLine(uint8_t error_number, CheckSite site);

// Called right after every call of the operating system: an interruption
// ends the run there, without a word.
inline void ActOnInterruption() {
  if (g_os_interrupt.load()) EndRun(255);
}
