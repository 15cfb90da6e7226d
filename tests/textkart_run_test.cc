// A textkart run as a whole: its command line, the dry run, missing region
// files, and what each failed file operation or signal leaves, said and on
// disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string_view>

#include "common/region_files.h"
#include "common/run.h"
#include "tests/failure_walk.h"
#include "tests/textkart_support.h"
#include "textkart/options.h"

namespace {

constexpr int16_t kWidth = 5, kHeight = 3;
constexpr int64_t kStep = 16 + kWidth * kHeight;

// Three edits, one run each, in three region files; BEREI_07.TXT is gone.
struct Edited {
  Bytes before, after;
  TestPlatform platform;
};

Edited MakeEdited() {
  Edited edited{MakeWorld(kWidth, kHeight, 14), {}, {}};
  edited.platform = Dumped(edited.before);
  edited.after = edited.before;
  const struct {
    int region, line, column;
    int64_t offset;
  } kEdits[] = {
      {0, 2, 13, 17},
      {2, 3, 7, 2352 + kStep + 16 + 7},
      {5, 1, 10, 2352 + 4 * kStep},
  };
  for (const auto& e : kEdits) {
    uint8_t& byte = edited.after[static_cast<size_t>(e.offset)];
    byte ^= 0xA5;
    char field[3];
    std::snprintf(field, sizeof field, "%02X", byte);
    Overwrite(edited.platform, e.region, e.line, e.column, field);
  }
  edited.platform.files.erase("BEREI_07.TXT");
  return edited;
}

const std::string kChangedLines =
    "BEREI_00.TXT: changed 1 byte, offset 000011\n"
    "BEREI_02.TXT: changed 1 byte, offset 000966\n"
    "BEREI_05.TXT: changed 1 byte, offset 0009AC\n"
    "total: changed 3 bytes in 3 of 14 region files\n";

TEST(TextkartRun, ChangedBytesAreReportedPerRegionFile) {
  Edited edited = MakeEdited();
  const TextkartResult result = Textkart(edited.platform);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, kChangedLines);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(edited.platform.files["W"], edited.after);
  EXPECT_TRUE(result.synced_after_writes);
  // Run again, the region files and the world agree.
  EXPECT_EQ(Textkart(edited.platform).out, "total: changed 0 bytes in 0 of 14 region files\n");
}

// Standard output that refuses the report is a failure of its own, after the
// world has taken its changes; the message says so.
TEST(TextkartRun, AReportStandardOutputRefusesIsExitTwo) {
  const struct {
    std::vector<std::string> args;
    bool written;
    std::string err;
  } kCases[] = {
      {{"W"},
       true,
       "textkart: cannot write to standard output: no space left on the device; the edit is in "
       "W\n"},
      {{"-n", "W"},
       false,
       "textkart: cannot write to standard output: no space left on the device; nothing written "
       "to W\n"},
      {{"--help"},
       false,
       "textkart: cannot write to standard output: no space left on the device\n"},
      {{"--version"},
       false,
       "textkart: cannot write to standard output: no space left on the device\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.front());
    Edited edited = MakeEdited();
    edited.platform.standard_output_error = 101;
    const TextkartResult result = Textkart(edited.platform, c.args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(edited.platform.files["W"], c.written ? edited.after : edited.before);
  }
}

// The dry run opens the world file for reading only, as a read-only file
// shows, and writes nothing, not even a journal.
TEST(TextkartRun, DryRunWritesNothing) {
  for (const char* option : {"-n", "--dry-run"}) {
    SCOPED_TRACE(option);
    Edited edited = MakeEdited();
    edited.platform.read_only.insert("W");
    const TextkartResult result = Textkart(edited.platform, {option, "W"});
    EXPECT_EQ(result.exit_code, 0);
    std::string expected = kChangedLines;
    for (size_t at = expected.find("changed"); at != std::string::npos;
         at = expected.find("changed", at + 13)) {
      expected.replace(at, 7, "would change");
    }
    EXPECT_EQ(result.out, expected);
    EXPECT_TRUE(result.writes.empty());
    EXPECT_EQ(edited.platform.files["W"], edited.before);
    EXPECT_FALSE(edited.platform.files.contains("W-journal"));
  }
}

// A region file is named as the folder scan finds it: on Windows, whose
// names ignore case, "berei_02.txt" is BEREI_02.TXT.
TEST(TextkartRun, RegionNamesAsTheSystemReadsThem) {
  const struct {
    std::string_view name;
    int region;
  } kCases[] = {
      {"BEREI_02.TXT", 2},
      {"BEREI_14.TXT", 14},
      {"berei_02.txt", kNamesIgnoreCase ? 2 : -1},
      {"Berei_00.Txt", kNamesIgnoreCase ? 0 : -1},
      {"BEREI_15.TXT", -1},
      {"BEREI_02.TX", -1},
      {"BEREI_02.TXTX", -1},
      {"xBEREI_02.TXT", -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RegionOfName(c.name), c.region);
  }
}

TEST(TextkartRun, CommandLine) {
  const std::string kTry =
      "Usage: textkart [-n] [-v] WORLD [REGION]...\n       textkart --undo [-n] [-v] WORLD\nTry "
      "'textkart --help' for more.\n";
  const std::string kHelpStart = "Usage: textkart [OPTION]... WORLD [REGION]...\n";
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string out_start, err;
  } kCases[] = {
      {{"--help"}, 0, kHelpStart, ""},
      {{"-h", "W"}, 0, kHelpStart, ""},
      {{"-nh"}, 0, kHelpStart, ""},
      {{"--version"}, 0, "textkart (weltwerk) " WELT_VERSION "\n", ""},
      {{}, 2, "", "textkart: no world file named\n" + kTry},
      {{"-n"}, 2, "", "textkart: no world file named\n" + kTry},
      {{"W", "V"},
       2,
       "",
       "textkart: not a region file name (BEREI_00.TXT to BEREI_14.TXT): V\n" + kTry},
      {{"W", "BEREI_15.TXT"},
       2,
       "",
       "textkart: not a region file name (BEREI_00.TXT to BEREI_14.TXT): BEREI_15.TXT\n" + kTry},
      {{"W", "BEREI_02.TXT", "BEREI_02.TXT"},
       2,
       "",
       "textkart: region file named twice: BEREI_02.TXT\n" + kTry},
      {{"--undo", "W", "BEREI_02.TXT"}, 2, "", "textkart: --undo takes no region file\n" + kTry},
      {{"-x", "W"}, 2, "", "textkart: unknown option: -x\n" + kTry},
      {{"-nx", "W"}, 2, "", "textkart: unknown option: -nx\n" + kTry},
      {{"--dry", "W"}, 2, "", "textkart: unknown option: --dry\n" + kTry},
      {{"W", "--version"}, 0, "textkart (weltwerk) ", ""},
      // After "--" a name may start with a hyphen; odd names are quoted.
      {{"--", "-W"}, 2, "", "textkart: cannot open -W: no such file\n"},
      {{"-"}, 2, "", "textkart: cannot open -: no such file\n"},
      {{""}, 2, "", "textkart: cannot open \"\": no such file\n"},
      {{"a b\tc"}, 2, "", "textkart: cannot open \"a b\\x09c\": no such file\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.args.size() << " arguments: " << c.err);
    Edited edited = MakeEdited();
    const TextkartResult result = Textkart(edited.platform, c.args);
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.out.substr(0, c.out_start.size()), c.out_start);
    if (c.out_start.empty()) {
      EXPECT_EQ(result.out, "");
    }
    EXPECT_EQ(result.err, c.err);
    // Without a run, not a file is opened.
    if (c.err.find("cannot open") == std::string::npos) {
      EXPECT_TRUE(edited.platform.log.empty());
    }
  }
}

// Every exit status is in the help, the two of signals too.
TEST(TextkartRun, HelpNamesEveryExitStatus) {
  Edited edited = MakeEdited();
  const std::string help = Textkart(edited.platform, {"--help"}).out;
  for (const char* status : {"0 done", "1 a region", "2 a usage", "130", "143"}) {
    EXPECT_NE(help.find(status), std::string::npos) << status;
  }
}

TEST(TextkartRun, FilesThatCannotBeUsed) {
  const struct {
    const char* what;
    std::function<void(TestPlatform&)> setup;
    std::vector<std::string> args;
    std::string err;
  } kCases[] = {
      {"no world file",
       [](TestPlatform& p) { p.files.erase("W"); },
       {"W"},
       "textkart: cannot open W: no such file\n"},
      {"a read-only world file",
       [](TestPlatform& p) { p.read_only.insert("W"); },
       {"W"},
       "textkart: cannot open W: access denied (textkart -n checks without writing)\n"},
      {"no region file",
       [](TestPlatform& p) {
         for (int region = 0; region < kRegionCount; ++region) {
           p.files.erase(RegionFileName(region).data());
         }
       },
       {"W"},
       "textkart: no region file (BEREI_00.TXT to BEREI_14.TXT) in the current folder; nothing "
       "written to W\n"},
      {"a world that is a folder",
       [](TestPlatform& p) {
         p.files.erase("W");
         p.folders.insert("W");
       },
       {"W"},
       "textkart: cannot open W: is a directory\n"},
      {"a region file that is a FIFO",
       [](TestPlatform& p) {
         p.files.erase("BEREI_03.TXT");
         p.fifos.insert("BEREI_03.TXT");
       },
       {"W"},
       "textkart: cannot open BEREI_03.TXT: is not a regular file; nothing written to W\n"},
      {"a world locked by another run",
       [](TestPlatform& p) { p.locked_elsewhere.insert("W"); },
       {"W"},
       "textkart: W is being changed by another run; nothing written to W\n"},
      {"a named region file that is missing",
       [](TestPlatform&) {},
       {"W", "BEREI_07.TXT"},
       "textkart: cannot open BEREI_07.TXT: no such file; nothing written to W\n"},
      {"a file in the journal's place that is no journal",
       [](TestPlatform& p) {
         p.files["W-journal"] = {'h', 'i'};
       },
       {"W"},
       "textkart: W-journal is not an edit journal; move it away to edit the world beside it; "
       "nothing written to W\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Edited edited = MakeEdited();
    c.setup(edited.platform);
    const TextkartResult result = Textkart(edited.platform, c.args);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err);
    EXPECT_TRUE(result.writes.empty());
    const auto world = edited.platform.files.find("W");
    if (world != edited.platform.files.end()) {
      EXPECT_EQ(world->second, edited.before);
    }
  }
}

// The region files present are applied, the others left out.
TEST(TextkartRun, OneRegionFileIsEnough) {
  Edited edited = MakeEdited();
  for (const int region : {0, 1, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14}) {
    edited.platform.files.erase(RegionFileName(region).data());
  }
  const TextkartResult result = Textkart(edited.platform);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out,
            "BEREI_02.TXT: changed 1 byte, offset 000966\n"
            "total: changed 1 byte in 1 of 1 region file\n");
  Bytes expected = edited.before;
  expected[0x966] = edited.after[0x966];
  EXPECT_EQ(edited.platform.files["W"], expected);
}

// The world as it is with the first `runs` runs written.
Bytes WithRuns(const Edited& edited, int runs) {
  Bytes world = edited.before;
  const int64_t offsets[] = {17, 2352 + kStep + 16 + 7, 2352 + 4 * kStep};
  for (int i = 0; i < runs; ++i) {
    world[static_cast<size_t>(offsets[i])] = edited.after[static_cast<size_t>(offsets[i])];
  }
  return world;
}

constexpr std::string_view kNothingWritten = "; nothing written to W\n";
constexpr std::string_view kInTheWorld =
    "; the edit is in W, and 'textkart --undo W' takes it back\n";

// What a stopped run says the world holds, and that the world holds it: none
// of the edit, its first runs, or all of it. Returns whether a journal is
// left to undo.
bool ExpectWhatTheStopSays(const Edited& edited, const TextkartResult& result) {
  const std::string& err = result.err;
  const auto ends_with = [&err](std::string_view end) { return err.ends_with(end); };
  // Before the world is open, or once it is written.
  if (err == "textkart: cannot open W: input/output error\n" || ends_with(kNothingWritten)) {
    EXPECT_EQ(edited.platform.files.at("W"), edited.before);
    EXPECT_FALSE(edited.platform.files.contains("W-journal"));
    return false;
  }
  if (ends_with(kInTheWorld)) {
    EXPECT_EQ(edited.platform.files.at("W"), edited.after);
    return true;
  }
  for (int runs = 0; runs <= 3; ++runs) {
    if (ends_with("; " + std::to_string(runs) +
                  " of 3 runs had been written to W; 'textkart --undo W' restores it\n")) {
      EXPECT_EQ(edited.platform.files.at("W"), WithRuns(edited, runs));
      return true;
    }
  }
  ADD_FAILURE() << "what the world holds is not said: " << err;
  return false;
}

// The stopped run undone gives back the world as it was; the edit then goes
// through whole. The region files are older than the world's last change
// by then, so they are named.
void ExpectUndoThenRedo(Edited& edited, bool journal_left) {
  edited.platform.fail_at = -1;
  if (journal_left) {
    const TextkartResult undone = Textkart(edited.platform, {"--undo", "W"});
    EXPECT_EQ(undone.exit_code, 0) << undone.err;
    EXPECT_EQ(edited.platform.files["W"], edited.before);
  }
  const TextkartResult again =
      Textkart(edited.platform, {"W", "BEREI_00.TXT", "BEREI_02.TXT", "BEREI_05.TXT"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(edited.platform.files["W"], edited.after);
}

std::vector<LoggedOp> OpsOfACleanRun() {
  Edited edited = MakeEdited();
  EXPECT_EQ(Textkart(edited.platform).exit_code, 0);
  return edited.platform.log;
}

// Every operation of a run fails in turn, a write of the world also by
// coming up short: the message names the file and the reason and says what
// the world holds, which it does; an undo then gives back the world byte
// for byte.
TEST(TextkartRun, EachFailedOperationIsUndone) {
  const std::vector<LoggedOp> ops = OpsOfACleanRun();
  for (size_t i = 0; i < ops.size(); ++i) {
    for (const Failure& failure : {Failure{Failure::kError, 162}, Failure{Failure::kShortWrite}}) {
      if (!CanMeet(ops[i].op, failure)) continue;
      SCOPED_TRACE(testing::Message() << "operation " << i << ": " << FileOpName(ops[i].op) << " "
                                      << ops[i].name << ", kind " << failure.kind);
      Edited edited = MakeEdited();
      edited.platform.fail_at = static_cast<int>(i);
      edited.platform.failure = failure;
      const TextkartResult result = Textkart(edited.platform);
      if (result.exit_code == 0) {
        // Only a region file that was read has nothing to lose at its close,
        // and a world that cannot be mapped is written a run at a time.
        EXPECT_TRUE(ops[i].op == FileOp::kClose || ops[i].op == FileOp::kMapView)
            << FileOpName(ops[i].op);
        EXPECT_EQ(edited.platform.files["W"], edited.after);
        continue;
      }
      EXPECT_EQ(result.exit_code, 2);
      EXPECT_EQ(result.out, "");
      EXPECT_TRUE(result.err.starts_with("textkart: cannot ")) << result.err;
      const std::string reason = failure.kind == Failure::kError ? ": input/output error"
                                                                 : ": no space left on the device";
      EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
      ExpectUndoThenRedo(edited, ExpectWhatTheStopSays(edited, result));
    }
  }
}

// A signal at each operation in turn: the run stops at the next point where
// it looks, says what the world holds, and an undo gives it back.
TEST(TextkartRun, ASignalAtEachOperationIsUndone) {
  const std::vector<LoggedOp> ops = OpsOfACleanRun();
  for (const bool user_break : {true, false}) {
    for (size_t i = 0; i < ops.size(); ++i) {
      SCOPED_TRACE(testing::Message() << (user_break ? "SIGINT" : "SIGTERM") << " at operation "
                                      << i << ": " << FileOpName(ops[i].op) << " " << ops[i].name);
      Edited edited = MakeEdited();
      (user_break ? edited.platform.user_break_at_op : edited.platform.interruption_at_op) =
          static_cast<int>(i);
      const TextkartResult result = Textkart(edited.platform);
      if (result.exit_code == 0) {
        // Past the last point where the run looks: the world's close.
        EXPECT_EQ(i, ops.size() - 1);
        EXPECT_EQ(result.out, kChangedLines);
        EXPECT_EQ(edited.platform.files["W"], edited.after);
        continue;
      }
      EXPECT_EQ(result.exit_code, user_break ? 130 : 143);
      EXPECT_EQ(result.out, "");
      EXPECT_TRUE(result.err.starts_with("textkart: interrupted; ")) << result.err;
      edited.platform.user_break_at_op = edited.platform.interruption_at_op = -1;
      ExpectUndoThenRedo(edited, ExpectWhatTheStopSays(edited, result));
    }
  }
}

// Each class of failure is named in words: at the world file's open, and a
// read of it that finds its end. A name of any length goes out whole.
TEST(TextkartRun, EachFailureClassIsNamed) {
  const std::vector<LoggedOp> ops = OpsOfACleanRun();
  ASSERT_EQ(ops[0].op, FileOp::kOpen);
  ASSERT_EQ(ops[0].name, "W");
  const auto read = std::find_if(ops.begin(), ops.end(), [](const LoggedOp& op) {
    return op.op == FileOp::kReadAt && op.name == "W";
  });
  ASSERT_NE(read, ops.end());
  const std::map<int, std::string_view> kReasons = {
      {2, "no such file"},
      {3, "no such folder"},
      {4, "too many open files"},
      {5, "access denied"},
      {31, "unexpected system error 31"},
      {100, "unexpected end of file"},
      {101, "no space left on the device"},
      {150, "read-only medium"},
      {152, "device not ready"},
      {162, "input/output error"},
  };
  for (const Failure& failure : kFailureClasses) {
    if (failure.kind == Failure::kShortWrite) continue;
    SCOPED_TRACE(testing::Message() << int{failure.error} << " kind " << failure.kind);
    const bool at_read = failure.kind == Failure::kShortRead;
    const auto number = static_cast<size_t>(at_read ? read - ops.begin() : 0);
    Edited edited = MakeEdited();
    edited.platform.fail_at = static_cast<int>(number);
    edited.platform.failure = failure;
    const TextkartResult result = Textkart(edited.platform);
    std::string expected = std::string("textkart: cannot ") + (at_read ? "read" : "open") +
                           " W: " + std::string(kReasons.at(ErrorNumberOf(read->op, failure)));
    if (at_read) expected += "; nothing written to W";
    if (failure.error == 5) expected += " (textkart -n checks without writing)";
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, expected + "\n");
    EXPECT_EQ(edited.platform.files["W"], edited.before);
  }
  // The reasons the error numbers fold together are told apart.
  const struct {
    Reason reason;
    std::string_view words;
  } kFolded[] = {
      {Reason::kBrokenPipe, "broken pipe"},
      {Reason::kInterrupted, "interrupted"},
      {Reason::kTryAgain, "resource temporarily unavailable"},
      {Reason::kIsDirectory, "is a directory"},
      {Reason::kNameTooLong, "name too long"},
  };
  for (const auto& c : kFolded) {
    Edited edited = MakeEdited();
    edited.platform.fail_at = 0;
    edited.platform.failure = {Failure::kError, 31, c.reason};
    EXPECT_EQ(Textkart(edited.platform).err,
              "textkart: cannot open W: " + std::string(c.words) + "\n");
  }
  // With -n the hint to use -n is left out.
  Edited dry = MakeEdited();
  dry.platform.fail_at = 0;
  dry.platform.failure = {Failure::kError, 5};
  EXPECT_EQ(Textkart(dry.platform, {"-n", "W"}).err, "textkart: cannot open W: access denied\n");
  const std::string name(1000, 'w');
  Edited edited = MakeEdited();
  EXPECT_EQ(Textkart(edited.platform, {name}).err,
            "textkart: cannot open " + name + ": no such file\n");
}

}  // namespace
