// What the failure matrices and the whole-run fuzzers share: every class of
// failure a file operation can meet, and where a run stood at each of its
// file operations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/test_platform.h"

// The error number of each class of failed call that the platform layer
// tells apart.
inline constexpr uint8_t kErrorNumbers[] = {2, 3, 4, 5, 31, 101, 150, 152, 162};

// Each of those, a read that yields nothing (the end of the file, 100 where
// a byte is needed) and a write that stores half of its bytes and then finds
// the medium full (101).
inline constexpr auto kFailureClasses = [] {
  std::array<Failure, std::size(kErrorNumbers) + 2> classes{};
  size_t next = 0;
  for (const uint8_t error : kErrorNumbers) classes[next++] = {Failure::kError, error};
  classes[next++] = {Failure::kShortRead, 0};
  classes[next] = {Failure::kShortWrite, 0};
  return classes;
}();

bool IsRead(FileOp op);
bool IsWrite(FileOp op);

// A short read belongs to reads and a short write to writes; an error to
// every operation.
bool CanMeet(FileOp op, const Failure& failure);

// The error number a run reports when `op` meets `failure` at a check that
// needs what it asked for.
uint8_t ErrorNumberOf(FileOp op, const Failure& failure);

// Where a run stood when one of its file operations began, counted on that
// operation's file.
struct OpPlace {
  LoggedOp op;
  size_t number = 0;   // of the operation, from 0
  int creates = 0;     // files created so far, this operation included
  int64_t read = 0;    // bytes read from the file before it
  size_t written = 0;  // bytes written to the file since it was created
  size_t earlier = 0;  // operations of the same kind on the file before it
};

// A run up to operation N is the run of every other that differs from it
// only from N on: the places of a clean run tell where a failing one stood.
std::vector<OpPlace> PlacesOf(const std::vector<LoggedOp>& log);
