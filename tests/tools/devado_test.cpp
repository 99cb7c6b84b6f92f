// Runs the built devado tool as its users do and checks what it prints.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "log/log_record.h"
#include "protect/crypt_ini_file.h"
#include "testing/temp_folder.h"

namespace devado {
namespace {

struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A shell loop that waits until the tool has printed n lines.
std::string WaitForLines(int n) {
  return "for i in $(seq 100); do [ \"$(wc -l <stdout.txt)\" -ge " + std::to_string(n) +
         " ] && break; sleep 0.1; done;";
}

class DevadoTool : public ::testing::Test {
 protected:
  // Runs the tool in the temporary folder with the given arguments.
  Result Run(const std::vector<std::string>& args) {
    std::string command = "cd " + Quote(folder_.Folder()) + " && " + Quote(DEVADO_TOOL);
    for (const std::string& arg : args) command += " " + Quote(arg);
    command += " >stdout.txt 2>stderr.txt; echo $? >status.txt";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return Collect();
  }

  Result Collect() {
    Result r;
    r.status = std::stoi(folder_.Read("status.txt"));
    r.out = folder_.Read("stdout.txt");
    r.err = folder_.Read("stderr.txt");
    return r;
  }

  void Log(const char* file, const char* name, const std::string& data, int second = 11) {
    const auto record = MakeLogRecord({2026, 12, 7, 14, 3, second}, name, data.data(),
                                      static_cast<uint16_t>(data.size()));
    std::ofstream(folder_.Path() / file, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(record.data()),
               static_cast<std::streamsize>(record.size()));
  }

  testing::TempFolder folder_;
};

TEST_F(DevadoTool, LogPrintsOneRecordALine) {
  Log("day.log", "DEVADO", "Start");
  Log("day.log", "VEKSRV", "READY\r\n\tSm\xF6rg\\s");
  Log("day.log", "AB", "plain because of the short name");
  Log("day.log", "DEVADO", std::string("bin\x01\x00", 5), 12);
  Log("day.log", "DEVADO", "Exit", 13);

  const Result r = Run({"log", "day.log"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "2026/12/07 14:03:11  DEVADO  Start\n"
            "2026/12/07 14:03:11  VEKSRV  READY\\r\\n\\tSm\\xF6rg\\\\s\n"
            "2026/12/07 14:03:11  AB\\x00\\x00\\x00\\x00  [plain] plain because of the short name\n"
            "2026/12/07 14:03:12  DEVADO  [plain] bin\\x01\\x00\n"
            "2026/12/07 14:03:13  DEVADO  Exit\n");

  const Result hex = Run({"log", "--hex", "day.log"});
  EXPECT_EQ(hex.status, 0);
  EXPECT_NE(hex.out.find("2026/12/07 14:03:11  DEVADO  53 74 61 72 74\n"), std::string::npos)
      << hex.out;
}

TEST_F(DevadoTool, LogReportsMissingAndDamagedFilesAndGoesOn) {
  Log("good.log", "DEVADO", "one");
  Log("good.log", "DEVADO", "two");
  Log("good.log", "DEVADO", "three");
  std::string bytes = folder_.Read("good.log");
  bytes[40] = static_cast<char>(bytes[40] == 'z' ? 'y' : 'z');  // inside the second record
  folder_.Write("damaged.log", bytes + "\x10\x20\x30");
  folder_.Write("foreign.log", "[Install]\nInstalledBy=1\n");

  const Result r = Run({"log", "missing.log", "damaged.log", "foreign.log", "good.log"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "==> damaged.log <==\n"
            "2026/12/07 14:03:11  DEVADO  one\n"
            "2026/12/07 14:03:11  DEVADO  three\n"
            "\n==> foreign.log <==\n"
            "\n==> good.log <==\n"
            "2026/12/07 14:03:11  DEVADO  one\n"
            "2026/12/07 14:03:11  DEVADO  two\n"
            "2026/12/07 14:03:11  DEVADO  three\n");
  EXPECT_EQ(r.err,
            "devado: missing.log: no such file\n"
            "devado: damaged.log: damaged record at byte 32 (32 bytes) cannot be deciphered; "
            "skipped\n"
            "devado: damaged.log: unfinished record at byte 98 (3 bytes without an end mark): the "
            "file is cut short or is not a log file\n"
            "devado: foreign.log: unfinished record at byte 0 (24 bytes without an end mark): the "
            "file is cut short or is not a log file\n");
}

TEST_F(DevadoTool, LogFollowsAGrowingFile) {
  Log("day.log", "DEVADO", "before");
  Log("more.log", "DEVADO", "after");
  Log("more.log", "AB", "plain at the end");
  // The tool runs in the background; the records are appended once it has
  // printed the first one, and it is stopped once it has printed them all
  // (or after ten seconds).
  const std::string command = "cd " + Quote(folder_.Folder()) + " && (" + Quote(DEVADO_TOOL) +
                              " log --follow day.log >stdout.txt 2>stderr.txt & pid=$!; " +
                              WaitForLines(1) + " cat more.log >>day.log; " + WaitForLines(3) +
                              " { kill $pid; wait $pid; } 2>/dev/null; echo 0 >status.txt)";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const Result r = Collect();
  EXPECT_EQ(r.out,
            "2026/12/07 14:03:11  DEVADO  before\n"
            "2026/12/07 14:03:11  DEVADO  after\n"
            "2026/12/07 14:03:11  AB\\x00\\x00\\x00\\x00  [plain] plain at the end\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(DevadoTool, IniSetAndGetUseTheLibrarysForm) {
  Result r = Run({"ini", "set", "Devado.ini", "Install", "ServerAddress", "10.1.2.3"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = Run({"ini", "set", "Devado.ini", "Install", "InstalledBy", "1", "--passes", "21"});
  EXPECT_EQ(r.status, 0) << r.err;

  // What the library reads.
  TCryptIniFile ini(folder_.File("Devado.ini"));
  ini.CryptPasses = 21;
  EXPECT_EQ(ini.ReadCryptString("Install", "ServerAddress", ""), "10.1.2.3");
  EXPECT_EQ(ini.ReadCryptInteger("INSTALL", "installedby", -1), 1);
  const std::string stored = ini.ReadString("Install", "ServerAddress", "");
  EXPECT_EQ(stored.size(), 8u + 3);
  EXPECT_EQ(stored.front(), 'I');

  ini.WriteCryptString("Install", "LocalSiteNumber00", "17");
  r = Run({"ini", "get", "Devado.ini", "install", "LOCALSITENUMBER00"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "17\n");

  r = Run({"ini", "set", "plain.ini", "S", "K", "visible", "--passes", "0"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(folder_.Read("plain.ini"), "[S]\nK=visible\n");
  r = Run({"ini", "get", "plain.ini", "S", "K", "--passes", "0"});
  EXPECT_EQ(r.out, "visible\n");
}

TEST_F(DevadoTool, IniSaysWhyThereIsNoValue) {
  folder_.Write("Devado.ini", "[Install]\nEmpty=\nTyped=abc\n");
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"ini", "get", "missing.ini", "Install", "X"}, "devado: missing.ini: no such file\n"},
      {{"ini", "get", "Devado.ini", "Install", "X"},
       "devado: Devado.ini: no X in section [Install]\n"},
      {{"ini", "get", "Devado.ini", "Install", "Empty"},
       "devado: Devado.ini: Empty in section [Install] is empty; the library reads its default\n"},
      {{"ini", "get", "Devado.ini", "Install", "Typed"},
       "devado: Devado.ini: Typed in section [Install] cannot be deciphered with 21 passes; the "
       "library reads its default\n"},
  };
  for (const Case& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.status, 1) << c.args[3];
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }

  const Result too_long = Run({"ini", "set", "Devado.ini", "Install", "X", std::string(253, 'x')});
  EXPECT_EQ(too_long.status, 1);
  EXPECT_NE(too_long.err.find("at most 252"), std::string::npos) << too_long.err;
  EXPECT_EQ(folder_.Read("Devado.ini"), "[Install]\nEmpty=\nTyped=abc\n");

  const Result usage = Run({"ini", "get", "Devado.ini"});
  EXPECT_NE(usage.status, 0);
  EXPECT_NE(usage.err.find("SECTION"), std::string::npos) << usage.err;
}

}  // namespace
}  // namespace devado
