// Bad command lines of devado and devado-sim: each is refused with one line
// that names the problem, and exit status 1, before anything is done.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "log/log_record.h"
#include "protect/crypt_ini_file.h"
#include "testing/temp_folder.h"

namespace devado {
namespace {

// One refused command line: the program to run, its arguments, and the text that standard error
// must begin with. Only the first line is compared, so any usage text printed after it is free to
// change.
struct BadLine {
  const char* program;  // DEVADO_TOOL or DEVADO_SIM_TOOL
  std::vector<std::string> args;
  std::string first_line;  // of standard error
};

// Wraps an argument in single quotes for the shell and turns each quote inside it into '\''
// (close, escaped quote, reopen). For example, it's becomes 'it'\''s', so spaces, line breaks and
// quotes all reach the program as one word.
std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Every entry must end with status 1, print nothing on standard output, and leave Devado.ini as
// the test wrote it. The --passes 7 entries can only fail because that file was written with
// another number of passes. The devado ports must be from 1 to 65535, while devado-sim also takes
// 0. The --logon2 value has 22 characters, one above the stated limit of 21.
const BadLine kBadLines[] = {
    {DEVADO_TOOL, {"send", "--bogus"}, "devado send: unknown option --bogus"},
    {DEVADO_TOOL, {"send", "--port", "1", "--bogus"}, "devado send: unknown option --bogus"},
    {DEVADO_TOOL,
     {"frob"},
     "devado: unknown subcommand frob (there are: log, ini, send, decode, stats)"},
    {DEVADO_TOOL, {"--bogus"}, "devado: unknown option --bogus"},
    {DEVADO_TOOL, {}, "devado: a subcommand is required (log, ini, send, decode, stats)"},
    {DEVADO_TOOL, {"ini"}, "devado ini: a subcommand is required (get, set)"},
    {DEVADO_TOOL, {"ini", "frob"}, "devado ini: unknown subcommand frob (there are: get, set)"},
    {DEVADO_TOOL, {"send"}, "devado send: --port is required"},
    {DEVADO_TOOL,
     {"send", "--port", "70000"},
     "devado send: --port: a port is a number from 1 to 65535, not 70000"},
    {DEVADO_TOOL,
     {"send", "--port", "0"},
     "devado send: --port: a port is a number from 1 to 65535, not 0"},
    {DEVADO_TOOL,
     {"decode", "-p", "0", "capture.pcap"},
     "devado decode: --port: a port is a number from 1 to 65535, not 0"},
    {DEVADO_TOOL,
     {"decode", "--port", "7001", "--port", "65536", "capture.pcap"},
     "devado decode: --port: a port is a number from 1 to 65535, not 65536"},
    // Options before the subcommand are its own: checked as such.
    {DEVADO_TOOL,
     {"--port", "1", "--address", "localhost", "send"},
     "devado send: --address: only dotted IPv4 addresses are taken, such as 127.0.0.1 (the "
     "library resolves no names): localhost"},
    {DEVADO_TOOL,
     {"--passes", "7", "ini", "get", "Devado.ini", "Install", "Value"},
     "devado: Devado.ini: Value in section [Install] does not decipher to text with 7 passes: was "
     "it written with another number? (Devado.ini: 21)"},
    {DEVADO_TOOL, {"--bogus", "1", "send"}, "devado send: unknown option --bogus"},
    {DEVADO_TOOL,
     {"send", "--port", "1", "--timeout", "0"},
     "devado send: --timeout: a number of seconds above 0 and at most 86400 (a day), not 0"},
    {DEVADO_TOOL,
     {"send", "--port", "1", "--address", "localhost"},
     "devado send: --address: only dotted IPv4 addresses are taken, such as 127.0.0.1 (the "
     "library resolves no names): localhost"},
    {DEVADO_TOOL,
     {"send", "--port", "1", "--address", "10.1.2.256"},
     "devado send: --address: only dotted IPv4 addresses are taken, such as 127.0.0.1 (the "
     "library resolves no names): 10.1.2.256"},
    {DEVADO_TOOL,
     {"send", "--port", "1", "--type", "toolong"},
     "devado send: --type: at most 3 characters, not 7 (\"toolong\")"},
    {DEVADO_TOOL,
     {"send", "--port", "1", "--ident", "123456789"},
     "devado send: --ident: at most 8 characters, not 9 (\"123456789\")"},
    {DEVADO_TOOL,
     {"send", "--port", "1", "--extra", "SAMPLE12"},
     "devado send: --extra: at most 7 characters, not 8 (\"SAMPLE12\")"},
    {DEVADO_TOOL,
     {"send", "--port", "1", "--logon2", std::string(22, 's')},
     "devado send: --logon2: at most 21 characters, not 22 (\"" + std::string(22, 's') + "\")"},
    {DEVADO_TOOL,
     {"log", "--since", "2026-02-30", "day.log"},
     "devado log: --since: not a local date and time: 2026-02-30 (YYYY-MM-DD, YYYY-MM-DD hh:mm "
     "or YYYY-MM-DD hh:mm:ss)"},
    {DEVADO_TOOL,
     {"log", "--since", "2026-12-08", "--until", "2026-12-07 23:59", "day.log"},
     "devado log: --since 2026-12-08 is after --until 2026-12-07 23:59: no record could be "
     "printed"},
    {DEVADO_TOOL,
     {"ini", "get", "Devado.ini", "Install", "Value", "--passes", "7"},
     "devado: Devado.ini: Value in section [Install] does not decipher to text with 7 passes: was "
     "it written with another number? (Devado.ini: 21)"},
    {DEVADO_TOOL,
     {"ini", "set", "missing/Devado.ini", "Install", "Value", "1"},
     "devado: missing/Devado.ini: cannot write Value in section [Install]: its folder does not "
     "exist"},
    {DEVADO_TOOL,
     {"ini", "set", "Devado.ini", "Install", "Value", "two\nlines"},
     "devado ini set: a value cannot hold a line break"},
    {DEVADO_SIM_TOOL, {"--bogus"}, "devado-sim: unknown option --bogus"},
    {DEVADO_SIM_TOOL,
     {"--port", "70000"},
     "devado-sim: --port: a port is a number from 0 to 65535, not 70000"},
    {DEVADO_SIM_TOOL,
     {"--protocol-version", "2.1.18"},
     "devado-sim: --protocol-version: a version is six digits, e.g. 020118"},
    {DEVADO_SIM_TOOL,
     {"--version", "2.1.18"},
     "devado-sim: --protocol-version: a version is six digits, e.g. 020118"},
};

class CommandLine : public ::testing::Test {
 protected:
  // Exit status, standard output and standard error of one run, each read back from the files the
  // shell wrote.
  struct Result {
    int status = -1;
    std::string out;
    std::string err;
  };

  // Builds one shell line: change into the temporary folder, run the quoted program, take standard
  // input from /dev/null so a tool that reads input ends at once, send both outputs to files, then
  // write $? to status.txt. Because echo runs last, system() reports the shell's success even when
  // the program fails; the program's own status comes only from status.txt.
  Result Run(const std::string& program, const std::vector<std::string>& args) {
    std::string command = "cd " + Quote(folder_.Folder()) + " && " + Quote(program);
    for (const std::string& arg : args) command += " " + Quote(arg);
    command += " </dev/null >stdout.txt 2>stderr.txt; echo $? >status.txt";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // stoi reads the number and stops at the newline that echo appended.
    return {std::stoi(folder_.Read("status.txt")), folder_.Read("stdout.txt"),
            folder_.Read("stderr.txt")};
  }

  // A fresh folder for each test, so the files of one test never reach another.
  test_support::TempFolder folder_;
};

TEST_F(CommandLine, BadLinesAreNamedAndEndWithStatusOne) {
  // A value written with the library's 21 passes.
  Run(DEVADO_TOOL, {"ini", "set", "Devado.ini", "Install", "Value", "12345"});
  // Snapshot of the file before any bad line runs; the last check compares against it, so a
  // refused ini set that still wrote something would show.
  const std::string ini = folder_.Read("Devado.ini");
  for (const BadLine& line : kBadLines) {
    const Result r = Run(line.program, line.args);
    // Labels each failure with the arguments that caused it.
    const std::string what = ::testing::PrintToString(line.args);
    EXPECT_EQ(r.status, 1) << what << "\n" << r.err;
    // find returns npos when there is no newline, and substr then takes the whole text, so an
    // empty standard error compares as an empty first line.
    EXPECT_EQ(r.err.substr(0, r.err.find('\n')), line.first_line) << what;
    EXPECT_EQ(r.out, "") << what;
  }
  EXPECT_EQ(folder_.Read("Devado.ini"), ini);
}

TEST_F(CommandLine, OptionsBeforeTheSubcommandAreItsOwn) {
  // A value that spells a subcommand's name is still a value.
  folder_.Write("send", "00 01\n");
  // The word send after --hex is the option's value, a file name, so decode is the subcommand; its
  // two bytes are no frame, hence one damaged line and status 1.
  const Result decode = Run(DEVADO_TOOL, {"--passes", "7", "--hex", "send", "decode"});
  EXPECT_EQ(decode.status, 1) << decode.err;
  EXPECT_EQ(decode.out,
            "@0 s>c form=<020117 sealno= crc=bad seal=bad seq=- damaged (2 bytes that "
            "are no frame) \\x00\\x01\n");
  // --json and --since are given before stats and still belong to it; the only complaint is the
  // missing path, as one line with status 1.
  const Result stats = Run(DEVADO_TOOL, {"--json", "--since", "2026-12-07", "stats", "missing"});
  EXPECT_EQ(stats.status, 1);
  EXPECT_EQ(stats.err, "devado: missing: no such file or folder\n");
  EXPECT_EQ(stats.out, "");
}

TEST_F(CommandLine, VersionAndTheOldSpellingOfTheProtocolVersion) {
  const Result devado = Run(DEVADO_TOOL, {"--version"});
  EXPECT_EQ(devado.status, 0);
  // DEVADO_VERSION must be a string literal, because it is joined to the neighbouring literals at
  // compile time.
  EXPECT_EQ(devado.out, "devado " DEVADO_VERSION "\n");
  const Result sim = Run(DEVADO_SIM_TOOL, {"--version"});
  EXPECT_EQ(sim.status, 0);
  EXPECT_EQ(sim.out, "devado-sim " DEVADO_VERSION "\n");

  // --version with a protocol version still selects it: the simulator
  // starts, says where it listens, and ends with its standard input.
  for (const char* option : {"--version", "--protocol-version"}) {
    // --watch-stdin together with Run's /dev/null input makes the simulator end on end of input,
    // so the run returns with status 0.
    const Result r = Run(DEVADO_SIM_TOOL, {option, "020118", "--watch-stdin"});
    EXPECT_EQ(r.status, 0) << option << r.err;
    // rfind with position 0 only matches at the start, so a result of 0 means the output begins
    // with that text.
    EXPECT_EQ(r.out.rfind("listening on 127.0.0.1:", 0), 0u) << option << r.out;
  }
}

}  // namespace
}  // namespace devado
