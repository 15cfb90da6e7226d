// Runs a built tool as its own process, in a folder of its own, with a
// pseudo-terminal in raw mode as its controlling terminal, so the console
// bytes arrive exactly as written and apart from standard output.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

struct ProcessOptions {
  std::string folder;
  std::vector<std::string> args;        // after the program name
  bool terminal = true;                 // false: no controlling terminal at all
  int as_user = -1;                     // run under this uid and gid (needs root)
  int open_file_limit = -1;             // RLIMIT_NOFILE in the child
  long file_size_limit = -1;            // RLIMIT_FSIZE in the child, in bytes
  bool closed_standard_output = false;  // start the tool with descriptor 1 closed
  bool unread_standard_output = false;  // descriptor 1 a pipe that no one reads
  std::string standard_input;           // a file opened as descriptor 0, when named
  // Runs while the tool runs, with its process id: feeds a FIFO, sends a signal.
  std::function<void(pid_t)> while_running;
};

struct ProcessResult {
  int exit_code = -1;  // -1 when ended by a signal
  int signal = 0;      // the signal that ended it
  std::string console;
  std::string standard_output;
  std::string standard_error;
};

ProcessResult RunProcess(const std::string& program, const ProcessOptions& options);

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Waits until the process sleeps in a call that waits for input.
void WaitUntilBlocked(pid_t pid);

// Whether the process ends by itself within `milliseconds`; if not, it is
// ended with SIGKILL.
bool EndsWithin(pid_t pid, int milliseconds);
