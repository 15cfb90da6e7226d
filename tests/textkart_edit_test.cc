// The checked world write as textkart's users meet it: the one reading of
// each region file, the preimage check, the lock, a replaced world, stale
// region files, the journal and the undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "edit/journal.h"
#include "tests/textkart_support.h"

namespace {

constexpr int16_t kWidth = 5, kHeight = 3;
constexpr int64_t kStep = 16 + kWidth * kHeight;
constexpr int64_t kMatrixEdit = 2352 + kStep + 16 + 7;  // block 2, x 2, y 1

// One edit in block 2's matrix and one in the file header.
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

const char* const kReport =
    "BEREI_00.TXT: changed 1 byte, offset 000011\n"
    "BEREI_02.TXT: changed 1 byte, offset 000966\n"
    "total: changed 2 bytes in 2 of 15 region files\n";

// The operation number of the first `op` on `name` in a clean run.
int FirstOp(FileOp op, const std::string& name) {
  Edited edited = MakeEdited();
  EXPECT_EQ(Textkart(edited.platform).exit_code, 0);
  const auto& log = edited.platform.log;
  const auto found = std::find_if(log.begin(), log.end(), [&](const LoggedOp& logged) {
    return logged.op == op && logged.name == name;
  });
  EXPECT_NE(found, log.end());
  return static_cast<int>(found - log.begin());
}

std::string Hex2(uint8_t value) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

// The check reads each region file once; what a region file says after its
// check never reaches the world.
TEST(TextkartEdit, ARegionFileChangedAfterItsCheckIsNeverReadAgain) {
  Edited edited = MakeEdited();
  const int journaled = FirstOp(FileOp::kSyncFolder, "W-journal");
  edited.platform.before_op = [&](int number) {
    if (number == journaled) Overwrite(edited.platform, 2, 3, 7, "00");
  };
  const TextkartResult result = Textkart(edited.platform);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, kReport);
  EXPECT_EQ(edited.platform.files["W"], edited.after);
  EXPECT_EQ(std::count_if(edited.platform.log.begin(), edited.platform.log.end(),
                          [](const LoggedOp& op) {
                            return op.op == FileOp::kOpen && op.name == "BEREI_02.TXT";
                          }),
            1);
}

// A world byte changed between the check and the write: under an edit it
// refuses the whole edit, writing nothing; elsewhere it is kept.
TEST(TextkartEdit, AWorldByteChangedBeforeTheWriteIsChecked) {
  const struct {
    int64_t offset;
    int exit_code;
  } kCases[] = {{kMatrixEdit, 2}, {kMatrixEdit + 1, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.offset);
    Edited edited = MakeEdited();
    // The last moment before the check: the journal whole and synced.
    const int journaled = FirstOp(FileOp::kSync, "W-journal-new");
    const auto at = static_cast<size_t>(c.offset);
    const uint8_t meanwhile = edited.before[at] ^ 0x40;
    edited.platform.before_op = [&](int number) {
      if (number == journaled) edited.platform.files["W"][at] = meanwhile;
    };
    const TextkartResult result = Textkart(edited.platform);
    EXPECT_EQ(result.exit_code, c.exit_code);
    Bytes expected = c.exit_code == 0 ? edited.after : edited.before;
    expected[at] = meanwhile;
    EXPECT_EQ(edited.platform.files["W"], expected);
    if (c.exit_code != 0) {
      EXPECT_EQ(result.err, "textkart: W changed after it was read: offset 000966 holds " +
                                Hex2(meanwhile) + ", not " + Hex2(edited.before[at]) +
                                "; nothing written to W\n");
      EXPECT_TRUE(result.writes.empty());
      EXPECT_FALSE(edited.platform.files.contains("W-journal"));
    }
  }
}

// Another file under the world's name, at the start or once the edit is
// written: never a success.
TEST(TextkartEdit, AReplacedWorldIsReported) {
  Edited edited = MakeEdited();
  const std::vector<LoggedOp> clean = [] {
    Edited run = MakeEdited();
    Textkart(run.platform);
    return run.platform.log;
  }();
  std::vector<int> looks;
  for (size_t i = 0; i < clean.size(); ++i) {
    if (clean[i].op == FileOp::kDescribeName && clean[i].name == "W") {
      looks.push_back(static_cast<int>(i));
    }
  }
  ASSERT_EQ(looks.size(), 3u);  // after the lock, before the write, after it
  const std::string kErr[] = {
      "textkart: W was replaced while textkart ran; nothing written to W\n",
      "textkart: W was replaced while textkart ran; nothing written to W\n",
      "textkart: W was replaced while textkart ran: the edit went to the file it replaced\n",
  };
  for (size_t i = 0; i < looks.size(); ++i) {
    SCOPED_TRACE(i);
    Edited run = MakeEdited();
    run.platform.before_op = [&](int number) {
      if (number == looks[i]) run.platform.numbers["W"] = 1000;
    };
    const TextkartResult result = Textkart(run.platform);
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, kErr[i]);
    EXPECT_EQ(run.platform.files["W"], i < 2 ? run.before : run.after);
  }
}

// A region file not newer than the world's last change that would change
// bytes may undo that change: refused, unless it is named. Equal times
// count, as a file system of whole seconds gives them.
TEST(TextkartEdit, AStaleRegionFileIsRefusedUnlessNamed) {
  for (const bool equal : {false, true}) {
    SCOPED_TRACE(equal ? "the same time" : "a later time");
    Edited edited = MakeEdited();
    if (equal) {
      for (auto& [name, time] : edited.platform.modified) time = 50;
      edited.platform.modified["W"] = 50;
    } else {
      edited.platform.modified["W"] = edited.platform.clock + 10;
    }
    TextkartResult result = Textkart(edited.platform);
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_EQ(result.err,
              "textkart: BEREI_00.TXT is older than W's last change and would change 1 byte: it "
              "may undo that change; dump again, or name the region files to apply\n"
              "textkart: BEREI_02.TXT is older than W's last change and would change 1 byte: it "
              "may undo that change; dump again, or name the region files to apply\n"
              "textkart: 2 region files refused; nothing written to W\n");
    EXPECT_EQ(edited.platform.files["W"], edited.before);
    // Named, only those are applied.
    result = Textkart(edited.platform, {"W", "BEREI_02.TXT"});
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.out,
              "BEREI_02.TXT: changed 1 byte, offset 000966\n"
              "total: changed 1 byte in 1 of 1 region file\n");
    Bytes expected = edited.before;
    expected[kMatrixEdit] = edited.after[kMatrixEdit];
    EXPECT_EQ(edited.platform.files["W"], expected);
  }
}

// The journal of a completed edit: its header, and a run for each change.
TEST(TextkartEdit, TheJournalRecordsTheEdit) {
  Edited edited = MakeEdited();
  ASSERT_EQ(Textkart(edited.platform).exit_code, 0);
  const Bytes& journal = edited.platform.files["W-journal"];
  JournalHeader header;
  ASSERT_EQ(DecodeHeader(journal, &header), HeaderFault::kNone);
  EXPECT_EQ(header.state, EditState::kDone);
  EXPECT_EQ(header.world.size, static_cast<int64_t>(edited.before.size()));
  EXPECT_EQ(header.runs, 2);
  EXPECT_EQ(header.bytes, 2);
  EXPECT_EQ(header.first, 17);
  EXPECT_EQ(header.last, kMatrixEdit);
  // Offset, length, old and new of each run.
  ASSERT_EQ(journal.size(), static_cast<size_t>(kJournalHeaderSize + 2 * 14));
  EXPECT_EQ(journal[kJournalHeaderSize], 17);
  EXPECT_EQ(journal[kJournalHeaderSize + 8], 1);
  EXPECT_EQ(journal[kJournalHeaderSize + 12], edited.before[17]);
  EXPECT_EQ(journal[kJournalHeaderSize + 13], edited.after[17]);
}

TEST(TextkartEdit, ACompletedEditIsUndoneOnce) {
  Edited edited = MakeEdited();
  ASSERT_EQ(Textkart(edited.platform).exit_code, 0);
  TextkartResult result = Textkart(edited.platform, {"--undo", "-n", "W"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "would restore 2 bytes in 2 runs, offsets 000011 to 000966 of W\n");
  EXPECT_EQ(edited.platform.files["W"], edited.after);
  result = Textkart(edited.platform, {"--undo", "W"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "restored 2 bytes in 2 runs, offsets 000011 to 000966 of W\n");
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(edited.platform.files["W"], edited.before);
  EXPECT_TRUE(result.synced_after_writes);
  result = Textkart(edited.platform, {"--undo", "W"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err,
            "textkart: nothing to undo for W; 'kartgrid redo W' brings back the last step "
            "undone\n");
  EXPECT_TRUE(result.writes.empty());
  EXPECT_EQ(edited.platform.files["W"], edited.before);
}

// An undo gives back old bytes only over the edit's own new ones.
TEST(TextkartEdit, AnUndoOverAChangedWorldIsRefused) {
  Edited edited = MakeEdited();
  ASSERT_EQ(Textkart(edited.platform).exit_code, 0);
  Bytes changed = edited.after;
  changed[kMatrixEdit] ^= 0x40;
  edited.platform.files["W"] = changed;
  const TextkartResult result = Textkart(edited.platform, {"--undo", "W"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "textkart: W has changed since the edit: offset 000966 holds " +
                            Hex2(changed[kMatrixEdit]) + ", not " +
                            Hex2(edited.after[kMatrixEdit]) +
                            "; 'kartgrid forget W' sets the journal aside; nothing written to W\n");
  EXPECT_EQ(edited.platform.files["W"], changed);
}

// An edit stopped in its write leaves the world to be undone before any new
// edit; the undo takes each byte back from its old or its new value.
TEST(TextkartEdit, AnInterruptedEditIsUndoneBeforeNewWork) {
  Edited edited = MakeEdited();
  const int second_write = [] {
    Edited run = MakeEdited();
    Textkart(run.platform);
    int writes = 0;
    for (size_t i = 0; i < run.platform.log.size(); ++i) {
      const LoggedOp& op = run.platform.log[i];
      if (WritesAt(op.op) && op.name == "W" && ++writes == 2) return static_cast<int>(i);
    }
    return -1;
  }();
  edited.platform.fail_at = second_write;
  edited.platform.failure = {Failure::kError, 101};
  TextkartResult result = Textkart(edited.platform);
  EXPECT_EQ(result.exit_code, 2);
  EXPECT_EQ(result.err,
            "textkart: cannot write W: no space left on the device; 1 of 2 runs had been written "
            "to W; 'textkart --undo W' restores it\n");
  edited.platform.fail_at = -1;
  for (const char* option : {"-n", "-v"}) {
    result = Textkart(edited.platform, {option, "W"});
    EXPECT_EQ(result.exit_code, 2);
    EXPECT_EQ(result.err,
              "textkart: W has an unfinished edit (1 of 2 runs written); 'textkart --undo W' "
              "restores the world as it was before it; nothing written to W\n");
  }
  // Either of a byte's values is taken back, and a refusal names both.
  uint8_t third = 0;
  while (third == edited.before[kMatrixEdit] || third == edited.after[kMatrixEdit]) ++third;
  edited.platform.files["W"][kMatrixEdit] = third;
  result = Textkart(edited.platform, {"--undo", "W"});
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_EQ(result.err, "textkart: W has changed since the edit: offset 000966 holds " +
                            Hex2(third) + ", not " + Hex2(edited.after[kMatrixEdit]) + " or " +
                            Hex2(edited.before[kMatrixEdit]) +
                            "; 'kartgrid forget W' sets the journal aside; nothing written to W\n");
  edited.platform.files["W"][kMatrixEdit] = edited.before[kMatrixEdit];
  result = Textkart(edited.platform, {"--undo", "-v", "W"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, "000011 file header: " + Hex2(edited.after[17]) + " -> " +
                            Hex2(edited.before[17]) +
                            "\nrestored 2 bytes in 2 runs, offsets 000011 to 000966 of W\n");
  EXPECT_EQ(edited.platform.files["W"], edited.before);
}

// -v: a line for every changed byte, where it is on the map, old and new.
TEST(TextkartEdit, VerboseShowsEveryChangedByte) {
  Edited edited = MakeEdited();
  Overwrite(edited.platform, 3, 1, 13, "FF");  // block 3's header, byte 1
  const TextkartResult result = Textkart(edited.platform, {"-v", "W"});
  EXPECT_EQ(result.exit_code, 0);
  const int64_t header_byte = 2352 + 2 * kStep + 1;
  EXPECT_EQ(result.out,
            "000011 file header: " + Hex2(edited.before[17]) + " -> " + Hex2(edited.after[17]) +
                "\n000966 block 2 x 2 y 1: " + Hex2(edited.before[kMatrixEdit]) + " -> " +
                Hex2(edited.after[kMatrixEdit]) + "\n" + Hex6(header_byte) +
                " block 3 header byte 1: " + Hex2(edited.before[header_byte]) + " -> FF\n" +
                std::string(kReport).substr(0, 88) + "BEREI_03.TXT: changed 1 byte, offset " +
                Hex6(header_byte) + "\ntotal: changed 3 bytes in 3 of 15 region files\n");
}

// A journal that is not what the edit wrote is never undone, and new work
// is not done over one that went live: each damage is named.
TEST(TextkartEdit, ADamagedJournalIsNeverUndone) {
  const auto put64 = [](Bytes& bytes, size_t at, uint64_t value) {
    for (int i = 0; i < 8; ++i, value >>= 8) bytes[at + static_cast<size_t>(i)] = value & 0xFF;
  };
  const size_t first_record = kJournalHeaderSize;
  const size_t second_record = first_record + 14;
  const struct {
    const char* what;
    std::function<void(Bytes&)> damage;
    int exit_code;
    std::string err;
  } kCases[] = {
      {"cut inside a run", [](Bytes& j) { j.resize(j.size() - 1); }, 2,
       "textkart: W-journal is damaged: it ends inside a run; 'kartgrid forget W' sets it aside; "
       "nothing written to W\n"},
      {"a new byte changed", [&](Bytes& j) { j[second_record + 13] ^= 1; }, 2,
       "textkart: W-journal is damaged: its checksum does not match; 'kartgrid forget W' sets it "
       "aside; nothing written to W\n"},
      {"a run too few in the header", [&](Bytes& j) { put64(j, 40, 1); }, 2,
       "textkart: W-journal is damaged: it holds another number of runs than its header says; "
       "'kartgrid forget W' sets it aside; nothing written to W\n"},
      {"runs out of order", [&](Bytes& j) { put64(j, second_record, 3); }, 2,
       "textkart: W-journal is damaged: a run out of order or past the world's end; 'kartgrid "
       "forget W' sets it aside; nothing written to W\n"},
      {"a tag no state has", [](Bytes& j) { j[9] = '?'; }, 0, ""},
      {"made for another world", [&](Bytes& j) { put64(j, 24, 99); }, 1,
       "textkart: W-journal was made for another file than W is now; 'kartgrid forget W' sets it "
       "aside; nothing written to W\n"},
      {"the magic gone", [](Bytes& j) { j[0] = 'X'; }, 2,
       "textkart: W-journal is not an edit journal; move it away to edit the world beside it; "
       "nothing written to W\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Edited edited = MakeEdited();
    ASSERT_EQ(Textkart(edited.platform).exit_code, 0);
    Bytes& journal = edited.platform.files["W-journal"];
    c.damage(journal);
    const TextkartResult undo = Textkart(edited.platform, {"--undo", "W"});
    EXPECT_EQ(undo.exit_code, c.exit_code);
    EXPECT_EQ(undo.err, c.err);
    // A tag cut short reads as a live edit, whose bytes are all new here.
    EXPECT_EQ(edited.platform.files["W"], c.exit_code == 0 ? edited.before : edited.after);
  }
  // Over a live journal that is damaged, new work is refused as well.
  Edited edited = MakeEdited();
  ASSERT_EQ(Textkart(edited.platform).exit_code, 0);
  Bytes& journal = edited.platform.files["W-journal"];
  std::copy_n("LIVE", 4, journal.begin() + 8);
  journal.resize(journal.size() - 1);
  EXPECT_EQ(Textkart(edited.platform).err,
            "textkart: W-journal is damaged: it ends inside a run; 'kartgrid forget W' sets it "
            "aside; nothing written to W\n");
}

// What a stop leaves beside the world before its journal is whole is no
// journal: an empty one, or one being filled, goes with the next edit.
TEST(TextkartEdit, WhatAStopLeftBeforeTheJournalWasWholeIsNoUndo) {
  for (const char* name : {"W-journal", "W-journal-new"}) {
    SCOPED_TRACE(name);
    Edited edited = MakeEdited();
    edited.platform.files[name] = {};
    EXPECT_EQ(Textkart(edited.platform, {"--undo", "W"}).err, "textkart: nothing to undo for W\n");
    EXPECT_EQ(Textkart(edited.platform).exit_code, 0);
    EXPECT_FALSE(edited.platform.files.contains("W-journal-new"));
    EXPECT_EQ(Textkart(edited.platform, {"--undo", "W"}).exit_code, 0);
    EXPECT_EQ(edited.platform.files["W"], edited.before);
  }
}

// An undo stopped in its write is itself finished by the next undo.
TEST(TextkartEdit, AnInterruptedUndoIsFinishedByTheNext) {
  Edited edited = MakeEdited();
  ASSERT_EQ(Textkart(edited.platform).exit_code, 0);
  const int second_write = [] {
    Edited run = MakeEdited();
    Textkart(run.platform);
    Textkart(run.platform, {"--undo", "W"});
    int writes = 0;
    for (size_t i = 0; i < run.platform.log.size(); ++i) {
      const LoggedOp& op = run.platform.log[i];
      if (WritesAt(op.op) && op.name == "W" && ++writes == 2) return static_cast<int>(i);
    }
    return -1;
  }();
  edited.platform.fail_at = second_write;
  edited.platform.failure = {Failure::kError, 162};
  EXPECT_EQ(Textkart(edited.platform, {"--undo", "W"}).exit_code, 2);
  edited.platform.fail_at = -1;
  EXPECT_EQ(Textkart(edited.platform).err,
            "textkart: W has an unfinished undo (1 of 2 runs written); 'textkart --undo W' "
            "restores the world as it was before it; nothing written to W\n");
  EXPECT_EQ(Textkart(edited.platform, {"--undo", "W"}).exit_code, 0);
  EXPECT_EQ(edited.platform.files["W"], edited.before);
}

}  // namespace
