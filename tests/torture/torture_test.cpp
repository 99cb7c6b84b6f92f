// Torture runs: each scenario is run with the Nth fallible system call of
// the platform layer failing, for N = 1, 2, ... until a run meets no fault,
// once with the fault transient (only that call fails) and once persistent
// (every call from it on fails). Every run must end in bounded time with
// the host holding 0 from the send or a final state, and leave no torn
// record in the log; the sanitizers of the build watch for the rest.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devado32.h"
#ifdef DEVADO_SIM_PATH
#include "hostlink/sim_harness.h"
#endif
#include "library/config.h"
#include "library/host.h"
#include "library/startup.h"
#include "log/log_record.h"
#include "platform/fault.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "protect/crypt_ini_file.h"
#include "testing/environment.h"
#include "testing/temp_folder.h"

namespace devado::test_support {
namespace {

using platform::fault::Mode;

// A run that takes longer than this hangs.
constexpr auto kRunLimit = std::chrono::seconds(60);

// Ends the process when a run does not finish in time, naming the run.
class Watchdog {
 public:
  explicit Watchdog(std::string what) : what_(std::move(what)), thread_([this] { Watch(); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  void Watch() {
    std::unique_lock<std::mutex> lock(mu_);
    if (!cv_.wait_for(lock, kRunLimit, [this] { return done_; })) {
      std::fprintf(stderr, "hang: %s; the fault was at a %s\n", what_.c_str(),
                   platform::fault::SiteName(platform::fault::FiredSite()));
      std::abort();
    }
  }

  std::string what_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// The folders of one run: the library's home and the host's folder with
// VekLogs in it.
struct Folders {
  TempFolder home;
  TempFolder host;
  Folders() {
    platform::SetHomeFolder(home.Folder());
    platform::SetHostExecutableFolder(host.Folder());
  }
  ~Folders() {
    platform::SetHomeFolder("");
    platform::SetHostExecutableFolder("");
  }
  std::vector<LogEntry> Log() const { return LogEntriesIn(host.Path() / "VekLogs"); }
};

void ExpectWholeRecords(const Folders& folders) {
  for (const LogEntry& e : folders.Log()) {
    EXPECT_TRUE(e.kind == LogEntry::Kind::kEnciphered || e.kind == LogEntry::Kind::kPlain)
        << "torn or damaged record at byte " << e.offset << " (" << e.size << " bytes)";
  }
}

bool IsFinal(int32_t state) { return state != 0 && state != 2; }

// Sessions that a fault made vanish: the host's poll got 8 (no such
// session) rather than an outcome. A socket error while sending or
// receiving frees the session without a final state.
int lost_sessions = 0;

// Sends one transaction and collects its outcome by polling, as a host
// without a window does; the send's 0 is an outcome too.
void SendAndCollect(uint16_t port) {
  Blocks blocks("127.0.0.1", port);
  const std::string message = Message();
  const int32_t h = SendTrans(blocks.connection, blocks.logon, message.data(),
                              static_cast<uint16_t>(message.size()), 0, 0);
  if (h == 0) return;
  EXPECT_GE(h, 32);
  int32_t state = 0;
  while (!IsFinal(state)) {
    char answer[1024];
    uint16_t len = sizeof answer;
    state = ReceiveTrans(h, answer, &len);
    if (!IsFinal(state)) platform::WaitMessage(5);
  }
  if (state == DV_NO_SESSION) ++lost_sessions;
}

struct Scenario {
  const char* name;
  // Runs before the fault is armed.
  std::function<void(Folders&)> prepare;
  // Runs with the fault armed.
  std::function<void(Folders&)> armed;
  // Runs after the fault is disarmed.
  std::function<void(Folders&)> finish;
};

void Nothing(Folders&) {}
void Start(Folders&) { EXPECT_TRUE(LibraryStartup()); }
// Under a fault the start-up may fail (no log folder): the library then
// refuses every send, and the unload still goes through.
void StartUnderFault(Folders&) { LibraryStartup(); }
void Stop(Folders&) { LibraryShutdown(); }

// An exchange with the simulator in one protocol form; the simulator is
// its own process, out of the fault's reach. Where this program cannot start
// it (under Wine), the driver starts one per form and names its port in
// DEVADO_TORTURE_PORT_<version>.
Scenario Exchange(const char* name, const char* version) {
#ifdef DEVADO_SIM_PATH
  auto server = std::make_shared<std::unique_ptr<SimServer>>();
  auto port = [server] { return (*server)->Port(); };
  auto start_server = [server, version] {
    *server = std::make_unique<SimServer>(std::vector<std::string>{"--version", version});
  };
  auto stop_server = [server] { server->reset(); };
#else
  const char* given = std::getenv((std::string("DEVADO_TORTURE_PORT_") + version).c_str());
  const auto fixed = static_cast<uint16_t>(given != nullptr ? std::atoi(given) : 0);
  auto port = [fixed] { return fixed; };
  auto start_server = [] {};
  auto stop_server = [] {};
#endif
  return {name,
          [=](Folders& f) {
            start_server();
            ASSERT_NE(port(), 0) << "no simulator for " << version;
            Start(f);
          },
          [=](Folders&) { SendAndCollect(port()); },
          [=](Folders& f) {
            Stop(f);
            stop_server();
          }};
}

std::vector<Scenario> Scenarios() {
  return {
      {"start-up and unload", Nothing,
       [](Folders& f) {
         StartUnderFault(f);
         Stop(f);
       },
       Nothing},
      {"WriteToLog",
       [](Folders& f) {
         Start(f);
         // The day's first record makes the file and purges old ones.
         std::filesystem::remove_all(f.host.Path() / "VekLogs");
         std::filesystem::create_directory(f.host.Path() / "VekLogs");
         const std::vector<uint8_t> old =
             MakeLogRecord({1999, 12, 31, 12, 0, 0}, "DEVADO", "old", 3);
         f.host.Write("VekLogs/19991231.log", std::string(old.begin(), old.end()));
       },
       [](Folders&) {
         for (const char* text : {"first", "second", "third"}) {
           const int32_t result = WriteToLog("TESTER", text, 5);
           EXPECT_TRUE(result == 0 || result == 1) << result;
         }
       },
       Stop},
      {"Devado.ini read and write",
       [](Folders& f) {
         TCryptIniFile ini(f.home.File("Devado.ini"));
         ini.CryptPasses = 21;
         ini.WriteCryptString("Install", "InstalledBy", "1");
       },
       [](Folders& f) {
         const Config config = Config::Load("Devado.ini");
         const int32_t installed_by = ReadInstalledBy(config);
         EXPECT_TRUE(installed_by == 1 || installed_by == 0) << installed_by;
         TCryptIniFile ini(f.home.File("Devado.ini"));
         ini.CryptPasses = 21;
         try {
           ini.WriteCryptString("Install", "InstalledBy", "2");
         } catch (const platform::EIniFileException&) {
           // Refused: the file must be as it was.
         }
       },
       [](Folders& f) {
         // Replaced whole or not at all.
         const int32_t value = ReadInstalledBy(Config::Load("Devado.ini"));
         EXPECT_TRUE(value == 1 || value == 2) << value;
         static_cast<void>(f);
       }},
      Exchange("exchange 020100", "020100"),
      Exchange("exchange 020117", "020117"),
      Exchange("exchange 020118", "020118"),
      {"unload with a session under way", [](Folders& f) { Start(f); },
       [](Folders& f) {
         // Nobody listens on port 9 of the loopback: the session is
         // connecting or counting down when the library goes.
         Blocks blocks("127.0.0.1", 9);
         const std::string message = Message();
         SendTrans(blocks.connection, blocks.logon, message.data(),
                   static_cast<uint16_t>(message.size()), 0, 0);
         Stop(f);
       },
       Nothing},
  };
}

// How many faults of each mode the scenario met, and at which sites; the
// runs check themselves.
struct Points {
  uint64_t transient = 0;
  uint64_t persistent = 0;
  std::map<std::string, int> sites;  // of the transient runs
};

// Every nth fault point when DEVADO_TORTURE_STRIDE is n (1 by default):
// N = 1, 1 + n, 1 + 2n, ... until a run meets no fault.
uint64_t Stride() {
  const char* text = std::getenv("DEVADO_TORTURE_STRIDE");
  const long value = text != nullptr ? std::atol(text) : 1;
  return value > 0 ? static_cast<uint64_t>(value) : 1;
}

// True when the fault fired; *site then names where.
bool RunOnce(const Scenario& s, uint64_t n, Mode mode, std::string* site) {
  const char* mode_name = mode == Mode::kTransient ? "transient" : "persistent";
  SCOPED_TRACE(std::string(s.name) + ", call " + std::to_string(n) + " failing, " + mode_name);
  Watchdog watchdog(std::string(s.name) + ", call " + std::to_string(n) + ", " + mode_name);
  Folders folders;
  s.prepare(folders);
  platform::fault::Arm(n, mode);
  s.armed(folders);
  platform::fault::Disarm();
  const bool fired = platform::fault::Fired();
  *site = platform::fault::SiteName(platform::fault::FiredSite());
  SCOPED_TRACE(fired ? "the fault was at a " + *site : "no fault");
  s.finish(folders);
  ExpectWholeRecords(folders);
  return fired;
}

class Torture : public ::testing::TestWithParam<size_t> {};

TEST_P(Torture, EveryFallibleCallFails) {
  SetEnvironment("DEVADO_TICK_MS", "2");
  const Scenario s = Scenarios()[GetParam()];
  Points points;
  const uint64_t stride = Stride();
  for (const Mode mode : {Mode::kTransient, Mode::kPersistent}) {
    uint64_t& count = mode == Mode::kTransient ? points.transient : points.persistent;
    for (uint64_t n = 1;; n += stride) {
      std::string site;
      if (!RunOnce(s, n, mode, &site)) break;
      ++count;
      if (mode == Mode::kTransient) ++points.sites[site];
      if (HasFailure()) return;
    }
  }
  // A scenario that meets no fault tests nothing.
  EXPECT_GT(points.transient, 0u);
  std::string sites;
  for (const auto& [site, count] : points.sites) {
    sites += (sites.empty() ? "" : ", ") + site + " " + std::to_string(count);
  }
  std::printf("%s: %llu fault points transient (%s), %llu persistent, stride %llu", s.name,
              static_cast<unsigned long long>(points.transient), sites.c_str(),
              static_cast<unsigned long long>(points.persistent),
              static_cast<unsigned long long>(stride));
  if (lost_sessions > 0) std::printf("; %d sessions freed without an outcome", lost_sessions);
  std::printf("\n");
  lost_sessions = 0;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Torture, ::testing::Range<size_t>(0, Scenarios().size()),
                         [](const ::testing::TestParamInfo<size_t>& scenario) {
                           std::string name = Scenarios()[scenario.param].name;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace devado::test_support
