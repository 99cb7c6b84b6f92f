// Many transactions at once against the simulator on loopback (protocol
// "020118", a 50 ms pause before the answer): 100, 1,000 and 10,000 under
// way, a new one started as each ends, three times as many in all. Each run
// counts the transactions answered, failed and unfinished (still under way
// when nothing had moved for a while) beside the throughput, and runs
// against a baseline: the same frames driven over plain asynchronous sockets
// from one thread, without sessions, countdowns or log. Servers that put the
// "ACK" and the answer in one write, or cut every frame in two, are run at
// 1,000, and so is a server speaking TLS, against a baseline that makes the
// same TLS handshakes through the platform's TLS client. Beside the real
// time each run reports the processor time of the whole process (all its
// threads) per transaction.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "baseline_exchange.h"
#include "devado32.h"
#include "hostlink/link_settings.h"
#include "library/startup.h"
#include "platform/paths.h"
#include "platform/resources.h"
#include "platform/socket.h"
#include "platform/tls.h"
#include "platform/window.h"
#include "protocol/frame_reader.h"
#include "simulator_process.h"
#include "testing/tls_files.h"

namespace devado {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint16_t kNotify = 1034;
constexpr uint32_t kSocketNote = platform::kWmUser + 7;
// A run ends when nothing has moved for this long: the protocol's longest
// wait with real countdowns is its 600-second connection countdown, but any
// exchange that moves at all moves within seconds.
constexpr auto kStall = std::chrono::seconds(20);
const std::string kMessage = "a10TERM0001001200340056EXTRA  " + std::string(100, 'D');

enum Server { kPlain, kTwoFrames, kSplit, kTls };

std::vector<std::string> ServerOptions(Server server) {
  std::vector<std::string> o = {"--version", "020118", "--gap-ms", "50"};
  if (server == kTls) {
    const auto& files = test_support::TlsFiles::Get();
    o.insert(o.end(), {"--tls-cert", files.ServerCert(), "--tls-key", files.ServerKey()});
  }
  if (server == kTwoFrames) o.insert(o.end(), {"--fault", "two-frames"});
  if (server == kSplit) {
    for (const char* step : {"ready", "logon", "trans", "answer", "eot"}) {
      o.insert(o.end(), {"--fault", std::string("split:") + step});
    }
  }
  return o;
}

// The library started in this process, logging into a temporary folder.
void StartLibrary() {
  struct Library {
    Library() {
      platform::SetHomeFolder("/tmp");
      platform::SetHostExecutableFolder("/tmp");
      LibraryStartup();
    }
    ~Library() { LibraryShutdown(); }
  };
  static Library library;
}

uint16_t SimPort(Server server) {
  platform::RaiseOpenFileLimitTo(30000);
  static std::map<Server, std::unique_ptr<SimulatorProcess>> sims;
  auto& sim = sims[server];
  if (!sim) sim = std::make_unique<SimulatorProcess>(ServerOptions(server));
  return sim->Port();
}

struct Tally {
  size_t answered = 0;
  size_t failed = 0;
  size_t unfinished = 0;
  double real_seconds = 0;
  double cpu_seconds = 0;  // the whole process: every thread of the library too
};

// Keeps n under way until `total` have ended, or until nothing has moved for
// a while; the rest are given up.
template <class Driver>
Tally RunAtOnce(Driver& d, size_t n, size_t total) {
  Tally t;
  const auto real_start = Clock::now();
  const double cpu_start = platform::ProcessCpuSeconds();
  size_t started = 0;
  auto last_progress = Clock::now();
  size_t ended = 0;
  while (d.Ended() < total) {
    while (started < total && started - d.Ended() < n) {
      ++started;
      if (!d.Start()) d.CountFailedStart();
    }
    d.WaitFor(std::chrono::milliseconds(50));
    if (d.Ended() != ended) {
      ended = d.Ended();
      last_progress = Clock::now();
    } else if (Clock::now() - last_progress > kStall) {
      break;
    }
  }
  t.answered = d.Answered();
  t.failed = d.Ended() - d.Answered();
  t.unfinished = started - d.Ended();
  t.cpu_seconds = platform::ProcessCpuSeconds() - cpu_start;
  t.real_seconds = std::chrono::duration<double>(Clock::now() - real_start).count();
  d.Abandon();
  return t;
}

void Report(benchmark::State& state, const Tally& t, size_t total) {
  state.counters["answered"] = static_cast<double>(t.answered);
  state.counters["failed"] = static_cast<double>(t.failed);
  state.counters["unfinished"] = static_cast<double>(t.unfinished);
  state.counters["tx_per_s"] =
      benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate);
  // Per transaction: the process's processor time beside the real time, so
  // that work moved to another thread is not hidden.
  const double per_tx = 1e6 / static_cast<double>(total);
  state.counters["cpu_us_per_tx"] = t.cpu_seconds * per_tx;
  state.counters["real_us_per_tx"] = t.real_seconds * per_tx;
}

// TLS on for the library's sessions while it lives, the server checked
// against the run's CA.
class TlsForLibrary {
 public:
  explicit TlsForLibrary(bool on) : on_(on) {
    if (!on_) return;
    TLinkSettings link;
    link.tls = true;
    link.tls_settings.ca_file = test_support::TlsFiles::Get().Ca();
    SetLinkSettings(link);
  }
  ~TlsForLibrary() {
    if (on_) SetLinkSettings({});
  }

 private:
  bool on_;
};

// The library: sessions opened with SendTrans, notifications on a window
// of this thread, outcomes collected with ReceiveTrans.
class LibraryDriver {
 public:
  LibraryDriver(uint16_t port, bool tls) : tls_(tls) {
    window_ = platform::CreateHiddenWindow([this](const platform::Msg& m) -> intptr_t {
      if (m.message == kNotify && m.wparam != DV_UNDER_WAY && m.wparam != DV_ACCEPTED) {
        Collect(static_cast<int32_t>(m.lparam));
      }
      return 0;
    });
    std::memcpy(connection_, "127.0.0.1", 9);
    const int32_t port32 = port;
    std::memcpy(connection_ + 52, &port32, 4);
    std::memcpy(logon_, "user", 4);
    std::memcpy(logon_ + 22, "secret", 6);
  }
  ~LibraryDriver() { platform::DestroyHiddenWindow(window_); }

  bool Start() {
    const int32_t h = SendTrans(connection_, logon_, kMessage.data(),
                                static_cast<uint16_t>(kMessage.size()), window_, kNotify);
    if (h != 0) live_.emplace(h, true);
    return h != 0;
  }
  void CountFailedStart() { ++ended_; }
  void WaitFor(std::chrono::milliseconds ms) {
    platform::Msg m;
    if (!platform::WaitMessage(static_cast<uint32_t>(ms.count()))) return;
    while (platform::PeekNextMessage(m, 0, 0, true)) platform::DeliverMessage(m);
  }
  size_t Ended() const { return ended_; }
  size_t Answered() const { return answered_; }
  void Abandon() {
    for (const auto& [h, unused] : live_) AbortSession(h);
    live_.clear();
  }

 private:
  void Collect(int32_t h) {
    if (live_.erase(h) == 0) return;
    char buffer[1024];
    uint16_t len = sizeof buffer;
    if (ReceiveTrans(h, buffer, &len) == DV_ANSWER_READY) ++answered_;
    ++ended_;
  }

  TlsForLibrary tls_;
  platform::Window window_ = 0;
  std::unordered_map<int32_t, bool> live_;
  size_t ended_ = 0;
  size_t answered_ = 0;
  uint8_t connection_[56] = {};
  uint8_t logon_[44] = {};
};

// The baseline: the client's side of the same exchange over plain
// asynchronous sockets on one window of this thread, frames found with the
// library's frame reader, nothing else.
class PlainDriver {
 public:
  PlainDriver(uint16_t port, bool tls) : port_(port) {
    platform::StartSockets(0x0101);
    if (tls) {
      platform::TlsSettings settings;
      settings.ca_file = test_support::TlsFiles::Get().Ca();
      std::string problem;
      tls_ = platform::MakeTlsContext(settings, problem);
    }
    window_ = platform::CreateHiddenWindow([this](const platform::Msg& m) -> intptr_t {
      if (m.message == kSocketNote) OnSocket(static_cast<platform::Socket>(m.wparam), m.lparam);
      return 0;
    });
  }
  ~PlainDriver() {
    Abandon();
    platform::DestroyHiddenWindow(window_);
    platform::CleanupSockets();
  }

  bool Start() {
    const platform::Socket s = platform::CreateSocket();
    if (s == platform::kInvalidSocket) return false;
    platform::AsyncSelect(
        s, window_, kSocketNote,
        platform::kFdRead | platform::kFdWrite | platform::kFdConnect | platform::kFdClose);
    platform::Connect(s, platform::InetAddr("127.0.0.1"), platform::Htons(port_));
    conns_[s];
    return true;
  }
  void CountFailedStart() { ++ended_; }
  void WaitFor(std::chrono::milliseconds ms) {
    platform::Msg m;
    if (!platform::WaitMessage(static_cast<uint32_t>(ms.count()))) return;
    while (platform::PeekNextMessage(m, 0, 0, true)) platform::DeliverMessage(m);
  }
  size_t Ended() const { return ended_; }
  size_t Answered() const { return answered_; }
  void Abandon() {
    for (auto& [s, c] : conns_) platform::CloseSocket(s);
    conns_.clear();
  }

 private:
  struct Conn {
    TFrameReader reader;
    devado::bench::TBaselineExchange exchange;
    int32_t seal = 0;
    std::unique_ptr<platform::TlsLink> tls;
  };

  void OnSocket(platform::Socket s, intptr_t lparam) {
    auto it = conns_.find(s);
    if (it == conns_.end()) return;
    const auto event = static_cast<int32_t>(lparam & 0xFFFF);
    if (event == platform::kFdClose || (event == platform::kFdConnect && (lparam >> 16) != 0)) {
      End(s, false);
      return;
    }
    Conn& c = it->second;
    if (tls_ != nullptr) {
      if (event == platform::kFdConnect) {
        c.tls = std::make_unique<platform::TlsLink>(tls_, s, "127.0.0.1");
        if (c.tls->Start() != platform::TlsLink::Step::kWaiting) End(s, false);
        return;
      }
      if (event == platform::kFdWrite && c.tls != nullptr) c.tls->Writable();
      if (event != platform::kFdRead || c.tls == nullptr) return;
      std::vector<std::vector<uint8_t>> records;
      const platform::TlsLink::Step step = c.tls->Readable(records);
      if (step == platform::TlsLink::Step::kFailed ||
          step == platform::TlsLink::Step::kSocketFailed) {
        End(s, false);
        return;
      }
      for (const std::vector<uint8_t>& r : records) {
        if (!Take(s, c, r.data(), r.size())) return;
      }
      return;
    }
    if (event != platform::kFdRead) return;
    uint8_t bytes[4096];
    const int got = platform::Recv(s, bytes, sizeof bytes);
    if (got <= 0) return;
    Take(s, c, bytes, static_cast<size_t>(got));
  }

  // False once the connection has ended.
  bool Take(platform::Socket s, Conn& c, const uint8_t* bytes, size_t n) {
    std::vector<TFrameReader::Block> blocks;
    c.reader.Take(bytes, n, kDefaultCipherPasses, crc_, blocks);
    for (const TFrameReader::Block& b : blocks) {
      const std::string payload(b.data.begin(),
                                b.data.begin() + static_cast<long>(b.frame.payload_len));
      c.seal = b.frame.seal_number;
      if (!OnFrame(s, c, payload)) return false;
    }
    return true;
  }

  // False once the connection has ended.
  bool OnFrame(platform::Socket s, Conn& c, const std::string& payload) {
    std::string reply;
    switch (c.exchange.Take(payload, kMessage, &reply)) {
      case devado::bench::TBaselineExchange::Result::kGoOn:
        if (!reply.empty()) Send(s, c, reply);
        return true;
      case devado::bench::TBaselineExchange::Result::kAnswered:
        End(s, true);
        return false;
      case devado::bench::TBaselineExchange::Result::kFailed:
        break;
    }
    End(s, false);
    return false;
  }

  void Send(platform::Socket s, const Conn& c, const std::string& payload) {
    std::vector<uint8_t> frame(payload.size() + kFrameOverhead);
    WrapFrame(reinterpret_cast<const uint8_t*>(payload.data()),
              static_cast<uint16_t>(payload.size()), c.seal, kDefaultCipherPasses, crc_,
              frame.data());
    if (c.tls != nullptr) {
      c.tls->Send(frame.data(), static_cast<int>(frame.size()));
    } else {
      platform::Send(s, frame.data(), static_cast<int>(frame.size()));
    }
  }

  void End(platform::Socket s, bool answered) {
    auto it = conns_.find(s);
    if (it != conns_.end() && it->second.tls != nullptr) it->second.tls->Shutdown();
    platform::CloseSocket(s);
    conns_.erase(s);
    ++ended_;
    if (answered) ++answered_;
  }

  uint16_t port_;
  std::shared_ptr<platform::TlsContext> tls_;  // null: plain TCP
  platform::Window window_ = 0;
  TCrc16 crc_;
  std::unordered_map<platform::Socket, Conn> conns_;
  size_t ended_ = 0;
  size_t answered_ = 0;
};

template <class Driver>
void BM_AtOnce(benchmark::State& state) {
  StartLibrary();
  const auto n = static_cast<size_t>(state.range(0));
  const auto server = static_cast<Server>(state.range(1));
  const size_t total = 3 * n;
  const uint16_t port = SimPort(server);
  if (port == 0) {
    state.SkipWithError("no simulator");
    return;
  }
  for (auto _ : state) {
    Driver driver(port, server == kTls);
    const Tally t = RunAtOnce(driver, n, total);
    Report(state, t, total);
  }
}

void Matrix(benchmark::internal::Benchmark* b) {
  for (int64_t n : {100, 1000, 10000}) b->Args({n, kPlain});
  b->Args({1000, kTwoFrames});
  b->Args({1000, kSplit});
  b->Args({1000, kTls});
  // Medians of three runs beside each run's own figures; the system calls
  // per transaction come from scripts/bench_syscalls.sh, which runs this
  // program under strace.
  b->ArgNames({"at_once", "server"})
      ->Iterations(1)
      ->Repetitions(3)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

BENCHMARK_TEMPLATE(BM_AtOnce, LibraryDriver)->Apply(Matrix);
BENCHMARK_TEMPLATE(BM_AtOnce, PlainDriver)->Apply(Matrix);

}  // namespace
}  // namespace devado
