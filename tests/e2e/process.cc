// Child processes under a pseudo-terminal, for the end-to-end tests.
#include "tests/e2e/process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

// Starts a tool in a forked child, gathers what it writes and reports how it ended. RunProcess
// sets up the descriptors, forks, lets the caller's callback act on the live child, then drains
// the output through ReadAll and only then reaps the child. WaitUntilBlocked and EndsWithin serve
// that callback by reading the child's state from /proc. Set-up errors in the parent throw; those
// the child checks become exit codes 120 to 122.
[[noreturn]] void Fail(const char* what) { throw std::runtime_error(what); }

// Appends each descriptor's bytes to the string of the same index until all have ended, and closes
// them. The 10 seconds limit one silence, not the whole run.
void ReadAll(int fds[], std::string* into[], int count) {
  std::vector<pollfd> polls;
  for (int i = 0; i < count; ++i) polls.push_back({fds[i], POLLIN, 0});
  int open = count;
  while (open > 0) {
    if (poll(polls.data(), polls.size(), 10000) <= 0) Fail("tool output timed out");
    for (size_t i = 0; i < polls.size(); ++i) {
      if (polls[i].fd < 0 || polls[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = read(polls[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        into[i]->append(buffer, static_cast<size_t>(n));
      } else {
        // A pseudo-terminal reports EIO once the last user of its far end is gone.
        close(polls[i].fd);
        // poll skips negative descriptors, so a finished one cannot wake the loop again.
        polls[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const ProcessOptions& options) {
  // Another user may not reach the build folder (a clone in root's home,
  // mode 0700), so it runs a copy of the tool from a folder it can read.
  std::optional<ScratchFolder> copy_folder;
  std::string path = program;
  if (options.as_user >= 0) {
    copy_folder.emplace();
    if (chmod(copy_folder->path().c_str(), 0755) != 0) Fail("chmod");
    path = *copy_folder / std::filesystem::path(program).filename();
    std::filesystem::copy_file(program, path);
  }
  int master = -1, slave = -1;
  if (options.terminal) {
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) Fail("openpty");
  }
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) Fail("pipe");
  // Closed before the tool starts, so its first write to the pipe fails.
  if (options.unread_standard_output) close(out[0]);

  std::vector<std::string> args{program};
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) Fail("fork");
  if (pid == 0) {
    setsid();
    if (options.terminal) {
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, STDIN_FILENO);
      close(master);
      close(slave);
    } else {
      const int null = open("/dev/null", O_RDONLY);
      dup2(null, STDIN_FILENO);
    }
    if (!options.standard_input.empty()) {
      // A FIFO's open waits here for the test's writer.
      const int input = open(options.standard_input.c_str(), O_RDONLY);
      if (input < 0) _exit(121);
      dup2(input, STDIN_FILENO);
    }
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    // The tool starts with the standard descriptors only, whatever the
    // test runner left open.
    close_range(3, ~0U, 0);
    if (options.closed_standard_output) close(STDOUT_FILENO);
    if (chdir(options.folder.c_str()) != 0) _exit(120);
    if (options.as_user >= 0) {
      if (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(options.as_user)) != 0 ||
          setuid(static_cast<uid_t>(options.as_user)) != 0) {
        _exit(121);
      }
    }
    if (options.open_file_limit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.open_file_limit),
                         static_cast<rlim_t>(options.open_file_limit)};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (options.file_size_limit >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                         static_cast<rlim_t>(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Signals blocked or ignored by the test runner are not the tool's start.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ})
      std::signal(signal, SIG_DFL);
    execv(path.c_str(), argv.data());
    _exit(122);
  }
  close(out[1]);
  close(err[1]);
  if (options.terminal) close(slave);

  if (options.while_running) options.while_running(pid);

  ProcessResult result;
  std::vector<int> fds{err[0]};
  std::vector<std::string*> into{&result.standard_error};
  if (!options.unread_standard_output) {
    fds.push_back(out[0]);
    into.push_back(&result.standard_output);
  }
  if (options.terminal) {
    fds.push_back(master);
    into.push_back(&result.console);
  }
  ReadAll(fds.data(), into.data(), static_cast<int>(fds.size()));
  int status = 0;
  waitpid(pid, &status, 0);
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

ScratchFolder::ScratchFolder() {
  std::string pattern = std::filesystem::temp_directory_path() / "welt-test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp");
  path_ = pattern;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // The error_code overload reports failure without a filesystem_error, which must not leave a
  // destructor.
  std::filesystem::remove_all(path_, ignored);
}

namespace {

// The process's state letter, as /proc shows it.
char StateOf(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The name in parentheses may itself hold spaces or parentheses, so the last one counts: in "812
  // (kartex) S 1" it is at 11 and the letter at 13.
  const size_t paren = line.rfind(')');
  return paren != std::string::npos && paren + 2 < line.size() ? line[paren + 2] : '?';
}

}  // namespace

void WaitUntilBlocked(pid_t pid) {
  // 2000 rounds of 5 ms give the tool about 10 seconds.
  for (int i = 0; i < 2000; ++i) {
    if (StateOf(pid) == 'S') return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Fail("the tool never waited");
}

bool EndsWithin(pid_t pid, int milliseconds) {
  for (int waited = 0; waited < milliseconds; waited += 5) {
    if (StateOf(pid) == 'Z') return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Killing it closes its ends of the pipes, so RunProcess can finish, with signal 9 and exit code
  // -1.
  kill(pid, SIGKILL);
  return false;
}
