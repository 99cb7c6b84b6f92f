// 1,000 transactions, 100 at a time, from 8 host threads, against simulated
// servers (one per protocol form) that misbehave at random, and two that put
// the "ACK" and the answer in one write or cut every frame in two, with
// random aborts: every handle ends with a documented code, every session is
// released, and the log holds every payload.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "devado32.h"
#include "hostlink/sim_harness.h"
#include "library/host.h"
#include "session/session_list.h"

namespace devado::test_support {
namespace {

constexpr int kThreads = 8;
constexpr int kPerThread = 125;
constexpr size_t kInFlightPerThread = 13;  // about 100 at a time in all

struct Outcome {
  std::string message;
  int32_t code = -1;  // the final code, 0 for an abort, -2 when no session
  std::string answer;
};

std::string SoakMessage(int thread, int index) {
  char ident[9];
  std::snprintf(ident, sizeof ident, "S%d%06d", thread, index);
  return "a10" + std::string(ident) + "0012003400560000000" + "SOAKDATA" + std::to_string(index);
}

void HostThread(int id, const std::vector<uint16_t>& ports, std::vector<Outcome>& out) {
  std::mt19937 rng(static_cast<unsigned>(1000 + id));
  HostWindow host;
  struct Live {
    int32_t handle;
    size_t outcome;
    std::chrono::steady_clock::time_point deadline;
  };
  std::vector<Live> live;
  std::vector<int32_t> handles;
  int started = 0;
  while (started < kPerThread || !live.empty()) {
    while (live.size() < kInFlightPerThread && started < kPerThread) {
      const std::string message = SoakMessage(id, started++);
      Blocks blocks("127.0.0.1", ports[rng() % ports.size()]);
      out.push_back({message, -1, ""});
      const int32_t h = SendTrans(blocks.connection, blocks.logon, message.data(),
                                  static_cast<uint16_t>(message.size()), host.Window(), kNotify);
      if (h == 0) {
        out.back().code = -2;
        continue;
      }
      handles.push_back(h);
      // Some sessions are abandoned early; the others get time enough for
      // every retry the protocol makes.
      const int ms = rng() % 10 == 0 ? static_cast<int>(rng() % 200) : 4000;
      live.push_back(
          {h, out.size() - 1, std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)});
    }
    host.Pump();
    for (size_t i = 0; i < live.size();) {
      char buffer[1024];
      uint16_t len = sizeof buffer;
      const int32_t r = ReceiveTrans(live[i].handle, buffer, &len);
      Outcome& o = out[live[i].outcome];
      if (r == 0 || r == 2) {
        if (std::chrono::steady_clock::now() < live[i].deadline) {
          ++i;
          continue;
        }
        o.code = AbortSession(live[i].handle);
      } else {
        o.code = r;
        if (r == 1) o.answer.assign(buffer, len);
      }
      live.erase(live.begin() + static_cast<long>(i));
    }
    host.PumpUntil([] { return false; }, 2);
  }
  // Delayed releases run on this thread's loop, and on the message thread's.
  EXPECT_TRUE(host.PumpUntil(
      [&] {
        for (int32_t h : handles) {
          if (FindSession(h) != nullptr) return false;
        }
        return true;
      },
      20000));
}

TEST(Soak, ThousandTransactionsWithFaultsAndAborts) {
  const std::vector<std::string> common = {"--random-faults", "7", "--fault-percent", "40",
                                           "--conn-timeout",  "2", "--quiet"};
  std::vector<std::unique_ptr<SimServer>> servers;
  std::vector<uint16_t> ports;
  std::vector<std::vector<std::string>> options;
  for (const char* version : {"", "020117", "020118"}) {
    options.push_back(common);
    if (*version != '\0') options.back().insert(options.back().end(), {"--version", version});
  }
  options.push_back({"--version", "020118", "--fault", "two-frames", "--quiet"});
  options.push_back({"--version", "020117", "--quiet"});
  for (const char* step : {"ready", "logon", "trans", "answer", "eot"}) {
    options.back().insert(options.back().end(), {"--fault", std::string("split:") + step});
  }
  for (const auto& o : options) {
    servers.push_back(std::make_unique<SimServer>(o));
    ASSERT_NE(servers.back()->Port(), 0);
    ports.push_back(servers.back()->Port());
  }

  const size_t sessions_before = SessionCount();
  std::vector<std::vector<Outcome>> outcomes(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back(HostThread, t, std::cref(ports), std::ref(outcomes[t]));
  }
  for (auto& t : threads) t.join();

  std::map<int32_t, int> codes;
  std::vector<const Outcome*> answered;
  for (const auto& list : outcomes) {
    ASSERT_EQ(list.size(), static_cast<size_t>(kPerThread));
    for (const Outcome& o : list) {
      ++codes[o.code];
      // 8: an old server's session let go by its countdown.
      EXPECT_TRUE(std::set<int32_t>({0, 1, 3, 4, 6, 7, 8}).count(o.code)) << o.code;
      if (o.code == 1) answered.push_back(&o);
    }
  }
  for (const auto& [code, n] : codes) std::printf("code %d: %d\n", code, n);
  EXPECT_GT(codes[1], 300);
  // None of the soak's sessions is left (earlier tests may have left some).
  EXPECT_LE(SessionCount(), sessions_before);

  // Each answered transaction: its request was logged as sent and its
  // answer as received, each as it stood or behind a sequence character.
  std::set<std::string> sent, received;
  for (const LogEntry& e : LogEntries()) {
    std::set<std::string>& side = e.name == "DEVADO" ? sent : received;
    side.insert(e.data);
    if (!e.data.empty()) side.insert(e.data.substr(1));
  }
  for (const Outcome* o : answered) {
    EXPECT_TRUE(sent.count(o->message)) << o->message;
    EXPECT_TRUE(received.count(o->answer)) << o->answer;
  }
}

}  // namespace
}  // namespace devado::test_support
