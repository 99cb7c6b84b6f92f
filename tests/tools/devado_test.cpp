// Runs the built devado tool as its users do and checks what it prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "log/log_record.h"
#include "platform/local_time.h"
#include "protect/crypt_ini_file.h"
#include "testing/temp_folder.h"

namespace devado {
namespace {

// Exit status and both outputs of one run, as read back from the temporary folder.
struct Result {
  int status = -1;
  std::string out;
  std::string err;
};

// Single-quotes an argument for the shell, turning each quote inside it into '\'' so the argument
// stays one word.
std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// A shell loop that waits until the tool has printed n lines; the bound (two
// minutes) only keeps a tool that never prints from hanging the test.
std::string WaitForLines(int n) {
  // wc -l counts newline characters, so a line counts only once it is finished; 1200 rounds of 0.1
  // seconds make the two minutes.
  return "for i in $(seq 1200); do [ \"$(wc -l <stdout.txt)\" -ge " + std::to_string(n) +
         " ] && break; sleep 0.1; done;";
}

class DevadoTool : public ::testing::Test {
 protected:
  // Runs the tool in the temporary folder with the given arguments.
  Result Run(const std::vector<std::string>& args) {
    std::string command = "cd " + Quote(folder_.Folder()) + " && " + Quote(DEVADO_TOOL);
    for (const std::string& arg : args) command += " " + Quote(arg);
    // echo runs last, so system() succeeds whatever the tool's status, which is taken from
    // status.txt instead.
    command += " >stdout.txt 2>stderr.txt; echo $? >status.txt";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return Collect();
  }

  // Also used by the follow test, whose own shell line writes status.txt.
  Result Collect() {
    Result r;
    r.status = std::stoi(folder_.Read("status.txt"));
    r.out = folder_.Read("stdout.txt");
    r.err = folder_.Read("stderr.txt");
    return r;
  }

  // Dates every record 2026-12-07 14:03, with 11 seconds unless given, the time most expected
  // lines show.
  void Log(const char* file, const char* name, const std::string& data, int second = 11) {
    LogAt(file, {2026, 12, 7, 14, 3, second}, name, data);
  }
  void LogAt(const char* file, const platform::LocalTime& time, const char* name,
             const std::string& data) {
    // Records are appended in binary mode, so repeated calls on one file keep call order. The
    // temporary stream is closed at the end of the statement, so the file is complete before the
    // tool reads it.
    const auto record = MakeLogRecord(time, name, data.data(), static_cast<uint16_t>(data.size()));
    std::ofstream(folder_.Path() / file, std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(record.data()),
               static_cast<std::streamsize>(record.size()));
  }

  test_support::TempFolder folder_;
};

TEST_F(DevadoTool, LogPrintsOneRecordALine) {
  Log("day.log", "DEVADO", "Start");
  Log("day.log", "VEKSRV", "READY\r\n\tSm\xF6rg\\s");
  Log("day.log", "AB", "plain because of the short name");
  // The explicit length keeps the NUL byte that a C-string constructor would stop at.
  Log("day.log", "DEVADO", std::string("bin\x01\x00", 5), 12);
  Log("day.log", "DEVADO", "Exit", 13);

  const Result r = Run({"log", "day.log"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The expected text prints control characters, byte F6 and the backslash as escapes. The name AB
  // shows padded with four \x00 to six characters, and two of the records are marked [plain].
  EXPECT_EQ(r.out,
            "2026/12/07 14:03:11  DEVADO  Start\n"
            "2026/12/07 14:03:11  VEKSRV  READY\\r\\n\\tSm\\xF6rg\\\\s\n"
            "2026/12/07 14:03:11  AB\\x00\\x00\\x00\\x00  [plain] plain because of the short name\n"
            "2026/12/07 14:03:12  DEVADO  [plain] bin\\x01\\x00\n"
            "2026/12/07 14:03:13  DEVADO  Exit\n");

  const Result hex = Run({"log", "--hex", "day.log"});
  EXPECT_EQ(hex.status, 0);
  // With --hex, the data is printed as byte values: Start becomes 53 74 61 72 74.
  EXPECT_NE(hex.out.find("2026/12/07 14:03:11  DEVADO  53 74 61 72 74\n"), std::string::npos)
      << hex.out;
}

TEST_F(DevadoTool, LogReportsMissingAndDamagedFilesAndGoesOn) {
  Log("good.log", "DEVADO", "one");
  Log("good.log", "DEVADO", "two");
  Log("good.log", "DEVADO", "three");
  std::string bytes = folder_.Read("good.log");
  // Picking y when the byte is already z guarantees that it changes.
  bytes[40] = static_cast<char>(bytes[40] == 'z' ? 'y' : 'z');  // inside the second record
  folder_.Write("damaged.log", bytes + "\x10\x20\x30");
  folder_.Write("foreign.log", "[Install]\nInstalledBy=1\n");

  // The files are read in argument order. The missing file gets only an error; the others get a
  // ==> header each, and any problem makes status 1.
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
  // The offsets fit records of 29 bytes plus their data: one and two take 32 bytes each and three
  // takes 34, so the appended three bytes start at 98. foreign.log's text is 24 bytes.
  EXPECT_EQ(r.err,
            "devado: missing.log: no such file\n"
            "devado: damaged.log: damaged record at byte 32 (32 bytes) cannot be deciphered; "
            "skipped\n"
            "devado: damaged.log: unfinished record at byte 98 (3 bytes without an end mark): the "
            "file is cut short or is not a log file\n"
            "devado: foreign.log: unfinished record at byte 0 (24 bytes without an end mark): the "
            "file is cut short or is not a log file\n");
}

// Records of two days and three sources, and the lines devado log prints
// for them.
struct DayRecord {
  platform::LocalTime time;
  const char* name;
  const char* data;
  const char* line;
};
// The records run from the last second of 6 December to midnight of 8 December, so every bound in
// the cases below falls near one of them.
const DayRecord kDays[] = {
    {{2026, 12, 6, 23, 59, 59}, "DEVADO", "Start", "2026/12/06 23:59:59  DEVADO  Start"},
    {{2026, 12, 7, 0, 0, 0}, "VEKSRV", "READY", "2026/12/07 00:00:00  VEKSRV  READY"},
    {{2026, 12, 7, 14, 3, 11}, "HOST", "note", "2026/12/07 14:03:11  HOST\\x00\\x00  [plain] note"},
    {{2026, 12, 7, 14, 3, 12},
     "DEVADO",
     "2a40 PAN 4111111111111111",
     "2026/12/07 14:03:12  DEVADO  2a40 PAN 4111111111111111"},
    {{2026, 12, 8, 0, 0, 0}, "DEVADO", "Exit", "2026/12/08 00:00:00  DEVADO  Exit"},
};

struct SelectCase {
  std::vector<std::string> args;
  std::vector<int> records;  // of kDays, in file order
};

TEST_F(DevadoTool, LogSelectsByTimeSourceAndText) {
  for (const DayRecord& r : kDays) LogAt("days.log", r.time, r.name, r.data);
  // A bare date as --since means midnight, while as --until it covers the whole day; both bounds
  // include their own second. --source ignores case, "\x52EADY" finds READY because the escape is
  // read as a byte, and the last case keeps only Exit, the one DEVADO record from the 7th on that
  // holds an x.
  const SelectCase cases[] = {
      {{"--since", "2026-12-07"}, {1, 2, 3, 4}},
      {{"--until", "2026-12-07"}, {0, 1, 2, 3}},
      {{"--since", "2026-12-07 14:03", "--until", "2026-12-07T14:03:11"}, {2}},
      {{"--since", "2026/12/07 14:03:12"}, {3, 4}},
      {{"--until", "2026-12-06 23:59:58"}, {}},
      {{"--source", "veksrv"}, {1}},
      {{"--source", "DEVADO", "--source", "HOST"}, {0, 2, 3, 4}},
      {{"--grep", "PAN"}, {3}},
      {{"--grep", "\\x52EADY"}, {1}},
      {{"--grep", "4111111111111111"}, {3}},
      // The text is looked for in the masked data: a full card number is
      // never found.
      {{"--mask", "--grep", "4111111111111111"}, {}},
      {{"--source", "DEVADO", "--since", "2026-12-07", "--grep", "x"}, {4}},
  };
  for (const SelectCase& c : cases) {
    std::vector<std::string> args = {"log"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back("days.log");
    const Result r = Run(args);
    std::string expected;
    for (int i : c.records) expected += std::string(kDays[i].line) + "\n";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, expected) << ::testing::PrintToString(c.args);
  }
}

TEST_F(DevadoTool, LogRefusesATimeThatIsNoLocalTime) {
  Log("day.log", "DEVADO", "Start");
  // In turn: month 13, day 32, hour 24, second 60, day before month, a one-digit day, and a word.
  for (const char* bad : {"2026-13-01", "2026-12-32", "2026-12-07 24:00", "2026-12-07 14:03:60",
                          "07.12.2026", "2026-12-7", "yesterday"}) {
    const Result r = Run({"log", "--since", bad, "day.log"});
    EXPECT_NE(r.status, 0) << bad;
    EXPECT_EQ(r.out, "") << bad;
    EXPECT_NE(r.err.find("not a local date and time"), std::string::npos) << r.err;
  }
}

TEST_F(DevadoTool, LogMasksCardNumbersOfOldFiles) {
  Log("day.log", "DEVADO", "2a40 PAN 4111111111111111 EXP 2512");
  Log("day.log", "VEKSRV", "7A40 OK 4012888888881881");
  // Neither a 20-digit reference nor a 16-digit number that fails the Luhn check is masked.
  Log("day.log", "DEVADO", "ref 12345678901234567890, luhn-invalid 4111111111111112");
  const Result r = Run({"log", "--mask", "day.log"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      r.out,
      "2026/12/07 14:03:11  DEVADO  2a40 PAN 411111******1111 EXP 2512\n"
      "2026/12/07 14:03:11  VEKSRV  7A40 OK 401288******1881\n"
      "2026/12/07 14:03:11  DEVADO  ref 12345678901234567890, luhn-invalid 4111111111111112\n");
  const Result hex = Run({"log", "--mask", "--hex", "--source", "VEKSRV", "day.log"});
  // With --hex the asterisks of the masked number appear as the byte 2A.
  EXPECT_NE(hex.out.find("34 30 31 32 38 38 2A 2A 2A 2A 2A 2A 31 38 38 31"), std::string::npos)
      << hex.out;
}

TEST_F(DevadoTool, LogPrintsJsonForTools) {
  Log("day.log", "DEVADO", "Start");
  Log("day.log", "VEKSRV", "q\"b\\s\r\n\xF6\x7F", 12);
  Log("day.log", "AB", std::string("x\x00", 2), 13);
  const Result r = Run({"log", "--json", "day.log"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"time\":\"2026-12-07T14:03:11\",\"source\":\"DEVADO\",\"data\":\"Start\","
            "\"plain\":false,\"file\":\"day.log\"}\n"
            "{\"time\":\"2026-12-07T14:03:12\",\"source\":\"VEKSRV\","
            "\"data\":\"q\\\"b\\\\s\\r\\n\\u00F6\\u007F\",\"plain\":false,\"file\":\"day.log\"}\n"
            "{\"time\":\"2026-12-07T14:03:13\",\"source\":\"AB\\u0000\\u0000\\u0000\\u0000\","
            "\"data\":\"x\\u0000\",\"plain\":true,\"file\":\"day.log\"}\n");
  // Several files give no header lines, only objects.
  const Result two = Run({"log", "--json", "--grep", "Start", "day.log", "day.log"});
  EXPECT_EQ(two.out.find("==>"), std::string::npos) << two.out;
  // Two lines, one Start from each copy of the file.
  EXPECT_EQ(std::count(two.out.begin(), two.out.end(), '\n'), 2) << two.out;
  // --json and --hex cannot be combined.
  EXPECT_NE(Run({"log", "--json", "--hex", "day.log"}).status, 0);
}

TEST_F(DevadoTool, LogFollowsAGrowingFile) {
  Log("day.log", "DEVADO", "before");
  Log("more.log", "DEVADO", "after");
  Log("more.log", "AB", "plain at the end");
  // The tool runs in the background; the records are appended once it has
  // printed the first one, and it is stopped once it has printed them all.
  const std::string command = "cd " + Quote(folder_.Folder()) + " && (" + Quote(DEVADO_TOOL) +
                              " log --follow day.log >stdout.txt 2>stderr.txt & pid=$!; " +
                              WaitForLines(1) + " cat more.log >>day.log; " + WaitForLines(3) +
                              " { kill $pid; wait $pid; } 2>/dev/null; echo 0 >status.txt)";
  // The tool is killed, so status.txt is written with 0 by hand, and the kill and wait messages
  // are discarded.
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
  // The first value is written without --passes and the second with 21, yet the library reads both
  // with 21, so 21 is the tool's default.
  r = Run({"ini", "set", "Devado.ini", "Install", "InstalledBy", "1", "--passes", "21"});
  EXPECT_EQ(r.status, 0) << r.err;

  // What the library reads.
  TCryptIniFile ini(folder_.File("Devado.ini"));
  ini.CryptPasses = 21;
  EXPECT_EQ(ini.ReadCryptString("Install", "ServerAddress", ""), "10.1.2.3");
  // The library finds section and key whatever their case.
  EXPECT_EQ(ini.ReadCryptInteger("INSTALL", "installedby", -1), 1);
  const std::string stored = ini.ReadString("Install", "ServerAddress", "");
  EXPECT_EQ(stored.size(), 8u + 3);
  EXPECT_EQ(stored.front(), 'I');

  ini.WriteCryptString("Install", "LocalSiteNumber00", "17");
  // Written by the library and read by the tool, with the section and key in other cases.
  r = Run({"ini", "get", "Devado.ini", "install", "LOCALSITENUMBER00"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "17\n");

  // --passes 0 writes the value as plain text, in the ordinary ini form.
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
  // Each missing value has its own reason: no file, no key, an empty value, or text that 21 passes
  // cannot decipher. Every case ends with status 1 and no standard output.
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

  // 253 characters, one above the limit of 252; the unchanged file shows that nothing was written.
  const Result too_long = Run({"ini", "set", "Devado.ini", "Install", "X", std::string(253, 'x')});
  EXPECT_EQ(too_long.status, 1);
  EXPECT_NE(too_long.err.find("at most 252"), std::string::npos) << too_long.err;
  EXPECT_EQ(folder_.Read("Devado.ini"), "[Install]\nEmpty=\nTyped=abc\n");

  // Missing arguments give a usage text that names SECTION.
  const Result usage = Run({"ini", "get", "Devado.ini"});
  EXPECT_NE(usage.status, 0);
  EXPECT_NE(usage.err.find("SECTION"), std::string::npos) << usage.err;
}

}  // namespace
}  // namespace devado
