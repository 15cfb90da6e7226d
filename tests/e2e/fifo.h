// A FIFO in place of a file a tool reads, fed by the test, so that a signal
// reaches the tool at a known byte.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class Fifo {
 public:
  explicit Fifo(const std::string& path);
  ~Fifo();
  Fifo(const Fifo&) = delete;
  Fifo& operator=(const Fifo&) = delete;

  // Returns once the tool has opened the FIFO for reading.
  void Open();
  void Write(std::span<const uint8_t> bytes);
  void Write(std::string_view text);
  // Returns once the tool has taken every byte written and waits for more.
  void Drain(pid_t pid);
  // The end of the file, for a tool that reads on.
  void Close();

 private:
  std::string path_;
  int fd_ = -1;
};
