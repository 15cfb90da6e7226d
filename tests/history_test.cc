// The history of a world's edits, in-process: steps made by every tool
// undone and redone in turn, a new edit dropping the undone steps, the
// limits of what is kept, the trust rules for every file of the history,
// and every cut of an undo and a redo recovered by the next run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "edit/journal.h"
#include "edit/world_edit.h"
#include "kartgrid/kartgrid.h"
#include "tests/journal_version1.h"
#include "tests/textkart_support.h"

namespace {

constexpr int16_t kWidth = 8, kHeight = 4;

// Set, or cleared when empty, for the runs that follow.
void SetVariable(const char* name, const char* value) {
#ifdef _WIN32
  _putenv_s(name, value);
#else
  setenv(name, value, 1);
#endif
}
constexpr int64_t kBlockStep = 16 + kWidth * kHeight;

int64_t PointAt(int block, int x, int y) {
  return 2352 + (block - 1) * kBlockStep + 16 + y * kWidth + x;
}

struct Result {
  int exit_code;
  std::string out, err;
};

Result RunTool(TestPlatform& platform, ToolRun tool, std::vector<std::string> args) {
  platform.log.clear();
  platform.standard_output.clear();
  platform.standard_error.clear();
  const RunResult run = RunInProcess(platform, tool, std::move(args));
  return {run.exit_code, WithNewlines(run.standard_output), WithNewlines(platform.standard_error)};
}

Result Kartgrid(TestPlatform& platform, std::vector<std::string> args) {
  return RunTool(platform, RunKartgrid, std::move(args));
}

// The changes of the next RunChanges: offset and new value, ascending.
std::vector<std::pair<int64_t, uint8_t>> g_changes;

// A tool of nothing but the checked write.
void RunChanges(std::span<const char* const> args) {
  static WorldEdit edit;
  edit = WorldEdit{};
  OpenEdit(edit, args[1], EditMode::kWrite, "textkart");
  for (const auto& [offset, value] : g_changes) {
    RecordChange(edit, offset, CurrentBytes(edit, offset)[0], value);
  }
  CommitEdit(edit);
  EndTool(kExitDone);
}

// W after each step: worlds[k] is the world once k steps are done.
struct History {
  TestPlatform platform;
  std::vector<Bytes> worlds;
};

// One step of RunChanges that flips the byte at `offset`.
void Step(History& history, int64_t offset) {
  g_changes = {{offset, static_cast<uint8_t>(
                            history.platform.files["W"][static_cast<size_t>(offset)] ^ 0x5A)}};
  ASSERT_EQ(RunTool(history.platform, RunChanges, {"W"}).exit_code, 0);
  history.worlds.push_back(history.platform.files["W"]);
}

History MadeOfSteps(int steps) {
  History history;
  history.platform.files["W"] = MakeWorld(kWidth, kHeight, 14);
  history.worlds.push_back(history.platform.files["W"]);
  for (int i = 0; i < steps; ++i) Step(history, PointAt(1 + i % 3, i % kWidth, i / kWidth % 4));
  return history;
}

// A step by kartgrid that brings W to `changed`: the file it reads is made
// from `changed` by `make` (an export or a diff), then applied by `apply`.
void StepBy(History& history, int64_t offset, const std::vector<std::string>& make,
            const std::vector<std::string>& apply) {
  TestPlatform& platform = history.platform;
  Bytes changed = platform.files["W"];
  changed[static_cast<size_t>(offset)] ^= 0x33;
  platform.files["V"] = changed;
  const Result made = Kartgrid(platform, make);
  ASSERT_TRUE(made.exit_code == 0 || made.exit_code == 1) << made.err;
  if (make[0] == "diff") platform.files["L"] = Bytes(made.out.begin(), made.out.end());
  platform.files.erase("V");
  const Result applied = Kartgrid(platform, apply);
  ASSERT_EQ(applied.exit_code, 0) << applied.err;
  ASSERT_EQ(platform.files["W"], changed);
  history.worlds.push_back(changed);
}

// Five steps, one by each tool that writes a world.
History MadeByEveryTool() {
  History history;
  const Bytes world = MakeWorld(kWidth, kHeight, 14);
  history.platform = Dumped(world);
  history.worlds.push_back(world);
  // textkart: a field of the file header edited in its region file.
  Bytes edited = world;
  edited[17] ^= 0xA5;
  char field[3];
  std::snprintf(field, sizeof field, "%02X", edited[17]);
  Overwrite(history.platform, 0, 2, 13, field);
  EXPECT_EQ(RunTool(history.platform, RunTextkart, {"W"}).exit_code, 0);
  EXPECT_EQ(history.platform.files["W"], edited);
  history.worlds.push_back(edited);
  StepBy(history, PointAt(2, 1, 1), {"export", "-b", "2", "-o", "V.PNG", "V"},
         {"import", "W", "V.PNG"});
  StepBy(history, PointAt(1, 2, 0), {"export", "-f", "csv", "-b", "1", "-o", "V.csv", "V"},
         {"import", "-b", "1", "W", "V.csv"});
  StepBy(history, PointAt(3, 0, 3), {"export", "-f", "json", "-b", "3", "-o", "V.json", "V"},
         {"import", "-b", "3", "W", "V.json"});
  StepBy(history, PointAt(1, 7, 3), {"diff", "W", "V"}, {"patch", "W", "L"});
  return history;
}

// The lines of `kartgrid log` that list steps: neither comments nor the
// column names.
std::vector<std::string> LogRows(const std::string& log) {
  std::vector<std::string> rows;
  size_t at = 0;
  while (at < log.size()) {
    const size_t end = log.find('\n', at);
    const std::string line = log.substr(at, end - at);
    if (!line.starts_with("#") && !line.starts_with("position")) rows.push_back(line);
    at = end == std::string::npos ? log.size() : end + 1;
  }
  return rows;
}

// The command and inputs of a row, past its position and time.
std::string CommandOf(const std::string& row) {
  const size_t time = row.find('\t');
  return row.substr(row.find('\t', time + 1) + 1);
}

TEST(History, UndoAndRedoWalkThroughStepsOfEveryTool) {
  History history = MadeByEveryTool();
  TestPlatform& platform = history.platform;
  Result log = Kartgrid(platform, {"log", "W"});
  ASSERT_EQ(log.exit_code, 0) << log.err;
  const std::vector<std::string> rows = LogRows(log.out);
  ASSERT_EQ(rows.size(), 5u) << log.out;
  const std::string kCommands[] = {"kartgrid patch\t1\tL", "kartgrid import\t1\tV.json",
                                   "kartgrid import\t1\tV.csv", "kartgrid import\t1\tV.PNG",
                                   "textkart\t1\tBEREI_00.TXT"};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_TRUE(rows[i].starts_with(std::to_string(i + 1) + "\t")) << rows[i];
    EXPECT_EQ(CommandOf(rows[i]), kCommands[i]);
  }
  // The newest step's journal keeps its name; the others have theirs.
  for (const char* name : {"W-journal", "W-journal-1", "W-journal-4", "W-journal-history"}) {
    EXPECT_TRUE(platform.files.contains(name)) << name;
  }
  // Back by textkart's undo and kartgrid's in turn, each step one more.
  for (int done = 5; done > 0; --done) {
    const Result undone = done % 2 == 0 ? RunTool(platform, RunTextkart, {"--undo", "W"})
                                        : Kartgrid(platform, {"undo", "W"});
    ASSERT_EQ(undone.exit_code, 0) << undone.err;
    EXPECT_EQ(platform.files["W"], history.worlds[static_cast<size_t>(done - 1)]) << done;
  }
  EXPECT_EQ(Kartgrid(platform, {"undo", "W"}).exit_code, 1);
  log = Kartgrid(platform, {"log", "W"});
  EXPECT_TRUE(log.out.starts_with("# W: 0 steps to undo, 5 to redo")) << log.out;
  EXPECT_EQ(CommandOf(LogRows(log.out)[0]), kCommands[4]);
  EXPECT_TRUE(LogRows(log.out)[0].starts_with("+1\t"));
  // And forward again, to the newest.
  for (size_t done = 1; done <= 5; ++done) {
    const Result redone = Kartgrid(platform, {"redo", "W"});
    ASSERT_EQ(redone.exit_code, 0) << redone.err;
    EXPECT_EQ(platform.files["W"], history.worlds[done]) << done;
  }
  const Result none = Kartgrid(platform, {"redo", "W"});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_EQ(none.err, "kartgrid: nothing to redo for W\n");
  // Three back at once; a dry run changes nothing.
  EXPECT_EQ(Kartgrid(platform, {"undo", "-n", "--to", "3", "W"}).exit_code, 0);
  EXPECT_EQ(platform.files["W"], history.worlds[5]);
  EXPECT_EQ(Kartgrid(platform, {"undo", "--to", "6", "W"}).exit_code, 1);
  EXPECT_EQ(platform.files["W"], history.worlds[5]);
  EXPECT_EQ(Kartgrid(platform, {"undo", "--to", "3", "W"}).exit_code, 0);
  EXPECT_EQ(platform.files["W"], history.worlds[2]);
}

TEST(History, ANewEditAfterUndoDropsTheUndoneSteps) {
  History history = MadeOfSteps(3);
  TestPlatform& platform = history.platform;
  ASSERT_EQ(Kartgrid(platform, {"undo", "--to", "2", "W"}).exit_code, 0);
  ASSERT_EQ(platform.files["W"], history.worlds[1]);
  EXPECT_TRUE(platform.files.contains("W-journal-3"));
  // An edit that writes nothing drops nothing.
  g_changes = {};
  ASSERT_EQ(RunTool(platform, RunChanges, {"W"}).exit_code, 0);
  EXPECT_TRUE(platform.files.contains("W-journal-3"));
  g_changes = {{PointAt(2, 5, 2), 0x42}};
  const Result edit = RunTool(platform, RunChanges, {"W"});
  ASSERT_EQ(edit.exit_code, 0) << edit.err;
  EXPECT_EQ(edit.err,
            "textkart: W: 2 steps undone before this edit are dropped; redo cannot bring them "
            "back\n");
  EXPECT_FALSE(platform.files.contains("W-journal-2"));
  EXPECT_FALSE(platform.files.contains("W-journal-3"));
  const Result log = Kartgrid(platform, {"log", "W"});
  EXPECT_TRUE(log.out.starts_with("# W: 2 steps to undo, 0 to redo")) << log.out;
  EXPECT_EQ(Kartgrid(platform, {"redo", "W"}).exit_code, 1);
  ASSERT_EQ(Kartgrid(platform, {"undo", "--to", "2", "W"}).exit_code, 0);
  EXPECT_EQ(platform.files["W"], history.worlds[0]);
}

TEST(History, ARedoOverAChangedWorldIsRefusedNamingTheOffset) {
  History history = MadeOfSteps(2);
  TestPlatform& platform = history.platform;
  ASSERT_EQ(Kartgrid(platform, {"undo", "W"}).exit_code, 0);
  const int64_t offset = PointAt(2, 1, 0);
  Bytes changed = platform.files["W"];
  changed[static_cast<size_t>(offset)] ^= 1;
  platform.files["W"] = changed;
  const Result refused = Kartgrid(platform, {"redo", "W"});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_TRUE(refused.err.starts_with("kartgrid: W has changed since the step was undone: offset " +
                                      Hex6(offset)))
      << refused.err;
  EXPECT_EQ(platform.files["W"], changed);
  // Put right, the step comes back.
  platform.files["W"] = history.worlds[1];
  EXPECT_EQ(Kartgrid(platform, {"redo", "W"}).exit_code, 0);
  EXPECT_EQ(platform.files["W"], history.worlds[2]);
}

TEST(History, FortyEditsKeepTheLastThirtyTwo) {
  History history = MadeOfSteps(40);
  TestPlatform& platform = history.platform;
  const Result log = Kartgrid(platform, {"log", "W"});
  EXPECT_TRUE(log.out.starts_with("# W: 32 steps to undo, 0 to redo")) << log.out;
  EXPECT_NE(log.out.find(", 8 steps dropped;"), std::string::npos) << log.out;
  EXPECT_EQ(LogRows(log.out).size(), 32u);
  for (int step = 1; step <= 8; ++step) {
    EXPECT_FALSE(platform.files.contains("W-journal-" + std::to_string(step))) << step;
  }
  ASSERT_EQ(Kartgrid(platform, {"undo", "--to", "32", "W"}).exit_code, 0);
  EXPECT_EQ(platform.files["W"], history.worlds[8]);
  EXPECT_EQ(Kartgrid(platform, {"undo", "W"}).exit_code, 1);
}

TEST(History, TheLimitsAreChangedInTheEnvironment) {
  // A limit of 1 MiB keeps two steps of 200 000 bytes each (their journals
  // 400 000 bytes), never three.
  SetVariable("WELTWERK_HISTORY_MIB", "1");
  TestPlatform platform;
  platform.files["W"] = MakeWorld(256, 256, 14);
  const auto big_step = [&platform](uint8_t value) {
    g_changes.clear();
    for (int64_t i = 0; i < 200000; ++i) g_changes.push_back({2352 + 16 + i, value});
    ASSERT_EQ(RunTool(platform, RunChanges, {"W"}).exit_code, 0);
  };
  for (const int value : {1, 2, 3}) big_step(static_cast<uint8_t>(value));
  Result log = Kartgrid(platform, {"log", "W"});
  EXPECT_TRUE(log.out.starts_with("# W: 2 steps to undo")) << log.out;
  EXPECT_NE(log.out.find(", 1 step dropped; kept: the last 32 within 1 MiB"), std::string::npos)
      << log.out;
  SetVariable("WELTWERK_HISTORY_MIB", "");
  SetVariable("WELTWERK_HISTORY_STEPS", "2");
  History history = MadeOfSteps(4);
  log = Kartgrid(history.platform, {"log", "W"});
  EXPECT_TRUE(log.out.starts_with("# W: 2 steps to undo, 0 to redo")) << log.out;
  EXPECT_NE(log.out.find("the last 2 within 256 MiB"), std::string::npos) << log.out;
  SetVariable("WELTWERK_HISTORY_STEPS", "many");
  const Bytes world = history.platform.files["W"];
  g_changes = {{PointAt(1, 0, 0), 9}};
  const Result refused = RunTool(history.platform, RunChanges, {"W"});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_EQ(refused.err,
            "textkart: WELTWERK_HISTORY_STEPS is no number of the range it takes; nothing "
            "written to W\n");
  EXPECT_EQ(history.platform.files["W"], world);
  SetVariable("WELTWERK_HISTORY_STEPS", "");
}

TEST(History, EveryFileOfTheHistoryIsTrustedOnlyAsAJournalIs) {
  const struct {
    std::string name;
    uint32_t mode, owner;
  } kCases[] = {
      {"W-journal-1", 0664, 1000},
      {"W-journal-1", 0600, 4242},
      {"W-journal-history", 0646, 1000},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    History history = MadeOfSteps(2);
    TestPlatform& platform = history.platform;
    platform.modes[c.name] = c.mode;
    platform.owners[c.name] = c.owner;
    const Result undone = Kartgrid(platform, {"undo", "--to", "2", "W"});
    EXPECT_EQ(undone.exit_code, 2);
    EXPECT_TRUE(undone.err.starts_with("kartgrid: " + c.name + " cannot be trusted: "))
        << undone.err;
    EXPECT_NE(undone.err.find("'kartgrid forget W' sets it aside"), std::string::npos);
    // Forget sets the whole history aside; then work goes on.
    const Result forgotten = Kartgrid(platform, {"forget", "W"});
    EXPECT_EQ(forgotten.exit_code, 0) << forgotten.err;
    // The undo took back step 2 before it met what it cannot trust.
    const bool one_undone = c.name == "W-journal-1";
    EXPECT_EQ(platform.files["W"], history.worlds[one_undone ? 1 : 2]);
    for (const char* name :
         {one_undone ? "W-journal-2" : "W-journal", "W-journal-1", "W-journal-history"}) {
      EXPECT_FALSE(platform.files.contains(name)) << name;
      EXPECT_TRUE(platform.files.contains(std::string(name) + "-forgotten")) << name;
    }
    g_changes = {{PointAt(3, 3, 3), 1}};
    EXPECT_EQ(RunTool(platform, RunChanges, {"W"}).exit_code, 0);
  }
}

TEST(History, AHistoryOfAnotherFileNeverBlocksAnEdit) {
  History history = MadeOfSteps(2);
  TestPlatform& platform = history.platform;
  // The world put back from a copy: another file under its name.
  platform.numbers["W"] = 777;
  g_changes = {{PointAt(3, 3, 3), 1}};
  const Result edit = RunTool(platform, RunChanges, {"W"});
  EXPECT_EQ(edit.exit_code, 0) << edit.err;
  EXPECT_EQ(edit.err,
            "textkart: W: the history beside it was made for another file; set aside as "
            "W-journal-forgotten and its neighbours\n");
  EXPECT_TRUE(platform.files.contains("W-journal-1-forgotten"));
  const Result log = Kartgrid(platform, {"log", "W"});
  EXPECT_TRUE(log.out.starts_with("# W: 1 step to undo, 0 to redo")) << log.out;
}

TEST(History, AJournalOfTheFormatBeforeTheHistoryStillUndoes) {
  History history = MadeOfSteps(1);
  TestPlatform& platform = history.platform;
  // Version 1 with step number 0, no index: as every edit left its journal
  // before.
  AsVersion1(platform.files["W-journal"], 0);
  platform.files.erase("W-journal-history");
  const Result log = Kartgrid(platform, {"log", "W"});
  EXPECT_EQ(log.exit_code, 0) << log.err;
  ASSERT_EQ(LogRows(log.out).size(), 1u) << log.out;
  EXPECT_EQ(CommandOf(LogRows(log.out)[0]), "-\t1");
  const Result undone = Kartgrid(platform, {"undo", "W"});
  EXPECT_EQ(undone.exit_code, 0) << undone.err;
  EXPECT_EQ(platform.files["W"], history.worlds[0]);
  EXPECT_EQ(Kartgrid(platform, {"redo", "W"}).exit_code, 0);
  EXPECT_EQ(platform.files["W"], history.worlds[1]);
}

// Edits whose journals hold a few runs; runs of the longest length, more
// than the 64 KiB buffer holds; and many short runs, as many chunks.
struct JournalCase {
  std::string what;
  int16_t width, height;
  std::vector<std::pair<int64_t, uint8_t>> changes;
};

std::vector<JournalCase> JournalCases() {
  std::vector<JournalCase> cases = {{"a few runs", kWidth, kHeight, {}},
                                    {"longest runs", 256, 256, {}},
                                    {"short runs", 256, 256, {}}};
  for (const int x : {0, 1, 2, 5, 7}) cases[0].changes.emplace_back(PointAt(2, x, 1), 0x77);
  const int64_t block = 2352 + 16;
  for (int64_t i = 0; i < 256 * 256; ++i) cases[1].changes.emplace_back(block + i, 0xA5);
  for (int64_t i = 0; i < 256 * 256; i += 3) cases[2].changes.emplace_back(block + i, 0xA5);
  return cases;
}

// The world before and after the case's edit, its journal beside it.
History EditedBy(const JournalCase& c) {
  History history;
  Bytes world = MakeWorld(c.width, c.height, 2);
  for (auto& [offset, value] : c.changes) {
    if (world[static_cast<size_t>(offset)] == value) world[static_cast<size_t>(offset)] ^= 0xFF;
  }
  history.platform.files["W"] = world;
  history.worlds.push_back(world);
  g_changes = c.changes;
  EXPECT_EQ(RunTool(history.platform, RunChanges, {"W"}).exit_code, 0);
  history.worlds.push_back(history.platform.files["W"]);
  return history;
}

TEST(JournalVersions, TheChecksumIsOneXxh3StreamOfTheRecordsAndTheHeader) {
  for (const JournalCase& c : JournalCases()) {
    SCOPED_TRACE(c.what);
    History history = EditedBy(c);
    const Bytes& journal = history.platform.files["W-journal"];
    ASSERT_GT(journal.size(), 80u);
    EXPECT_EQ(std::string(journal.begin(), journal.begin() + 8), "WELTJRN2");
    // One pass over the file's bytes as they lie, whatever buffers wrote them.
    Bytes stream(journal.begin() + 80, journal.end());
    stream.insert(stream.end(), journal.begin() + 12, journal.begin() + 72);
    uint64_t held = 0;
    for (int i = 7; i >= 0; --i) held = held << 8 | journal[72 + static_cast<size_t>(i)];
    EXPECT_EQ(XXH3_64bits(stream.data(), stream.size()), held);
    // Fed a record at a time, or all at once, the sum is the same.
    JournalSum whole, by_record;
    StartSum(whole, 2);
    StartSum(by_record, 2);
    AddRecords(whole, {journal.data() + 80, journal.size() - 80});
    for (size_t at = 80; at < journal.size();) {
      const size_t size = kRecordHead + 2 * (journal[at + 8] | size_t{journal[at + 9]} << 8);
      AddRecords(by_record, {journal.data() + at, size});
      at += size;
    }
    EXPECT_EQ(SumSoFar(whole), SumSoFar(by_record));
  }
}

TEST(JournalVersions, AVersion1StepIsUndoneAndRedone) {
  for (const JournalCase& c : JournalCases()) {
    SCOPED_TRACE(c.what);
    History history = EditedBy(c);
    TestPlatform& platform = history.platform;
    Bytes& journal = platform.files["W-journal"];
    AsVersion1(journal, 1);
    const Result undone = Kartgrid(platform, {"undo", "W"});
    EXPECT_EQ(undone.exit_code, 0) << undone.err;
    EXPECT_EQ(platform.files["W"], history.worlds[0]);
    const Result redone = Kartgrid(platform, {"redo", "W"});
    EXPECT_EQ(redone.exit_code, 0) << redone.err;
    EXPECT_EQ(platform.files["W"], history.worlds[1]);
    const Bytes& after = platform.files["W-journal"];
    EXPECT_EQ(std::string(after.begin(), after.begin() + 8), "WELTJRN1");
    // Damaged, it is refused as version 2 would be.
    platform.files["W-journal"][after.size() - 1] ^= 0x01;
    const Result refused = Kartgrid(platform, {"undo", "W"});
    EXPECT_EQ(refused.exit_code, 2);
    EXPECT_NE(refused.err.find("its checksum does not match"), std::string::npos) << refused.err;
    EXPECT_EQ(platform.files["W"], history.worlds[1]);
  }
}

TEST(JournalVersions, AnyByteFlippedInAVersion2JournalIsRefused) {
  const History history = EditedBy(JournalCases()[0]);
  const Bytes& journal = history.platform.files.at("W-journal");
  // The bytes that only the checksum guards: a record's old and new bytes,
  // the step, the first and last offsets and the checksum itself. A flip
  // elsewhere may be found sooner, by the form or the world's identity.
  std::vector<bool> summed(journal.size(), false);
  for (size_t at = 12; at < 80; ++at) summed[at] = at < 16 || at >= 56;
  for (size_t at = 80; at < journal.size();) {
    const size_t length = journal[at + 8];
    std::fill_n(summed.begin() + static_cast<std::ptrdiff_t>(at + kRecordHead), 2 * length, true);
    at += kRecordHead + 2 * length;
  }
  for (size_t at = 12; at < journal.size(); ++at) {
    SCOPED_TRACE(at);
    TestPlatform platform = history.platform;
    platform.files["W-journal"][at] ^= 0x01;
    const Result refused = Kartgrid(platform, {"undo", "W"});
    EXPECT_NE(refused.exit_code, 0);
    EXPECT_EQ(platform.files["W"], history.worlds[1]);
    if (summed[at]) {
      EXPECT_EQ(refused.err,
                "kartgrid: W-journal is damaged: its checksum does not match; 'kartgrid forget W' "
                "sets it aside; nothing written to W\n");
    } else {
      EXPECT_NE(refused.err.find("W-journal"), std::string::npos) << refused.err;
    }
  }
}

// What a run cut at any point leaves is finished by the next: after it,
// every step can still be undone to the first world and redone to the
// last, none lost and none twice.
struct Cut {
  std::string what;
  History history;
  std::vector<std::string> args;
};

std::vector<Cut> Cuts() {
  std::vector<Cut> cuts;
  History three = MadeOfSteps(3);
  cuts.push_back({"undo", three, {"undo", "W"}});
  History back = three;
  EXPECT_EQ(Kartgrid(back.platform, {"undo", "--to", "2", "W"}).exit_code, 0);
  cuts.push_back({"redo", back, {"redo", "W"}});
  return cuts;
}

TEST(History, EveryCutOfAnUndoOrARedoIsFinishedByTheNextRun) {
  for (const Cut& cut : Cuts()) {
    TestPlatform clean = cut.history.platform;
    ASSERT_EQ(Kartgrid(clean, cut.args).exit_code, 0);
    const size_t ops = clean.log.size();
    for (size_t after = 0; after < ops; ++after) {
      for (const int loss : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message()
                     << cut.what << ", cut after operation " << after << ", loss " << loss);
        TestPlatform platform = cut.history.platform;
        platform.unsynced.clear();
        platform.crash_after_op = static_cast<int>(after);
        platform.torn = loss == 2;
        const Result crashed = Kartgrid(platform, cut.args);
        if (crashed.exit_code != kCrashed) {
          ASSERT_EQ(crashed.exit_code, 0) << crashed.err;
          continue;
        }
        Reboot(platform, loss == 1 ? std::set<std::string>{"W"} : std::set<std::string>{});
        ASSERT_EQ(Kartgrid(platform, {"log", "W"}).exit_code, 0);
        int undos = 0;
        for (Result undone; (undone = Kartgrid(platform, {"undo", "W"})).exit_code == 0;) {
          ASSERT_LE(++undos, 4);
        }
        EXPECT_EQ(platform.files["W"], cut.history.worlds[0]);
        int redos = 0;
        for (Result redone; (redone = Kartgrid(platform, {"redo", "W"})).exit_code == 0;) {
          ASSERT_LE(++redos, 4);
        }
        EXPECT_EQ(redos, 3);
        EXPECT_EQ(platform.files["W"], cut.history.worlds[3]);
        if (HasFailure()) return;
      }
    }
  }
}

}  // namespace
