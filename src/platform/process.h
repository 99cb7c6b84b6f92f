// Child processes and the process's own stop requests: what a stand-alone
// server needs beyond sockets, and what tests need to start one and stop it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace devado::platform {

// A program run as a child process, its standard input and output connected
// to pipes of ours. Destroying the object ends a child still running (kill)
// and collects it, so that no child outlives its owner.
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Runs `program` (a path) with the arguments; its standard error goes to
  // `error_file` (made or emptied) or, when that is empty, to ours. It gets
  // our environment with the "NAME=value" entries of `environment` put in.
  // False when the child could not be started.
  bool Start(const std::string& program, const std::vector<std::string>& args,
             const std::string& error_file = "", const std::vector<std::string>& environment = {});

  // The next line of the child's standard output, without its line end.
  // False after timeout_ms, or when the output ended first.
  bool ReadLine(std::string& line, uint32_t timeout_ms);

  // Closes the child's standard input: it reads end of file.
  void CloseInput();

  // Asks the child to stop (SIGTERM); Kill ends it (SIGKILL).
  bool Terminate();
  bool Kill();

  // Waits up to timeout_ms for the child to end and collects it. Its exit
  // code, 128 + the signal number when a signal ended it, or nothing when it
  // is still running.
  std::optional<int> Wait(uint32_t timeout_ms);

  bool Running() const { return pid_ > 0; }
  int Id() const { return pid_; }

 private:
  int pid_ = -1;
  int input_fd_ = -1;    // our end of the child's standard input
  int output_fd_ = -1;   // our end of the child's standard output
  std::string pending_;  // output read but not yet handed out as a line
};

// Calls on_request, on a thread of its own, each time the process is asked
// to stop: SIGTERM, SIGINT or SIGHUP, or (with watch_input) the end of
// standard input; `reason` says which. Call it before the process starts
// other threads, which inherit the blocked signals. False when the watch
// could not be set up or runs already.
bool StartStopWatch(bool watch_input, std::function<void(const std::string& reason)> on_request);

// Ends the watch started by StartStopWatch and waits for its thread.
void EndStopWatch();

// True when standard input is a pipe or a socket, that is when another
// program holds its other end and closing it can be taken as a request to
// stop; false for a terminal, a file or /dev/null.
bool InputIsPipe();

// Sets a variable of this process's environment, for libraries it loads
// afterwards; false when it cannot be set.
bool SetEnvironmentValue(const std::string& name, const std::string& value);

}  // namespace devado::platform
