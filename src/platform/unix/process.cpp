/*
 * Runs child processes through posix_spawn with pipes on their standard input and output, reads
 * their output line by line under deadlines, and waits for or kills them; a ChildProcess that
 * still holds a live child kills and reaps it when destroyed. A separate watcher thread turns stop
 * signals, and optionally the end of standard input, into calls of a callback. StartStopWatch
 * blocks the signals in the calling thread and reads them through a signalfd; EndStopWatch wakes
 * the thread through an eventfd and joins it. Only one watcher exists at a time, guarded by
 * watch_lock.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

extern char** environ;

namespace devado::platform {
namespace {

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A signal death maps to 128 plus its number, so SIGTERM (15) gives 143; other statuses give -1.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// The signals that ask a server to stop.
sigset_t StopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGHUP);
  return set;
}

// The child starts with no signal blocked and the stop signals at their
// defaults, whatever this process has done with them.
void InitSpawnAttributes(posix_spawnattr_t& attr) {
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  const sigset_t defaults = StopSignals();
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
}

std::vector<char*> ArgumentVector(const std::string& program,
                                  const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // argv[0] is the program path itself and the vector ends with the null pointer posix_spawn
  // needs; the pointers borrow the strings, which must outlive the spawn.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// This process's environment, with the entries of `environment` added or
// put in place of those of the same name.
std::vector<char*> EnvironmentVector(const std::vector<std::string>& environment) {
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    // An entry without '=' takes the whole entry as its name, since find gives npos and substr
    // stops at the end.
    const std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const std::string& extra : environment) {
      // A match needs the same name followed by '=': "PATH=/bin" replaces "PATH=/usr/bin" but not
      // "PATHEXT=x".
      replaced = replaced || (extra.size() > name.size() && extra[name.size()] == '=' &&
                              std::string_view(extra).substr(0, name.size()) == name);
    }
    if (!replaced) envp.push_back(*e);
  }
  // The given entries go last, in their own order.
  for (const std::string& extra : environment) envp.push_back(const_cast<char*>(extra.c_str()));
  envp.push_back(nullptr);
  return envp;
}

}  // namespace

ChildProcess::~ChildProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  CloseFd(input_fd_);
  CloseFd(output_fd_);
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::string& error_file,
                         const std::vector<std::string>& environment) {
  if (pid_ > 0) return false;
  int in_pipe[2];
  int out_pipe[2];
  // O_CLOEXEC keeps the pipe ends out of spawned programs; dup2 onto 0 and 1 yields descriptors
  // without the flag, so the child keeps just those.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0) return false;
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) {
    ::close(in_pipe[0]);
    ::close(in_pipe[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  if (!error_file.empty()) {
    // Standard error goes to the file, truncated on each start; with no file named the child
    // shares this process's standard error.
    posix_spawn_file_actions_addopen(&actions, 2, error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  }
  posix_spawnattr_t attr;
  InitSpawnAttributes(attr);
  std::vector<char*> argv = ArgumentVector(program, args);
  std::vector<char*> envp = EnvironmentVector(environment);
  pid_t pid = -1;
  // posix_spawn takes the program as a path and does not search PATH.
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  // The child's pipe ends are closed here whatever the outcome, so reads see end of file once the
  // child side closes its copies.
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  if (rc != 0) {
    ::close(in_pipe[1]);
    ::close(out_pipe[0]);
    return false;
  }
  pid_ = pid;
  input_fd_ = in_pipe[1];
  output_fd_ = out_pipe[0];
  // Bytes left from an earlier child must not leak into this one's lines.
  pending_.clear();
  return true;
}

bool ChildProcess::ReadLine(std::string& line, uint32_t timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    // Complete lines already buffered are returned without touching the pipe.
    const size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      line = pending_.substr(0, end);
      // A trailing carriage return is dropped, so "ok\r\n" yields "ok".
      if (!line.empty() && line.back() == '\r') line.pop_back();
      pending_.erase(0, end + 1);
      return true;
    }
    if (output_fd_ < 0) return false;
    // The time left is recomputed each round; a partial line keeps the loop reading until a
    // newline, end of file or the deadline.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) return false;
    pollfd p{output_fd_, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char buffer[512];
    const ssize_t n = ::read(output_fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // End of file or a read error closes the output, so later calls return false once pending_
    // holds no complete line; an unfinished last line stays in pending_.
    if (n <= 0) {
      CloseFd(output_fd_);
      return false;
    }
    pending_.append(buffer, static_cast<size_t>(n));
  }
}

// Closing the write end lets the child see end of file on its input.
void ChildProcess::CloseInput() { CloseFd(input_fd_); }

bool ChildProcess::Terminate() { return pid_ > 0 && ::kill(pid_, SIGTERM) == 0; }

bool ChildProcess::Kill() { return pid_ > 0 && ::kill(pid_, SIGKILL) == 0; }

// Polls with WNOHANG every 2 ms until the child is reaped or the deadline passes; a timeout of 0
// checks once. Once reaped, or when waitpid fails other than by interruption, pid_ is cleared so
// the destructor, Terminate and Kill leave the process alone.
std::optional<int> ChildProcess::Wait(uint32_t timeout_ms) {
  if (pid_ <= 0) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      return ExitCodeOf(status);
    }
    if (r < 0 && errno != EINTR) {
      pid_ = -1;
      return -1;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

namespace {

// The watcher thread and its two descriptors, which EndStopWatch closes only after joining the
// thread.
struct StopWatch {
  std::thread thread;
  int wake_fd = -1;    // written by EndStopWatch
  int signal_fd = -1;  // the stop signals
};

std::mutex watch_lock;
std::unique_ptr<StopWatch> stop_watch;  // guarded by watch_lock

const char* SignalName(uint32_t signal) {
  switch (signal) {
    case SIGTERM:
      return "SIGTERM";
    case SIGINT:
      return "SIGINT";
    case SIGHUP:
      return "SIGHUP";
    default:
      // Any other number reports as plain "signal".
      return "signal";
  }
}

void WatchLoop(int wake_fd, int signal_fd, bool watch_input,
               const std::function<void(const std::string&)>& on_request) {
  // poll ignores a descriptor of -1, so without watch_input the third slot never fires.
  pollfd fds[3] = {{wake_fd, POLLIN, 0}, {signal_fd, POLLIN, 0}, {watch_input ? 0 : -1, POLLIN, 0}};
  for (;;) {
    const int r = ::poll(fds, 3, -1);
    if (r < 0 && errno == EINTR) continue;
    // A write to the wake eventfd ends the loop ahead of any pending signal; a poll error ends it
    // too.
    if (r < 0 || fds[0].revents != 0) return;
    if (fds[1].revents != 0) {
      signalfd_siginfo info{};
      if (::read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
        // The callback runs on the watcher thread, once per signal read; a short read is dropped.
        on_request(SignalName(info.ssi_signo));
      }
    }
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      char buffer[4096];
      const ssize_t n = ::read(0, buffer, sizeof buffer);
      // Input is read and thrown away, since only its end matters; end of file or a real error
      // reports once and stops polling descriptor 0, while EAGAIN and interruptions keep watching.
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
        fds[2].fd = -1;  // poll skips it from now on
        on_request("end of input");
      }
    }
  }
}

}  // namespace

bool StartStopWatch(bool watch_input, std::function<void(const std::string& reason)> on_request) {
  std::lock_guard<std::mutex> guard(watch_lock);
  // A second start fails without changing anything.
  if (stop_watch) return false;
  const sigset_t set = StopSignals();
  // Blocked stop signals stay pending instead of taking their default action, so the signalfd can
  // read them; threads created from this one afterwards inherit the mask.
  if (::pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) return false;
  auto w = std::make_unique<StopWatch>();
  w->signal_fd = ::signalfd(-1, &set, SFD_CLOEXEC);
  w->wake_fd = ::eventfd(0, EFD_CLOEXEC);
  if (w->signal_fd < 0 || w->wake_fd < 0) {
    CloseFd(w->signal_fd);
    CloseFd(w->wake_fd);
    return false;
  }
  // The thread gets its own copies of the descriptor numbers and the callback, so it never reads
  // stop_watch.
  w->thread = std::thread(WatchLoop, w->wake_fd, w->signal_fd, watch_input, std::move(on_request));
  stop_watch = std::move(w);
  return true;
}

void EndStopWatch() {
  std::unique_ptr<StopWatch> w;
  {
    std::lock_guard<std::mutex> guard(watch_lock);
    // Taken out under the lock, so a second EndStopWatch finds nothing; the join happens after the
    // lock is released.
    w = std::move(stop_watch);
  }
  if (!w) return;
  const uint64_t one = 1;
  // One count is enough to wake the poll; the write is retried only when interrupted.
  while (::write(w->wake_fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
  w->thread.join();
  // The descriptors close after the join, so the thread never polls a closed or reused number.
  CloseFd(w->wake_fd);
  CloseFd(w->signal_fd);
}

bool InputIsPipe() {
  struct stat st {};
  if (::fstat(0, &st) != 0) return false;
  // Sockets count as pipes too; a terminal, a regular file or a closed descriptor 0 gives false.
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

bool SetEnvironmentValue(const std::string& name, const std::string& value) {
  // The final 1 makes an existing value be replaced.
  return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

}  // namespace devado::platform
