/*
 * Checks the session registry and the TTransSession base through ProbeSession, a subclass that
 * counts countdown expiries and closes and records its handle when destroyed. Make constructs and
 * registers a session. Tests then look it up, free it, or drive its window and countdown by
 * pumping the thread's message loop with PumpUntil. The fixture sets a short tick for the suite
 * and frees every session after each test, so handles and counts start from a known registry.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "log/log.h"
#include "log/log_reader.h"
#include "platform/paths.h"
#include "platform/window.h"
#include "session/session_list.h"
#include "session/trans_session.h"
#include "testing/environment.h"
#include "testing/temp_folder.h"

namespace devado {
namespace {

// Records what the base class makes it do.
class ProbeSession : public TTransSession {
 public:
  // When destroyed is given, it must outlive the session, since the destructor appends to it.
  explicit ProbeSession(uint32_t notify_msg = 0, platform::Window notify = 0,
                        std::vector<int32_t>* destroyed = nullptr)
      : TTransSession(nullptr, nullptr, "abc", 3, notify, notify_msg), destroyed_(destroyed) {}
  // Pushing the handle here lets a test see when the last reference went and in what order
  // sessions died.
  ~ProbeSession() override {
    if (destroyed_ != nullptr) destroyed_->push_back(Handle());
  }
  intptr_t WndProc(const platform::Msg& m) override { return platform::DefaultWindowProc(m); }
  // Counts expiries instead of acting on them, so a test can pump until a given number has run
  // out.
  void TimeOut() override { ++timeouts; }
  // Counts the call and still runs the base Close, so the session really becomes inactive.
  void Close() override {
    ++closes;
    TTransSession::Close();
  }

  int timeouts = 0;
  int closes = 0;

 private:
  std::vector<int32_t>* destroyed_;
};

std::shared_ptr<ProbeSession> Make(uint32_t notify_msg = 0, platform::Window notify = 0,
                                   std::vector<int32_t>* destroyed = nullptr) {
  auto s = std::make_shared<ProbeSession>(notify_msg, notify, destroyed);
  RegisterSession(s);
  return s;
}

// Runs the calling thread's loop until the condition holds.
template <class F>
bool PumpUntil(F done, int timeout_ms = 3000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  platform::Msg m;
  // Gives up with false once timeout_ms has passed. Otherwise it drains every pending message,
  // then waits up to 2 ms for new ones before checking again.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (platform::PeekNextMessage(m, 0, 0, true)) platform::DeliverMessage(m);
    platform::WaitMessage(2);
  }
  return true;
}

class SessionTest : public ::testing::Test {
 protected:
  // Set once for the suite before any test runs, so the 5- and 3-tick countdowns below can run out
  // within PumpUntil's limit.
  static void SetUpTestSuite() { test_support::SetEnvironment("DEVADO_TICK_MS", "2"); }
  // Emptying the registry after each test keeps lookups and SessionCount from seeing an earlier
  // test's sessions.
  void TearDown() override { FreeAllSessions(); }
};

TEST_F(SessionTest, HandlesStartAt32AndWrap) {
  SetNextHandle(kFirstHandle);
  EXPECT_EQ(Make()->Handle(), 32);
  EXPECT_EQ(Make()->Handle(), 33);
  // 2147483647 is the largest int32_t, so the handle after it wraps back to 32 rather than going
  // negative.
  SetNextHandle(2147483647);
  auto last = Make();
  EXPECT_EQ(last->Handle(), 2147483647);
  auto wrapped = Make();
  EXPECT_EQ(wrapped->Handle(), 32);
  // After the wrap two sessions share 32: the first registered is found.
  EXPECT_NE(FindSession(32).get(), wrapped.get());
  EXPECT_EQ(FindSession(2147483647).get(), last.get());
  // 31 lies below the first handle, so no session can have it.
  EXPECT_EQ(FindSession(31), nullptr);
}

TEST_F(SessionTest, FreedSessionsAreNoLongerFoundAndDieWithTheirLastReference) {
  std::vector<int32_t> destroyed;
  auto s = Make(0, 0, &destroyed);
  const int32_t h = s->Handle();
  // A second free of the same session returns false because it is already out of the registry.
  EXPECT_TRUE(FreeSession(s.get()));
  EXPECT_FALSE(FreeSession(s.get()));
  EXPECT_EQ(FindSession(h), nullptr);
  // The registry has let go, but s still holds a reference, so the destructor only runs at the
  // reset.
  EXPECT_TRUE(destroyed.empty());
  s.reset();
  EXPECT_EQ(destroyed, (std::vector<int32_t>{h}));
}

TEST_F(SessionTest, FreeAllDestroysTheLastRegisteredFirst) {
  std::vector<int32_t> destroyed;
  std::vector<int32_t> handles;
  for (int i = 0; i < 3; ++i) handles.push_back(Make(0, 0, &destroyed)->Handle());
  // Destruction runs in reverse registration order: the third, then the second, then the first.
  FreeAllSessions();
  EXPECT_EQ(destroyed, (std::vector<int32_t>{handles[2], handles[1], handles[0]}));
  EXPECT_EQ(SessionCount(), 0u);
}

TEST_F(SessionTest, SetStatePostsOnlyWithAMessageNumber) {
  std::vector<std::pair<uintptr_t, intptr_t>> got;
  const platform::Window w = platform::CreateHiddenWindow([&](const platform::Msg& m) -> intptr_t {
    if (m.message == 1034) got.emplace_back(m.wparam, m.lparam);
    return 0;
  });
  auto quiet = Make(0, w);
  // A message number of 0 sets the state but posts nothing, so only loud's posts reach the window.
  quiet->SetState(2);
  auto loud = Make(1034, w);
  loud->SetState(2);
  // The same state twice is posted twice, because SetState does not skip a repeat.
  loud->SetState(2);
  // Its result is not asserted; the size check below reports a shortfall.
  PumpUntil([&] { return got.size() >= 2; }, 500);
  EXPECT_EQ(quiet->State(), 2);
  ASSERT_EQ(got.size(), 2u);
  // wparam carries the new state and lparam the session's handle.
  EXPECT_EQ(got[0].first, 2u);
  EXPECT_EQ(got[0].second, loud->Handle());
  platform::DestroyHiddenWindow(w);
  // A window that is gone refuses the post; the state stands.
  loud->SetState(3);
  EXPECT_EQ(loud->State(), 3);
}

// A session's window procedure and countdown run in whatever loop serves
// their thread, a host's own among them: nothing they raise gets out of it.
class FailingSession : public ProbeSession {
 public:
  intptr_t WndProc(const platform::Msg&) override { throw std::bad_alloc(); }
  void TimeOut() override {
    ++timeouts;
    throw 42;
  }
};

TEST_F(SessionTest, NothingRaisedLeavesAWindowProcedureOrACountdown) {
  test_support::TempFolder host;
  // The log is written under the host folder, in VekLogs, which is read back below.
  platform::SetHostExecutableFolder(host.Folder());
  ASSERT_TRUE(PrepareLogFolder());
  auto s = std::make_shared<FailingSession>();
  RegisterSession(s);
  s->AllocWindow();
  s->Open(1);
  // The bad_alloc from WndProc is caught, and the send yields 0.
  EXPECT_NO_THROW(EXPECT_EQ(platform::SendWindowMessage(s->Window(), 1100, 0, 0), 0));
  // The posted message raises again when pumped, giving a second bad_alloc line. Open(1) makes the
  // countdown throw once during the same pumping.
  ASSERT_TRUE(platform::PostWindowMessage(s->Window(), 1100, 0, 0));
  EXPECT_NO_THROW(EXPECT_TRUE(PumpUntil([&] { return s->timeouts == 1; })));
  s->Close();
  s->FreeWindow();
  // What was caught is in the log.
  std::vector<std::string> lines;
  for (const auto& file : std::filesystem::directory_iterator(host.Path() / "VekLogs")) {
    std::ifstream in(file.path(), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<LogEntry> entries;
    LogReader reader;
    reader.Feed(bytes, entries);
    reader.Finish(entries);
    for (const LogEntry& e : entries) lines.push_back(e.data);
  }
  // The host folder is cleared before the checks, so a failing expectation does not leave it set
  // for later tests.
  platform::SetHostExecutableFolder("");
  // Two lines: one for the sent message and one for the posted message.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), std::bad_alloc().what()), 2);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "Unexpected failure in a session's countdown"),
            1);
}

TEST_F(SessionTest, CountdownRunsOutAfterItsTicks) {
  auto s = Make();
  s->Open(5);
  EXPECT_TRUE(s->Active());
  EXPECT_EQ(s->SecondsLeft(), 5);
  ASSERT_TRUE(PumpUntil([&] { return s->timeouts == 1; }));
  // Running out disables the timer, and SetTimeout starts it again with a new count.
  EXPECT_FALSE(s->TimerEnabled());
  s->SetTimeout(3);
  EXPECT_EQ(s->SecondsLeft(), 3);
  ASSERT_TRUE(PumpUntil([&] { return s->timeouts == 2; }));
  // Zero stops the countdown: 50 ms of pumping brings no further expiry.
  s->SetTimeout(0);
  PumpUntil([] { return false; }, 50);
  EXPECT_EQ(s->timeouts, 2);
  s->Close();
  EXPECT_FALSE(s->Active());
  s->SetTimeout(3);  // no countdown once closed
  EXPECT_FALSE(s->TimerEnabled());
}

TEST_F(SessionTest, RegistryIsSafeFromManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Four threads each register, find and free 500 sessions, so the registry must end empty.
    threads.emplace_back([] {
      for (int i = 0; i < 500; ++i) {
        auto s = Make();
        ASSERT_EQ(FindSession(s->Handle()), s);
        FreeSession(s.get());
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(SessionCount(), 0u);
}

}  // namespace
}  // namespace devado
