// Certificates made for one test run with OpenSSL's own tool, in a
// temporary folder: a CA and a server certificate for localhost and
// 127.0.0.1 signed by it, the same key's certificate already expired, one
// for another name only, a second CA that signed nothing of the server's,
// and a client certificate. No private key outlives the run.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>

#include "testing/temp_folder.h"

namespace devado::test_support {

class TlsFiles {
 public:
  // Made once per test program.
  static const TlsFiles& Get() {
    static const TlsFiles files;
    return files;
  }

  std::string Path(const std::string& name) const { return folder_.File(name); }
  std::string Ca() const { return Path("ca.pem"); }
  std::string OtherCa() const { return Path("other-ca.pem"); }
  std::string ServerCert() const { return Path("server.pem"); }
  std::string ServerKey() const { return Path("server.key"); }
  std::string ExpiredCert() const { return Path("expired.pem"); }
  std::string NameOnlyCert() const { return Path("name-only.pem"); }
  std::string ClientCert() const { return Path("client.pem"); }
  std::string ClientKey() const { return Path("client.key"); }
  // SHA-256 of the server key's SubjectPublicKeyInfo, as OpenSSL's tool
  // computes it.
  const std::string& ServerPin() const { return pin_; }
  bool Made() const { return made_; }

 private:
  TlsFiles() {
    const std::string d = folder_.Folder();
    const std::string quiet = " >/dev/null 2>&1";
    const auto key = [&](const std::string& name) {
      return "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + d + "/" +
             name + quiet;
    };
    const auto ca = [&](const std::string& name, const std::string& subject) {
      return key(name + ".key") + " && openssl req -x509 -new -key " + d + "/" + name +
             ".key -out " + d + "/" + name + ".pem -days 2 -subj '/CN=" + subject + "'" + quiet;
    };
    const auto sign = [&](const std::string& key_name, const std::string& out,
                          const std::string& subject, const std::string& san,
                          const std::string& days) {
      return "openssl req -new -key " + d + "/" + key_name + " -subj '/CN=" + subject + "' -out " +
             d + "/" + out + ".csr" + quiet + " && printf 'subjectAltName=" + san + "\\n' > " + d +
             "/" + out + ".ext && openssl x509 -req -in " + d + "/" + out + ".csr -CA " + d +
             "/ca.pem -CAkey " + d + "/ca.key -CAcreateserial -days " + days + " -extfile " + d +
             "/" + out + ".ext -out " + d + "/" + out + ".pem" + quiet;
    };
    const std::string script =
        ca("ca", "DevAdo32 Test CA") + " && " + ca("other-ca", "Another CA") + " && " +
        key("server.key") + " && " +
        sign("server.key", "server", "localhost", "DNS:localhost,IP:127.0.0.1", "2") + " && " +
        sign("server.key", "expired", "localhost", "DNS:localhost,IP:127.0.0.1", "-1") + " && " +
        sign("server.key", "name-only", "elsewhere.example", "DNS:elsewhere.example", "2") +
        " && " + key("client.key") + " && " +
        sign("client.key", "client", "DevAdo32 Test Client", "DNS:client.example", "2") +
        " && openssl pkey -in " + d +
        "/server.key -pubout -outform der 2>/dev/null"
        " | openssl dgst -sha256 -r > " +
        d + "/pin.txt";
    made_ = std::system(script.c_str()) == 0;
    std::ifstream in(d + "/pin.txt");
    in >> pin_;
    made_ = made_ && pin_.size() == 64;
  }

  TempFolder folder_;
  std::string pin_;
  bool made_ = false;
};

}  // namespace devado::test_support
