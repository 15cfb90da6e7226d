// The shared half of the walks over the real platform files.
#include "tests/platform_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string_view>
#include <utility>

#include "anker/marking.h"
#include "common/platform.h"
#include "common/region_files.h"
#include "common/run.h"
#include "kartex/dump.h"
#include "tests/world_builder.h"
#include "textkart/textkart.h"

namespace fs = std::filesystem;

// Serves both sides of a comparison between a run on real files and the same run on the in-memory
// platform. CountPlatformEntries puts wrappers around g_platform's file entries that keep g_entry
// up to date, and Enter files each system call under that entry in g_walk and looks up the
// injection planned for it. WriteFiles and FilesHere carry a scenario's files into and out of the
// current directory, RunModel gives the expected outcome, and ExpectSameOutcome compares the two.
// The counters and the walk are plain globals without a lock.
EntryInProgress g_entry;
// Has to point at a walk before Enter is called, which uses it unchecked.
Walk* g_walk = nullptr;

namespace {

// Names the entry in progress for the calls made inside it.
class InEntry {
 public:
  // Saves the outer entry while taking the next number. The first open changes op from -1 to 0; an
  // entry called inside it gets 1, and when that one ends op is 0 again while count stays at 2.
  explicit InEntry(const char* name)
      : outer_(std::exchange(g_entry.op, g_entry.count++)),
        outer_name_(std::exchange(g_entry.name, name)) {}
  ~InEntry() {
    // The count is not put back, so no number is used twice before the next CountPlatformEntries.
    g_entry.op = outer_;
    g_entry.name = outer_name_;
  }
  // A copy would put the outer entry back a second time, perhaps while another one is in progress.
  InEntry(const InEntry&) = delete;
  InEntry& operator=(const InEntry&) = delete;

 private:
  int outer_;
  const char* outer_name_;
};

// The wrappers capture nothing and reach the functions they replaced through this table.
Platform g_counted;  // the entries as the platform file filled them

// A journal records its world's device and file number, which no two
// platforms share, and its checksum covers them.
Bytes WithoutIdentity(const std::string& name, Bytes bytes) {
  if (name.ends_with("-journal-history") || name.ends_with("-journal-history-new")) {
    // Each step's time is the clock's: the second field of its line.
    Bytes kept;
    // Tabs are kept, so that a missing field still shows: "a", tab, "123", tab, "b" becomes "a",
    // tab, tab, "b".
    int field = 0;
    for (const uint8_t byte : bytes) {
      // Reset before the test below, so that the line end is kept even after a line of only two
      // fields.
      if (byte == '\n') field = 0;
      if (byte == '\t') ++field;
      if (field != 1 || byte == '\t') kept.push_back(byte);
    }
    return kept;
  }
  const bool journal = name.ends_with("-journal") || name.ends_with("-journal-new");
  // Both ranges below lie within the first 80 bytes; a shorter journal is compared whole.
  if (!journal || bytes.size() < 80) return bytes;
  // Zeroed rather than cut out, so that the length and the place of all other bytes still count in
  // the comparison.
  std::fill(bytes.begin() + 16, bytes.begin() + 32, 0);
  std::fill(bytes.begin() + 72, bytes.begin() + 80, 0);
  return bytes;
}

}  // namespace

// Call it only while g_platform holds the platform file's own functions. A second call on top of
// the first would copy the wrappers into g_counted, and each would then call itself without end.
void CountPlatformEntries() {
  g_entry = {};
  // Has to come before the assignments below, which overwrite the functions saved here.
  g_counted = g_platform;
  g_platform.open = [](const char* name, OpenMode mode, FileHandle* file) {
    // Lives until the wrapped call has returned, so system calls made within it are filed under
    // this name. The wrappers below work the same way.
    const InEntry entry("open");
    return g_counted.open(name, mode, file);
  };
  g_platform.create = [](const char* name, FileHandle world, FileHandle* file) {
    const InEntry entry("create");
    return g_counted.create(name, world, file);
  };
  g_platform.open_regular = [](const char* name, OpenMode mode, FileHandle* file) {
    const InEntry entry("open_regular");
    return g_counted.open_regular(name, mode, file);
  };
  g_platform.open_unlinked = [](const char* name, OpenMode mode, FileHandle* file) {
    const InEntry entry("open_unlinked");
    return g_counted.open_unlinked(name, mode, file);
  };
  g_platform.create_new = [](const char* name, uint32_t mode, FileHandle* file) {
    const InEntry entry("create_new");
    return g_counted.create_new(name, mode, file);
  };
  g_platform.remove = [](const char* name) {
    const InEntry entry("remove");
    return g_counted.remove(name);
  };
  g_platform.rename = [](const char* from, const char* to) {
    const InEntry entry("rename");
    return g_counted.rename(from, to);
  };
  g_platform.rename_new = [](const char* from, const char* to) {
    const InEntry entry("rename_new");
    return g_counted.rename_new(from, to);
  };
  g_platform.final_name = [](FileHandle file, const char* name, std::span<char> into) {
    const InEntry entry("final_name");
    return g_counted.final_name(file, name, into);
  };
  g_platform.sync_folder = [](const char* name) {
    const InEntry entry("sync_folder");
    return g_counted.sync_folder(name);
  };
  g_platform.describe = [](FileHandle file, FileInfo* info) {
    const InEntry entry("describe");
    return g_counted.describe(file, info);
  };
  g_platform.describe_name = [](const char* name, FileInfo* info) {
    const InEntry entry("describe_name");
    return g_counted.describe_name(name, info);
  };
  g_platform.lock = [](FileHandle file, bool exclusive) {
    const InEntry entry("lock");
    return g_counted.lock(file, exclusive);
  };
  g_platform.read = [](FileHandle file, std::span<uint8_t> into, size_t* got) {
    const InEntry entry("read");
    return g_counted.read(file, into, got);
  };
  g_platform.read_at = [](FileHandle file, int64_t offset, std::span<uint8_t> into, size_t* got) {
    const InEntry entry("read_at");
    return g_counted.read_at(file, offset, into, got);
  };
  g_platform.read_input = [](FileHandle file, std::span<uint8_t> into, size_t* got) {
    const InEntry entry("read_input");
    return g_counted.read_input(file, into, got);
  };
  g_platform.create_regular = [](const char* name, FileHandle world, FileHandle* file) {
    const InEntry entry("create_regular");
    return g_counted.create_regular(name, world, file);
  };
  g_platform.write = [](FileHandle file, std::span<const uint8_t> bytes) {
    const InEntry entry("write");
    return g_counted.write(file, bytes);
  };
  g_platform.write_at = [](FileHandle file, int64_t offset, std::span<const uint8_t> bytes) {
    const InEntry entry("write_at");
    return g_counted.write_at(file, offset, bytes);
  };
  g_platform.size = [](FileHandle file, int64_t* bytes) {
    const InEntry entry("size");
    return g_counted.size(file, bytes);
  };
  g_platform.map_view = [](FileHandle file, int64_t offset, size_t size, FileView* view) {
    const InEntry entry("map_view");
    return g_counted.map_view(file, offset, size, view);
  };
  g_platform.store = [](const FileView& view, int64_t offset, std::span<const uint8_t> bytes) {
    const InEntry entry("store");
    return g_counted.store(view, offset, bytes);
  };
  g_platform.unmap_view = [](FileHandle file, FileView* view) {
    const InEntry entry("unmap_view");
    return g_counted.unmap_view(file, view);
  };
  g_platform.sync = [](FileHandle file) {
    const InEntry entry("sync");
    return g_counted.sync(file);
  };
  g_platform.close = [](FileHandle file) {
    const InEntry entry("close");
    return g_counted.close(file);
  };
}

// A call's number is its index in calls, so it is added first and then looked up: the third call
// finds the injection under key 2. The result points into the walk's own map, and null means that
// nothing is planned for this call.
const Injection* Enter(const char* name) {
  g_walk->calls.push_back({name, g_entry.op, g_entry.name});
  // Each call of this name raises the flag, not just the first, and nothing here lowers it.
  if (std::string_view(name) == g_walk->break_on) g_user_break = true;
  const auto found = g_walk->injections.find(g_walk->calls.size() - 1);
  return found == g_walk->injections.end() ? nullptr : &found->second;
}

// Gives the number of bytes a call may move. A short read gets 1 byte and a short write half,
// rounded down, so 7 becomes 3. Sizes 0 and 1 stay as they are, since half of 1 would be 0, which
// is the case of kNothingStored.
size_t Shortened(const Injection* injection, size_t size, bool reading) {
  if (injection == nullptr) return size;
  if (injection->kind == Injection::kNothingStored) return 0;
  if (injection->kind != Injection::kShort || size < 2) return size;
  return reading ? 1 : size / 2;
}

CurrentScratchFolder::CurrentScratchFolder() {
  static std::mt19937_64 names{std::random_device{}()};
  do {
    // create_directory returns false for a folder that is already there, so the loop ends only
    // with a new, empty one.
    path_ = fs::temp_directory_path() / ("platform_walk_" + std::to_string(names()));
  } while (!fs::create_directory(path_));
  previous_ = fs::current_path();
  fs::current_path(path_);
}

CurrentScratchFolder::~CurrentScratchFolder() {
  // Leaves the folder first, since Windows does not remove a process's current directory. The
  // error code keeps a failed removal from throwing out of the destructor.
  fs::current_path(previous_);
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

void WriteFiles(const Files& files) {
  // All of one age, as the in-memory platform has them.
  const fs::file_time_type made = fs::file_time_type::clock::now();
  for (const auto& [name, bytes] : files) {
    if (fs::path(name).has_parent_path()) fs::create_directories(fs::path(name).parent_path());
    WriteFileBytes(name, bytes);
    // Set after the write, which would otherwise give the file a time of its own.
    fs::last_write_time(name, made);
  }
}

Files FilesHere() {
  Files files;
  const fs::path here = fs::current_path();
  for (const auto& entry : fs::recursive_directory_iterator(here)) {
    if (entry.is_regular_file()) {
      // Forward slashes on every system, so that the names match the model's keys. Folders are not
      // listed, so an empty one goes unnoticed.
      files[fs::relative(entry.path(), here).generic_string()] =
          ReadFileBytes(entry.path().string());
    }
  }
  return files;
}

Outcome RunModel(ToolRun tool, const Files& files, const std::vector<std::string>& args, int op,
                 Failure failure, uint8_t standard_output_error, Failure standard_output_failure) {
  // Made anew for each run, so the caller's files stay unchanged and the outcome holds what this
  // run left.
  TestPlatform platform;
  for (const auto& [name, bytes] : files) platform.files[name] = bytes;
  platform.fail_at = op;
  platform.failure = failure;
  platform.standard_output_error = standard_output_error;
  platform.standard_output_failure = standard_output_failure;
  const RunResult result = RunInProcess(platform, tool, args);
  return {result.exit_code, result.console + result.standard_output, platform.standard_error,
          platform.files};
}

void ExpectSameOutcome(const Outcome& real, const Outcome& model, bool output_may_differ) {
  EXPECT_EQ(real.exit_code, model.exit_code);
  if (!output_may_differ) {
    EXPECT_EQ(real.standard_output, model.standard_output);
    EXPECT_EQ(real.standard_error, model.standard_error);
  }
  // With equal counts and every model name found among the real files, the two sets of names are
  // the same, so an extra file cannot slip through.
  ASSERT_EQ(real.files.size(), model.files.size());
  for (const auto& [name, bytes] : model.files) {
    SCOPED_TRACE(name);
    // Stops here, because at() below would throw for a missing name.
    ASSERT_TRUE(real.files.contains(name));
    EXPECT_EQ(AsText(WithoutIdentity(name, real.files.at(name))),
              AsText(WithoutIdentity(name, bytes)));
  }
}

std::vector<Scenario> Scenarios() {
  // Old region files, so that emptying them is a call of its own and a stop
  // must leave the later ones as they were.
  Files dump;
  for (int index = 0; index < kRegionCount; ++index) {
    dump[RegionFileName(index).data()] = {'o', 'l', 'd'};
  }
  // Copied before "W" is added, so this scenario's only world is the one that takes the place of
  // BEREI_03.TXT.
  Files named_like_a_region = dump;
  dump["W"] = MakeWorld(5, 3, 14);
  named_like_a_region["BEREI_03.TXT"] = MakeWorld(5, 3, 14);
  const std::string list = "4\r\n1 1\r\n4 2\r\n0 0\r\n4 2\r\n";
  Files mark;
  mark["W"] = MakeWorld(5, 3, 3);
  mark["Anker.dat"] = Bytes(list.begin(), list.end());
  // Two edits next to each other in one region file, one in another: two
  // runs to write, then the sync.
  TestPlatform dumped;
  dumped.files["W"] = MakeWorld(5, 3, 14);
  // The files to edit come from a kartex run in memory, so the textkart scenario depends on that
  // run succeeding.
  EXPECT_EQ(RunInProcess(dumped, RunKartex, {"W"}).exit_code, 0);
  Files edit(dumped.files.begin(), dumped.files.end());
  // Replaces characters in place without changing the length; the caller sees to it that they fit.
  const auto overwrite = [&edit](int region, size_t at, std::string_view fields) {
    Bytes& text = edit[RegionFileName(region).data()];
    std::copy(fields.begin(), fields.end(), text.begin() + static_cast<std::ptrdiff_t>(at));
  };
  overwrite(0, 9, "FF");      // offset 0, 0B in the world
  // Two fields and the space between them, so one call makes both neighbouring edits.
  overwrite(2, 78, "00 00");  // offsets 2399 and 2400, C6 and EB
  return {
      {"kartex", RunKartex, dump, {"W"}},
      {"kartex on a world named like a region file",
       RunKartex,
       named_like_a_region,
       {"BEREI_03.TXT"}},
      {"anker", RunAnker, mark, {"W"}},
      // The region files named: of one age with the world, they would be
      // refused as stale.
      {"textkart", RunTextkart, edit, {"W", "BEREI_00.TXT", "BEREI_02.TXT"}, true},
  };
}
