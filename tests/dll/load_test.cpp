// Loading and unloading the shared library, its start-up configuration, and
// forwarding to the sibling library.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include "dll/loaded_library.h"
#include "library/host.h"
#include "platform/process.h"
#include "platform/resources.h"
#include "protect/crypt_ini_file.h"
#include "testing/script_server.h"

namespace devado::test_support {
namespace {

// The records of every log file in the folder's VekLogs.
std::vector<LogEntry> FolderLog(const TempFolder& folder) {
  return LogEntriesIn(folder.Path() / "VekLogs");
}

size_t Count(const std::vector<LogEntry>& log, const std::string& data) {
  size_t n = 0;
  for (const LogEntry& e : log) n += e.data == data ? 1 : 0;
  return n;
}

TEST(Load, StartAndExitAreLogged) {
  TempFolder folder;
  {
    LoadedLibrary lib(folder);
    EXPECT_EQ(Count(FolderLog(folder), "Start"), 1u);
    EXPECT_EQ(Count(FolderLog(folder), "Exit"), 0u);
  }
  EXPECT_EQ(Count(FolderLog(folder), "Exit"), 1u);
}

// Unloading while sessions are open, connected, counting down and being
// served by the message thread never hangs, crashes or leaks.
TEST(Load, TwoHundredLoadUnloadCycles) {
  TempFolder folder;
  ScriptServer server;
  Blocks blocks("127.0.0.1", server.Port());
  const std::string message = Message();
  for (int cycle = 0; cycle < 200; ++cycle) {
    LoadedLibrary lib(folder);
    const int sessions = cycle % 4;
    for (int i = 0; i < sessions; ++i) {
      EXPECT_GE(lib.SendTrans(blocks.connection, blocks.logon, message.data(),
                              static_cast<uint16_t>(message.size())),
                32);
    }
    if (sessions > 0 && cycle % 8 == 1) {
      ASSERT_TRUE(server.Accept());
      server.Send("READY$020118");
    }
  }
  EXPECT_EQ(Count(FolderLog(folder), "Start"), 200u);
  EXPECT_EQ(Count(FolderLog(folder), "Exit"), 200u);
}

// Without its log folder the library says why on standard error and refuses
// every send to a server; a request it answers itself needs neither.
TEST(Load, LogFolderThatCannotBeMadeRefusesSendsToServers) {
  TempFolder folder;
  // A file where the log folder should go.
  folder.Write("VekLogs", "not a folder");
  ::testing::internal::CaptureStderr();
  LoadedLibrary lib(folder);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("cannot create the log folder " + folder.File("VekLogs")), std::string::npos)
      << said;
  EXPECT_NE(said.find("system error"), std::string::npos) << said;
  Blocks blocks("127.0.0.1", 9);
  const std::string message = Message();
  EXPECT_EQ(lib.SendTrans(blocks.connection, blocks.logon, message.data(),
                          static_cast<uint16_t>(message.size())),
            0);

  std::string data(64, '9');
  data[53] = '0';
  data.replace(58, 6, "732862");
  const std::string local = Message("a40", data);
  const int32_t handle = lib.SendTrans(blocks.connection, blocks.logon, local.data(),
                                       static_cast<uint16_t>(local.size()));
  ASSERT_GE(handle, 32);
  char answer[1024];
  uint16_t len = sizeof answer;
  EXPECT_EQ(lib.ReceiveTrans(handle, answer, &len), 1);
  EXPECT_EQ(std::string(answer, 3), "A40");
  EXPECT_FALSE(std::filesystem::is_directory(folder.Path() / "VekLogs"));
}

// A configuration file that is no ordinary small file: the load neither
// blocks, nor takes long, nor lets an exception out; the library logs why
// the file was ignored and runs with the defaults.
struct OddConfig {
  const char* name;
  std::function<void(const TempFolder&)> make;
  const char* logged;
};

class OddConfigFile : public ::testing::TestWithParam<OddConfig> {};

TEST_P(OddConfigFile, IsIgnoredWithALogLine) {
  const OddConfig& c = GetParam();
  TempFolder folder;
  c.make(folder);
  auto load = std::async(std::launch::async, [&folder] {
    LoadedLibrary lib(folder);
    return lib.Get<decltype(::WriteToLog)>("WriteToLog")("TESTER", "alive", 5);
  });
  if (load.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    // A reader blocked on a FIFO: a writer lets it go, then the test fails.
    std::ofstream(folder.File("Devado.ini")) << "\n";
    load.wait();
    FAIL() << "the load blocked";
  }
  EXPECT_EQ(load.get(), 0);
  const std::vector<LogEntry> log = FolderLog(folder);
  EXPECT_EQ(Count(log, std::string("Devado.ini ignored: ") + c.logged), 1u);
  EXPECT_EQ(Count(log, "Start"), 1u);
  EXPECT_EQ(Count(log, "alive"), 1u);
  EXPECT_EQ(Count(log, "Exit"), 1u);
}

void MakeLink(const TempFolder& folder, const char* target) {
  std::filesystem::create_symlink(target, folder.Path() / "Devado.ini");
}

INSTANTIATE_TEST_SUITE_P(
    Table, OddConfigFile,
    ::testing::Values(OddConfig{"Fifo",
                                [](const TempFolder& folder) {
                                  platform::ChildProcess mkfifo;
                                  ASSERT_TRUE(
                                      mkfifo.Start("/usr/bin/mkfifo", {folder.File("Devado.ini")}));
                                  ASSERT_EQ(mkfifo.Wait(10000), 0);
                                },
                                "not a regular file"},
                      OddConfig{"LinkToDevZero",
                                [](const TempFolder& f) { MakeLink(f, "/dev/zero"); },
                                "not a regular file"},
                      OddConfig{"Folder",
                                [](const TempFolder& f) {
                                  std::filesystem::create_directory(f.File("Devado.ini"));
                                },
                                "not a regular file"},
                      // Ten megabytes of keys without "InstalledBy": each of the hundred
                      // site number look-ups would go through all of them.
                      OddConfig{"TenMegabytes",
                                [](const TempFolder& f) {
                                  std::string text = "[Install]\n";
                                  while (text.size() < 10'000'000)
                                    text += "Filler=IxxxxxxxxxxxxxxxxxxxxxxxxI\n";
                                  f.Write("Devado.ini", text);
                                },
                                "larger than 65536 bytes"}),
    [](const ::testing::TestParamInfo<OddConfig>& param) { return std::string(param.param.name); });

struct ConfigCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> values;  // key, value
  uint16_t passes;
};

class StartupConfig : public ::testing::TestWithParam<ConfigCase> {};

// The number of cipher passes shows on the wire: the server can read the
// LOGON only with the passes the library chose.
TEST_P(StartupConfig, SelectsTheCipherPasses) {
  const ConfigCase& c = GetParam();
  TempFolder folder;
  if (!c.values.empty()) {
    TCryptIniFile ini(folder.File("Devado.ini"));
    ini.CryptPasses = 21;
    for (const auto& [key, value] : c.values) ini.WriteCryptString("Install", key, value);
  }
  // Countdown seconds of their real length: a slow machine has all the time
  // for READY that a server has.
  LoadedLibrary lib(folder, "", "1000");
  ScriptServer server(c.passes);
  Blocks blocks("127.0.0.1", server.Port());
  const std::string message = Message();
  const int32_t h = lib.SendTrans(blocks.connection, blocks.logon, message.data(),
                                  static_cast<uint16_t>(message.size()));
  ASSERT_GE(h, 32);
  ASSERT_TRUE(server.Accept());
  server.Send("READY$020118");
  const auto logon = server.Receive();
  ASSERT_TRUE(logon.has_value());
  EXPECT_FALSE(server.LastFrameBad());
  EXPECT_EQ(logon->substr(0, 7), "1LOGON$");
  EXPECT_EQ(lib.AbortSession(h), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StartupConfig,
    ::testing::Values(ConfigCase{"NoFile", {}, 7},
                      ConfigCase{"InstalledBy1", {{"InstalledBy", "1"}}, 10},
                      ConfigCase{"InstalledBy0", {{"InstalledBy", "0"}}, 7},
                      ConfigCase{"InstalledBy2", {{"InstalledBy", "2"}}, 7},
                      ConfigCase{"SiteNumberWithoutServer", {{"LocalSiteNumber00", "17"}}, 10},
                      ConfigCase{"LastSiteNumber", {{"LocalSiteNumber99", "3"}}, 10},
                      ConfigCase{"SiteNumberWithServer",
                                 {{"LocalSiteNumber00", "17"}, {"ServerAddress", "10.1.1.1"}},
                                 7}),
    [](const ::testing::TestParamInfo<ConfigCase>& param) {
      return std::string(param.param.name);
    });

TEST(Forwarding, EveryCallGoesToTheSiblingLibrary) {
  TempFolder folder;
  LoadedLibrary lib(folder, MORINT_FULL);
  Blocks blocks("127.0.0.1", 9);
  EXPECT_EQ(lib.SendTrans(blocks.connection, blocks.logon, "x", 1), 4242);
  char buffer[16];
  uint16_t len = sizeof buffer;
  EXPECT_EQ(lib.ReceiveTrans(4242, buffer, &len), 1);
  EXPECT_EQ(std::string(buffer, len), "FWD");
  EXPECT_EQ(lib.AbortSession(4242), 0);
  EXPECT_EQ(lib.Get<decltype(::InitExtended)>("InitExtended")(40, 2), 42);
  EXPECT_EQ(lib.Get<decltype(::ModifyTrans)>("ModifyTrans")(1, 2, 3), 123);
  char text[100];
  EXPECT_EQ(lib.Get<decltype(::GetVersionText)>("GetVersionText")(text, 100), 35);
  EXPECT_STREQ(text, "QuorvalentClient 2.1.17\r\nMorint 1.0");
  // The direct entry points still work here.
  EXPECT_EQ(lib.Get<decltype(::CReceiveTrans)>("CReceiveTrans")(4242, buffer, &len), 8);
}

TEST(Forwarding, MissingAbortSessionMeansDirectMode) {
  TempFolder folder;
  ::testing::internal::CaptureStderr();
  LoadedLibrary lib(folder, MORINT_NOABORT);
  const std::string said = ::testing::internal::GetCapturedStderr();
  size_t boxes = 0;
  for (size_t at = said.find("Some bad pointers"); at != std::string::npos;
       at = said.find("Some bad pointers", at + 1)) {
    ++boxes;
  }
  EXPECT_EQ(boxes, 1u) << said;
  EXPECT_EQ(lib.Get<decltype(::InitExtended)>("InitExtended")(40, 2), -1);
  char text[100];
  EXPECT_EQ(lib.Get<decltype(::GetVersionText)>("GetVersionText")(text, 100), 25);
  ScriptServer server;
  Blocks blocks("127.0.0.1", server.Port());
  const std::string message = Message();
  const int32_t h = lib.SendTrans(blocks.connection, blocks.logon, message.data(),
                                  static_cast<uint16_t>(message.size()));
  EXPECT_GE(h, 32);
  EXPECT_TRUE(server.Accept());
}

TEST(Forwarding, MissingModifyTransStillForwards) {
  TempFolder folder;
  LoadedLibrary lib(folder, MORINT_NOMODIFY);
  Blocks blocks("127.0.0.1", 9);
  EXPECT_EQ(lib.SendTrans(blocks.connection, blocks.logon, "x", 1), 4242);
  EXPECT_EQ(lib.Get<decltype(::ModifyTrans)>("ModifyTrans")(1, 2, 3), -1);
  EXPECT_EQ(lib.Get<decltype(::InitExtended)>("InitExtended")(1, 1), 2);
}

}  // namespace
}  // namespace devado::test_support

namespace devado::test_support {
namespace {

intptr_t CountCalls(void* context, const DvMessage* message) {
  auto* seen = static_cast<std::vector<uint32_t>*>(context);
  seen->push_back(message->message);
  return static_cast<intptr_t>(message->wparam) + 1;
}

// The host API: a window on this thread, its queue, and a descriptor to wait on.
TEST(HostApi, WindowQueueAndDescriptor) {
  TempFolder folder;
  LoadedLibrary lib(folder);
  std::vector<uint32_t> seen;
  const DvWindow w = lib.Get<decltype(::DvCreateWindow)>("DvCreateWindow")(CountCalls, &seen);
  ASSERT_NE(w, 0u);
  const int fd = lib.Get<decltype(::DvQueueFd)>("DvQueueFd")();
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(platform::WaitReadable(fd, 0));

  auto post = lib.Get<decltype(::DvPostMessage)>("DvPostMessage");
  EXPECT_EQ(post(w, 1500, 41, 0), 1);
  EXPECT_EQ(post(w, 900, 0, 0), 1);
  EXPECT_TRUE(platform::WaitReadable(fd, 1000));

  DvMessage m;
  auto peek = lib.Get<decltype(::DvPeekMessage)>("DvPeekMessage");
  auto dispatch = lib.Get<decltype(::DvDispatchMessage)>("DvDispatchMessage");
  ASSERT_EQ(peek(&m, 1024, 32767, 1), 1);
  EXPECT_EQ(m.message, 1500u);
  EXPECT_EQ(dispatch(&m), 42);
  EXPECT_EQ(peek(&m, 1024, 32767, 1), 0);
  ASSERT_EQ(peek(&m, 0, 0, 1), 1);
  EXPECT_EQ(m.message, 900u);
  dispatch(&m);
  EXPECT_EQ(seen, (std::vector<uint32_t>{1500, 900}));

  EXPECT_EQ(lib.Get<decltype(::DvDestroyWindow)>("DvDestroyWindow")(w), 1);
  EXPECT_EQ(post(w, 1500, 0, 0), 0);
  lib.Get<decltype(::DvReleaseThreadQueue)>("DvReleaseThreadQueue")();
}

// A window procedure that ends its thread's loop, as a host does once its
// last answer is in: the messages queued before the quit are still handled.
intptr_t QuitOnLast(void* context, const DvMessage* message) {
  auto* lib = static_cast<LoadedLibrary*>(context);
  if (message->message == 1501) lib->Get<decltype(::DvPostQuitMessage)>("DvPostQuitMessage")(7);
  return 0;
}

TEST(HostApi, PostQuitMessageEndsTheLoop) {
  TempFolder folder;
  LoadedLibrary lib(folder);
  const DvWindow w = lib.Get<decltype(::DvCreateWindow)>("DvCreateWindow")(QuitOnLast, &lib);
  ASSERT_NE(w, 0u);
  auto post = lib.Get<decltype(::DvPostMessage)>("DvPostMessage");
  auto get = lib.Get<decltype(::DvGetMessage)>("DvGetMessage");
  auto dispatch = lib.Get<decltype(::DvDispatchMessage)>("DvDispatchMessage");
  ASSERT_EQ(post(w, 1500, 0, 0), 1);
  ASSERT_EQ(post(w, 1501, 0, 0), 1);
  ASSERT_EQ(post(w, 1502, 0, 0), 1);

  std::vector<uint32_t> handled;
  DvMessage m;
  while (get(&m) != 0) {
    handled.push_back(m.message);
    dispatch(&m);
  }
  // The quit came after the message that asked for it, and carries its code.
  EXPECT_EQ(handled, (std::vector<uint32_t>{1500, 1501, 1502}));
  EXPECT_EQ(m.wparam, 7u);
  lib.Get<decltype(::DvDestroyWindow)>("DvDestroyWindow")(w);
  lib.Get<decltype(::DvReleaseThreadQueue)>("DvReleaseThreadQueue")();
}

}  // namespace
}  // namespace devado::test_support
