/*
 * Gives devado send a private home folder holding its TLS settings. AddSendTlsOptions adds --tls
 * and ties every other TLS option to it. TlsHome::Make is called after the command line is parsed
 * and before the library is loaded. It checks the option pairs the parser cannot check, makes a
 * temporary folder and copies the home's Devado.ini and error texts into it. It then writes
 * section TLS into the copy and points DEVADO_HOME at the folder, which the TlsHome's destructor
 * removes again.
 */
#include "send_tls.h"

#include <random>
#include <system_error>

#include "platform/paths.h"
#include "platform/process.h"
#include "protect/crypt_ini_file.h"

namespace devado::tool {
namespace {

// The CryptPasses value set on TCryptIniFile before each TLS value is written into the copied
// Devado.ini.
constexpr int32_t kConfigPasses = 21;

// A file given on the command line, as the library must find it: with its
// whole path, since a bare name would be looked for in its home folder.
std::string WholePath(const std::string& file) {
  // An unset file option stays empty, so it is written as an empty value, not as the current
  // folder.
  if (file.empty()) return file;
  std::error_code error;
  const std::filesystem::path whole = std::filesystem::absolute(file, error);
  // When the path cannot be made absolute, the text as given is written instead.
  return error ? file : whole.string();
}

}  // namespace

void AddSendTlsOptions(CLI::App& send, SendTlsOptions& o) {
  CLI::Option* tls = send.add_flag("--tls", o.on,
                                   "Run the connection inside TLS, the server authenticated "
                                   "(section TLS of the library's Devado.ini, for this run)");
  // Each option passed to this lambda needs --tls, so giving it without --tls is a command-line
  // error.
  const auto with_tls = [tls](CLI::Option* option) { option->needs(tls); };
  with_tls(send.add_option("--ca", o.ca, "Trusted CAs, a PEM file (default: the system's)")
               ->check(CLI::ExistingFile));
  with_tls(send.add_option("--server-name", o.server_name,
                           "The name the server's certificate must carry (default: the "
                           "address, matched against its IP addresses)"));
  with_tls(send.add_option("--pin", o.pin,
                           "SHA-256 of the server certificate's SubjectPublicKeyInfo, 64 hex "
                           "digits: the certificate must have that key")
               ->check(CLI::Validator(
                   [](std::string& text) {
                     // Exactly 64 characters, each a hex digit in either case; a 63-digit text, or
                     // one containing a 'g', is refused.
                     return text.size() == 64 && text.find_first_not_of("0123456789abcdefABCDEF") ==
                                                     std::string::npos
                                ? std::string()
                                : "a pin is 64 hex digits, not " + text;
                   },
                   "HEX")));
  // The parser only ties --no-verify to --tls; Make checks that --pin is also given.
  with_tls(send.add_flag("--no-verify", o.no_verify,
                         "Check the server by its pin alone, not by its chain and name "
                         "(needs --pin)"));
  with_tls(send.add_option("--cert", o.cert,
                           "The client's certificate, PEM, for servers that "
                           "demand one")
               ->check(CLI::ExistingFile));
  with_tls(send.add_option("--key", o.key, "The client certificate's private key, PEM")
               ->check(CLI::ExistingFile));
  with_tls(send.add_option("--key-password", o.key_password, "The password of --key"));
  with_tls(send.add_option("--min-version", o.min_version, "The oldest TLS version offered")
               ->check(CLI::IsMember({"1.2", "1.3"}))
               ->capture_default_str());
}

TlsHome::~TlsHome() {
  // Nothing was made if Make was never called or stopped before it made the folder.
  if (folder_.empty()) return;
  std::error_code error;
  // The error is held in the error_code, so the destructor does not throw; a folder that cannot be
  // removed is left behind.
  std::filesystem::remove_all(folder_, error);
}

std::string TlsHome::Make(const SendTlsOptions& o) {
  namespace fs = std::filesystem;
  // These pairs are checked before any folder is made, so a refusal leaves nothing to clean up.
  if (o.no_verify && o.pin.empty()) return "--no-verify needs --pin: no unchecked server";
  if (!o.key.empty() && o.cert.empty()) return "--key needs --cert";
  std::error_code error;
  const fs::path temp = fs::temp_directory_path(error);
  std::random_device random;
  // A randomly named folder is tried up to 100 times; create_directory returns false for a name
  // that already exists, so a taken name just draws another number.
  for (int attempt = 0; attempt < 100 && folder_.empty(); ++attempt) {
    const fs::path candidate = temp / ("devado-send-" + std::to_string(random()));
    if (fs::create_directory(candidate, error)) folder_ = candidate;
  }
  if (folder_.empty()) return "cannot make a folder for the TLS settings";
  // Only the owner may read or enter the folder, since it will hold the key password among the TLS
  // settings.
  fs::permissions(folder_, fs::perms::owner_all, error);
  // The home's own settings and texts stay; section TLS is the options'.
  const fs::path home = platform::HomeFolder();
  // A file that is not in the home is skipped, and a failed copy is passed over, leaving that file
  // out of this run's home.
  for (const char* name : {"Devado.ini", "err_txt.se", "err_txt.no", "err_txt.en"}) {
    if (fs::is_regular_file(home / name, error)) {
      fs::copy_file(home / name, folder_ / name, error);
    }
  }
  try {
    // Section TLS goes into the copy, or into a new Devado.ini if the home had none; every key is
    // written, including those whose option is empty.
    TCryptIniFile ini((folder_ / "Devado.ini").string());
    ini.CryptPasses = kConfigPasses;
    ini.WriteCryptString("TLS", "Enabled", "1");
    ini.WriteCryptString("TLS", "Verify", o.no_verify ? "0" : "1");
    ini.WriteCryptString("TLS", "CAFile", WholePath(o.ca));
    ini.WriteCryptString("TLS", "ServerName", o.server_name);
    ini.WriteCryptString("TLS", "PinSHA256", o.pin);
    ini.WriteCryptString("TLS", "CertFile", WholePath(o.cert));
    ini.WriteCryptString("TLS", "KeyFile", WholePath(o.key));
    ini.WriteCryptString("TLS", "KeyPassword", o.key_password);
    ini.WriteCryptString("TLS", "MinVersion", o.min_version);
  } catch (const std::exception& e) {
    // The folder stays until the destructor removes it, and DEVADO_HOME has not been set, so the
    // library keeps its usual home.
    return std::string("cannot write the TLS settings: ") + e.what();
  }
  // Set only after every value is written, so DEVADO_HOME points at the new folder only when its
  // settings are complete.
  platform::SetEnvironmentValue("DEVADO_HOME", folder_.string());
  return {};
}

}  // namespace devado::tool
