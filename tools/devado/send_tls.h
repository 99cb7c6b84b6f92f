// devado send's TLS options. The library reads its TLS settings from
// Devado.ini when it loads, so the command gives it a home folder of its
// own for the run: a copy of the home's Devado.ini and error texts, with
// section TLS written from the options.
#pragma once

#include <CLI/CLI.hpp>
#include <filesystem>
#include <string>

namespace devado::tool {

struct SendTlsOptions {
  bool on = false;
  std::string ca;
  std::string server_name;
  std::string pin;
  std::string cert;
  std::string key;
  std::string key_password;
  std::string min_version = "1.2";
  bool no_verify = false;
};

void AddSendTlsOptions(CLI::App& send, SendTlsOptions& o);

// The home folder made for one run; removed with it.
class TlsHome {
 public:
  TlsHome() = default;
  ~TlsHome();
  TlsHome(const TlsHome&) = delete;
  TlsHome& operator=(const TlsHome&) = delete;

  // Makes the folder and points DEVADO_HOME at it; empty, or why it could
  // not be made.
  std::string Make(const SendTlsOptions& o);

 private:
  std::filesystem::path folder_;
};

}  // namespace devado::tool
