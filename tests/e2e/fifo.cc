// The FIFO a test feeds a tool through.
#include "tests/e2e/fifo.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/e2e/process.h"

// Makes a named pipe a test feeds a tool through: Open waits for the reader, Write sends bytes,
// Drain waits until they are used up, and Close ends the file.
Fifo::Fifo(const std::string& path) : path_(path) {
  EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
}

Fifo::~Fifo() { Close(); }

void Fifo::Open() {
  fd_ = open(path_.c_str(), O_WRONLY);
  ASSERT_GE(fd_, 0) << path_;
}

void Fifo::Write(std::span<const uint8_t> bytes) {
  ASSERT_EQ(write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void Fifo::Write(std::string_view text) {
  Write({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

void Fifo::Drain(pid_t pid) {
  int left = 1;
  while (ioctl(fd_, FIONREAD, &left) == 0 && left > 0) usleep(1000);
  // An empty pipe alone does not show that the last bytes were handled.
  WaitUntilBlocked(pid);
}

void Fifo::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}
