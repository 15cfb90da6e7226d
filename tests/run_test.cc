// The ends of a run, driven through a trivial tool over the test platform.
#include "common/run.h"

#include <gtest/gtest.h>

#include "common/checks.h"
#include "tests/test_platform.h"

namespace {

// RunInProcess puts the program name at args[0], so a size above 1 means the test passed a number:
// {"162"} ends in FatalStop, while {} skips it.
void WriteThenStop(std::span<const char* const> args) {
  StartRun();
  ConsoleWrite("line\r\n");
  if (args.size() > 1) FatalStop(static_cast<uint8_t>(std::stoi(args[1])), CheckSite::kOpenWorld);
  EndRun(0);
}

}  // namespace

TEST(Run, ReportLineHasThreeDigitsAndTheSite) {
  // Numbers are padded with zeros to three digits, and the site is shown as four hex digits, also
  // padded: 0x0F0A gives 0F0A. The two casts try site values without naming an enumerator.
  const struct { uint8_t number; CheckSite site; std::string_view text; } kCases[] = {
      {2, CheckSite::kOpenWorld, "Runtime error 002 at 0000:0101.\r\n"},
      {100, CheckSite::kCloseWorld, "Runtime error 100 at 0000:0110.\r\n"},
      {5, static_cast<CheckSite>(0xABCD), "Runtime error 005 at 0000:ABCD.\r\n"},
      {201, static_cast<CheckSite>(0x0F0A), "Runtime error 201 at 0000:0F0A.\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(MakeReportLine(c.number, c.site).view(), c.text);
  }
}

TEST(Run, FatalStopReportsOnStandardOutputOnly) {
  TestPlatform platform;
  const RunResult result = RunInProcess(platform, WriteThenStop, {"162"});
  EXPECT_EQ(result.exit_code, 162);
  EXPECT_EQ(result.console, "line\r\n");
  EXPECT_EQ(result.standard_output, "Runtime error 162 at 0000:0101.\r\n");
}

TEST(Run, UserBreakActsAfterTheConsoleWrite) {
  TestPlatform platform;
  RunResult result = RunInProcess(platform, [](std::span<const char* const>) {
    StartRun();
    // The flag is already up when the first write starts. That text still comes out whole, then ^C
    // follows and the run ends with 255, so the second write is not reached.
    g_user_break = true;
    ConsoleWrite("shown\r\n");
    ConsoleWrite("never\r\n");
    EndRun(0);
  }, {});
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(result.console, "shown\r\n^C\r\n");
  EXPECT_EQ(result.standard_output, "");
  EXPECT_EQ(platform.keys_discarded, 1);
}

TEST(Run, PendingBreakWinsOverAFatalStop) {
  TestPlatform platform;
  const RunResult result = RunInProcess(platform, [](std::span<const char* const>) {
    StartRun();
    g_user_break = true;
    // With a break pending, the 100 reaches neither the exit code nor a report line.
    FatalStop(100, CheckSite::kHeaderByte);
  }, {});
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(result.console, "^C\r\n");
  EXPECT_EQ(result.standard_output, "");
}

TEST(Run, NoCoprocessorStopsBeforeAnythingElse) {
  TestPlatform platform;
  // StartRun has to end the run by itself here: the text WriteThenStop writes next is missing from
  // the console.
  platform.coprocessor = false;
  const RunResult result = RunInProcess(platform, WriteThenStop, {});
  EXPECT_EQ(result.exit_code, 255);
  EXPECT_EQ(result.console, "");
  EXPECT_EQ(result.standard_output, "Numeric co-processor required\r\n");
}
