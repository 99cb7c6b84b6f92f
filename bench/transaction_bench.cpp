// One whole transaction at a time against the simulator on loopback
// (protocol "020118"): the latency through the library, from the send to the
// answer after "EOT", against a baseline of plain blocking sockets making the
// same round trips with frames of the same sizes through the same frame code;
// and the same over TLS, against a baseline making the same TLS handshake
// through the platform's TLS client. Many at once: concurrency_bench.cpp.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "devado32.h"
#include "hostlink/link_settings.h"
#include "library/startup.h"
#include "platform/paths.h"
#include "platform/socket.h"
#include "platform/socket_wait.h"
#include "platform/tls.h"
#include "platform/window.h"
#include "protocol/frame.h"
#include "simulator_process.h"
#include "testing/tls_files.h"

namespace devado {
namespace {

constexpr uint16_t kNotify = 1034;
const std::string kMessage = "a10TERM0001001200340056EXTRA  " + std::string(100, 'D');

// The library started in this process, logging into a temporary folder.
struct Library {
  Library() {
    platform::SetHomeFolder("/tmp");
    platform::SetHostExecutableFolder("/tmp");
    LibraryStartup();
  }
  ~Library() { LibraryShutdown(); }
};

void StartLibrary() { static Library library; }

// One transaction at a time: the simulator's usual pause is enough.
uint16_t QuickSim() {
  StartLibrary();
  static SimulatorProcess simulator({"--version", "020118", "--gap-ms", "5"});
  return simulator.Port();
}

uint16_t QuickTlsSim() {
  StartLibrary();
  const auto& files = test_support::TlsFiles::Get();
  static SimulatorProcess simulator({"--version", "020118", "--gap-ms", "5", "--tls-cert",
                                     files.ServerCert(), "--tls-key", files.ServerKey()});
  return simulator.Port();
}

// A host thread: a window for the notifications and a loop that counts the
// sessions that have finished.
class Host {
 public:
  explicit Host(uint16_t port) {
    window_ = platform::CreateHiddenWindow([this](const platform::Msg& m) -> intptr_t {
      if (m.message == kNotify && m.wparam != 0 && m.wparam != 2)
        done_.push_back(static_cast<int32_t>(m.lparam));
      return 0;
    });
    std::memcpy(connection_, "127.0.0.1", 9);
    const int32_t port32 = port;
    std::memcpy(connection_ + 52, &port32, 4);
    std::memcpy(logon_, "user", 4);
    std::memcpy(logon_ + 22, "secret", 6);
  }
  ~Host() { platform::DestroyHiddenWindow(window_); }

  int32_t Send() {
    return SendTrans(connection_, logon_, kMessage.data(), static_cast<uint16_t>(kMessage.size()),
                     window_, kNotify);
  }

  // Waits for the next finished session and collects it; false on failure.
  bool CollectOne() {
    platform::Msg m;
    while (done_.empty()) {
      if (!platform::GetNextMessage(m)) return false;
      platform::DeliverMessage(m);
    }
    const int32_t h = done_.front();
    done_.pop_front();
    char buffer[1024];
    uint16_t len = sizeof buffer;
    return ReceiveTrans(h, buffer, &len) == 1;
  }

 private:
  platform::Window window_ = 0;
  std::deque<int32_t> done_;
  uint8_t connection_[56] = {};
  uint8_t logon_[44] = {};
};

void BM_LibraryTransaction(benchmark::State& state) {
  Host host(QuickSim());
  for (auto _ : state) {
    if (host.Send() == 0 || !host.CollectOne()) state.SkipWithError("transaction failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_LibraryTransaction)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_LibraryTransactionTls(benchmark::State& state) {
  Host host(QuickTlsSim());
  TLinkSettings link;
  link.tls = true;
  link.tls_settings.ca_file = test_support::TlsFiles::Get().Ca();
  SetLinkSettings(link);
  for (auto _ : state) {
    if (host.Send() == 0 || !host.CollectOne()) state.SkipWithError("transaction failed");
  }
  SetLinkSettings({});
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_LibraryTransactionTls)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The baseline: the same frames on a plain blocking socket.
class PlainClient {
 public:
  // With a context, the connection runs TLS, its handshake made at once.
  explicit PlainClient(uint16_t port, std::shared_ptr<platform::TlsContext> tls = nullptr) {
    s_ = platform::CreateSocket();
    platform::Connect(s_, platform::InetAddr("127.0.0.1"), platform::Htons(port));
    if (tls == nullptr) return;
    tls_ = std::make_unique<platform::TlsLink>(std::move(tls), s_, "127.0.0.1");
    tls_->Start();
    std::vector<std::vector<uint8_t>> records;
    while (!tls_->Established() && platform::WaitSocket(s_, false, 5000) == 1) {
      if (tls_->Readable(records) == platform::TlsLink::Step::kFailed) break;
    }
  }
  ~PlainClient() {
    if (tls_ != nullptr) tls_->Shutdown();
    platform::CloseSocket(s_);
  }

  void Send(const std::string& payload) {
    std::vector<uint8_t> frame(payload.size() + kFrameOverhead);
    WrapFrame(reinterpret_cast<const uint8_t*>(payload.data()),
              static_cast<uint16_t>(payload.size()), seal_, kDefaultCipherPasses, crc_,
              frame.data());
    if (tls_ != nullptr) {
      tls_->Send(frame.data(), static_cast<int>(frame.size()));
    } else {
      platform::Send(s_, frame.data(), static_cast<int>(frame.size()));
    }
  }

  std::string Receive() {
    uint8_t block[2048];
    int n = 0;
    if (tls_ != nullptr) {
      // One record is one frame.
      while (records_.empty()) {
        if (platform::WaitSocket(s_, false, 5000) != 1) return {};
        const platform::TlsLink::Step step = tls_->Readable(records_);
        if (step == platform::TlsLink::Step::kFailed ||
            step == platform::TlsLink::Step::kSocketFailed)
          return {};
      }
      n = static_cast<int>(std::min(records_.front().size(), sizeof block - 1));
      std::memcpy(block, records_.front().data(), static_cast<size_t>(n));
      records_.erase(records_.begin());
    } else {
      if (platform::WaitSocket(s_, false, 5000) != 1) return {};
      n = platform::Recv(s_, block, sizeof block - 1);
    }
    if (n <= 0) return {};
    const UnwrappedFrame f = UnwrapFrame(block, static_cast<size_t>(n), kDefaultCipherPasses, crc_);
    seal_ = f.seal_number;
    return std::string(reinterpret_cast<char*>(block), f.payload_len);
  }

 private:
  platform::Socket s_;
  std::unique_ptr<platform::TlsLink> tls_;
  std::vector<std::vector<uint8_t>> records_;  // read, not yet taken
  TCrc16 crc_;
  int32_t seal_ = 0;
};

void Baseline(benchmark::State& state, uint16_t port,
              const std::shared_ptr<platform::TlsContext>& tls) {
  const std::string logon = "1LOGON$user                 secret               020117";
  for (auto _ : state) {
    PlainClient c(port, tls);
    bool ok = c.Receive().rfind("READY", 0) == 0;
    c.Send(logon);
    ok = ok && c.Receive() == "1ACK";
    c.Send("2" + kMessage);
    ok = ok && c.Receive() == "2ACK";
    const std::string answer = c.Receive();
    ok = ok && answer.size() > 31;
    c.Send(answer.substr(0, 1) + "ACK");
    ok = ok && c.Receive().substr(1) == "EOT";
    if (!ok) state.SkipWithError("exchange failed");
  }
}

void BM_PlainSocketBaseline(benchmark::State& state) { Baseline(state, QuickSim(), nullptr); }
BENCHMARK(BM_PlainSocketBaseline)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_TlsSocketBaseline(benchmark::State& state) {
  platform::TlsSettings settings;
  settings.ca_file = test_support::TlsFiles::Get().Ca();
  std::string problem;
  const std::shared_ptr<platform::TlsContext> tls = platform::MakeTlsContext(settings, problem);
  if (tls == nullptr) {
    state.SkipWithError(problem.c_str());
    return;
  }
  Baseline(state, QuickTlsSim(), tls);
}
BENCHMARK(BM_TlsSocketBaseline)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace devado
