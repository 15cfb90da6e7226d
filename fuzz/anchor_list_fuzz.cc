// The anchor list reader on arbitrary bytes, read in pieces of a chosen size
// and with a chosen read failing. A list read whole gives at most 16 anchors;
// a list refused is refused with 106, 201 or the failure of the platform;
// and how the bytes arrive changes nothing.
#include <cstring>
#include <string>

#include "anker/anchor_list.h"
#include "common/run.h"
#include "fuzz/fuzz_support.h"
#include "tests/anker_support.h"
#include "tests/test_platform.h"

namespace {

struct ListRun {
  RunResult result;
  AnchorTable table;
};

ListRun ReadList(const Bytes& list, size_t chunk, int fail_at, uint8_t error) {
  TestPlatform platform = FuzzPlatform(chunk, fail_at >= 0 ? Event::kFailure : Event::kNone,
                                       fail_at, {Failure::kError, error});
  platform.files[kAnchorListName] = list;
  const RunResult result = RunInProcess(platform, ReadListOnly, {});
  FUZZ_CHECK(platform.files[kAnchorListName] == list);
  FUZZ_CHECK(result.console.empty());
  return {result, g_list_table};
}

bool SameTable(const AnchorTable& a, const AnchorTable& b) {
  if (a.count != b.count) return false;
  for (int i = 0; i < a.count && i < AnchorTable::kCapacity; ++i) {
    const auto entry = static_cast<size_t>(i);
    if (a.column_number[entry] != b.column_number[entry] || a.row[entry] != b.row[entry]) {
      return false;
    }
  }
  return true;
}

constexpr size_t kReadChunks[8] = {SIZE_MAX, 1, 2, 3, 31, 32, 33, 127};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput input{{data, size}};
  const uint8_t control = input.Take();
  const size_t chunk = kReadChunks[control & 7];
  // Now and then one operation fails: the open, a read or the close.
  const int fail_at = control & 0x80 ? input.Take() % 8 : -1;
  const uint8_t error = kErrorNumbers[input.Take() % std::size(kErrorNumbers)];
  const Bytes list(input.bytes.begin(), input.bytes.end());

  const ListRun run = ReadList(list, chunk, fail_at, error);
  const std::string& report = run.result.standard_output;
  if (run.result.exit_code == 0) {
    FUZZ_CHECK(report.empty());
    FUZZ_CHECK(run.table.count <= AnchorTable::kCapacity);
  } else {
    const int code = run.result.exit_code;
    FUZZ_CHECK(code == 106 || code == 201 || (fail_at >= 0 && code == error));
    // Stopped at one of the list's own checks.
    FUZZ_CHECK(report.size() == 33);
    const int site = std::stoi(report.substr(26, 4), nullptr, 16);
    FUZZ_CHECK(report ==
               MakeReportLine(static_cast<uint8_t>(code), static_cast<CheckSite>(site)).view());
    FUZZ_CHECK(site >= 0x0201 && site <= 0x0207);
  }
  // The list read in one piece reads the same.
  if (fail_at < 0 && chunk != SIZE_MAX) {
    const ListRun whole = ReadList(list, SIZE_MAX, -1, 0);
    FUZZ_CHECK(whole.result.exit_code == run.result.exit_code);
    FUZZ_CHECK(whole.result.standard_output == report);
    FUZZ_CHECK(run.result.exit_code != 0 || SameTable(whole.table, run.table));
  }
  return 0;
}
