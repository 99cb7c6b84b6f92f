// Many transactions at once through DevAdo32.dll, beside a plain Windows
// Sockets baseline that drives the same frames from one thread
// (WSAAsyncSelect on a window of its own, the frames made and read with the
// library's frame code, no sessions, countdowns or log). Both keep AT_ONCE
// transactions under way against the simulator until three times as many
// have ended, and report the real time and the processor time of the whole
// process per transaction; each repetition runs both, and the medians are
// printed last. Not a test: run by tests/wine/win32_bench.sh.
//
// Usage: win32_bench PORT [AT_ONCE [REPETITIONS]]
// <windows.h> brings Windows Sockets 1.1, as the library uses them.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/baseline_exchange.h"
#include "devado32.h"
#include "protocol/frame.h"
#include "protocol/frame_reader.h"

namespace {

// SendTrans is given this number, and BenchProc passes it, like kSocketNote from WSAAsyncSelect,
// to the window's driver; each driver has a window of its own, so it sees only its own notes.
constexpr UINT kNotify = 1034;
constexpr UINT kSocketNote = WM_APP + 7;
// Run compares this with the time since d.ended last changed; whatever is still under way then is
// reported as unfinished.
constexpr ULONGLONG kStallMs = 20000;  // nothing moved for this long: the rest is given up
// Both drivers send these same 130 characters, so the baseline and the library carry the same
// payload.
const std::string kMessage = "a10TERM0001001200340056EXTRA  " + std::string(100, 'D');
const char kClassName[] = "DevAdo32Bench";

// FILETIME counts 100-nanosecond units, so 25,000,000 becomes 2.5 s; kernel and user time cover
// every thread of the process, the library's own included.
double ProcessCpuSeconds() {
  FILETIME created, exited, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
  const auto seconds = [](const FILETIME& t) {
    return static_cast<double>((static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime) /
           1e7;
  };
  return seconds(kernel) + seconds(user);
}

double NowSeconds() {
  LARGE_INTEGER count, frequency;
  QueryPerformanceCounter(&count);
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// A driver: Start() begins one transaction, and its window procedure counts
// the ends.
class Driver {
 public:
  // Run reads ended and answered; a driver adds to them when a transaction finishes, and Run
  // itself adds to ended when Start returns false.
  virtual ~Driver() = default;
  virtual bool Start() = 0;
  virtual LRESULT OnMessage(UINT message, WPARAM wparam, LPARAM lparam) = 0;
  virtual void Abandon() = 0;
  size_t ended = 0;
  size_t answered = 0;
};

// MakeWindow sets the driver pointer only after the window exists, so messages sent during
// creation find null here and go to DefWindowProcA.
LRESULT CALLBACK BenchProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* driver = reinterpret_cast<Driver*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (driver != nullptr && (message == kNotify || message == kSocketNote)) {
    return driver->OnMessage(message, wparam, lparam);
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// A message-only window of the bench's class: Wine without a display makes
// no other kind.
HWND MakeWindow(Driver* driver) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = BenchProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = kClassName;
  RegisterClassA(&wc);  // fails harmlessly when the class exists
  HWND window = CreateWindowExA(0, kClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                wc.hInstance, nullptr);
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(driver));
  return window;
}

class LibraryDriver : public Driver {
 public:
  // Fills the two blocks that SendTrans is given: the address from byte 0 and the port as a 4-byte
  // integer at byte 52, the name from byte 0 and the password at byte 22; every other byte stays
  // zero.
  explicit LibraryDriver(uint16_t port) : window_(MakeWindow(this)) {
    std::memcpy(connection_, "127.0.0.1", 9);
    const int32_t port32 = port;
    std::memcpy(connection_ + 52, &port32, 4);
    std::memcpy(logon_, "user", 4);
    std::memcpy(logon_ + 22, "secret", 6);
  }
  ~LibraryDriver() override { DestroyWindow(window_); }

  // A handle of 0 means SendTrans refused; live_ holds each started handle so that its end is
  // counted once.
  bool Start() override {
    const int32_t h =
        SendTrans(connection_, logon_, kMessage.data(), static_cast<uint16_t>(kMessage.size()),
                  reinterpret_cast<DvWindow>(window_), kNotify);
    if (h != 0) live_[h] = true;
    return h != 0;
  }
  LRESULT OnMessage(UINT, WPARAM wparam, LPARAM lparam) override {
    // These two notes are not counted as ends; every other note ends the session named in lparam.
    if (wparam == DV_UNDER_WAY || wparam == DV_ACCEPTED) return 0;
    const auto h = static_cast<int32_t>(lparam);
    // erase returns 0 for a handle already ended or never started here, so a second final note
    // adds nothing.
    if (live_.erase(h) == 0) return 0;
    char buffer[1024];
    // len goes in as the buffer's size, 1024.
    uint16_t len = sizeof buffer;
    if (ReceiveTrans(h, buffer, &len) == DV_ANSWER_READY) ++answered;
    ++ended;
    return 0;
  }
  void Abandon() override {
    // Sessions still open when Run stops are aborted; Run has already read the counts by then.
    for (const auto& [h, unused] : live_) AbortSession(h);
    live_.clear();
  }

 private:
  HWND window_;
  std::map<int32_t, bool> live_;
  uint8_t connection_[56] = {};
  uint8_t logon_[44] = {};
};

class WinsockDriver : public Driver {
 public:
  explicit WinsockDriver(uint16_t port) : port_(port), window_(MakeWindow(this)) {}
  ~WinsockDriver() override {
    Abandon();
    DestroyWindow(window_);
  }

  // WSAAsyncSelect before connect makes the socket non-blocking, so connect returns at once and
  // its result arrives later as FD_CONNECT; conns_[s] creates the connection's state.
  bool Start() override {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) return false;
    const BOOL on = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    WSAAsyncSelect(s, window_, kSocketNote, FD_READ | FD_CONNECT | FD_CLOSE);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port_);
    sa.sin_addr.s_addr = inet_addr("127.0.0.1");
    connect(s, reinterpret_cast<const sockaddr*>(&sa), sizeof sa);
    conns_[s];
    return true;
  }
  LRESULT OnMessage(UINT, WPARAM wparam, LPARAM lparam) override {
    const auto s = static_cast<SOCKET>(wparam);
    auto it = conns_.find(s);
    if (it == conns_.end()) return 0;
    const int event = WSAGETSELECTEVENT(lparam);
    // A close, or a connect that failed, ends the transaction unanswered.
    if (event == FD_CLOSE || (event == FD_CONNECT && WSAGETSELECTERROR(lparam) != 0)) {
      End(s, false);
      return 0;
    }
    if (event != FD_READ) return 0;
    uint8_t bytes[4096];
    const int got = recv(s, reinterpret_cast<char*>(bytes), sizeof bytes, 0);
    if (got <= 0) return 0;
    std::vector<devado::TFrameReader::Block> blocks;
    // The reader keeps bytes of an unfinished frame across reads, so one read can yield none, one
    // or several blocks.
    it->second.reader.Take(bytes, static_cast<size_t>(got), devado::kDefaultCipherPasses, crc_,
                           blocks);
    for (const auto& b : blocks) {
      const std::string payload(b.data.begin(),
                                b.data.begin() + static_cast<long>(b.frame.payload_len));
      // The reply to this frame goes out with the seal just received.
      it->second.seal = b.frame.seal_number;
      // After End has erased the entry, it and the Conn are gone, so the remaining blocks must not
      // be touched.
      if (!OnFrame(s, it->second, payload)) break;
    }
    return 0;
  }
  void Abandon() override {
    for (auto& [s, c] : conns_) closesocket(s);
    conns_.clear();
  }

 private:
  struct Conn {
    devado::TFrameReader reader;
    devado::bench::TBaselineExchange exchange;
    int32_t seal = 0;
  };

  // False once the connection has ended.
  bool OnFrame(SOCKET s, Conn& c, const std::string& payload) {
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

  void Send(SOCKET s, const Conn& c, const std::string& payload) {
    // Each frame is the payload plus kFrameOverhead bytes, wrapped with the same passes and CRC as
    // the reader uses.
    std::vector<uint8_t> frame(payload.size() + devado::kFrameOverhead);
    devado::WrapFrame(reinterpret_cast<const uint8_t*>(payload.data()),
                      static_cast<uint16_t>(payload.size()), c.seal, devado::kDefaultCipherPasses,
                      crc_, frame.data());
    send(s, reinterpret_cast<const char*>(frame.data()), static_cast<int>(frame.size()), 0);
  }

  void End(SOCKET s, bool ok) {
    // Closing before erasing ensures the socket is released even though its later notes no longer
    // find an entry.
    closesocket(s);
    conns_.erase(s);
    ++ended;
    if (ok) ++answered;
  }

  uint16_t port_;
  HWND window_;
  devado::TCrc16 crc_;
  std::map<SOCKET, Conn> conns_;
};

struct Result {
  double real_ms = 0;
  double cpu_us_per_tx = 0;
  size_t answered = 0, failed = 0, unfinished = 0;
};

// Keeps n under way until `total` have ended, or until nothing has moved
// for a while.
Result Run(Driver& d, size_t n, size_t total) {
  // started minus d.ended is how many are under way: with n = 1000 and total = 3000, up to 1000
  // are started at first, and one more each time one ends.
  const double real_start = NowSeconds();
  const double cpu_start = ProcessCpuSeconds();
  size_t started = 0;
  size_t ended = 0;
  ULONGLONG last_progress = GetTickCount64();
  while (d.ended < total) {
    while (started < total && started - d.ended < n) {
      ++started;
      // A start that fails counts as ended at once, so the loop does not wait for it.
      if (!d.Start()) ++d.ended;
    }
    // Waits up to 50 ms for a message, then drains the queue, so a stall is checked at least every
    // 50 ms.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    if (d.ended != ended) {
      ended = d.ended;
      last_progress = GetTickCount64();
    } else if (GetTickCount64() - last_progress > kStallMs) {
      break;
    }
  }
  Result r;
  r.real_ms = (NowSeconds() - real_start) * 1e3;
  // Divides by total even when some never ended, so a stalled run shows less time per transaction.
  r.cpu_us_per_tx = (ProcessCpuSeconds() - cpu_start) * 1e6 / static_cast<double>(total);
  r.answered = d.answered;
  r.failed = d.ended - d.answered;
  r.unfinished = started - d.ended;
  // Abandon comes after the counts are taken, so the sessions it aborts are not counted as
  // failures.
  d.Abandon();
  return r;
}

// The upper middle for an even count: {1, 2, 3, 4} gives 3; no values give 0.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void Print(const char* name, size_t n, const Result& r) {
  std::printf(
      "%-8s at_once=%zu real_ms=%.0f cpu_us_per_tx=%.1f answered=%zu failed=%zu "
      "unfinished=%zu\n",
      name, n, r.real_ms, r.cpu_us_per_tx, r.answered, r.failed, r.unfinished);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: win32_bench PORT [AT_ONCE [REPETITIONS]]\n");
    return 2;
  }
  const auto port = static_cast<uint16_t>(std::atoi(argv[1]));
  // By default 1000 at once and 3 repetitions, each running 3 × AT_ONCE transactions per driver.
  const size_t n = argc > 2 ? static_cast<size_t>(std::atoi(argv[2])) : 1000;
  const int repetitions = argc > 3 ? std::atoi(argv[3]) : 3;
  WSADATA data;
  // Version 1.1, matching the Windows Sockets that <windows.h> declares.
  WSAStartup(MAKEWORD(1, 1), &data);
  std::vector<double> lib_ms, lib_cpu, plain_ms, plain_cpu;
  size_t failures = 0;
  for (int i = 0; i < repetitions; ++i) {
    // Each repetition builds new drivers and windows, the library first and then the baseline
    // against the same simulator port.
    LibraryDriver lib(port);
    const Result a = Run(lib, n, 3 * n);
    Print("library", n, a);
    WinsockDriver plain(port);
    const Result b = Run(plain, n, 3 * n);
    Print("winsock", n, b);
    lib_ms.push_back(a.real_ms);
    lib_cpu.push_back(a.cpu_us_per_tx);
    plain_ms.push_back(b.real_ms);
    plain_cpu.push_back(b.cpu_us_per_tx);
    failures += a.failed + a.unfinished + b.failed + b.unfinished;
  }
  std::printf(
      "median   at_once=%zu library real_ms=%.0f cpu_us_per_tx=%.1f | winsock real_ms=%.0f "
      "cpu_us_per_tx=%.1f | ratio real %.2f cpu %.2f | failures %zu\n",
      n, Median(lib_ms), Median(lib_cpu), Median(plain_ms), Median(plain_cpu),
      Median(lib_ms) / Median(plain_ms), Median(lib_cpu) / Median(plain_cpu), failures);
  WSACleanup();
  // Any failed or unfinished transaction in any repetition gives 1; usage errors give 2.
  return failures == 0 ? 0 : 1;
}
