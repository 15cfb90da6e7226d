// The checked world write as a trust boundary, in-process: which journals
// are trusted, what the write pass writes, what another program's change
// meanwhile does, the names of the journal, kartgrid forget, and the crash
// model: every edit cut after each operation, the machine started again,
// then recovered.
#include "edit/world_edit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "edit/journal.h"
#include "kartgrid/kartgrid.h"
#include "tests/png_left_open.h"
#include "tests/textkart_support.h"

namespace {

constexpr int16_t kWidth = 5, kHeight = 3;
constexpr int64_t kStep = 16 + kWidth * kHeight;
constexpr int64_t kMatrixEdit = 2352 + kStep + 16 + 7;  // block 2, x 2, y 1

// The world W dumped, two fields of its region files edited: one in the
// file header, one in block 2's matrix.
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
  } kEdits[] = {{0, 2, 13, 17}, {2, 3, 7, kMatrixEdit}};
  for (const auto& e : kEdits) {
    uint8_t& byte = edited.after[static_cast<size_t>(e.offset)];
    byte ^= 0xA5;
    char field[3];
    std::snprintf(field, sizeof field, "%02X", byte);
    Overwrite(edited.platform, e.region, e.line, e.column, field);
  }
  return edited;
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
  // A run cut off in the middle of a picture leaves libpng's state behind.
  ReleasePngLeftOpen();
  return {run.exit_code, WithNewlines(run.standard_output), WithNewlines(platform.standard_error)};
}

Result Kartgrid(TestPlatform& platform, std::vector<std::string> args) {
  return RunTool(platform, RunKartgrid, std::move(args));
}

// The changes of the next RunChanges: offset and new value, ascending.
std::vector<std::pair<int64_t, uint8_t>> g_changes;

// A tool of nothing but the checked write: each change, its old byte as
// the world holds it.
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

int FirstOp(const std::vector<LoggedOp>& log, FileOp op, const std::string& name) {
  const auto found = std::find_if(log.begin(), log.end(), [&](const LoggedOp& logged) {
    return logged.op == op && logged.name == name;
  });
  EXPECT_NE(found, log.end()) << FileOpName(op) << " " << name;
  return static_cast<int>(found - log.begin());
}

// The operations of a clean run of `tool` over a copy of `platform`.
std::vector<LoggedOp> CleanOps(const TestPlatform& platform, ToolRun tool,
                               const std::vector<std::string>& args) {
  TestPlatform copy = platform;
  EXPECT_EQ(RunTool(copy, tool, args).exit_code, 0) << copy.standard_error;
  return copy.log;
}

void Put64(Bytes& bytes, size_t at, uint64_t value) {
  for (int i = 0; i < 8; ++i, value >>= 8) bytes[at + static_cast<size_t>(i)] = value & 0xFF;
}

// The journal's checksum made anew over its records, as a program that
// rewrites it can.
void Reseal(Bytes& journal) {
  JournalHeader header;
  ASSERT_EQ(DecodeHeader(journal, &header), HeaderFault::kNone);
  JournalSum sum;
  StartSum(sum, header.version);
  AddRecords(sum, std::span<const uint8_t>(journal).subspan(kJournalHeaderSize));
  header.checksum = JournalChecksum(header, sum);
  const HeaderBytes bytes = EncodeHeader(header);
  std::copy(bytes.begin() + 72, bytes.end(), journal.begin() + 72);
}

TEST(JournalTrust, EachRuleIsNamed) {
  FileInfo world;
  world.has_owner = true;
  world.owner = 1000;
  world.mode = 0644;
  world.regular = true;
  const struct {
    const char* what;
    std::function<void(FileInfo&)> change;
    uint32_t user;
    std::string_view distrust;
  } kCases[] = {
      {"the user's own, 0600", [](FileInfo&) {}, 1000, ""},
      {"the world owner's, undone by root", [](FileInfo&) {}, 0, ""},
      {"root's, undone by the world's owner", [](FileInfo& j) { j.owner = 0; }, 1000,
       "it belongs to another user than you or the world's owner"},
      {"another user's in a shared folder", [](FileInfo& j) { j.owner = 2000; }, 1000,
       "it belongs to another user than you or the world's owner"},
      {"group-writable", [](FileInfo& j) { j.mode = 0620; }, 1000,
       "others than its owner can write it"},
      {"writable by all", [](FileInfo& j) { j.mode = 0602; }, 1000,
       "others than its owner can write it"},
      {"a second name", [](FileInfo& j) { j.links = 2; }, 1000,
       "it has more than one name (a hard link)"},
      {"no regular file", [](FileInfo& j) { j.regular = false; }, 1000, "it is not a regular file"},
      {"no owners kept (Windows)",
       [](FileInfo& j) {
         j.has_owner = false;
         j.mode = 0666;
       },
       1000, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    FileInfo journal = world;
    journal.mode = 0600;
    c.change(journal);
    EXPECT_EQ(JournalDistrust(journal, world, c.user), c.distrust);
  }
}

// A journal that another user could have put or rewritten is never undone,
// never taken for an unfinished edit, never replaced by a new one; forget
// sets it aside.
TEST(JournalTrust, AnUntrustedJournalIsRefusedByItsRule) {
  const std::string kForget = "; 'kartgrid forget W' sets it aside; nothing written to W\n";
  const struct {
    const char* what;
    std::function<void(TestPlatform&)> plant;
    std::string err;
  } kCases[] = {
      {"another user's", [](TestPlatform& p) { p.owners["W-journal"] = 2000; },
       "textkart: W-journal cannot be trusted: it belongs to another user than you or the "
       "world's owner" +
           kForget},
      {"group-writable", [](TestPlatform& p) { p.modes["W-journal"] = 0664; },
       "textkart: W-journal cannot be trusted: others than its owner can write it; if it is "
       "yours, 'chmod go-w W-journal' and try again" +
           kForget},
      {"of two names", [](TestPlatform& p) { p.link_counts["W-journal"] = 2; },
       "textkart: W-journal cannot be trusted: it has more than one name (a hard link)" + kForget},
      {"a symbolic link",
       [](TestPlatform& p) {
         p.files["elsewhere"] = p.files["W-journal"];
         p.files.erase("W-journal");
         p.links_to["W-journal"] = "elsewhere";
       },
       "textkart: W-journal is a symbolic link, not a journal to trust" + kForget},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Edited edited = MakeEdited();
    ASSERT_EQ(RunTool(edited.platform, RunTextkart, {"W"}).exit_code, 0);
    c.plant(edited.platform);
    const auto files = edited.platform.files;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--undo", "W"}, {"W", "BEREI_00.TXT"}}) {
      const Result refused = RunTool(edited.platform, RunTextkart, args);
      EXPECT_EQ(refused.exit_code, 2);
      EXPECT_EQ(refused.err, c.err);
      EXPECT_EQ(edited.platform.files, files);
    }
    const Result forgotten = Kartgrid(edited.platform, {"forget", "W"});
    EXPECT_EQ(forgotten.exit_code, 0) << forgotten.err;
    EXPECT_FALSE(edited.platform.files.contains("W-journal"));
    EXPECT_FALSE(edited.platform.links_to.contains("W-journal"));
    EXPECT_EQ(RunTool(edited.platform, RunTextkart, {"--undo", "W"}).err,
              "textkart: nothing to undo for W\n");
  }
}

// The journal is made with no more rights than the world gives.
TEST(JournalTrust, TheJournalIsMadeWithTheWorldsRightsLessOthersWrite) {
  const struct {
    uint32_t world, journal;
  } kCases[] = {{0644, 0644}, {0600, 0600}, {0666, 0644}, {0660, 0640}, {0400, 0600}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.world);
    Edited edited = MakeEdited();
    edited.platform.modes["W"] = c.world;
    ASSERT_EQ(RunTool(edited.platform, RunTextkart, {"W"}).exit_code, 0);
    EXPECT_EQ(edited.platform.modes.at("W-journal"), c.journal);
  }
}

// A program that rewrites the journal between the check and the write, its
// checksum made anew, gets none of its bytes written: a small journal is
// written from memory; a large one is read back in chunks, each held to
// the check's reading before its runs are written.
TEST(CheckedWrite, WritesExactlyTheRunsThatWereChecked) {
  // Small: an approved byte changed, a run moved 1 TB out.
  Edited edited = MakeEdited();
  const int placed =
      FirstOp(CleanOps(edited.platform, RunTextkart, {"W"}), FileOp::kSyncFolder, "W-journal");
  edited.platform.before_op = [&](int number) {
    if (number != placed) return;
    Bytes& journal = edited.platform.files["W-journal"];
    journal[kJournalHeaderSize + 13] ^= 0xFF;
    Put64(journal, kJournalHeaderSize + 14, uint64_t{1} << 40);
    Reseal(journal);
  };
  Result result = RunTool(edited.platform, RunTextkart, {"W"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(edited.platform.files["W"], edited.after);

  // Large: 5000 runs of one byte, more than the buffer holds.
  TestPlatform platform;
  const Bytes world = MakeWorld(100, 100, 1);
  platform.files["W"] = world;
  g_changes.clear();
  Bytes wanted = world;
  for (int64_t i = 0; i < 5000; ++i) {
    const int64_t offset = 2352 + 16 + 2 * i;
    g_changes.emplace_back(offset, static_cast<uint8_t>(world[static_cast<size_t>(offset)] ^ 1));
    wanted[static_cast<size_t>(offset)] ^= 1;
  }
  const int large_placed =
      FirstOp(CleanOps(platform, RunChanges, {"W"}), FileOp::kSyncFolder, "W-journal");
  const struct {
    const char* what;
    std::function<void(Bytes&)> rewrite;
  } kRewrites[] = {
      {"the last run's new byte", [](Bytes& j) { j[j.size() - 1] ^= 0x40; }},
      {"the last run 1 TB out", [](Bytes& j) { Put64(j, j.size() - 14, uint64_t{1} << 40); }},
  };
  for (const auto& r : kRewrites) {
    SCOPED_TRACE(r.what);
    TestPlatform large;
    large.files["W"] = world;
    large.before_op = [&](int number) {
      if (number != large_placed) return;
      Bytes& journal = large.files["W-journal"];
      r.rewrite(journal);
      Reseal(journal);
    };
    result = RunTool(large, RunChanges, {"W"});
    EXPECT_EQ(result.exit_code, 2);
    // What was written was checked.
    EXPECT_TRUE(
        result.err.starts_with("textkart: W-journal changed while textkart ran: another "
                               "program wrote it; "))
        << result.err;
    EXPECT_TRUE(
        result.err.ends_with(" of 5000 runs had been written to W; 'textkart --undo W' "
                             "restores it\n"))
        << result.err;
    const Bytes& now = large.files["W"];
    ASSERT_EQ(now.size(), world.size());
    EXPECT_EQ(now.back(), world.back());
    EXPECT_EQ(now[2352 + 16 + 2 * 4999], world[2352 + 16 + 2 * 4999]);
  }
  // Unchanged, the large edit goes through.
  EXPECT_EQ(RunTool(platform, RunChanges, {"W"}).exit_code, 0);
  EXPECT_EQ(platform.files["W"], wanted);
}

// Another program that writes the world while a run goes on: during the
// check pass (the stale rule would not see it), or while the runs are
// written (the world cut short): never a success.
TEST(CheckedWrite, AWorldChangedWhileTheRunWentOnIsNoSuccess) {
  const std::string kChanged = "textkart: W changed while textkart ran: another program wrote it";
  // While textkart reads the region files, anker marks a point.
  Edited edited = MakeEdited();
  const int reading =
      FirstOp(CleanOps(edited.platform, RunTextkart, {"W"}), FileOp::kRead, "BEREI_02.TXT");
  const size_t marked = static_cast<size_t>(kMatrixEdit) + 1;
  edited.platform.before_op = [&](int number) {
    if (number != reading) return;
    edited.platform.files["W"][marked] ^= 0x40;
    edited.platform.modified["W"] = ++edited.platform.clock;
  };
  Result result = RunTool(edited.platform, RunTextkart, {"W"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err, kChanged + "; nothing written to W\n");
  Bytes expected = edited.before;
  expected[marked] ^= 0x40;
  EXPECT_EQ(edited.platform.files["W"], expected);
  EXPECT_FALSE(edited.platform.files.contains("W-journal"));
  EXPECT_FALSE(edited.platform.files.contains("W-journal-new"));

  // The world cut short while the runs are written.
  Edited cut = MakeEdited();
  const int writing = FirstOp(CleanOps(cut.platform, RunTextkart, {"W"}), FileOp::kStore, "W");
  cut.platform.before_op = [&](int number) {
    if (number == writing) cut.platform.files["W"].resize(cut.before.size() - 100);
  };
  result = RunTool(cut.platform, RunTextkart, {"W"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err, kChanged +
                            "; 2 of 2 runs had been written to W, 2686 bytes long now, not 2786: "
                            "no undo gives back a world of another size; 'kartgrid forget W' sets "
                            "the journal aside\n");
  // No undo is offered that would refuse; forget is the way on.
  result = RunTool(cut.platform, RunTextkart, {"--undo", "W"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "textkart: W-journal was made for W, which is 2686 bytes long now, not 2786: no undo "
            "gives back a world of another size; 'kartgrid forget W' sets it aside; nothing "
            "written to W\n");
  EXPECT_EQ(Kartgrid(cut.platform, {"forget", "W"}).exit_code, 0);
  EXPECT_FALSE(cut.platform.files.contains("W-journal"));

  // Cut short below a run in a later view of the world's pages, after that
  // view was mapped: its store fails as a page past the end does, and is
  // said as the world changed, never written past the cut.
  TestPlatform viewed;
  const Bytes large = MakeWorld(600, 500, 2);
  viewed.files["W"] = large;
  g_changes = {{1000, static_cast<uint8_t>(large[1000] ^ 1)},
               {static_cast<int64_t>(large.size()) - 10,
                static_cast<uint8_t>(large[large.size() - 10] ^ 1)}};
  const std::vector<LoggedOp> viewed_ops = CleanOps(viewed, RunChanges, {"W"});
  int stores = 0, second_store = -1;
  for (size_t i = 0; i < viewed_ops.size() && second_store < 0; ++i) {
    if (viewed_ops[i].op == FileOp::kStore && ++stores == 2) second_store = static_cast<int>(i);
  }
  ASSERT_GT(second_store, 0);
  ASSERT_EQ(viewed_ops[static_cast<size_t>(second_store) - 1].op, FileOp::kMapView);
  viewed.before_op = [&](int number) {
    if (number == second_store) viewed.files["W"].resize(large.size() - 100);
  };
  result = RunTool(viewed, RunChanges, {"W"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err, kChanged +
                            "; 1 of 2 runs had been written to W, 602284 bytes long now, not "
                            "602384: no undo gives back a world of another size; 'kartgrid forget "
                            "W' sets the journal aside\n");
  EXPECT_EQ(viewed.files["W"].size(), large.size() - 100);

  // The same for an undo: the world written during its check.
  Edited undone = MakeEdited();
  ASSERT_EQ(RunTool(undone.platform, RunTextkart, {"W"}).exit_code, 0);
  const int checking = FirstOp(CleanOps(undone.platform, RunTextkart, {"--undo", "W"}),
                               FileOp::kReadAt, "W-journal") +
                       1;
  undone.platform.before_op = [&](int number) {
    if (number == checking) undone.platform.modified["W"] = ++undone.platform.clock;
  };
  result = RunTool(undone.platform, RunTextkart, {"--undo", "W"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err, kChanged + "; nothing written to W\n");
  EXPECT_EQ(undone.platform.files["W"], undone.after);
  undone.platform.before_op = nullptr;
  EXPECT_EQ(RunTool(undone.platform, RunTextkart, {"--undo", "W"}).exit_code, 0);
  EXPECT_EQ(undone.platform.files["W"], undone.before);
}

// How many times each byte of W was written, by the operations of `log`.
std::vector<int> TimesWritten(const std::vector<LoggedOp>& log, size_t size) {
  std::vector<int> times(size);
  for (const LoggedOp& op : log) {
    if (!WritesAt(op.op) || op.name != "W") continue;
    for (size_t i = 0; i < op.done; ++i) ++times.at(static_cast<size_t>(op.offset) + i);
  }
  return times;
}

// The run that took W from `from` to `to` wrote each byte that changed once
// and no other byte.
void ExpectOnlyChangedBytesWritten(const std::vector<LoggedOp>& log, const Bytes& from,
                                   const Bytes& to) {
  ASSERT_EQ(from.size(), to.size());
  const std::vector<int> times = TimesWritten(log, to.size());
  int64_t mismatches = 0;
  for (size_t i = 0; i < to.size(); ++i) {
    const int wanted = from[i] != to[i] ? 1 : 0;
    if (times[i] != wanted && ++mismatches <= 3) {
      ADD_FAILURE() << "offset " << i << " written " << times[i] << " times, changed " << wanted;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// A world of three views' worth of pages, and scattered changes of it: the
// views are mapped over the bytes between the runs, but only the runs' own
// bytes are stored, for an edit and for its undo, and where the world
// cannot be mapped and each run is written by a call of its own.
TEST(CheckedWrite, NoWriteReachesAByteOutsideTheEdit) {
  const Bytes world = MakeWorld(600, 500, 2);
  const auto size = static_cast<int64_t>(world.size());
  std::vector<int64_t> scattered;
  for (int64_t i = 0, at = 5; i < 400; ++i, at = (at * 48271 + 11) % (size - 1)) {
    scattered.push_back(at);
  }
  std::vector<int64_t> adjacent;  // more than one run holds: runs end to end
  for (int64_t at = 100000; at < 100000 + 40000; ++at) adjacent.push_back(at);
  const struct {
    const char* what;
    std::vector<int64_t> offsets;
  } kCases[] = {
      {"scattered", scattered},
      {"a gap of one byte", {5000, 5002, 5004, 5005, 5007}},
      {"runs end to end", adjacent},
      {"a run across the end of a view", {262140, 262141, 262142, 262143, 262144, 262145}},
      {"the first and the last byte", {0, size - 1}},
  };
  for (const auto& c : kCases) {
    for (const bool mappable : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.what << (mappable ? "" : ", no view"));
      std::set<int64_t> offsets(c.offsets.begin(), c.offsets.end());
      g_changes.clear();
      Bytes changed = world;
      for (const int64_t at : offsets) {
        const auto index = static_cast<size_t>(at);
        changed[index] ^= 0x5A;
        g_changes.emplace_back(at, changed[index]);
      }
      TestPlatform platform;
      platform.files["W"] = world;
      if (!mappable) {
        platform.fail_at = FirstOp(CleanOps(platform, RunChanges, {"W"}), FileOp::kMapView, "W");
        platform.failure = {Failure::kError, 12};
      }
      ASSERT_EQ(RunTool(platform, RunChanges, {"W"}).exit_code, 0) << platform.standard_error;
      ASSERT_EQ(platform.files["W"], changed);
      const auto stored = std::count_if(platform.log.begin(), platform.log.end(),
                                        [](const LoggedOp& op) { return op.op == FileOp::kStore; });
      EXPECT_EQ(stored > 0, mappable);
      ExpectOnlyChangedBytesWritten(platform.log, world, changed);
      platform.fail_at = -1;
      ASSERT_EQ(RunTool(platform, RunTextkart, {"--undo", "W"}).exit_code, 0)
          << platform.standard_error;
      ASSERT_EQ(platform.files["W"], world);
      ExpectOnlyChangedBytesWritten(platform.log, changed, world);
    }
  }
  // The same for textkart's edit of two region files and kartgrid's patch.
  Edited edited = MakeEdited();
  ASSERT_EQ(RunTool(edited.platform, RunTextkart, {"W"}).exit_code, 0);
  ExpectOnlyChangedBytesWritten(edited.platform.log, edited.before, edited.after);
  TestPlatform patched;
  Bytes other = world;
  for (const int64_t at : scattered) other[static_cast<size_t>(at)] ^= 0x21;
  for (const int64_t at : {262143, 262144, 262146}) other[static_cast<size_t>(at)] ^= 0x21;
  patched.files["W"] = world;
  patched.files["V"] = other;
  const Result listed = Kartgrid(patched, {"diff", "W", "V"});
  ASSERT_EQ(listed.exit_code, 1) << listed.err;
  patched.files["L"] = Bytes(listed.out.begin(), listed.out.end());
  ASSERT_EQ(Kartgrid(patched, {"patch", "W", "L"}).exit_code, 0) << patched.standard_error;
  ASSERT_EQ(patched.files["W"], other);
  ExpectOnlyChangedBytesWritten(patched.log, world, other);
  ASSERT_EQ(Kartgrid(patched, {"undo", "W"}).exit_code, 0) << patched.standard_error;
  ASSERT_EQ(patched.files["W"], world);
  ExpectOnlyChangedBytesWritten(patched.log, other, world);
}

// Between an undo's last look at the world's bytes and its first write,
// nothing touches the journal: its state is on the disk before the check.
TEST(CheckedWrite, AnUndoWritesRightAfterItsCheck) {
  Edited edited = MakeEdited();
  ASSERT_EQ(RunTool(edited.platform, RunTextkart, {"W"}).exit_code, 0);
  ASSERT_EQ(RunTool(edited.platform, RunTextkart, {"--undo", "W"}).exit_code, 0);
  const std::vector<LoggedOp>& log = edited.platform.log;
  const int first_write = FirstOp(log, FileOp::kStore, "W");
  int last_read = first_write;
  while (last_read > 0 && !(log[static_cast<size_t>(last_read)].op == FileOp::kReadAt &&
                            log[static_cast<size_t>(last_read)].name == "W")) {
    --last_read;
  }
  ASSERT_GT(last_read, 0);
  for (int i = last_read; i < first_write; ++i) {
    const LoggedOp& op = log[static_cast<size_t>(i)];
    EXPECT_FALSE(op.name == "W-journal" && (op.op == FileOp::kSync || op.op == FileOp::kWriteAt))
        << i << " " << FileOpName(op.op);
  }
}

// An edit that writes nothing leaves the last undo as it was, also when it
// is refused after its journal is whole.
TEST(CheckedWrite, ARefusedEditKeepsTheLastUndo) {
  Edited edited = MakeEdited();
  ASSERT_EQ(RunTool(edited.platform, RunTextkart, {"W"}).exit_code, 0);
  const Bytes undo = edited.platform.files["W-journal"];
  const int64_t other = kMatrixEdit + 3;
  g_changes = {{other, 0x5A}};
  const int synced =
      FirstOp(CleanOps(edited.platform, RunChanges, {"W"}), FileOp::kSync, "W-journal-new");
  edited.platform.before_op = [&](int number) {
    if (number == synced) edited.platform.files["W"][static_cast<size_t>(other)] ^= 1;
  };
  const Result refused = RunTool(edited.platform, RunChanges, {"W"});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("W changed after it was read"), std::string::npos) << refused.err;
  EXPECT_EQ(edited.platform.files["W-journal"], undo);
  EXPECT_FALSE(edited.platform.files.contains("W-journal-new"));
  edited.platform.before_op = nullptr;
  EXPECT_EQ(RunTool(edited.platform, RunTextkart, {"--undo", "W"}).exit_code, 0);
  Bytes expected = edited.before;
  expected[static_cast<size_t>(other)] ^= 1;
  EXPECT_EQ(edited.platform.files["W"], expected);
}

// A file at the filling name that is no journal of ours is refused by its
// name and kept; a journal a stop left there goes.
TEST(CheckedWrite, OnlyAJournalOfOursIsRemoved) {
  const struct {
    const char* what;
    std::function<void(TestPlatform&)> plant;
    int exit_code;
    std::string err;
  } kCases[] = {
      {"a world named like it", [](TestPlatform& p) { p.files["W-journal-new"] = Bytes(5001, 7); },
       2,
       "textkart: W-journal-new is not an edit journal; move it away to edit the world beside "
       "it; nothing written to W\n"},
      {"another user's journal",
       [](TestPlatform& p) {
         p.files["W-journal-new"] = Bytes{'W', 'E', 'L', 'T', 'J', 'R', 'N', '1'};
         p.owners["W-journal-new"] = 2000;
       },
       2,
       "textkart: W-journal-new cannot be trusted: it belongs to another user than you or the "
       "world's owner; move it away to edit the world beside it; nothing written to W\n"},
      {"one a stop left",
       [](TestPlatform& p) {
         p.files["W-journal-new"] = {'W', 'E', 'L'};
       },
       0, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Edited edited = MakeEdited();
    c.plant(edited.platform);
    const Bytes planted = edited.platform.files["W-journal-new"];
    const Result result = RunTool(edited.platform, RunTextkart, {"W"});
    EXPECT_EQ(result.exit_code, c.exit_code);
    EXPECT_EQ(result.err, c.err);
    if (c.exit_code != 0) {
      EXPECT_EQ(edited.platform.files["W-journal-new"], planted);
      EXPECT_EQ(edited.platform.files["W"], edited.before);
    } else {
      EXPECT_FALSE(edited.platform.files.contains("W-journal-new"));
      EXPECT_EQ(edited.platform.files["W"], edited.after);
    }
  }
}

// The interrupted edit of two runs, the first of them written.
Edited InterruptedEdit() {
  Edited edited = MakeEdited();
  const std::vector<LoggedOp> ops = CleanOps(edited.platform, RunTextkart, {"W"});
  int writes = 0;
  for (size_t i = 0; i < ops.size(); ++i) {
    if (WritesAt(ops[i].op) && ops[i].name == "W" && ++writes == 2) {
      edited.platform.fail_at = static_cast<int>(i);
    }
  }
  edited.platform.failure = {Failure::kError, 101};
  EXPECT_EQ(RunTool(edited.platform, RunTextkart, {"W"}).exit_code, 2);
  edited.platform.fail_at = -1;
  return edited;
}

// A journal that reads back shorter than it was written is damaged: never
// written from, at the edit's check or at an undo.
TEST(CheckedWrite, AJournalReadBackShortIsNeverWrittenFrom) {
  // An undo, the journal's records coming up short.
  Edited edited = MakeEdited();
  ASSERT_EQ(RunTool(edited.platform, RunTextkart, {"W"}).exit_code, 0);
  const std::vector<LoggedOp> ops = CleanOps(edited.platform, RunTextkart, {"--undo", "W"});
  const auto records = std::find_if(ops.begin(), ops.end(), [](const LoggedOp& op) {
    return op.op == FileOp::kReadAt && op.name == "W-journal" && op.offset == kJournalHeaderSize;
  });
  ASSERT_NE(records, ops.end());
  edited.platform.fail_at = static_cast<int>(records - ops.begin());
  edited.platform.failure = {Failure::kShortRead};
  Result result = RunTool(edited.platform, RunTextkart, {"--undo", "W"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err,
            "textkart: W-journal is damaged: it holds another number of runs than its header "
            "says; 'kartgrid forget W' sets it aside; nothing written to W\n");
  EXPECT_EQ(edited.platform.files["W"], edited.after);
  // A large edit, its journal read back for the check.
  TestPlatform large;
  large.files["W"] = MakeWorld(100, 100, 1);
  g_changes.clear();
  for (int64_t i = 0; i < 5000; ++i) g_changes.emplace_back(2352 + 16 + 2 * i, 0xEE);
  const std::vector<LoggedOp> large_ops = CleanOps(large, RunChanges, {"W"});
  const int read_back = FirstOp(large_ops, FileOp::kReadAt, "W-journal-new");
  large.fail_at = read_back;
  large.failure = {Failure::kShortRead};
  const Bytes world = large.files["W"];
  result = RunTool(large, RunChanges, {"W"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err,
            "textkart: cannot read back W-journal-new: input/output error; nothing written to W\n");
  EXPECT_EQ(large.files["W"], world);
  EXPECT_FALSE(large.files.contains("W-journal-new"));
}

// An undo writes only the runs that do not hold their old bytes yet, so
// that a full disk under a sparse world does not stop it.
TEST(CheckedWrite, AnUndoLeavesOutRunsThatHoldTheirOldBytes) {
  Edited edited = InterruptedEdit();
  ASSERT_NE(edited.platform.files["W"], edited.before);
  const Result undone = RunTool(edited.platform, RunTextkart, {"--undo", "W"});
  EXPECT_EQ(undone.exit_code, 0);
  EXPECT_EQ(edited.platform.files["W"], edited.before);
  EXPECT_EQ(std::count_if(edited.platform.log.begin(), edited.platform.log.end(),
                          [](const LoggedOp& op) { return WritesAt(op.op) && op.name == "W"; }),
            1);
}

// Every refusal names the way on: a world put back from a copy under an
// interrupted edit, a byte another program changed after the stop, a
// world already given back by hand.
TEST(CheckedWrite, NoRefusalIsADeadEnd) {
  // The world put back from a copy: another file under its name.
  Edited restored = InterruptedEdit();
  restored.platform.files["W"] = restored.before;
  restored.platform.numbers["W"] = 777;
  Result result = RunTool(restored.platform, RunTextkart, {"W"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err,
            "textkart: W-journal was made for another file than W is now; 'kartgrid forget W' "
            "sets it aside; nothing written to W\n");
  EXPECT_EQ(RunTool(restored.platform, RunTextkart, {"--undo", "W"}).exit_code, 1);
  result = Kartgrid(restored.platform, {"forget", "W"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out,
            "W-journal: an interrupted edit of 2 bytes in 2 runs, offsets 000011 to 000966, made "
            "for another file than W is now\n"
            "set W-journal aside as W-journal-forgotten\n"
            "set W-journal-history aside as W-journal-history-forgotten\n");
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(restored.platform.files.contains("W-journal-forgotten"));
  result = RunTool(restored.platform, RunTextkart, {"W", "BEREI_00.TXT", "BEREI_02.TXT"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_EQ(restored.platform.files["W"], restored.after);

  // After the stop another program changed a byte of the edit: the undo
  // would not know what to give it; forget says the journal is needed.
  Edited changed = InterruptedEdit();
  changed.platform.files["W"][kMatrixEdit] ^= 0x11;
  result = RunTool(changed.platform, RunTextkart, {"--undo", "W"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_TRUE(
      result.err.ends_with("; 'kartgrid forget W' sets the journal aside; nothing written "
                           "to W\n"))
      << result.err;
  result = Kartgrid(changed.platform, {"forget", "-n", "W"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out,
            "W-journal: an interrupted edit of 2 bytes in 2 runs, offsets 000011 to 000966\n"
            "would set W-journal aside as W-journal-forgotten\n"
            "would set W-journal-history aside as W-journal-history-forgotten\n");
  EXPECT_EQ(result.err,
            "kartgrid: W may hold part of that edit, which only this journal can undo: 'kartgrid "
            "undo W' restores it\n");
  EXPECT_TRUE(changed.platform.files.contains("W-journal"));

  // Given back by hand: the undo says so and clears the journal.
  Edited by_hand = MakeEdited();
  ASSERT_EQ(RunTool(by_hand.platform, RunTextkart, {"W"}).exit_code, 0);
  by_hand.platform.files["W"] = by_hand.before;
  result = RunTool(by_hand.platform, RunTextkart, {"--undo", "W"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "W holds its bytes from before the edit already; the journal is cleared\n");
  EXPECT_TRUE(result.err.empty()) << result.err;
  EXPECT_EQ(RunTool(by_hand.platform, RunTextkart, {"--undo", "W"}).err,
            "textkart: nothing to undo for W; 'kartgrid redo W' brings back the last step "
            "undone\n");
}

TEST(Forget, SetsAsideUnderAFreeNameAndMovesNoOtherFile) {
  Edited edited = MakeEdited();
  EXPECT_EQ(Kartgrid(edited.platform, {"forget", "W"}).err,
            "kartgrid: no journal to forget for W\n");
  for (const char* aside : {"W-journal-forgotten", "W-journal-forgotten-2"}) {
    const std::string index_aside = std::string("W-journal-history") + (aside + 9);
    ASSERT_EQ(RunTool(edited.platform, RunTextkart, {"W", "BEREI_00.TXT"}).exit_code, 0);
    const Bytes journal = edited.platform.files["W-journal"];
    const Result result = Kartgrid(edited.platform, {"forget", "W"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out,
              "W-journal: the undo of a completed edit of 1 byte in 1 run, offset "
              "000011\nset W-journal aside as " +
                  std::string(aside) + "\nset W-journal-history aside as " + index_aside + "\n");
    EXPECT_EQ(edited.platform.files[aside], journal);
    // The undone edit's journal, set aside, is an undo again once put back.
    edited.platform.files["W"] = edited.before;
  }
  edited.platform.files["W-journal"] = Bytes(100, 'x');
  const Result foreign = Kartgrid(edited.platform, {"forget", "W"});
  EXPECT_EQ(foreign.exit_code, 1);
  EXPECT_EQ(foreign.err, "kartgrid: W-journal is not an edit journal; move it away yourself\n");
  EXPECT_EQ(edited.platform.files["W-journal"], Bytes(100, 'x'));
}

// Every name of one world finds its one journal; a world of more than one
// name is not edited.
TEST(JournalNames, OneWorldOneJournalWhateverItsName) {
  Edited edited = InterruptedEdit();
  edited.platform.links_to["LINK"] = "W";
  Result result = RunTool(edited.platform, RunTextkart, {"LINK"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err,
            "textkart: LINK has an unfinished edit (1 of 2 runs written); 'textkart --undo LINK' "
            "restores the world as it was before it; nothing written to LINK\n");
  EXPECT_EQ(RunTool(edited.platform, RunTextkart, {"--undo", "LINK"}).exit_code, 0);
  EXPECT_EQ(edited.platform.files["W"], edited.before);
  result = RunTool(edited.platform, RunTextkart, {"LINK", "BEREI_00.TXT", "BEREI_02.TXT"});
  EXPECT_EQ(result.exit_code, 0) << result.err;
  EXPECT_TRUE(edited.platform.files.contains("W-journal"));
  EXPECT_FALSE(edited.platform.files.contains("LINK-journal"));

  Edited linked = MakeEdited();
  linked.platform.link_counts["W"] = 2;
  result = RunTool(linked.platform, RunTextkart, {"W"});
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err,
            "textkart: W has 2 names (hard links), and its other names would have no journal; "
            "edit a copy and put it in its place ('cp W COPY', edit COPY, then 'mv COPY W'); "
            "nothing written to W\n");
  EXPECT_EQ(linked.platform.files["W"], linked.before);
  EXPECT_FALSE(linked.platform.files.contains("W-journal-new"));
}

// The crash model: a stop of the machine after each operation of an edit,
// with what was not synced lost (all of it, all but the world's, or a write
// torn in two), then the machine started again. The journal then says
// nothing the world does not hold (DONE: the edit whole; GONE: none of it),
// an undo gives the world back as it was before the edit, and the edit
// goes through again: no cut loses a byte or leaves a dead end.
struct Recovery {
  const char* what;
  TestPlatform start;
  ToolRun tool;
  std::vector<std::string> args;
  Bytes before, after;  // the world before and after the edit cut
  Bytes undone;         // the world once the undo after the reboot is done
  std::vector<std::string> redo;
};

std::vector<Recovery> Recoveries() {
  std::vector<Recovery> runs;
  Edited edited = MakeEdited();
  runs.push_back({"textkart",
                  edited.platform,
                  RunTextkart,
                  {"W"},
                  edited.before,
                  edited.after,
                  edited.before,
                  {"W", "BEREI_00.TXT", "BEREI_02.TXT"}});
  // The undo of that edit, cut in its turn: the edit is then redone.
  Edited done = MakeEdited();
  EXPECT_EQ(RunTool(done.platform, RunTextkart, {"W"}).exit_code, 0);
  runs.push_back({"textkart --undo",
                  done.platform,
                  RunTextkart,
                  {"--undo", "W"},
                  done.after,
                  done.before,
                  done.before,
                  {"W", "BEREI_00.TXT", "BEREI_02.TXT"}});
  // kartgrid import of a picture of block 2 with three bytes changed, and
  // patch of a list of the same changes.
  TestPlatform pictures;
  const Bytes world = MakeWorld(40, 30, 2);
  Bytes other = world;
  for (const int64_t at : {17, 18, 400}) other[static_cast<size_t>(2352 + 1216 + 16 + at)] ^= 1;
  pictures.files["V"] = other;
  EXPECT_EQ(Kartgrid(pictures, {"export", "-b", "2", "-o", "V.PNG", "V"}).exit_code, 0);
  pictures.files["W"] = world;
  const Result listed = Kartgrid(pictures, {"diff", "W", "V"});
  EXPECT_EQ(listed.exit_code, 1) << listed.err;
  pictures.files["L"] = Bytes(listed.out.begin(), listed.out.end());
  pictures.files.erase("V");
  pictures.log.clear();
  runs.push_back({"kartgrid import",
                  pictures,
                  RunKartgrid,
                  {"import", "W", "V.PNG"},
                  world,
                  other,
                  world,
                  {"import", "W", "V.PNG"}});
  runs.push_back({"kartgrid patch",
                  pictures,
                  RunKartgrid,
                  {"patch", "W", "L"},
                  world,
                  other,
                  world,
                  {"patch", "W", "L"}});
  // A patch whose runs lie in three views of the world's pages, one of
  // them across the end of the first view.
  TestPlatform viewed;
  const Bytes large = MakeWorld(600, 500, 2);
  Bytes patched = large;
  for (const int64_t at : {3000, 262143, 262144, 400000, 602380}) {
    patched[static_cast<size_t>(at)] ^= 1;
  }
  viewed.files["W"] = large;
  viewed.files["V"] = patched;
  const Result viewed_list = Kartgrid(viewed, {"diff", "W", "V"});
  EXPECT_EQ(viewed_list.exit_code, 1) << viewed_list.err;
  viewed.files["L"] = Bytes(viewed_list.out.begin(), viewed_list.out.end());
  viewed.files.erase("V");
  viewed.log.clear();
  runs.push_back({"kartgrid patch over three views",
                  viewed,
                  RunKartgrid,
                  {"patch", "W", "L"},
                  large,
                  patched,
                  large,
                  {"patch", "W", "L"}});
  return runs;
}

void ExpectJournalSaysWhatTheWorldHolds(TestPlatform& platform, const Recovery& run) {
  const auto found = platform.files.find("W-journal");
  if (found == platform.files.end()) return;
  JournalHeader header;
  if (DecodeHeader(found->second, &header) != HeaderFault::kNone) return;
  const Bytes& world = platform.files["W"];
  // The undo's journal is the edit's own: DONE holds the edit, GONE none.
  const Bytes& edit_done =
      run.tool == RunTextkart && run.args[0] == "--undo" ? run.before : run.after;
  if (header.state == EditState::kDone) {
    EXPECT_EQ(world, edit_done) << "DONE";
  }
  if (header.state == EditState::kGone) {
    EXPECT_EQ(world, run.undone) << "GONE";
  }
}

TEST(CrashModel, EveryCutOfEveryEditIsRecovered) {
  for (const Recovery& run : Recoveries()) {
    const size_t ops = CleanOps(run.start, run.tool, run.args).size();
    for (size_t cut = 0; cut < ops; ++cut) {
      for (const int loss : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << run.what << ", cut after operation " << cut
                                        << (loss == 0   ? ", nothing unsynced kept"
                                            : loss == 1 ? ", the world's writes kept"
                                                        : ", a write torn"));
        TestPlatform platform = run.start;
        // What the runs before this one wrote has long reached the disk.
        platform.unsynced.clear();
        platform.crash_after_op = static_cast<int>(cut);
        platform.torn = loss == 2;
        const Result crashed = RunTool(platform, run.tool, run.args);
        if (crashed.exit_code != kCrashed) {
          ASSERT_EQ(crashed.exit_code, 0) << crashed.err;
          continue;
        }
        Reboot(platform, loss == 1 ? std::set<std::string>{"W"} : std::set<std::string>{});
        ExpectJournalSaysWhatTheWorldHolds(platform, run);
        const Result undone = RunTool(platform, RunTextkart, {"--undo", "W"});
        EXPECT_TRUE(undone.exit_code == 0 ||
                    undone.err.starts_with("textkart: nothing to undo for W"))
            << undone.err;
        EXPECT_EQ(platform.files["W"], run.undone);
        const Result redone = RunTool(platform, run.tool, run.redo);
        EXPECT_EQ(redone.exit_code, 0) << redone.err;
        const Bytes& redo_world = run.args[0] == "--undo" ? run.before : run.after;
        EXPECT_EQ(platform.files["W"], redo_world);
        if (HasFailure()) return;
      }
    }
  }
}

}  // namespace
