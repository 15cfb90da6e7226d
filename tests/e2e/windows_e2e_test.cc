// The built kartex.exe, anker.exe, textkart.exe and kartgrid.exe as
// processes under wine, held to the Linux tools on the same worlds: every
// file left behind, byte for byte, the exit code and standard output. Wine
// gives the processes no console here (no terminal), so their console lines
// arrive on standard output, as the Linux tools' do without a terminal.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tests/e2e/fifo.h"
#include "tests/e2e/process.h"
#include "tests/world_builder.h"

namespace {

namespace fs = std::filesystem;

const std::string kWine = WINE_PATH;

struct Tool {
  const char* name;
  std::string linux_path, windows_path;
};
const Tool kKartex{"kartex", KARTEX_PATH, WINDOWS_BINARY_DIR "/kartex/kartex.exe"};
const Tool kAnker{"anker", ANKER_PATH, WINDOWS_BINARY_DIR "/anker/anker.exe"};
const Tool kTextkart{"textkart", TEXTKART_PATH, WINDOWS_BINARY_DIR "/textkart/textkart.exe"};
const Tool kKartgrid{"kartgrid", KARTGRID_PATH, WINDOWS_BINARY_DIR "/kartgrid/kartgrid.exe"};

using Files = std::map<std::string, Bytes>;

enum class System { kLinux, kWindows };

struct Outcome {
  int exit_code = -1;
  std::string standard_output, standard_error;
  Files files;
};

Files FilesIn(const ScratchFolder& folder) {
  Files files;
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    if (entry.is_regular_file() && !entry.is_symlink()) {
      files[entry.path().filename()] = ReadFileBytes(entry.path());
    }
  }
  return files;
}

// One run in `folder`, leaving the files there as they are.
Outcome RunToolIn(const ScratchFolder& folder, const Tool& tool, System system,
                  const std::vector<std::string>& args,
                  std::function<void(pid_t)> while_running = {}) {
  ProcessOptions options;
  options.folder = folder.path();
  options.terminal = false;
  options.while_running = std::move(while_running);
  options.args = args;
  if (system == System::kWindows) options.args.insert(options.args.begin(), tool.windows_path);
  const ProcessResult result =
      RunProcess(system == System::kWindows ? kWine : tool.linux_path, options);
  return {result.exit_code, result.standard_output, result.standard_error, FilesIn(folder)};
}

// The files with one time of their last change, so that none of the region
// files is older than the world by the few microseconds between their writes.
void WriteFilesAtOneTime(const ScratchFolder& folder, const Files& files) {
  const auto moment = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (const auto& [name, bytes] : files) {
    WriteFileBytes(folder / name, bytes);
    fs::last_write_time(folder / name, moment);
  }
}

// One run in a fresh folder holding `files`; `prepare` adds what files
// cannot say (folders, links, FIFOs).
Outcome RunTool(const Tool& tool, System system, const Files& files,
                const std::vector<std::string>& args,
                const std::function<void(const ScratchFolder&)>& prepare = {},
                std::function<void(pid_t)> while_running = {}) {
  ScratchFolder folder;
  WriteFilesAtOneTime(folder, files);
  if (prepare) prepare(folder);
  return RunToolIn(folder, tool, system, args, std::move(while_running));
}

// textkart's lines end with CR LF on Windows. An edit's journal holds the
// world's identity (bytes 16 to 31) and a checksum over it (72 to 79),
// and the history's index the time of each step, which differ from system
// to system; the rest is the same.
Outcome AsOnWindows(Outcome linux) {
  for (std::string* text : {&linux.standard_output, &linux.standard_error}) {
    std::string lines;
    for (const char c : *text) lines += c == '\n' ? std::string("\r\n") : std::string(1, c);
    *text = lines;
  }
  return linux;
}

// The journals of the history's older steps, WORLD-journal-N.
bool IsStepJournal(const std::string& name) {
  const size_t dash = name.rfind('-');
  return dash != std::string::npos && dash + 1 < name.size() &&
         name.substr(0, dash).ends_with("-journal") &&
         name.find_first_not_of("0123456789", dash + 1) == std::string::npos;
}

Outcome WithoutJournalIdentity(Outcome outcome) {
  for (auto& [name, bytes] : outcome.files) {
    if (name.ends_with("-journal-history")) {
      // Each step's time, the second field of its line, is the clock's.
      Bytes kept;
      int field = 0;
      for (const uint8_t byte : bytes) {
        if (byte == '\n') field = 0;
        if (byte == '\t') ++field;
        if (field != 1 || byte == '\t') kept.push_back(byte);
      }
      bytes = kept;
      continue;
    }
    if (!name.ends_with("-journal") && !IsStepJournal(name)) continue;
    for (size_t at = 16; at < 80 && at < bytes.size(); ++at) {
      if (at < 32 || at >= 72) bytes[at] = 0;
    }
  }
  return outcome;
}

void ExpectSame(const Outcome& windows, const Outcome& linux) {
  EXPECT_EQ(windows.exit_code, linux.exit_code);
  EXPECT_EQ(windows.standard_output, linux.standard_output);
  EXPECT_EQ(windows.standard_error, linux.standard_error);
  ASSERT_EQ(windows.files.size(), linux.files.size());
  for (const auto& [name, bytes] : linux.files) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(windows.files.contains(name));
    EXPECT_TRUE(windows.files.at(name) == bytes) << "the files differ";
  }
}

class WindowsProcess : public testing::Test {
 protected:
  void SetUp() override {
    // A wine server started from inside a test would hold CTest waiting.
    ASSERT_NE(std::getenv("WINEPREFIX"), nullptr)
        << "run under tests/windows/wine_session.sh, as `make test-windows` does";
    ASSERT_TRUE(fs::exists(kKartex.windows_path)) << kKartex.windows_path;
    ASSERT_TRUE(fs::exists(kAnker.windows_path)) << kAnker.windows_path;
    ASSERT_TRUE(fs::exists(kTextkart.windows_path)) << kTextkart.windows_path;
    ASSERT_TRUE(fs::exists(kKartgrid.windows_path)) << kKartgrid.windows_path;
  }
};

Bytes WithDimensions(Bytes world, int16_t width, int16_t height) {
  SetDimensions(world, width, height);
  return world;
}

Bytes Cut(const Bytes& world, size_t size) {
  return Bytes(world.begin(), world.begin() + static_cast<ptrdiff_t>(size));
}

TEST_F(WindowsProcess, KartexLeavesTheSameFilesAsOnLinux) {
  const Bytes big = MakeWorld(300, 200, 14);
  const struct {
    const char* name;
    Bytes world;
  } kCases[] = {
      {"5 x 3", MakeWorld(5, 3, 14)},
      {"37 x 11", MakeWorld(37, 11, 14)},
      {"300 x 200", big},
      {"1 x 1", MakeWorld(1, 1, 14)},
      {"width 0", WithDimensions(MakeWorld(1, 1, 14), 0, 4)},
      {"negative height", WithDimensions(MakeWorld(1, 1, 14), 3, -2)},
      {"empty", {}},
      {"100 bytes", Cut(big, 100)},
      {"header only", Cut(big, 2352)},
      {"ends in block 9", Cut(big, 2352 + 8 * (300 * 200 + 16) + 4321)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Longer old region files must be cut, later ones left as they are.
    Files files{
        {"W.WLD", c.world}, {"BEREI_02.TXT", Bytes(70000, 'x')}, {"BEREI_14.TXT", Bytes(3, 'x')}};
    ExpectSame(RunTool(kKartex, System::kWindows, files, {"W.WLD"}),
               RunTool(kKartex, System::kLinux, files, {"W.WLD"}));
  }
}

TEST_F(WindowsProcess, AnkerLeavesTheSameWorldAsOnLinux) {
  const struct {
    const char* name;
    std::string list;
    Bytes world;
  } kCases[] = {
      {"the demo's list",
       "5        anchors on the 24 x 6 sample map\r\n0 0\r\n23 5\r\n11 2\r\n4 3\r\n11 2\r\n",
       MakeWorld(24, 6, 3)},
      {"written on Unix, hex numbers", "3\n$1 0\n4 $2 the corner\n0 2\n", MakeWorld(5, 3, 3)},
      {"the list ends early", "3\r\n2 2\r\n", MakeWorld(5, 3, 3)},
      {"past the end of the file: skipped", "2\r\n1 1\r\n1 200\r\n", MakeWorld(5, 3, 2)},
      {"off the map: 201", "2\r\n1 1\r\n7 0\r\n", MakeWorld(5, 3, 3)},
      {"a 17th anchor: 201", "17\r\n" + std::string(17 * 5, ' '), MakeWorld(5, 3, 3)},
      {"malformed: 106", "2\r\n1 1\r\n1,1\r\n", MakeWorld(5, 3, 3)},
      {"out of range: 201", "1\r\n40000 1\r\n", MakeWorld(5, 3, 3)},
      {"a short world: 100", "1\r\n1 1\r\n", Cut(MakeWorld(5, 3, 3), 2000)},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Files files{{"W.WLD", c.world}, {"Anker.dat", Bytes(c.list.begin(), c.list.end())}};
    ExpectSame(RunTool(kAnker, System::kWindows, files, {"W.WLD"}),
               RunTool(kAnker, System::kLinux, files, {"W.WLD"}));
  }
}

Files Dumped(const Bytes& world) {
  Files files{{"W.WLD", world}};
  const std::vector<std::string> regions = ExpectedRegions(world);
  for (size_t index = 0; index < regions.size(); ++index) {
    char name[32];
    std::snprintf(name, sizeof name, "BEREI_%02zu.TXT", index);
    files[name] = Bytes(regions[index].begin(), regions[index].end());
  }
  return files;
}

// Replaces the first `from` in region file `name` by `to`.
Files Edited(Files files, const std::string& name, std::string_view from, std::string_view to) {
  std::string text = AsText(files.at(name));
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  files[name] = Bytes(text.begin(), text.end());
  return files;
}

TEST_F(WindowsProcess, TextkartLeavesTheSameWorldAsOnLinux) {
  const Bytes world = MakeWorld(5, 3, 14);
  const Files dumped = Dumped(world);
  // The first matrix row of a block region, after its 78-byte header line.
  const auto first_row = [&](const char* name) { return AsText(dumped.at(name)).substr(78, 15); };
  const std::string row = first_row("BEREI_02.TXT");
  const struct {
    const char* name;
    Files files;
    std::vector<std::string> args;
  } kCases[] = {
      {"nothing changed", dumped, {"W.WLD"}},
      // Named: written at one time with the world, the file would be stale.
      {"a byte changed",
       Edited(dumped, "BEREI_02.TXT", row, "00 11 22 33 44 "),
       {"W.WLD", "BEREI_02.TXT"}},
      {"a dry run",
       Edited(dumped, "BEREI_02.TXT", row, "00 11 22 33 44 "),
       {"-n", "W.WLD", "BEREI_02.TXT"}},
      {"a stale region file", Edited(dumped, "BEREI_02.TXT", row, "00 11 22 33 44 "), {"W.WLD"}},
      {"a field refused",
       Edited(dumped, "BEREI_03.TXT", first_row("BEREI_03.TXT"), "GC 00 00 00 00 "),
       {"W.WLD"}},
      {"no region file", {{"W.WLD", world}}, {"W.WLD"}},
      {"no world", dumped, {"NOPE.WLD"}},
      {"a folder as the world", dumped, {"."}},
      {"usage", dumped, {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ExpectSame(
        WithoutJournalIdentity(RunTool(kTextkart, System::kWindows, c.files, c.args)),
        WithoutJournalIdentity(AsOnWindows(RunTool(kTextkart, System::kLinux, c.files, c.args))));
  }
}

// The journal one run keeps is the undo the next run finds: the world's
// identity is the same from process to process.
TEST_F(WindowsProcess, TextkartUndoesItsEditAsOnLinux) {
  const Bytes world = MakeWorld(5, 3, 14);
  const Files dumped = Dumped(world);
  const std::string row = AsText(dumped.at("BEREI_02.TXT")).substr(78, 15);
  const Files edited = Edited(dumped, "BEREI_02.TXT", row, "00 11 22 33 44 ");
  const auto edit_and_undo = [&](System system) {
    ScratchFolder folder;
    WriteFilesAtOneTime(folder, edited);
    const Outcome edit = RunToolIn(folder, kTextkart, system, {"W.WLD", "BEREI_02.TXT"});
    EXPECT_EQ(edit.exit_code, 0) << edit.standard_error;
    EXPECT_NE(edit.files.at("W.WLD"), world);
    const Outcome undo = RunToolIn(folder, kTextkart, system, {"--undo", "W.WLD"});
    EXPECT_EQ(undo.files.at("W.WLD"), world);
    return std::pair{edit, undo};
  };
  const auto [windows_edit, windows_undo] = edit_and_undo(System::kWindows);
  const auto [linux_edit, linux_undo] = edit_and_undo(System::kLinux);
  ExpectSame(WithoutJournalIdentity(windows_edit), WithoutJournalIdentity(AsOnWindows(linux_edit)));
  ExpectSame(WithoutJournalIdentity(windows_undo), WithoutJournalIdentity(AsOnWindows(linux_undo)));
}

// The same pictures and pages, byte for byte, and the same checks of them
// read back.
TEST_F(WindowsProcess, KartgridWritesTheSamePicturesAsOnLinux) {
  const Files world{{"W.WLD", MakeWorld(300, 70, 14)}};
  Files exported = RunTool(kKartgrid, System::kLinux, world, {"export", "-b", "2", "W.WLD"}).files;
  Bytes& picture = exported.at("BEREI_02.PNG");
  ASSERT_GT(picture.size(), 200u);
  Files damaged = exported;
  damaged.at("BEREI_02.PNG").resize(200);
  Files compared = world;
  compared["V.WLD"] = world.at("W.WLD");
  compared["V.WLD"][2352 + 16 + 300 * 70 + 16 + 301] ^= 0x40;
  const struct {
    const char* name;
    Files files;
    std::vector<std::string> args;
  } kCases[] = {
      {"every block", world, {"export", "W.WLD"}},
      {"the anchors view", world, {"export", "--view", "anchors", "-b", "2", "W.WLD"}},
      {"an area as PGM", world, {"export", "-f", "pgm", "-a", "3,4,250,9", "W.WLD"}},
      {"read back", exported, {"import", "-n", "-v", "W.WLD", "BEREI_02.PNG"}},
      {"cut", damaged, {"import", "-n", "W.WLD", "BEREI_02.PNG"}},
      {"no such picture", world, {"import", "-n", "W.WLD", "BEREI_05.PNG"}},
      {"a page", world, {"view", "W.WLD"}},
      {"a page of an area with --diff",
       compared,
       {"view", "-d", "V.WLD", "-a", "1,1,80,9", "W.WLD"}},
      {"a page over OTHER", compared, {"view", "-d", "V.WLD", "-o", "V.WLD", "W.WLD"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    ExpectSame(RunTool(kKartgrid, System::kWindows, c.files, c.args),
               AsOnWindows(RunTool(kKartgrid, System::kLinux, c.files, c.args)));
  }
}

// kartgrid's text files (CSV, JSON and Tiled maps) as kartgrid.exe writes
// them: each line ended with CR LF.
Outcome TextFilesAsOnWindows(Outcome outcome) {
  for (auto& [name, bytes] : outcome.files) {
    if (!name.ends_with(".CSV") && !name.ends_with(".JSON") && !name.ends_with(".tmx") &&
        !name.ends_with(".tmj")) {
      continue;
    }
    Bytes lines;
    for (const uint8_t byte : bytes) {
      if (byte == '\n') lines.push_back('\r');
      lines.push_back(byte);
    }
    bytes = lines;
  }
  return outcome;
}

// Tiled maps in both forms and every layer encoding, byte for byte, their
// tileset's picture too, and their import: edited, refused, and a map whose
// entities would expand without bound, which expat stops on both systems.
TEST_F(WindowsProcess, KartgridWritesAndReadsTheSameTiledMapsAsOnLinux) {
  const Files world{{"W.WLD", MakeWorld(40, 9, 3)}};
  std::vector<std::pair<std::string, std::vector<std::string>>> exports;
  for (const std::string form : {"tmx", "tmj"}) {
    for (const std::string encoding :
         {"csv", "base64", "base64-zlib", "base64-gzip", "base64-zstd"}) {
      exports.push_back(
          {form + " " + encoding,
           {"export", "-f", form, "--encoding", encoding, "-o", "m." + form, "W.WLD"}});
    }
  }
  exports.push_back(
      {"an area of one block",
       {"export", "-f", "tmx", "-b", "2", "-a", "3,1,30,7", "--tile-size", "9", "W.WLD"}});
  for (const auto& [name, args] : exports) {
    SCOPED_TRACE(name);
    ExpectSame(RunTool(kKartgrid, System::kWindows, world, args),
               TextFilesAsOnWindows(AsOnWindows(RunTool(kKartgrid, System::kLinux, world, args))));
  }
  Files edited =
      RunTool(kKartgrid, System::kLinux, world,
              {"export", "-f", "tmx", "--encoding", "base64-zstd", "-o", "z.tmx", "W.WLD"})
          .files;
  const Files tmj =
      RunTool(kKartgrid, System::kLinux, world, {"export", "-f", "tmj", "-o", "m.tmj", "W.WLD"})
          .files;
  edited["m.tmj"] = tmj.at("m.tmj");
  // A tile of block 2 becomes byte 255 (gid 256) in the JSON map.
  std::string text = AsText(edited.at("m.tmj"));
  const size_t data = text.find("\"data\": [", text.find("\"data\": [") + 1) + 9;
  text.replace(data, text.find(',', data) - data, "256");
  edited["m.tmj"] = Bytes(text.begin(), text.end());
  Files refused = edited;
  text.replace(data, 3, "0");
  refused["m.tmj"] = Bytes(text.begin(), text.end());
  const std::string bomb =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE map [\n <!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n"
      " <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
      " <!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
      " <!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n"
      " <!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
      " <!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n"
      "]>\n<map orientation=\"orthogonal\" width=\"40\" height=\"9\">&f;&f;&f;&f;</map>\n";
  Files bombed = world;
  bombed["b.tmx"] = Bytes(bomb.begin(), bomb.end());
  const struct {
    const char* name;
    Files files;
    std::vector<std::string> args;
  } kImports[] = {
      {"zstd read back", edited, {"import", "-n", "-v", "W.WLD", "z.tmx"}},
      {"an edited tile written", edited, {"import", "-v", "W.WLD", "m.tmj"}},
      {"an empty tile refused", refused, {"import", "W.WLD", "m.tmj"}},
      {"entities without bound", bombed, {"import", "W.WLD", "b.tmx"}},
  };
  for (const auto& c : kImports) {
    SCOPED_TRACE(c.name);
    ExpectSame(
        WithoutJournalIdentity(RunTool(kKartgrid, System::kWindows, c.files, c.args)),
        WithoutJournalIdentity(AsOnWindows(RunTool(kKartgrid, System::kLinux, c.files, c.args))));
  }
}

// kartgrid's text, on standard output and error and in its CSV, JSON and
// Tiled map files, ends its lines with CR LF, as Windows' text does; the rest
// of each byte is Linux's. What kartgrid.exe writes so it reads back.
TEST_F(WindowsProcess, KartgridEndsItsTextLinesWithCrLf) {
  Files worlds{{"W.WLD", MakeWorld(30, 7, 14)}};
  worlds["V.WLD"] = worlds.at("W.WLD");
  worlds["V.WLD"][2352 + 16 + 30 * 7 + 16 + 31] ^= 0x40;
  worlds["V.WLD"][100] ^= 0x01;
  const std::vector<std::vector<std::string>> kRuns = {
      {"--version"},
      {"--help"},
      {"export", "--help"},
      {"diff", "--help"},
      {},
      {"export", "--nope", "W.WLD"},
      {"diff", "W.WLD", "V.WLD"},
      {"diff", "--format", "json", "W.WLD", "V.WLD"},
      {"diff", "--stat", "W.WLD", "V.WLD"},
      {"export", "-f", "csv", "-b", "2", "W.WLD"},
      {"export", "-f", "json", "--hex", "-a", "1,2,5,3", "W.WLD"},
      {"export", "-f", "csv", "-b", "3", "-o", "-", "W.WLD"},
      {"export", "-f", "tmx", "-b", "2", "W.WLD"},
      {"export", "-f", "tmj", "--encoding", "base64-zlib", "W.WLD"},
  };
  for (const auto& args : kRuns) {
    SCOPED_TRACE(testing::Message() << "kartgrid " << testing::PrintToString(args));
    const Outcome windows = RunTool(kKartgrid, System::kWindows, worlds, args);
    EXPECT_NE(windows.standard_output + windows.standard_error, "");
    ExpectSame(windows,
               TextFilesAsOnWindows(AsOnWindows(RunTool(kKartgrid, System::kLinux, worlds, args))));
  }

  ScratchFolder folder;
  WriteFilesAtOneTime(folder, worlds);
  const auto windows_run = [&](const std::vector<std::string>& args) {
    return RunToolIn(folder, kKartgrid, System::kWindows, args);
  };
  EXPECT_EQ(windows_run({"export", "-f", "csv", "-b", "2", "W.WLD"}).exit_code, 0);
  const Outcome csv = windows_run({"import", "-n", "-b", "2", "W.WLD", "BEREI_02.CSV"});
  EXPECT_EQ(csv.exit_code, 0) << csv.standard_error;
  for (const char* format : {"tmx", "tmj"}) {
    SCOPED_TRACE(format);
    EXPECT_EQ(windows_run({"export", "-f", format, "-b", "2", "W.WLD"}).exit_code, 0);
    const Outcome map = windows_run({"import", "-n", "W.WLD", std::string("W.") + format});
    EXPECT_EQ(map.exit_code, 0) << map.standard_error;
  }
  const Outcome diff = windows_run({"diff", "W.WLD", "V.WLD"});
  EXPECT_EQ(diff.exit_code, 1);
  WriteFileBytes(folder / "CHANGES.TSV",
                 Bytes(diff.standard_output.begin(), diff.standard_output.end()));
  const Outcome patch = windows_run({"patch", "-n", "W.WLD", "CHANGES.TSV"});
  EXPECT_EQ(patch.exit_code, 0) << patch.standard_error;
}

// A name with folders in it is quoted in the messages as Windows writes it:
// its backslashes as they are; a name outside ASCII goes out in UTF-8.
TEST_F(WindowsProcess, MessagesShowNamesAsWindowsWritesThem) {
  const Files files{{"W.WLD", MakeWorld(5, 3, 14)}};
  const struct {
    const Tool& tool;
    std::vector<std::string> args;
    std::string message;
  } kCases[] = {
      {kKartgrid, {"export", "nodir\\W.WLD"}, "kartgrid: cannot open nodir\\W.WLD: "},
      {kTextkart, {"nodir\\W.WLD"}, "textkart: cannot open nodir\\W.WLD: "},
      {kKartgrid, {"view", "-o", "no dir\\P.html", "W.WLD"}, "\"no dir\\P.html\": "},
      {kKartgrid, {"export", "N\xCE\xA9.WLD"}, "kartgrid: cannot open N\xCE\xA9.WLD: "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.message);
    const Outcome windows = RunTool(c.tool, System::kWindows, files, c.args);
    EXPECT_EQ(windows.exit_code, 2);
    EXPECT_NE(windows.standard_error.find(c.message), std::string::npos) << windows.standard_error;
    EXPECT_EQ(windows.standard_error.find("\\x5C"), std::string::npos) << windows.standard_error;
  }
}

// The folder scan finds berei_02.txt as BEREI_02.TXT, since Windows ignores
// the case of names; named so, it is taken alike.
TEST_F(WindowsProcess, TextkartTakesARegionNameInAnyCase) {
  const Bytes world = MakeWorld(5, 3, 14);
  const Files dumped = Dumped(world);
  const std::string row = AsText(dumped.at("BEREI_02.TXT")).substr(78, 15);
  const Files edited = Edited(dumped, "BEREI_02.TXT", row, "00 11 22 33 44 ");
  const Outcome windows =
      RunTool(kTextkart, System::kWindows, edited, {"-n", "W.WLD", "berei_02.txt"});
  EXPECT_EQ(windows.exit_code, 0) << windows.standard_error;
  ExpectSame(windows, AsOnWindows(RunTool(kTextkart, System::kLinux, edited,
                                          {"-n", "W.WLD", "BEREI_02.TXT"})));
}

TEST_F(WindowsProcess, UsageLineOnStandardOutputWithoutAConsole) {
  const std::string list = "1\r\n1 1\r\n";
  const Files files{{"W.WLD", MakeWorld(5, 3, 14)}, {"Anker.dat", Bytes(list.begin(), list.end())}};
  for (const Tool* tool : {&kKartex, &kAnker}) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{}, {"?"}, {"W.WLD", "W.WLD"}, {"?", "W.WLD"}}) {
      SCOPED_TRACE(testing::Message() << tool->name << " with " << args.size() << " arguments");
      const Outcome windows = RunTool(*tool, System::kWindows, files, args);
      EXPECT_EQ(windows.exit_code, 0);
      EXPECT_EQ(windows.standard_output,
                tool == &kKartex ? "KARTEX WELTNAME.EXT\r\n" : "ANKER WELTNAME.EXT\r\n");
      ExpectSame(windows, RunTool(*tool, System::kLinux, files, args));
    }
  }
}

void MakeFolder(const ScratchFolder& folder, const std::string& name) {
  fs::create_directory(folder / name);
}

// Errors from the system, as Windows (here wine) reports them, end the runs
// at the same sites with the same numbers as on Linux.
TEST_F(WindowsProcess, FailuresEndAsOnLinux) {
  const Bytes world = MakeWorld(5, 3, 14);
  const std::string list = "1\r\n1 1\r\n";
  const Files files{{"W.WLD", world}, {"Anker.dat", Bytes(list.begin(), list.end())}};
  const struct {
    const char* name;
    const Tool& tool;
    std::vector<std::string> args;
    std::function<void(const ScratchFolder&)> prepare;
    std::string_view report;
  } kCases[] = {
      {"no such file", kKartex, {"NOPE.WLD"}, {}, "Runtime error 002 at 0000:0101.\r\n"},
      {"no such folder", kKartex, {"nodir/W.WLD"}, {}, "Runtime error 003 at 0000:0101.\r\n"},
      {"a file as a folder", kKartex, {"W.WLD/x"}, {}, "Runtime error 003 at 0000:0101.\r\n"},
      {"a folder as the world",
       kKartex,
       {"dir"},
       [](const ScratchFolder& folder) { MakeFolder(folder, "dir"); },
       "Runtime error 005 at 0000:0101.\r\n"},
      {"a folder as a region file",
       kKartex,
       {"W.WLD"},
       [](const ScratchFolder& folder) { MakeFolder(folder, "BEREI_04.TXT"); },
       "Runtime error 005 at 0000:0102.\r\n"},
      {"a world named like a region file",
       kKartex,
       {"BEREI_03.TXT"},
       [&](const ScratchFolder& folder) { WriteFileBytes(folder / "BEREI_03.TXT", world); },
       "Runtime error 005 at 0000:0102.\r\n"},
      {"a region file linked to the world",
       kKartex,
       {"W.WLD"},
       [](const ScratchFolder& folder) { fs::create_symlink("W.WLD", folder / "BEREI_06.TXT"); },
       "Runtime error 005 at 0000:0102.\r\n"},
      // Wine passes Linux's ENOSPC on as ERROR_DISK_FULL (112).
      {"a full disk",
       kKartex,
       {"W.WLD"},
       [](const ScratchFolder& folder) {
         fs::create_symlink("/dev/full", folder / "BEREI_00.TXT");
       },
       "Runtime error 101 at 0000:010F.\r\n"},
      {"no anchor list",
       kAnker,
       {"W.WLD"},
       [](const ScratchFolder& folder) { fs::remove(folder / "Anker.dat"); },
       "Runtime error 002 at 0000:0201.\r\n"},
      {"no such world", kAnker, {"NOPE.WLD"}, {}, "Runtime error 002 at 0000:0209.\r\n"},
      {"a folder as anker's world",
       kAnker,
       {"dir"},
       [](const ScratchFolder& folder) { MakeFolder(folder, "dir"); },
       "Runtime error 005 at 0000:0209.\r\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Outcome windows = RunTool(c.tool, System::kWindows, files, c.args, c.prepare);
    EXPECT_EQ(windows.standard_output, c.report);
    ExpectSame(windows, RunTool(c.tool, System::kLinux, files, c.args, c.prepare));
  }
}

// Where Windows answers otherwise than Linux, by its own codes.
TEST_F(WindowsProcess, FailuresThatWindowsNamesOtherwise) {
  const std::string list = "1\r\n1 1\r\n";
  const Files files{{"W.WLD", MakeWorld(5, 3, 14)}, {"Anker.dat", Bytes(list.begin(), list.end())}};
  // An empty name is no path at all to Windows, no file to Linux.
  EXPECT_EQ(RunTool(kKartex, System::kWindows, files, {""}).standard_output,
            "Runtime error 003 at 0000:0101.\r\n");
  EXPECT_EQ(RunTool(kKartex, System::kLinux, files, {""}).standard_output,
            "Runtime error 002 at 0000:0101.\r\n");
  // Windows refuses to open a folder at all; Linux opens it and refuses the read.
  const auto list_folder = [](const ScratchFolder& folder) {
    fs::remove(folder / "Anker.dat");
    MakeFolder(folder, "Anker.dat");
  };
  EXPECT_EQ(RunTool(kAnker, System::kWindows, files, {"W.WLD"}, list_folder).standard_output,
            "Runtime error 005 at 0000:0201.\r\n");
  EXPECT_EQ(RunTool(kAnker, System::kLinux, files, {"W.WLD"}, list_folder).standard_output,
            "Runtime error 005 at 0000:0203.\r\n");
}

// The name reaches the tool as UTF-16 and CreateFileW whole.
TEST_F(WindowsProcess, ANameOutsideTheAnsiCodePage) {
  const std::string name = "W\xCE\xA9.WLD";  // WΩ.WLD
  const std::string list = "2\r\n1 1\r\n4 2\r\n";
  const Files files{{name, MakeWorld(5, 3, 14)}, {"Anker.dat", Bytes(list.begin(), list.end())}};
  for (const Tool* tool : {&kKartex, &kAnker}) {
    SCOPED_TRACE(tool->name);
    const Outcome windows = RunTool(*tool, System::kWindows, files, {name});
    EXPECT_EQ(windows.exit_code, 0);
    ExpectSame(windows, RunTool(*tool, System::kLinux, files, {name}));
  }
}

// kill -INT reaches a wine process as CTRL_C_EVENT: the dump goes on to its
// end, then the break stop. A FIFO as the world holds the tool at a known
// byte while the break comes.
TEST_F(WindowsProcess, UserBreakLetsTheDumpFinishThenStops) {
  const Bytes world = MakeWorld(30, 20, 14);
  std::optional<Fifo> fifo;
  const auto feed_and_break = [&](pid_t pid) {
    const std::span<const uint8_t> bytes(world);
    fifo->Open();
    fifo->Write(bytes.first(5000));
    fifo->Drain(pid);
    kill(pid, SIGINT);
    // The control handler runs on a thread that wine starts for the signal,
    // as Windows does for the key; the rest of the world comes once that
    // thread has had ample time to run, or the dump could end before it.
    usleep(500 * 1000);
    fifo->Write(bytes.subspan(5000));
    fifo->Close();
  };
  const Outcome windows = RunTool(
      kKartex, System::kWindows, {}, {"W.WLD"},
      [&](const ScratchFolder& folder) { fifo.emplace(folder / "W.WLD"); }, feed_and_break);
  EXPECT_EQ(windows.exit_code, 255);
  EXPECT_EQ(windows.standard_output, "^C\r\n");
  const std::vector<std::string> expected = ExpectedRegions(world);
  ASSERT_EQ(windows.files.size(), expected.size());
  for (size_t index = 0; index < expected.size(); ++index) {
    char name[32];
    std::snprintf(name, sizeof name, "BEREI_%02zu.TXT", index);
    SCOPED_TRACE(name);
    EXPECT_EQ(AsText(windows.files.at(name)), expected[index]);
  }
}

}  // namespace
