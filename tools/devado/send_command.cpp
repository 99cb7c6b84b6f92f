// devado send: sends one transaction through the library, as a host does,
// and shows the state notifications, the answer and the final code.
//
// The library is loaded only when this subcommand runs: loading it starts
// it (log folder, "Start" record, message thread), which the other
// subcommands must not cause.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "command_line.h"
#include "commands.h"
#include "devado32.h"
#include "escapes.h"
#include "platform/module.h"
#include "platform/process.h"
#include "protocol/state_codes.h"
#include "send_tls.h"
#include "support/printable.h"

namespace devado::tool {
namespace {

// The notification message number given to the library.
constexpr uint16_t kNotifyMessage = 0x0401 + 100;
constexpr size_t kMaxMessage = 1024;
constexpr size_t kHeaderSize = 30;
constexpr size_t kMaxAddress = 50;
constexpr size_t kMaxLogon = 21;
constexpr double kMaxTimeout = 86400;

// Exit codes besides 0 (answer) and the library's failure codes 3 to 8.
constexpr int kCommandFailed = 1;  // any failure of the command's own: message, library
constexpr int kNoSession = 9;
constexpr int kTimedOut = 10;

struct SendOptions {
  std::string address = "127.0.0.1";
  uint32_t port = 0;
  std::string logon1;
  std::string logon2;
  std::string type = "a40";
  std::string ident = "00000001";
  uint32_t n1 = 0;
  uint32_t n2 = 0;
  uint32_t n3 = 0;
  std::string extra;
  std::string data;
  std::string raw;
  double timeout = 60;
  std::string library;
  SendTlsOptions tls;
};

// The library's entry points this command uses.
struct Library {
  platform::Module module = nullptr;
  decltype(&SendTrans) send = nullptr;
  decltype(&ReceiveTrans) receive = nullptr;
  decltype(&AbortSession) abort = nullptr;
  decltype(&DvCreateWindow) create_window = nullptr;
  decltype(&DvDestroyWindow) destroy_window = nullptr;
  decltype(&DvPeekMessage) peek = nullptr;
  decltype(&DvDispatchMessage) dispatch = nullptr;
  decltype(&DvWaitMessage) wait = nullptr;
  decltype(&DvReleaseThreadQueue) release_queue = nullptr;

  ~Library() {
    if (module != nullptr) platform::UnloadModule(module);
  }

  template <typename F>
  bool Get(F& f, const char* name) {
    f = reinterpret_cast<F>(platform::ModuleSymbol(module, name));
    return f != nullptr;
  }

  bool Load(const std::string& path) {
    module = platform::LoadModule(path);
    return module != nullptr && Get(send, "SendTrans") && Get(receive, "ReceiveTrans") &&
           Get(abort, "AbortSession") && Get(create_window, "DvCreateWindow") &&
           Get(destroy_window, "DvDestroyWindow") && Get(peek, "DvPeekMessage") &&
           Get(dispatch, "DvDispatchMessage") && Get(wait, "DvWaitMessage") &&
           Get(release_queue, "DvReleaseThreadQueue");
  }
};

// --library, then DEVADO_LIBRARY, then the library installed with this tool
// (found from the tool's own folder, so that an unpacked package uses its
// own), then the library built with it, then the system's search.
std::string LibraryPath(const SendOptions& o) {
  if (!o.library.empty()) return o.library;
  if (const char* env = std::getenv("DEVADO_LIBRARY"); env != nullptr && *env != '\0') return env;
  std::error_code error;
#ifdef DEVADO_INSTALLED_LIBRARY
  const std::string folder = platform::ThisModuleFolder();
  if (!folder.empty()) {
    const auto installed = std::filesystem::path(folder + DEVADO_INSTALLED_LIBRARY);
    if (std::filesystem::exists(installed, error)) return installed.lexically_normal().string();
  }
#endif
#ifdef DEVADO_LIBRARY_PATH
  if (std::filesystem::exists(DEVADO_LIBRARY_PATH, error)) return DEVADO_LIBRARY_PATH;
#endif
  return platform::LibraryFileName("DevAdo32");
}

// A header field: the text padded with spaces to the field's width (a
// longer text is refused when the command line is checked).
std::string Field(const std::string& text, size_t width) {
  std::string field = text;
  field.resize(width, ' ');
  return field;
}

// The library connects only to dotted IPv4 addresses; it resolves no names.
bool IsDottedIPv4(const std::string& text) {
  int parts = 0;
  size_t i = 0;
  while (i <= text.size()) {
    size_t digits = 0;
    int value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
      value = value * 10 + (text[i++] - '0');
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    ++parts;
    if (i == text.size()) break;
    if (text[i++] != '.' || parts == 4) return false;
  }
  return parts == 4;
}

// The folder in which the library makes its log folder VekLogs: the
// caller's DEVADO_LOG_DIR, else the user's state folder. The library's own
// default, the folder of the host program, would be the tool's folder, such
// as /usr/bin.
std::string LogFolder() {
  if (const char* dir = std::getenv("DEVADO_LOG_DIR"); dir != nullptr && *dir != '\0') return dir;
  std::string folder;
  if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state == '/') {
    folder = std::string(state) + "/devado";
  } else if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
    folder = std::string(home) + "/.local/state/devado";
  } else {
    return "";
  }
  platform::SetEnvironmentValue("DEVADO_LOG_DIR", folder);
  return folder;
}

// Makes the log folder VekLogs in `folder` before the library starts, which
// makes only the last level; empty, or why the library cannot write there.
std::string PrepareLogFolder(const std::string& folder) {
  if (folder.empty()) return "";
  const std::filesystem::path logs = std::filesystem::path(folder) / "VekLogs";
  std::error_code error;
  std::filesystem::create_directories(logs, error);
  const std::filesystem::path probe = logs / ".devado-write-test";
  if (!error) {
    if (std::FILE* f = std::fopen(probe.c_str(), "ab")) {
      std::fclose(f);
      std::filesystem::remove(probe, error);
      return "";
    }
  }
  return "the library cannot write its log in " + logs.string() +
         "; set DEVADO_LOG_DIR to a folder you can write";
}

std::string Number(uint32_t value) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04u", value);
  return digits;
}

// The transaction message: --raw as it stands, or the header fields and
// the data.
std::string BuildMessage(const SendOptions& o) {
  if (!o.raw.empty()) return Unescape(o.raw);
  return Field(o.type, 3) + Field(o.ident, 8) + Number(o.n1) + Number(o.n2) + Number(o.n3) +
         Field(o.extra, 7) + Unescape(o.data);
}

void PrintAnswer(std::string_view answer) {
  std::cout << "answer: " << answer.size() << " bytes\n";
  if (answer.size() < kHeaderSize) {
    std::cout << "  (shorter than a header) " << QuotedBytes(answer) << "\n";
    return;
  }
  std::cout << "  message type    " << QuotedBytes(answer.substr(0, 3)) << "\n"
            << "  identification  " << QuotedBytes(answer.substr(3, 8)) << "\n"
            << "  number 1        " << QuotedBytes(answer.substr(15, 4)) << " (bytes 15-18)\n"
            << "  number 2        " << QuotedBytes(answer.substr(11, 4)) << " (bytes 11-14)\n"
            << "  number 3        " << QuotedBytes(answer.substr(19, 4)) << "\n"
            << "  text            " << QuotedBytes(answer.substr(23, 7)) << "\n"
            << "  data            " << QuotedBytes(answer.substr(kHeaderSize)) << " ("
            << answer.size() - kHeaderSize << " bytes)\n";
}

intptr_t OnNotification(void*, const DvMessage* m) {
  if (m->message == kNotifyMessage) {
    const auto state = static_cast<int32_t>(m->wparam);
    std::cout << "notification: state " << state << " (" << StateCodeText(state) << "), session "
              << m->lparam << std::endl;
  }
  return 0;
}

// Once the transaction is accepted, the library itself ends a session whose
// answer does not come in time (state 7), read when it loads; a value the
// caller set already stands.
void SetAnswerTimeout(double timeout) {
  if (std::getenv("DEVADO_ANSWER_TIMEOUT") != nullptr) return;
  platform::SetEnvironmentValue("DEVADO_ANSWER_TIMEOUT", std::to_string(std::max<long long>(
                                                             1, std::llround(std::ceil(timeout)))));
}

void ShowSetting(const std::string& path, const std::string& log_folder,
                 const std::string& log_problem, const std::string& message, const SendOptions& o) {
  std::cout << "library: " << path << "\n";
  if (log_folder.empty()) {
    std::cout << "log: VekLogs beside this program (no DEVADO_LOG_DIR, no HOME)\n";
  } else {
    std::cout << "log: " << (std::filesystem::path(log_folder) / "VekLogs").string() << "/\n";
  }
  if (!log_problem.empty()) std::cerr << "devado: " << log_problem << "\n";
  std::cout << "request: " << message.size() << " bytes " << QuotedBytes(message) << "\n"
            << "server: " << o.address << " port " << o.port << (o.tls.on ? ", TLS" : "")
            << std::endl;
}

struct Outcome {
  int32_t code = 0;
  std::string answer;
  bool timed_out = false;
};

// Polls the session until it ends or the time is up (then aborts it),
// serving the thread's messages meanwhile.
Outcome AwaitOutcome(const Library& lib, int32_t handle, double timeout_seconds) {
  Outcome out;
  out.answer.assign(kMaxMessage, '\0');
  const auto drain = [&lib] {
    DvMessage m;
    while (lib.peek(&m, 0, 0, 1) != 0) lib.dispatch(&m);
  };
  const auto timeout = std::chrono::milliseconds(std::llround(timeout_seconds * 1000));
  auto deadline = std::chrono::steady_clock::now() + timeout;
  bool accepted = false;
  for (;;) {
    drain();
    uint16_t len = static_cast<uint16_t>(out.answer.size());
    out.code = lib.receive(handle, out.answer.data(), &len);
    if (out.code != DV_UNDER_WAY && out.code != DV_ACCEPTED) {
      if (out.code == DV_ANSWER_READY) out.answer.resize(len);
      break;
    }
    if (out.code == DV_ACCEPTED && !accepted) {
      // The library's own limit ends it from here; this one is a fallback.
      accepted = true;
      deadline = std::chrono::steady_clock::now() + timeout + std::chrono::seconds(5);
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      lib.abort(handle);
      out.timed_out = true;
      break;
    }
    lib.wait(static_cast<uint32_t>(std::min<int64_t>(left.count(), 200)));
  }
  drain();
  return out;
}

int RunSend(const SendOptions& o) {
  const std::string message = BuildMessage(o);
  if (message.size() > kMaxMessage) {
    std::cerr << "devado: the message has " << message.size() << " bytes, at most " << kMaxMessage
              << " are allowed\n";
    return kCommandFailed;
  }
  SetAnswerTimeout(o.timeout);
  TlsHome tls_home;
  if (o.tls.on) {
    const std::string problem = tls_home.Make(o.tls);
    if (!problem.empty()) {
      std::cerr << "devado: " << problem << "\n";
      return kCommandFailed;
    }
  }
  const std::string log_folder = LogFolder();
  const std::string log_problem = PrepareLogFolder(log_folder);
  Library lib;
  const std::string path = LibraryPath(o);
  if (!lib.Load(path)) {
    std::cerr << "devado: cannot load the library " << path << "\n";
    return kCommandFailed;
  }

  uint8_t connection[56] = {};
  std::memcpy(connection, o.address.data(), o.address.size());
  for (int i = 0; i < 4; ++i) connection[52 + i] = static_cast<uint8_t>(o.port >> (8 * i));
  char logon[44] = {};
  std::memcpy(logon, o.logon1.data(), o.logon1.size());
  std::memcpy(logon + 22, o.logon2.data(), o.logon2.size());

  ShowSetting(path, log_folder, log_problem, message, o);
  const DvWindow window = lib.create_window(&OnNotification, nullptr);
  const int32_t handle = lib.send(connection, logon, message.data(),
                                  static_cast<uint16_t>(message.size()), window, kNotifyMessage);
  Outcome out;
  if (handle != 0) {
    std::cout << "session " << handle << std::endl;
    out = AwaitOutcome(lib, handle, o.timeout);
  }
  lib.destroy_window(window);
  lib.release_queue();

  if (handle == 0) {
    std::cout << "no session could be started (the library's log says why)\n";
    return kNoSession;
  }
  if (out.timed_out) {
    std::cout << "no outcome within " << o.timeout << " s: session aborted\n";
    return kTimedOut;
  }
  if (out.code == DV_ANSWER_READY) PrintAnswer(out.answer);
  std::cout << "final code " << out.code << ": " << StateCodeText(out.code) << "\n";
  return out.code == DV_ANSWER_READY ? 0 : out.code;
}

// A text that must fit its field of the message or of a block.
CLI::Validator AtMost(size_t width) {
  return CLI::Validator(
      [width](std::string& text) {
        if (text.size() <= width) return std::string();
        return "at most " + std::to_string(width) + " characters, not " +
               std::to_string(text.size()) + " (\"" + text + "\")";
      },
      "TEXT");
}

CLI::Validator AddressCheck() {
  return CLI::Validator(
      [](std::string& text) {
        return IsDottedIPv4(text) && text.size() <= kMaxAddress
                   ? std::string()
                   : "only dotted IPv4 addresses are taken, such as 127.0.0.1 (the library "
                     "resolves no names): " +
                         text;
      },
      "ADDRESS");
}

CLI::Validator TimeoutCheck() {
  return CLI::Validator(
      [](std::string& text) {
        char* end = nullptr;
        const double seconds = std::strtod(text.c_str(), &end);
        return end != text.c_str() && *end == '\0' && seconds > 0 && seconds <= kMaxTimeout
                   ? std::string()
                   : "a number of seconds above 0 and at most 86400 (a day), not " + text;
      },
      "SECONDS");
}

}  // namespace

void AddSendCommand(CLI::App& app, Run& run) {
  auto o = std::make_shared<SendOptions>();
  CLI::App* send = app.add_subcommand(
      "send", "Send one transaction through the library and show what comes back");
  send->footer(
      "--data and --raw take \\xNN for any byte. Exit status: 0 answer; 3, 4, 6, 7, 8 the "
      "library's final code; 9 no session could be started; 10 no outcome in time (the session "
      "is aborted); 1 other errors, a bad command line included. The library logs to "
      "DEVADO_LOG_DIR, else to $XDG_STATE_HOME/devado or ~/.local/state/devado.");
  send->add_option("--address", o->address,
                   "Server address: a dotted IPv4 address; the library resolves no names")
      ->check(AddressCheck())
      ->capture_default_str();
  send->add_option("--port", o->port, "Server port, 1 to 65535")->required()->check(PortCheck(1));
  send->add_option("--logon1", o->logon1, "First logon text, at most 21 characters")
      ->check(AtMost(kMaxLogon));
  send->add_option("--logon2", o->logon2, "Second logon text, at most 21 characters")
      ->check(AtMost(kMaxLogon));
  CLI::Option* raw =
      send->add_option("--raw", o->raw, "The whole message as it stands, instead of the fields");
  for (CLI::Option* field :
       {send->add_option("--type", o->type, "Message type, 3 characters")
            ->check(AtMost(3))
            ->capture_default_str(),
        send->add_option("--ident", o->ident, "Identification, 8 characters")
            ->check(AtMost(8))
            ->capture_default_str(),
        send->add_option("--n1", o->n1, "Number of bytes 11-14")->check(CLI::Range(0, 9999)),
        send->add_option("--n2", o->n2, "Number of bytes 15-18")->check(CLI::Range(0, 9999)),
        send->add_option("--n3", o->n3, "Number of bytes 19-22")->check(CLI::Range(0, 9999)),
        send->add_option("--extra", o->extra, "Text of bytes 23-29, 7 characters")
            ->check(AtMost(7)),
        send->add_option("--data", o->data, "Data after the header")}) {
    field->excludes(raw);
  }
  send->add_option("--timeout", o->timeout, "Seconds to wait for the outcome, up to a day")
      ->check(TimeoutCheck())
      ->capture_default_str();
  send->add_option("--library", o->library,
                   "Path of libDevAdo32.so to load (default: DEVADO_LIBRARY, the library installed "
                   "with this tool, the one built with it, the system's)");
  AddSendTlsOptions(*send, o->tls);
  send->callback([o, &run] { run = [o] { return RunSend(*o); }; });
}

}  // namespace devado::tool
