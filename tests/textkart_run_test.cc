// A textkart run as a whole: its command line, the dry run, missing region
// files, and what each failed file operation or signal leaves, said and on
// disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string_view>

#include "common/run.h"
#include "tests/failure_walk.h"
#include "tests/textkart_support.h"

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
       "textkart: cannot write to standard output: disk full; 3 of 3 runs had been written to "
       "W\n"},
      {{"-n", "W"},
       false,
       "textkart: cannot write to standard output: disk full; nothing written to W\n"},
      {{"--help"}, false, "textkart: cannot write to standard output: disk full\n"},
      {{"--version"}, false, "textkart: cannot write to standard output: disk full\n"},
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
// shows, and writes nothing.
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
    EXPECT_EQ(std::count_if(edited.platform.log.begin(), edited.platform.log.end(),
                            [](const LoggedOp& op) { return op.op == FileOp::kSync; }),
              0);
  }
}

TEST(TextkartRun, CommandLine) {
  const std::string kTry = "Usage: textkart [-n] WORLD\nTry 'textkart --help' for more.\n";
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string out_start, err;
  } kCases[] = {
      {{"--help"}, 0, "Usage: textkart [OPTION]... WORLD\n", ""},
      {{"-h", "W"}, 0, "Usage: textkart [OPTION]... WORLD\n", ""},
      {{"-nh"}, 0, "Usage: textkart [OPTION]... WORLD\n", ""},
      {{"--version"}, 0, "textkart (weltwerk) " WELT_VERSION "\n", ""},
      {{}, 2, "", "textkart: no world file named\n" + kTry},
      {{"-n"}, 2, "", "textkart: no world file named\n" + kTry},
      {{"W", "V"}, 2, "", "textkart: more than one world file: V\n" + kTry},
      {{"-x", "W"}, 2, "", "textkart: unknown option: -x\n" + kTry},
      {{"-nx", "W"}, 2, "", "textkart: unknown option: -nx\n" + kTry},
      {{"--dry", "W"}, 2, "", "textkart: unknown option: --dry\n" + kTry},
      {{"W", "--version"}, 0, "textkart (weltwerk) ", ""},
      // After "--" a name may start with a hyphen.
      {{"--", "-W"}, 2, "", "textkart: cannot open -W: no such file\n"},
      {{"-"}, 2, "", "textkart: cannot open -: no such file\n"},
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

// Where the clean run stands at each of its operations.
struct Place {
  LoggedOp op;
  bool writing;           // in the write pass
  int written;            // runs written before this operation
  bool after_last_write;  // the last write, or after it
};

std::vector<Place> PlacesOfACleanRun() {
  Edited edited = MakeEdited();
  Textkart(edited.platform);
  std::vector<Place> places;
  int opens_of_region_0 = 0, written = 0;
  size_t last_write = 0;
  for (size_t i = 0; i < edited.platform.log.size(); ++i) {
    if (edited.platform.log[i].op == FileOp::kWriteAt) last_write = i;
  }
  for (size_t i = 0; i < edited.platform.log.size(); ++i) {
    const LoggedOp& op = edited.platform.log[i];
    if (op.op == FileOp::kOpen && op.name == "BEREI_00.TXT") ++opens_of_region_0;
    places.push_back({op, opens_of_region_0 == 2, written, i >= last_write});
    if (op.op == FileOp::kWriteAt) ++written;
  }
  EXPECT_EQ(written, 3);
  return places;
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

std::string Progress(const Place& place, int written) {
  if (!place.writing) return "; nothing written to W";
  return "; " + std::to_string(written) + " of 3 runs had been written to W";
}

// Every operation fails in turn: the message names the file and the
// reason, and says how far the writing got, which the world file shows.
TEST(TextkartRun, EachFailedOperation) {
  const std::vector<Place> places = PlacesOfACleanRun();
  for (size_t i = 0; i < places.size(); ++i) {
    const Place& place = places[i];
    SCOPED_TRACE(testing::Message()
                 << "operation " << i << ": " << FileOpName(place.op.op) << " " << place.op.name);
    Edited edited = MakeEdited();
    edited.platform.fail_at = static_cast<int>(i);
    edited.platform.failure = {Failure::kError, 162};
    const TextkartResult result = Textkart(edited.platform);
    const bool region = place.op.name != "W";
    if (region && place.op.op == FileOp::kClose) {
      // A file that was only read has nothing to lose at its close.
      EXPECT_EQ(result.exit_code, 0);
      EXPECT_EQ(edited.platform.files["W"], edited.after);
      continue;
    }
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    std::string doing = "read";
    if (place.op.op == FileOp::kOpen) doing = "open";
    if (place.op.op == FileOp::kWriteAt) doing = "write";
    if (place.op.op == FileOp::kSync) doing = "sync";
    if (place.op.op == FileOp::kClose) doing = "close";
    std::string expected =
        "textkart: cannot " + doing + " " + place.op.name + ": input/output error";
    if (i > 0) expected += Progress(place, place.written);
    if (doing == "write") expected += ", the next one perhaps in part";
    EXPECT_EQ(result.err, expected + "\n");
    EXPECT_EQ(edited.platform.files["W"], WithRuns(edited, place.written));
  }
}

// Each class of failure is named in words, one the words do not know by
// its number: at the world file's open, and a read of it that finds its end.
// A name of any length goes out whole.
TEST(TextkartRun, EachFailureClassIsNamed) {
  const std::vector<Place> places = PlacesOfACleanRun();
  ASSERT_EQ(places[0].op.op, FileOp::kOpen);
  ASSERT_EQ(places[0].op.name, "W");
  const auto read = std::find_if(places.begin(), places.end(), [](const Place& p) {
    return p.op.op == FileOp::kReadAt && p.op.name == "W";
  });
  ASSERT_NE(read, places.end());
  const std::map<int, std::string_view> kReasons = {
      {2, "no such file"},         {3, "no such path"},      {4, "too many open files"},
      {5, "access denied"},        {31, "system error 31"},  {100, "unexpected end of file"},
      {101, "disk full"},          {150, "write-protected"}, {152, "drive not ready"},
      {162, "input/output error"},
  };
  for (const Failure& failure : kFailureClasses) {
    if (failure.kind == Failure::kShortWrite) continue;  // a write: AShortWriteIsADiskFull
    SCOPED_TRACE(testing::Message() << int{failure.error} << " kind " << failure.kind);
    const bool at_read = failure.kind == Failure::kShortRead;
    const auto number = static_cast<size_t>(at_read ? read - places.begin() : 0);
    Edited edited = MakeEdited();
    edited.platform.fail_at = static_cast<int>(number);
    edited.platform.failure = failure;
    const TextkartResult result = Textkart(edited.platform);
    std::string expected = std::string("textkart: cannot ") + (at_read ? "read" : "open") +
                           " W: " + std::string(kReasons.at(ErrorNumberOf(read->op.op, failure)));
    if (at_read) expected += Progress(places[number], places[number].written);
    if (failure.error == 5) expected += " (textkart -n checks without writing)";
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, expected + "\n");
    EXPECT_EQ(edited.platform.files["W"], edited.before);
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

// A write that stores half its bytes before the disk is full.
TEST(TextkartRun, AShortWriteIsADiskFull) {
  constexpr int16_t kSide = 40;
  const Bytes before = MakeWorld(kSide, kSide, 14);
  TestPlatform platform = Dumped(before);
  // The first matrix row of block 3, every byte changed: one run.
  const int64_t data = 2352 + 2 * (16 + kSide * kSide) + 16;
  for (int column = 0; column < kSide; ++column) {
    char field[3];
    std::snprintf(field, sizeof field, "%02X", before[static_cast<size_t>(data + column)] ^ 0xFF);
    Overwrite(platform, 3, 2, 1 + 3 * column, field);
  }
  TestPlatform clean = platform;
  ASSERT_EQ(Textkart(clean).writes.size(), 1u);
  const auto write = std::find_if(clean.log.begin(), clean.log.end(),
                                  [](const LoggedOp& op) { return op.op == FileOp::kWriteAt; });
  platform.fail_at = static_cast<int>(write - clean.log.begin());
  platform.failure = {Failure::kShortWrite, 0};
  const TextkartResult result = Textkart(platform);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err,
            "textkart: cannot write W: disk full; 0 of 1 runs had been written to W, the next "
            "one perhaps in part\n");
  Bytes expected = before;
  for (int64_t i = data; i < data + kSide / 2; ++i) expected[static_cast<size_t>(i)] ^= 0xFF;
  EXPECT_EQ(platform.files["W"], expected);
}

// A signal before each operation in turn: before the write pass nothing is
// written; in it, the run stops after the write under way and says how far
// it got, and a second run writes the rest. Once the last run is written,
// the run ends as it would have.
TEST(TextkartRun, ASignalAtEachOperation) {
  const std::vector<Place> places = PlacesOfACleanRun();
  for (const bool user_break : {true, false}) {
    for (size_t i = 0; i < places.size(); ++i) {
      const Place& place = places[i];
      SCOPED_TRACE(testing::Message()
                   << (user_break ? "SIGINT" : "SIGTERM") << " at operation " << i << ": "
                   << FileOpName(place.op.op) << " " << place.op.name);
      Edited edited = MakeEdited();
      int& signal_at_op =
          user_break ? edited.platform.user_break_at_op : edited.platform.interruption_at_op;
      signal_at_op = static_cast<int>(i);
      const TextkartResult result = Textkart(edited.platform);
      if (place.after_last_write) {
        EXPECT_EQ(result.exit_code, 0);
        EXPECT_EQ(result.out, kChangedLines);
        EXPECT_EQ(edited.platform.files["W"], edited.after);
        continue;
      }
      const int written = place.written + (place.op.op == FileOp::kWriteAt ? 1 : 0);
      EXPECT_EQ(result.exit_code, user_break ? 130 : 143);
      EXPECT_EQ(result.out, "");
      std::string expected = "textkart: interrupted";
      if (i > 0) expected += Progress(place, written);
      if (place.writing) expected += "; running textkart again writes the rest";
      EXPECT_EQ(result.err, expected + "\n");
      EXPECT_EQ(edited.platform.files["W"], WithRuns(edited, written));
      signal_at_op = -1;
      EXPECT_EQ(Textkart(edited.platform).exit_code, 0);
      EXPECT_EQ(edited.platform.files["W"], edited.after);
    }
  }
}

// A region file edited again between the check and the write pass: the run
// writes no change that the check did not find, and says so.
TEST(TextkartRun, ARegionFileChangedDuringTheRun) {
  const std::vector<Place> places = PlacesOfACleanRun();
  const auto reopen = std::find_if(places.begin(), places.end(), [](const Place& p) {
    return p.writing && p.op.op == FileOp::kOpen && p.op.name == "BEREI_02.TXT";
  });
  ASSERT_NE(reopen, places.end());
  // The field at `offset` in block 1's matrix, at its line and column, made
  // to show `value`.
  const auto show = [](TestPlatform& platform, int64_t offset, uint8_t value) {
    const int64_t cell = offset - (2352 + kStep + 16);
    char field[3];
    std::snprintf(field, sizeof field, "%02X", value);
    Overwrite(platform, 2, static_cast<int>(2 + cell / kWidth),
              static_cast<int>(1 + 3 * (cell % kWidth)), field);
  };
  const int64_t edit = 2352 + kStep + 16 + 7;  // the one edit the check found there
  const struct {
    const char* what;
    int64_t offset;  // the field changed again; -1: the file is gone
    bool undone;     // the edit changed back
    int written;     // runs written before the change is met
  } kCases[] = {
      // The run of BEREI_00.TXT is still open, waiting for a neighbour.
      {"a field before the edit", edit - 7, false, 0},
      // The edit closes that run, then the next change is one too many.
      {"a field after the edit", edit + 3, false, 1},
      {"the edit undone", edit, true, 0},
      {"the file gone", -1, false, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Edited edited = MakeEdited();
    edited.platform.before_op = [&](int number) {
      if (number != reopen - places.begin()) return;
      if (c.offset < 0) {
        edited.platform.files.erase("BEREI_02.TXT");
      } else {
        const auto at = static_cast<size_t>(c.offset);
        show(edited.platform, c.offset, c.undone ? edited.before[at] : edited.after[at] ^ 0x5A);
      }
    };
    const TextkartResult result = Textkart(edited.platform);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err, "textkart: BEREI_02.TXT or W changed while textkart ran; " +
                              std::to_string(c.written) + " of 3 runs had been written to W\n");
    EXPECT_EQ(edited.platform.files["W"], WithRuns(edited, c.written));
  }
}

}  // namespace
