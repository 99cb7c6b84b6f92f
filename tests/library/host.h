// What a host application does around the library in tests: a notification
// window on the test thread, pumping while waiting, connection and logon
// blocks, and the day's log read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "devado32.h"
#include "log/log.h"
#include "log/log_reader.h"
#include "platform/window.h"

namespace devado::test_support {

// Notification message number handed to SendTrans in these tests; the window below keeps only
// messages with this number and ignores every other one.
inline constexpr uint16_t kNotify = 1034;

// One notification as it arrived: the state comes from the message's wparam and the session handle
// from its lparam.
struct Notification {
  int32_t state;
  int32_t handle;
};

struct Blocks {
  uint8_t connection[56] = {};
  uint8_t logon[44] = {};
  Blocks(const std::string& address, int32_t port, const std::string& user = "user",
         const std::string& password = "secret") {
    std::memcpy(connection, address.data(), std::min<size_t>(address.size(), 51));
    std::memcpy(connection + 52, &port, 4);
    std::memcpy(logon, user.data(), std::min<size_t>(user.size(), 21));
    std::memcpy(logon + 22, password.data(), std::min<size_t>(password.size(), 21));
  }
};

// A transaction message: 30 header bytes and the data.
inline std::string Message(const std::string& type = "a10", const std::string& data = "PAYLOAD") {
  // The type is cut or space-padded to exactly 3 bytes ("a1" becomes "a1 "). Then come 8
  // identification bytes, three 4-digit numbers and 7 extra bytes, 30 in all, so the default
  // message is 37 bytes.
  std::string m = type.substr(0, 3);
  m.resize(3, ' ');
  m += "TERM0001"
       "0012"
       "0034"
       "0056"
       "EXTRA  ";
  return m + data;
}

class HostWindow {
 public:
  HostWindow() {
    // The callback captures this, so the object must stay where it was built; that is why copying
    // is deleted. Every message gets the result 0.
    window_ = platform::CreateHiddenWindow([this](const platform::Msg& m) -> intptr_t {
      if (m.message == kNotify) {
        notes_.push_back({static_cast<int32_t>(m.wparam), static_cast<int32_t>(m.lparam)});
      }
      return 0;
    });
  }
  ~HostWindow() { platform::DestroyHiddenWindow(window_); }
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  DvWindow Window() const { return window_; }

  // Delivers each message PeekNextMessage yields until it yields none, so notifications posted to
  // the window reach notes_ before any check.
  void Pump() {
    platform::Msg m;
    while (platform::PeekNextMessage(m, 0, 0, true)) platform::DeliverMessage(m);
  }

  // Pumps until the condition holds; false after timeout_ms.
  bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 5000) {
    // The condition is checked after each pump, with a wait of at most 5 ms between rounds. After
    // the deadline there is one more pump and check, so a notification that lands during the last
    // wait still counts; a timeout of 0 gives exactly one pump and check.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      Pump();
      if (done()) return true;
      platform::WaitMessage(5);
    }
    Pump();
    return done();
  }

  // notes_ is never cleared, so this is true at once if the state arrived before the call.
  bool WaitState(int32_t handle, int32_t state, int timeout_ms = 5000) {
    return PumpUntil([&] { return HasState(handle, state); }, timeout_ms);
  }

  bool HasState(int32_t handle, int32_t state) const {
    for (const Notification& n : notes_) {
      if (n.handle == handle && n.state == state) return true;
    }
    return false;
  }

  // The states of one handle in arrival order, repeats kept; tests compare two snapshots to prove
  // that nothing new arrived.
  std::vector<int32_t> States(int32_t handle) const {
    std::vector<int32_t> out;
    for (const Notification& n : notes_) {
      if (n.handle == handle) out.push_back(n.state);
    }
    return out;
  }

 private:
  platform::Window window_ = 0;
  std::vector<Notification> notes_;
};

// Every record of the log files in a folder, deciphered, oldest file first.
inline std::vector<LogEntry> LogEntriesIn(const std::filesystem::path& folder) {
  // A missing folder gives an empty list. The files are sorted by path, and each one gets its own
  // reader that is finished before the next starts, so no partial bytes carry from one file into
  // the next.
  std::vector<std::filesystem::path> files;
  if (std::filesystem::exists(folder)) {
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() == ".log") files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<LogEntry> out;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    LogReader reader;
    reader.Feed(bytes.str(), out);
    reader.Finish(out);
  }
  return out;
}

// Every record of the library's log files so far.
inline std::vector<LogEntry> LogEntries() { return LogEntriesIn(LogFolder()); }

// Counts exact matches of both name and data, rereading every file on each call; tests take a
// count before an action and compare it after.
inline size_t CountLog(const std::string& name, const std::string& data) {
  size_t n = 0;
  for (const LogEntry& e : LogEntries()) {
    if (e.name == name && e.data == data) ++n;
  }
  return n;
}

// Only records named "DEVADO" are searched.
inline bool LogHas(const std::string& data) { return CountLog("DEVADO", data) > 0; }

}  // namespace devado::test_support
