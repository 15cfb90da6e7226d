// The tools on the real Windows platform file, in a scratch folder, with the
// calls of Windows that a run makes failed one at a time. Each outcome is
// held to the in-memory platform failing the same file operation with the
// error number that design's Windows table gives: exit code, report line and
// every file left on disk. Beside the walk: the table row by row, the console
// control handler, the console, sharing, and the command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "anker/marking.h"
#include "common/platform.h"
#include "common/platform_main.h"
#include "common/region_files.h"
#include "common/run.h"
#include "common/windows_calls.h"
#include "kartex/dump.h"
#include "tests/platform_walk.h"
#include "tests/test_platform.h"
#include "tests/world_builder.h"
#include "textkart/textkart.h"

namespace {

// The error number and the reason of each code, written out here apart from
// the platform file.
constexpr struct {
  DWORD code;
  uint8_t number;
  Reason reason;
} kErrorTable[] = {
    {ERROR_FILE_NOT_FOUND, 2, Reason::kNoSuchFile},
    {ERROR_PATH_NOT_FOUND, 3, Reason::kNoSuchPath},
    {ERROR_TOO_MANY_OPEN_FILES, 4, Reason::kTooManyOpenFiles},
    {ERROR_ACCESS_DENIED, 5, Reason::kAccessDenied},
    {ERROR_INVALID_HANDLE, 6, Reason::kOther},
    {ERROR_NO_MORE_FILES, 18, Reason::kOther},
    {ERROR_WRITE_PROTECT, 150, Reason::kReadOnlyMedium},
    {ERROR_BAD_UNIT, 151, Reason::kNotReady},
    {ERROR_NOT_READY, 152, Reason::kNotReady},
    {ERROR_CRC, 154, Reason::kInputOutput},
    {ERROR_WRITE_FAULT, 160, Reason::kInputOutput},
    {ERROR_READ_FAULT, 161, Reason::kInputOutput},
    {ERROR_GEN_FAILURE, 162, Reason::kInputOutput},
    {ERROR_SHARING_VIOLATION, 32, Reason::kLocked},
    {ERROR_LOCK_VIOLATION, 33, Reason::kLocked},
    {ERROR_HANDLE_EOF, 38, Reason::kEndOfFile},
    {ERROR_FILE_EXISTS, 80, Reason::kAlreadyExists},
    {ERROR_INVALID_PARAMETER, 87, Reason::kOther},
    {99, 99, Reason::kOther},
    {ERROR_HANDLE_DISK_FULL, 101, Reason::kNoSpace},
    {ERROR_DISK_FULL, 101, Reason::kNoSpace},
    {ERROR_INVALID_NAME, 3, Reason::kNoSuchPath},
    {ERROR_BAD_PATHNAME, 3, Reason::kNoSuchPath},
    {ERROR_FILENAME_EXCED_RANGE, 3, Reason::kNameTooLong},
    {ERROR_SUCCESS, 31, Reason::kOther},
    {100, 31, Reason::kOther},
    {ERROR_BROKEN_PIPE, 31, Reason::kBrokenPipe},
    {ERROR_NO_DATA, 31, Reason::kBrokenPipe},
    {ERROR_ALREADY_EXISTS, 31, Reason::kAlreadyExists},
    {ERROR_FILE_TOO_LARGE, 31, Reason::kFileTooLarge},
    {ERROR_DIRECTORY, 31, Reason::kIsDirectory},
    {ERROR_OPERATION_ABORTED, 31, Reason::kInterrupted},
    {ERROR_IO_DEVICE, 31, Reason::kInputOutput},
    {ERROR_CANT_RESOLVE_FILENAME, 31, Reason::kTooManyLinks},
    {ERROR_NOT_ENOUGH_MEMORY, 8, Reason::kOther},
};

// The walks fail each call with a device error and with the code that a
// create meets when a name leads to the open world file, which textkart
// also takes for another run's lock; the table's other rows differ from
// these only in the number and the words, which have a test of their own.
// textkart's walk adds a missing file, which it takes for no region file,
// no journal, or a replaced world.
constexpr DWORD kWalkCodes[] = {ERROR_NOT_READY, ERROR_SHARING_VIOLATION};
constexpr DWORD kTextkartWalkCodes[] = {ERROR_NOT_READY, ERROR_SHARING_VIOLATION,
                                        ERROR_FILE_NOT_FOUND};

// The failure of a platform entry whose call failed with `code`, as the
// in-memory platform is to answer it.
Failure TableFailure(DWORD code) {
  for (const auto& row : kErrorTable) {
    if (row.code == code) return {Failure::kError, row.number, row.reason};
  }
  ADD_FAILURE() << "code " << code << " is not in the table";
  return {};
}

// What the fake standard handles and console stand for.
const HANDLE kStdout = reinterpret_cast<HANDLE>(intptr_t{0x5101});
const HANDLE kStderr = reinterpret_cast<HANDLE>(intptr_t{0x5102});
const HANDLE kScreen = reinterpret_cast<HANDLE>(intptr_t{0x5103});
const HANDLE kKeyboard = reinterpret_cast<HANDLE>(intptr_t{0x5104});

bool IsFake(HANDLE handle) {
  return handle == kStdout || handle == kStderr || handle == kScreen || handle == kKeyboard;
}

const WindowsCalls kRealCalls = g_windows_calls;

// The walk, with what the stand-ins for the console and the process keep.
struct WindowsWalk : Walk {
  bool has_console = false;
  std::wstring command_line = L"tool.exe";
  std::string console;
  int keyboard_flushes = 0;
  PHANDLER_ROUTINE handler = nullptr;
  UINT error_mode = 0;
};
// The walk under way, as the Windows stand-ins see it.
WindowsWalk& Current() { return static_cast<WindowsWalk&>(*g_walk); }

bool Fails(const Injection* injection) {
  if (injection == nullptr || injection->kind != Injection::kError) return false;
  SetLastError(static_cast<DWORD>(injection->code));
  return true;
}

// A transfer's size, as Shortened leaves it.
DWORD ShortenedSize(const Injection* injection, DWORD size, bool reading) {
  return static_cast<DWORD>(Shortened(injection, size, reading));
}

// Keeps the code a real call failed with by itself, and leaves it the last
// error.
template <typename Result>
Result Answered(Result result, bool failed) {
  if (failed) {
    g_walk->calls.back().clean_failure = GetLastError();
    SetLastError(static_cast<DWORD>(g_walk->calls.back().clean_failure));
  }
  return result;
}

// Every entry of the table recorded, and failed when its number comes up.
void InstallWalkCalls() {
  g_windows_calls = WindowsCalls{
      .CreateFileW = [](LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                        DWORD disposition, DWORD flags, HANDLE template_file) -> HANDLE {
        if (Fails(Enter("CreateFileW"))) return INVALID_HANDLE_VALUE;
        const std::wstring_view wide = name;
        if (wide == L"CONOUT$" || wide == L"CONIN$") {
          if (Current().has_console) return wide == L"CONOUT$" ? kScreen : kKeyboard;
          SetLastError(ERROR_INVALID_HANDLE);
          return INVALID_HANDLE_VALUE;
        }
        const HANDLE handle = kRealCalls.CreateFileW(name, access, share, security, disposition,
                                                     flags, template_file);
        if (handle != INVALID_HANDLE_VALUE) {
          g_walk->open_files.insert(reinterpret_cast<intptr_t>(handle));
        }
        return Answered(handle, handle == INVALID_HANDLE_VALUE);
      },
      .ReadFile = [](HANDLE file, LPVOID into, DWORD size, LPDWORD got, LPOVERLAPPED at) -> BOOL {
        const Injection* injection = Enter("ReadFile");
        if (Fails(injection)) return FALSE;
        return kRealCalls.ReadFile(file, into, ShortenedSize(injection, size, true), got, at);
      },
      .WriteFile = [](HANDLE file, LPCVOID bytes, DWORD size, LPDWORD put,
                      LPOVERLAPPED at) -> BOOL {
        const Injection* injection = Enter("WriteFile");
        g_walk->calls.back().to_standard_output = file == kStdout;
        if (Fails(injection)) return FALSE;
        size = ShortenedSize(injection, size, false);
        *put = size;
        if (size == 0) return TRUE;
        const auto text = static_cast<const char*>(bytes);
        if (file == kStdout) g_walk->standard_output.append(text, size);
        if (file == kScreen) Current().console.append(text, size);
        if (file == kStderr) g_walk->standard_error.append(text, size);
        if (IsFake(file)) return TRUE;
        return kRealCalls.WriteFile(file, bytes, size, put, at);
      },
      .GetFileSizeEx = [](HANDLE file, PLARGE_INTEGER size) -> BOOL {
        return !Fails(Enter("GetFileSizeEx")) && kRealCalls.GetFileSizeEx(file, size);
      },
      .GetFileInformationByHandle = [](HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) -> BOOL {
        return !Fails(Enter("GetFileInformationByHandle")) &&
               kRealCalls.GetFileInformationByHandle(file, info);
      },
      .GetFileType = [](HANDLE file) -> DWORD {
        if (Fails(Enter("GetFileType"))) return FILE_TYPE_UNKNOWN;
        return IsFake(file) ? FILE_TYPE_CHAR : kRealCalls.GetFileType(file);
      },
      .SetEndOfFile = [](HANDLE file) -> BOOL {
        return !Fails(Enter("SetEndOfFile")) && kRealCalls.SetEndOfFile(file);
      },
      .FlushFileBuffers = [](HANDLE file) -> BOOL {
        return !Fails(Enter("FlushFileBuffers")) && kRealCalls.FlushFileBuffers(file);
      },
      // The handle is released whatever the answer, so nothing stays open.
      .CloseHandle = [](HANDLE file) -> BOOL {
        const Injection* injection = Enter("CloseHandle");
        if (!IsFake(file)) kRealCalls.CloseHandle(file);
        g_walk->open_files.erase(reinterpret_cast<intptr_t>(file));
        return !Fails(injection);
      },
      .CreateFileMappingW = [](HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protection,
                               DWORD size_high, DWORD size_low, LPCWSTR name) -> HANDLE {
        if (Fails(Enter("CreateFileMappingW"))) return nullptr;
        return kRealCalls.CreateFileMappingW(file, security, protection, size_high, size_low, name);
      },
      .MapViewOfFile = [](HANDLE mapping, DWORD access, DWORD offset_high, DWORD offset_low,
                          SIZE_T size) -> LPVOID {
        if (Fails(Enter("MapViewOfFile"))) return nullptr;
        return kRealCalls.MapViewOfFile(mapping, access, offset_high, offset_low, size);
      },
      .FlushViewOfFile = [](LPCVOID address, SIZE_T size) -> BOOL {
        return !Fails(Enter("FlushViewOfFile")) && kRealCalls.FlushViewOfFile(address, size);
      },
      // The view goes whatever the answer, so nothing stays mapped.
      .UnmapViewOfFile = [](LPCVOID address) -> BOOL {
        const Injection* injection = Enter("UnmapViewOfFile");
        kRealCalls.UnmapViewOfFile(address);
        return !Fails(injection);
      },
      .GetFullPathNameW = [](LPCWSTR name, DWORD size, LPWSTR into, LPWSTR* file_part) -> DWORD {
        if (Fails(Enter("GetFullPathNameW"))) return 0;
        const DWORD units = kRealCalls.GetFullPathNameW(name, size, into, file_part);
        return Answered(units, units == 0);
      },
      .GetFileAttributesW = [](LPCWSTR name) -> DWORD {
        if (Fails(Enter("GetFileAttributesW"))) return INVALID_FILE_ATTRIBUTES;
        const DWORD attributes = kRealCalls.GetFileAttributesW(name);
        return Answered(attributes, attributes == INVALID_FILE_ATTRIBUTES);
      },
      .DeleteFileW = [](LPCWSTR name) -> BOOL {
        if (Fails(Enter("DeleteFileW"))) return FALSE;
        const BOOL deleted = kRealCalls.DeleteFileW(name);
        return Answered(deleted, !deleted);
      },
      .MoveFileExW = [](LPCWSTR from, LPCWSTR to, DWORD flags) -> BOOL {
        if (Fails(Enter("MoveFileExW"))) return FALSE;
        const BOOL moved = kRealCalls.MoveFileExW(from, to, flags);
        return Answered(moved, !moved);
      },
      .GetFinalPathNameByHandleW = [](HANDLE file, LPWSTR into, DWORD size, DWORD flags) -> DWORD {
        if (Fails(Enter("GetFinalPathNameByHandleW"))) return 0;
        const DWORD units = kRealCalls.GetFinalPathNameByHandleW(file, into, size, flags);
        return Answered(units, units == 0);
      },
      .LockFileEx = [](HANDLE file, DWORD flags, DWORD reserved, DWORD size_low, DWORD size_high,
                       LPOVERLAPPED at) -> BOOL {
        if (Fails(Enter("LockFileEx"))) return FALSE;
        const BOOL locked = kRealCalls.LockFileEx(file, flags, reserved, size_low, size_high, at);
        return Answered(locked, !locked);
      },
      // Handlers are recorded, never installed in the test process.
      .SetConsoleCtrlHandler = [](PHANDLER_ROUTINE handler, BOOL) -> BOOL {
        if (Fails(Enter("SetConsoleCtrlHandler"))) return FALSE;
        Current().handler = handler;
        return TRUE;
      },
      .SetErrorMode = [](UINT mode) -> UINT {
        Enter("SetErrorMode");
        return std::exchange(Current().error_mode, mode);
      },
      .GetStdHandle = [](DWORD which) -> HANDLE {
        if (Fails(Enter("GetStdHandle"))) return INVALID_HANDLE_VALUE;
        return which == STD_OUTPUT_HANDLE  ? kStdout
               : which == STD_ERROR_HANDLE ? kStderr
                                           : INVALID_HANDLE_VALUE;
      },
      .FlushConsoleInputBuffer = [](HANDLE input) -> BOOL {
        if (Fails(Enter("FlushConsoleInputBuffer"))) return FALSE;
        Current().keyboard_flushes += input == kKeyboard;
        return input == kKeyboard;
      },
      .GetCommandLineW = []() -> LPWSTR {
        Enter("GetCommandLineW");
        return Current().command_line.data();
      },
      .Sleep =
          [](DWORD milliseconds) {
            Enter("Sleep");
            kRealCalls.Sleep(milliseconds);
          },
      .PeekNamedPipe = [](HANDLE pipe, LPVOID into, DWORD size, LPDWORD got, LPDWORD available,
                          LPDWORD left) -> BOOL {
        if (Fails(Enter("PeekNamedPipe"))) return FALSE;
        return kRealCalls.PeekNamedPipe(pipe, into, size, got, available, left);
      },
      .ExitProcess =
          [](UINT code) {
            Enter("ExitProcess");
            throw ToolExit{static_cast<int>(code)};
          },
  };
}

// The walk's command line: the program's name and the arguments, quoted.
std::wstring CommandLine(const std::vector<std::string>& args) {
  std::wstring line = L"\"C:\\Program Files\\weltwerk\\tool.exe\"";
  for (const std::string& arg : args) line += L" \"" + std::wstring(arg.begin(), arg.end()) + L"\"";
  return line;
}

// The in-memory files all have the same time of their last change, so no
// region file is older than its world; the real ones get one too.
void GiveFilesOneTime(const Files& files) {
  const FILETIME moment{0x5E1A0000, 0x01DB0000};
  for (const auto& [name, bytes] : files) {
    const std::wstring wide(name.begin(), name.end());
    const HANDLE file = CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &moment)) << name;
    CloseHandle(file);
  }
}

// One run of the tool on the real platform file over `files`, the command
// line coming from GetCommandLineW as in a real process.
Outcome RunReal(ToolRun tool, const Files& files, const std::vector<std::string>& args,
                WindowsWalk& walk, const std::function<void()>& before_the_run = {}) {
  const CurrentScratchFolder folder;
  WriteFiles(files);
  GiveFilesOneTime(files);
  if (before_the_run) before_the_run();
  walk.command_line = CommandLine(args);
  Outcome outcome;
  g_walk = &walk;
  ResetRun();
  InstallWalkCalls();
  try {
    const auto arguments = UsePlatform(0, nullptr);
    CountPlatformEntries();
    tool(arguments);
  } catch (const ToolExit& exit) {
    outcome.exit_code = exit.code;
  }
  g_windows_calls = kRealCalls;
  g_walk = nullptr;
  for (const intptr_t handle : walk.open_files) {
    kRealCalls.CloseHandle(reinterpret_cast<HANDLE>(handle));
  }
  outcome.standard_output = walk.console + walk.standard_output;
  outcome.standard_error = walk.standard_error;
  outcome.files = FilesHere();
  return outcome;
}

// An edit's journal holds the world's identity, which the in-memory files
// cannot share with the real ones, and a checksum over it: both left out of
// the comparison.
Outcome WithoutJournalIdentity(Outcome outcome) {
  for (auto& [name, bytes] : outcome.files) {
    if (!name.ends_with("-journal") && !name.ends_with("-journal-new")) continue;
    for (size_t at : {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
                      28, 29, 30, 31, 72, 73, 74, 75, 76, 77, 78, 79}) {
      if (at < bytes.size()) bytes[at] = 0;
    }
  }
  return outcome;
}

void ExpectSameRun(const Outcome& real, const Outcome& model, bool output_may_differ) {
  ExpectSameOutcome(WithoutJournalIdentity(real), WithoutJournalIdentity(model), output_may_differ);
}

// Where a failure of a call cannot change the run: outside any file
// operation (console and report line, start-up), and a close within a
// create or a look at a name, after the failure it reports or of the handle
// that only looked.
bool ChangesNothing(const Call& call) {
  const std::string_view op = call.op_name;
  return call.op < 0 ||
         (call.name == "CloseHandle" &&
          (op == "create" || op == "describe_name" || op == "final_name" || op == "open_unlinked"));
}

// The run over the in-memory platform with every write to standard output
// refused as `failure` says.
Outcome RunModelRefusingOutput(const Scenario& scenario, const Failure& failure) {
  TestPlatform platform;
  for (const auto& [name, bytes] : scenario.files) platform.files[name] = bytes;
  platform.standard_output_error = failure.error;
  platform.standard_output_failure = failure;
  const RunResult result = RunInProcess(platform, scenario.tool, scenario.args);
  return {result.exit_code, result.console + result.standard_output, platform.standard_error,
          platform.files};
}

// Every call of the clean run failed in turn with `injection`.
void WalkEveryCall(const Scenario& scenario, const Injection& injection) {
  WindowsWalk clean;
  const Outcome clean_real = RunReal(scenario.tool, scenario.files, scenario.args, clean);
  const Outcome clean_model = RunModel(scenario.tool, scenario.files, scenario.args);
  ExpectSameRun(clean_real, clean_model, false);
  for (size_t number = 0; number < clean.calls.size(); ++number) {
    const Call& call = clean.calls[number];
    const bool reading = call.name == "ReadFile";
    const bool writing = call.name == "WriteFile";
    // GetCommandLineW, SetErrorMode, Sleep and ExitProcess cannot fail.
    const bool can_fail = call.name != "GetCommandLineW" && call.name != "SetErrorMode" &&
                          call.name != "Sleep" && call.name != "ExitProcess";
    const bool applies = injection.kind == Injection::kError   ? can_fail
                         : injection.kind == Injection::kShort ? reading || writing
                                                               : writing;
    if (!applies) continue;
    SCOPED_TRACE(testing::Message() << "call " << number << " " << call.name << " in operation "
                                    << call.op << " " << call.op_name);
    WindowsWalk walk;
    walk.injections[number] = injection;
    const Outcome real = RunReal(scenario.tool, scenario.files, scenario.args, walk);
    // Failing a call with the code it fails with anyway is the clean run.
    const bool as_it_was =
        injection.kind == Injection::kError && call.clean_failure == injection.code;
    if (call.to_standard_output && scenario.tells_standard_output_failure &&
        injection.kind != Injection::kShort && !as_it_was) {
      // The first refused line decides; the lines after it are the platform's.
      const Failure refused = injection.kind == Injection::kError
                                  ? TableFailure(static_cast<DWORD>(injection.code))
                                  : Failure{Failure::kError, 101, Reason::kNoSpace};
      const Outcome model = RunModelRefusingOutput(scenario, refused);
      EXPECT_EQ(real.standard_error, model.standard_error);
      ExpectSameRun(real, model, true);
      continue;
    }
    if (ChangesNothing(call) || as_it_was) {
      ExpectSameRun(real, clean_model, true);
      continue;
    }
    const Failure failure = injection.kind == Injection::kError
                                ? TableFailure(static_cast<DWORD>(injection.code))
                                : Failure{Failure::kError, 101, Reason::kNoSpace};
    // A shortened transfer is taken up by the next call: the run is the clean one.
    const Outcome model =
        injection.kind == Injection::kShort
            ? clean_model
            : RunModel(scenario.tool, scenario.files, scenario.args, call.op, failure);
    ExpectSameRun(real, model, false);
  }
}

// Each call of the scenario's clean run failed with each code, cut short,
// and storing nothing.
void WalkScenario(const Scenario& scenario) {
  const std::span<const DWORD> codes =
      scenario.tool == RunTextkart ? std::span<const DWORD>(kTextkartWalkCodes) : kWalkCodes;
  for (const DWORD code : codes) {
    SCOPED_TRACE(testing::Message() << scenario.name << ", code " << code);
    WalkEveryCall(scenario, {Injection::kError, code});
    if (testing::Test::HasFatalFailure()) return;
  }
  SCOPED_TRACE(scenario.name);
  WalkEveryCall(scenario, {Injection::kShort, 0});
  WalkEveryCall(scenario, {Injection::kNothingStored, 0});
}

void WalkScenario(size_t index) { WalkScenario(Scenarios().at(index)); }

TEST(WindowsPlatform, KartexWithEveryCallFailedInTurn) { WalkScenario(0); }
TEST(WindowsPlatform, KartexOnAWorldNamedLikeARegionFileWithEveryCallFailedInTurn) {
  WalkScenario(1);
}
TEST(WindowsPlatform, AnkerWithEveryCallFailedInTurn) { WalkScenario(2); }
TEST(WindowsPlatform, TextkartWithEveryCallFailedInTurn) { WalkScenario(3); }

// The earlier edit's history holds the identity of the file it was made
// for, which the real files written afresh cannot have: for both runs it is
// of another file, and set aside before the new journal is made.
TEST(WindowsPlatform, TextkartAfterAnEarlierEditWithEveryCallFailedInTurn) {
  Scenario again = Scenarios().at(3);
  again.name = "textkart again";
  again.files = RunModel(again.tool, again.files, again.args).files;
  ASSERT_TRUE(again.files.contains("W-journal"));
  Bytes& journal = again.files.at("W-journal");
  std::fill(journal.begin() + 16, journal.begin() + 32, 0xEE);
  // The first byte back as it was: a change of its own.
  Bytes& region = again.files.at(RegionFileName(0).data());
  ASSERT_EQ(AsText(Bytes(region.begin() + 9, region.begin() + 11)), "FF");
  region[9] = '0';
  region[10] = 'B';
  WalkScenario(again);
}

// A world that another run holds is left as it is: one that holds it open
// for writing, as an edit does, keeps textkart from opening it at all; one
// that shares writing but holds the lock keeps textkart from locking it.
TEST(WindowsPlatform, TextkartLeavesAWorldAnotherRunHolds) {
  const Scenario edit = Scenarios().at(3);
  HANDLE held = INVALID_HANDLE_VALUE;
  WindowsWalk walk;
  const Outcome opened = RunReal(edit.tool, edit.files, edit.args, walk, [&held] {
    held = CreateFileW(L"W", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                       0, nullptr);
  });
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  CloseHandle(held);
  EXPECT_EQ(opened.exit_code, 2);
  EXPECT_EQ(opened.standard_output, "");
  EXPECT_EQ(opened.standard_error, "textkart: cannot open W: locked by another program\r\n");
  EXPECT_EQ(opened.files, edit.files);

  WindowsWalk locked_walk;
  const Outcome locked = RunReal(edit.tool, edit.files, edit.args, locked_walk, [&held] {
    held = CreateFileW(L"W", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
    OVERLAPPED past_the_end{};
    past_the_end.OffsetHigh = 0x7FFFFFFF;
    EXPECT_TRUE(LockFileEx(held, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                           &past_the_end));
  });
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  CloseHandle(held);
  TestPlatform model;
  model.files.insert(edit.files.begin(), edit.files.end());
  model.locked_elsewhere = {"W"};
  const RunResult expected = RunInProcess(model, edit.tool, edit.args);
  EXPECT_EQ(expected.exit_code, 2);
  EXPECT_EQ(locked.exit_code, expected.exit_code);
  EXPECT_EQ(locked.standard_error, model.standard_error);
  EXPECT_EQ(locked.files, edit.files);
}

// Each row of the table, as the open of the world file meets it.
TEST(WindowsPlatform, ErrorCodesBecomeTheTablesNumbers) {
  WindowsWalk walk;
  g_walk = &walk;
  InstallWalkCalls();
  UsePlatform(0, nullptr);
  for (const auto& row : kErrorTable) {
    SCOPED_TRACE(row.code);
    walk.injections[walk.calls.size()] = {Injection::kError, row.code};
    FileHandle file;
    EXPECT_EQ(g_platform.open("W", OpenMode::kReadWrite, &file), row.number);
    EXPECT_EQ(file, kNoFile);
    const SystemFailure failure = g_platform.last_failure();
    EXPECT_EQ(failure.reason, row.reason);
    EXPECT_EQ(failure.code, static_cast<int32_t>(row.code));
  }
  g_windows_calls = kRealCalls;
  g_walk = nullptr;
}

// The end of a file, as positioned and plain reads meet it.
TEST(WindowsPlatform, ReadsAtTheEndYieldNothing) {
  const CurrentScratchFolder folder;
  WriteFileBytes("W", {1, 2, 3});
  UsePlatform(0, nullptr);
  FileHandle file;
  ASSERT_EQ(g_platform.open("W", OpenMode::kReadWrite, &file), 0);
  uint8_t byte = 0;
  size_t got = 9;
  for (const int64_t offset : {3, 4, 1 << 20}) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(g_platform.read_at(file, offset, {&byte, 1}, &got), 0);
    EXPECT_EQ(got, 0u);
  }
  EXPECT_EQ(g_platform.read_at(file, 2, {&byte, 1}, &got), 0);
  EXPECT_EQ(got, 1u);
  EXPECT_EQ(byte, 3);
  EXPECT_EQ(g_platform.close(file), 0);
  // A positioned read moves the file pointer on Windows, so plain reads,
  // which no tool mixes with those, start on a file of their own.
  uint8_t bytes[8];
  const std::span<uint8_t> buffer(bytes);
  ASSERT_EQ(g_platform.open("W", OpenMode::kReadOnly, &file), 0);
  EXPECT_EQ(g_platform.read(file, buffer, &got), 0);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(g_platform.read(file, buffer, &got), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(g_platform.close(file), 0);
}

// Other programs may read the open world file, never write it or remove it;
// a region file cannot lead to it either way.
TEST(WindowsPlatform, TheOpenWorldIsSharedForReadingOnly) {
  const CurrentScratchFolder folder;
  const Bytes world = MakeWorld(2, 2, 14);
  WriteFileBytes("W", world);
  UsePlatform(0, nullptr);
  FileHandle file;
  ASSERT_EQ(g_platform.open("W", OpenMode::kReadWrite, &file), 0);
  const DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const HANDLE writer =
      CreateFileW(L"W", GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_SHARING_VIOLATION});
  EXPECT_FALSE(DeleteFileW(L"W"));
  const HANDLE reader =
      CreateFileW(L"W", GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);
  FileHandle region;
  EXPECT_EQ(g_platform.create("W", file, &region), 5);
  EXPECT_EQ(region, kNoFile);
  EXPECT_EQ(g_platform.close(file), 0);
  EXPECT_EQ(ReadFileBytes("W"), world);
}

// A view of the world's pages: what is stored reaches the file by its
// sync, the file keeps its size, and while the view is mapped no handle
// can cut the file short under it (one that shares writing, had the world
// allowed it, is refused too).
TEST(WindowsPlatform, AViewStoresIntoTheFileThatNoHandleCanCutShort) {
  const CurrentScratchFolder folder;
  constexpr int64_t kPage = kViewAlignment;
  WriteFileBytes("W", Bytes(3 * kPage, 0));
  UsePlatform(0, nullptr);
  FileHandle file;
  ASSERT_EQ(g_platform.open("W", OpenMode::kReadWrite, &file), 0);
  FileView view;
  ASSERT_EQ(g_platform.map_view(file, kPage, 2 * kPage, &view), 0);
  const std::array<uint8_t, 3> bytes{1, 2, 3};
  EXPECT_EQ(g_platform.store(view, kPage + 10, bytes), 0);
  EXPECT_EQ(g_platform.store(view, 3 * kPage - 3, bytes), 0);
  LARGE_INTEGER end{};
  end.QuadPart = kPage;
  EXPECT_TRUE(SetFilePointerEx(reinterpret_cast<HANDLE>(file.value), end, nullptr, FILE_BEGIN));
  EXPECT_FALSE(SetEndOfFile(reinterpret_cast<HANDLE>(file.value)));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_USER_MAPPED_FILE});
  EXPECT_EQ(g_platform.unmap_view(file, &view), 0);
  EXPECT_EQ(view.bytes, nullptr);
  EXPECT_EQ(g_platform.sync(file), 0);
  EXPECT_EQ(g_platform.close(file), 0);
  Bytes wanted(3 * kPage, 0);
  std::copy(bytes.begin(), bytes.end(), wanted.begin() + kPage + 10);
  std::copy(bytes.begin(), bytes.end(), wanted.end() - 3);
  EXPECT_EQ(ReadFileBytes("W"), wanted);
}

// An output is a regular file: a folder and every name in the device
// namespace, aux.txt as COM1, are refused before anything is written.
TEST(WindowsPlatform, CreateRegularRefusesWhatIsNoFile) {
  const CurrentScratchFolder folder;
  ASSERT_TRUE(CreateDirectoryW(L"F", nullptr));
  UsePlatform(0, nullptr);
  const struct {
    const char* name;
    Reason reason;
  } kCases[] = {
      {"F", Reason::kIsDirectory},       {"NUL", Reason::kNotRegularFile},
      {"COM1", Reason::kNotRegularFile}, {"aux.txt", Reason::kNotRegularFile},
      {"CON", Reason::kNotRegularFile},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FileHandle file;
    EXPECT_EQ(g_platform.create_regular(c.name, kNoFile, &file), 5);
    EXPECT_EQ(file, kNoFile);
    EXPECT_EQ(g_platform.last_failure().reason, c.reason);
  }
  FileHandle file;
  ASSERT_EQ(g_platform.create_regular("out.csv", kNoFile, &file), 0);
  EXPECT_EQ(g_platform.write(file, std::span<const uint8_t>(Bytes{1, 2})), 0);
  EXPECT_EQ(g_platform.close(file), 0);
  EXPECT_EQ(ReadFileBytes("out.csv"), (Bytes{1, 2}));
}

// A read of a pipe that holds nothing yet ends when the break comes, as
// one that waits for a console does; what the pipe holds is read first.
TEST(WindowsPlatform, ReadInputEndsOnABreak) {
  UsePlatform(0, nullptr);
  ResetRun();
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  const FileHandle input{reinterpret_cast<intptr_t>(read_end)};
  DWORD put = 0;
  ASSERT_TRUE(WriteFile(write_end, "ab", 2, &put, nullptr));
  uint8_t buffer[8] = {};
  const std::span<uint8_t> bytes{buffer};
  size_t got = 0;
  EXPECT_EQ(g_platform.read_input(input, bytes, &got), 0);
  EXPECT_EQ(got, 2u);
  std::thread breaker([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    g_user_break = true;
  });
  EXPECT_EQ(g_platform.read_input(input, bytes, &got), 31);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(g_platform.last_failure().reason, Reason::kInterrupted);
  breaker.join();
  ResetRun();
  CloseHandle(write_end);
  EXPECT_EQ(g_platform.read_input(input, bytes, &got), 0);
  EXPECT_EQ(got, 0u);
  CloseHandle(read_end);
}

// A folder, the names of devices and a named pipe are refused before
// anything opens them: the pipe's one instance is still free after.
TEST(WindowsPlatform, OpenRegularRefusesWhatIsNoFile) {
  const CurrentScratchFolder folder;
  WriteFileBytes("W", {1, 2, 3});
  ASSERT_TRUE(CreateDirectoryW(L"F", nullptr));
  const HANDLE pipe = CreateNamedPipeW(L"\\\\.\\pipe\\weltwerk-open-regular", PIPE_ACCESS_DUPLEX, 0,
                                       1, 512, 512, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  UsePlatform(0, nullptr);
  const std::string too_long(40000, 'a');
  const struct {
    const char* name;
    uint8_t number;
    Reason reason;
  } kCases[] = {
      {"F", 5, Reason::kIsDirectory},
      {"NUL", 5, Reason::kNotRegularFile},
      {"COM1", 5, Reason::kNotRegularFile},
      {"CONIN$", 5, Reason::kNotRegularFile},
      {"\\\\.\\pipe\\weltwerk-open-regular", 5, Reason::kNotRegularFile},
      {"missing", 2, Reason::kNoSuchFile},
      {"gone\\W", 3, Reason::kNoSuchPath},
      // Names Windows cannot take: too long, and bytes that no name gives.
      {too_long.c_str(), 3, Reason::kNameTooLong},
      {"W\xFF", 3, Reason::kNoSuchPath},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name).substr(0, 40));
    for (const OpenMode mode : {OpenMode::kReadOnly, OpenMode::kReadWrite}) {
      FileHandle file;
      EXPECT_EQ(g_platform.open_regular(c.name, mode, &file), c.number);
      EXPECT_EQ(file, kNoFile);
      EXPECT_EQ(g_platform.last_failure().reason, c.reason);
    }
  }
  const HANDLE client = CreateFileW(L"\\\\.\\pipe\\weltwerk-open-regular", GENERIC_WRITE, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(client, INVALID_HANDLE_VALUE);
  CloseHandle(client);
  CloseHandle(pipe);

  FileHandle file;
  ASSERT_EQ(g_platform.open_regular("W", OpenMode::kReadWrite, &file), 0);
  uint8_t byte = 0;
  size_t got = 0;
  EXPECT_EQ(g_platform.read_at(file, 2, {&byte, 1}, &got), 0);
  EXPECT_EQ(byte, 3);
  EXPECT_EQ(g_platform.close(file), 0);
}

// A region file or a world that names a pipe whose one instance is taken is
// refused at once: nothing waits for the pipe's other end.
TEST(WindowsPlatform, ABusyPipeIsRefusedWithoutWaiting) {
  const wchar_t* kPipe = L"\\\\.\\pipe\\weltwerk-busy";
  const HANDLE pipe = CreateNamedPipeW(kPipe, PIPE_ACCESS_DUPLEX, 0, 1, 512, 512, 0, nullptr);
  ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
  const HANDLE taken = CreateFileW(kPipe, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(taken, INVALID_HANDLE_VALUE);
  UsePlatform(0, nullptr);
  FileHandle file;
  EXPECT_EQ(g_platform.create("\\\\.\\pipe\\weltwerk-busy", kNoFile, &file), 31);
  EXPECT_EQ(g_platform.last_failure().code, ERROR_PIPE_BUSY);
  EXPECT_EQ(g_platform.open("\\\\.\\pipe\\weltwerk-busy", OpenMode::kReadOnly, &file), 31);
  EXPECT_EQ(file, kNoFile);
  CloseHandle(taken);
  CloseHandle(pipe);
}

// A journal is made only where no file is, and removed by its name.
TEST(WindowsPlatform, CreateNewMakesOnlyNewFiles) {
  const CurrentScratchFolder folder;
  WriteFileBytes("W", {1});
  UsePlatform(0, nullptr);
  FileHandle file;
  EXPECT_EQ(g_platform.create_new("W", 0600, &file), ERROR_FILE_EXISTS);
  EXPECT_EQ(file, kNoFile);
  EXPECT_EQ(g_platform.last_failure().reason, Reason::kAlreadyExists);
  EXPECT_EQ(ReadFileBytes("W"), Bytes{1});

  ASSERT_EQ(g_platform.create_new("W-journal", 0600, &file), 0);
  const uint8_t bytes[] = {7, 8};
  EXPECT_EQ(g_platform.write_at(file, 0, std::span<const uint8_t>(bytes)), 0);
  uint8_t back[2] = {};
  size_t got = 0;
  EXPECT_EQ(g_platform.read_at(file, 0, std::span<uint8_t>(back), &got), 0);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(back[1], 8);
  EXPECT_EQ(g_platform.sync_folder("W-journal"), 0);
  EXPECT_EQ(g_platform.close(file), 0);
  EXPECT_EQ(ReadFileBytes("W-journal"), (Bytes{7, 8}));

  EXPECT_EQ(g_platform.remove("W-journal"), 0);
  EXPECT_EQ(GetFileAttributesW(L"W-journal"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(g_platform.remove("W-journal"), 2);
  EXPECT_EQ(g_platform.last_failure().reason, Reason::kNoSuchFile);
}

// Every spelling of one file gives its one name, from the open handle, so
// that one world has one journal; a name in another folder keeps its path.
TEST(WindowsPlatform, EverySpellingOfAWorldGivesItsOneFinalName) {
  const CurrentScratchFolder folder;
  WriteFileBytes("W.WLD", {1});
  CreateDirectoryW(L"sub", nullptr);
  UsePlatform(0, nullptr);
  const struct {
    const char* name;
    std::string final_name;
  } kCases[] = {
      {"W.WLD", "W.WLD"},  {"w.wld", "W.WLD"},       {"W.WLD.", "W.WLD"},
      {"W.WLD ", "W.WLD"}, {".\\W.WLD", ".\\W.WLD"}, {"sub\\..\\W.WLD", "sub\\..\\W.WLD"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    FileHandle file;
    ASSERT_EQ(g_platform.open_regular(c.name, OpenMode::kReadOnly, &file), 0);
    std::array<char, 4096> name{};
    EXPECT_EQ(g_platform.final_name(file, c.name, name), 0);
    EXPECT_EQ(std::string(name.data()), c.final_name);
    EXPECT_EQ(g_platform.close(file), 0);
  }
  FileInfo info;
  FileHandle file;
  ASSERT_EQ(g_platform.open_unlinked("W.WLD", OpenMode::kReadOnly, &file), 0);
  ASSERT_EQ(g_platform.describe(file, &info), 0);
  EXPECT_EQ(info.links, 1u);
  EXPECT_FALSE(info.has_owner);
  EXPECT_EQ(g_platform.close(file), 0);
}

// Two handles of one file, and its name, give one identity; another file
// another. The time of the last change is in nanoseconds since 1970.
TEST(WindowsPlatform, DescribeTellsFilesApart) {
  const CurrentScratchFolder folder;
  WriteFileBytes("W", {1, 2, 3, 4, 5});
  WriteFileBytes("V", {1, 2, 3, 4, 5});
  UsePlatform(0, nullptr);
  FileHandle first, second;
  ASSERT_EQ(g_platform.open_regular("W", OpenMode::kReadOnly, &first), 0);
  ASSERT_EQ(g_platform.open("W", OpenMode::kReadOnly, &second), 0);
  FileInfo a, b, named, other, here;
  ASSERT_EQ(g_platform.describe(first, &a), 0);
  ASSERT_EQ(g_platform.describe(second, &b), 0);
  ASSERT_EQ(g_platform.describe_name("W", &named), 0);
  ASSERT_EQ(g_platform.describe_name("V", &other), 0);
  ASSERT_EQ(g_platform.describe_name(".", &here), 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a, named);
  EXPECT_TRUE(SameFile(a, named));
  EXPECT_FALSE(SameFile(a, other));
  EXPECT_EQ(a.device, other.device);
  EXPECT_EQ(a.size, 5);
  EXPECT_TRUE(a.regular);
  EXPECT_FALSE(here.regular);
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  EXPECT_LT(std::abs(now - a.modified), int64_t{60'000'000'000});
  EXPECT_EQ(g_platform.close(first), 0);
  EXPECT_EQ(g_platform.close(second), 0);

  // Looked at by name while an edit holds it open for writing, sharing it
  // for reading only.
  ASSERT_EQ(g_platform.open_regular("W", OpenMode::kReadWrite, &first), 0);
  ASSERT_EQ(g_platform.describe_name("W", &named), 0);
  EXPECT_EQ(a, named);
  EXPECT_EQ(g_platform.close(first), 0);

  EXPECT_EQ(g_platform.describe_name("missing", &named), 2);
  EXPECT_EQ(g_platform.last_failure().reason, Reason::kNoSuchFile);
}

// The lock is kept between handles, even of one process, and leaves the
// data to every reader; it goes with the handle's close. A world open for
// an edit cannot be opened for another at all: the sharing refuses it,
// locked by another program as well.
TEST(WindowsPlatform, LocksAreHeldAgainstOtherHandles) {
  const CurrentScratchFolder folder;
  WriteFileBytes("W", {1, 2, 3});
  UsePlatform(0, nullptr);
  FileHandle first, second;
  ASSERT_EQ(g_platform.open_regular("W", OpenMode::kReadOnly, &first), 0);
  ASSERT_EQ(g_platform.open_regular("W", OpenMode::kReadOnly, &second), 0);
  EXPECT_EQ(g_platform.lock(first, true), 0);
  for (const bool exclusive : {true, false}) {
    SCOPED_TRACE(exclusive);
    EXPECT_EQ(g_platform.lock(second, exclusive), ERROR_LOCK_VIOLATION);
    EXPECT_EQ(g_platform.last_failure().reason, Reason::kLocked);
  }
  uint8_t bytes[3] = {};
  size_t got = 0;
  EXPECT_EQ(g_platform.read_at(second, 0, std::span<uint8_t>(bytes), &got), 0);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(g_platform.close(first), 0);
  EXPECT_EQ(g_platform.lock(second, true), 0);
  EXPECT_EQ(g_platform.close(second), 0);

  // Shared locks are held together.
  ASSERT_EQ(g_platform.open_regular("W", OpenMode::kReadOnly, &first), 0);
  ASSERT_EQ(g_platform.open_regular("W", OpenMode::kReadOnly, &second), 0);
  EXPECT_EQ(g_platform.lock(first, false), 0);
  EXPECT_EQ(g_platform.lock(second, false), 0);
  EXPECT_EQ(g_platform.close(first), 0);
  EXPECT_EQ(g_platform.close(second), 0);

  ASSERT_EQ(g_platform.open_regular("W", OpenMode::kReadWrite, &first), 0);
  for (const OpenMode mode : {OpenMode::kReadWrite, OpenMode::kReadOnly}) {
    EXPECT_EQ(g_platform.open_regular("W", mode, &second), ERROR_SHARING_VIOLATION);
    EXPECT_EQ(g_platform.last_failure().reason, Reason::kLocked);
  }
  EXPECT_EQ(g_platform.close(first), 0);
}

// Ctrl-C and Ctrl-Break only set the user break; closing the console,
// logging off and shutting down set the interruption, and the handler holds
// until the run ends the process.
TEST(WindowsPlatform, TheConsoleControlHandlerSetsTheFlags) {
  WindowsWalk walk;
  g_walk = &walk;
  InstallWalkCalls();
  UsePlatform(0, nullptr);
  g_platform.install_signals();
  g_windows_calls = kRealCalls;
  g_walk = nullptr;
  ASSERT_NE(walk.handler, nullptr);
  EXPECT_EQ(walk.error_mode, UINT{SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX});
  const PHANDLER_ROUTINE handler = walk.handler;

  for (const DWORD event : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}}) {
    SCOPED_TRACE(event);
    ResetRun();
    EXPECT_TRUE(handler(event));
    EXPECT_TRUE(g_user_break);
    EXPECT_FALSE(g_os_interrupt);
  }
  ResetRun();
  EXPECT_FALSE(handler(7));
  EXPECT_FALSE(g_user_break);
  EXPECT_FALSE(g_os_interrupt);

  // The handler's thread sleeps on, to be ended with the process.
  static std::atomic<int> sleeping{0};
  g_windows_calls.Sleep = [](DWORD) {
    ++sleeping;
    kRealCalls.Sleep(INFINITE);
  };
  for (const DWORD event :
       {DWORD{CTRL_CLOSE_EVENT}, DWORD{CTRL_LOGOFF_EVENT}, DWORD{CTRL_SHUTDOWN_EVENT}}) {
    SCOPED_TRACE(event);
    ResetRun();
    const int before = sleeping;
    static std::atomic<bool> returned;
    returned = false;
    std::thread([handler, event] {
      handler(event);
      returned = true;
    }).detach();
    for (int i = 0; i < 500 && sleeping == before; ++i) kRealCalls.Sleep(10);
    EXPECT_EQ(sleeping, before + 1);
    EXPECT_TRUE(g_os_interrupt);
    EXPECT_FALSE(g_user_break);
    EXPECT_FALSE(returned);
  }
  g_windows_calls = kRealCalls;
  ResetRun();
}

// With a console, console lines go to its screen buffer and never to
// standard output, and a break stop empties the keyboard's buffer; without
// one, they go to standard output.
TEST(WindowsPlatform, ConsoleLinesGoToTheScreenBufferWhenThereIsOne) {
  const std::string list = "2\r\n1 1\r\n4 2\r\n";
  for (const bool has_console : {true, false}) {
    SCOPED_TRACE(has_console);
    const Files files{{"Anker.dat", Bytes(list.begin(), list.end())}};
    WindowsWalk walk;
    walk.has_console = has_console;
    const Outcome usage = RunReal(RunAnker, files, {}, walk);
    EXPECT_EQ(usage.exit_code, 0);
    EXPECT_EQ(walk.console, has_console ? "ANKER WELTNAME.EXT\r\n" : "");
    EXPECT_EQ(walk.standard_output, has_console ? "" : "ANKER WELTNAME.EXT\r\n");

    // The break comes with the size query, before the first console line.
    WindowsWalk broken;
    broken.has_console = has_console;
    broken.break_on = "GetFileSizeEx";
    Files marked = files;
    marked["W"] = MakeWorld(5, 3, 3);
    const Outcome result = RunReal(RunAnker, marked, {"W"}, broken);
    EXPECT_EQ(result.exit_code, 255);
    const std::string console = "000005\r\n^C\r\n";
    EXPECT_EQ(broken.console, has_console ? console : "");
    EXPECT_EQ(broken.standard_output, has_console ? "" : console);
    EXPECT_EQ(broken.keyboard_flushes, has_console ? 1 : 0);
  }
}

// Messages go to standard error whole, however little each write takes.
TEST(WindowsPlatform, MessagesGoToStandardErrorWhole) {
  WindowsWalk walk;
  g_walk = &walk;
  InstallWalkCalls();
  UsePlatform(0, nullptr);
  const std::string message = "W.WLD:3:1: not a dump line\n";
  for (size_t number = walk.calls.size(); number < walk.calls.size() + 8; ++number) {
    walk.injections[number] = {Injection::kShort, 0};
  }
  g_platform.stderr_write(message);
  g_windows_calls = kRealCalls;
  g_walk = nullptr;
  EXPECT_EQ(walk.standard_error, message);
  EXPECT_EQ(walk.standard_output, "");
}

// A name outside every ANSI code page reaches CreateFileW whole, from the
// command line on.
TEST(WindowsPlatform, NamesOutsideTheAnsiCodePageOpenTheirFiles) {
  const std::string name = "W\xCE\xA9.WLD";  // WΩ.WLD
  const CurrentScratchFolder folder;
  const Bytes world = MakeWorld(3, 2, 14);
  {
    const HANDLE file =
        CreateFileW(L"W\u03A9.WLD", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    WriteFile(file, world.data(), static_cast<DWORD>(world.size()), &put, nullptr);
    CloseHandle(file);
  }
  WindowsWalk walk;
  walk.command_line = L"kartex.exe W\u03A9.WLD";
  g_walk = &walk;
  ResetRun();
  InstallWalkCalls();
  int code = -1;
  std::vector<std::string> arguments;
  try {
    const auto args = UsePlatform(0, nullptr);
    arguments.assign(args.begin(), args.end());
    RunKartex(args);
  } catch (const ToolExit& exit) {
    code = exit.code;
  }
  g_windows_calls = kRealCalls;
  g_walk = nullptr;
  EXPECT_EQ(arguments, (std::vector<std::string>{"kartex.exe", name}));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(walk.standard_output, "");
  EXPECT_EQ(AsText(ReadFileBytes("BEREI_14.TXT")), ExpectedRegions(world)[14]);
}

}  // namespace
