// Certificates for the SChannel backend: the trusted CAs of a PEM file, the
// client's certificate with its key, and the whole check of the server's
// certificate. Crypt32 decodes, builds chains and hashes; this code only
// reads what it decoded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/tls.h"
#include "platform/win/tls_system.h"

namespace devado::platform::tls {

// The certificates of a PEM file, in a store of their own; null with the
// reason in `problem` when there are none or the file cannot be read.
Store ReadCaFile(const std::string& file, std::string& problem);

// The client's certificate with its private key: a PFX in CertFile (its
// password in KeyPassword), or a PEM certificate with an unencrypted RSA key
// in PEM (KeyFile, else CertFile). Null with the reason in `problem`.
Certificate ReadClientCertificate(const TlsSettings& settings, std::string& problem);

// What decides whether a server is the right one.
struct ServerTrust {
  bool verify = true;
  Store ca;                  // CAFile's certificates; null: the system's store
  std::vector<uint8_t> pin;  // empty: none
};

// Empty when the server's certificate passes every check that applies:
// with Verify, its chain, the validity of each certificate in it and the
// name or address `peer`; then the pin. Else what failed, and its kind in
// `kind`.
std::string CheckServer(const ServerTrust& trust, PCCERT_CONTEXT certificate,
                        const std::string& peer, TlsFailure& kind);

// True when `peer` is a dotted IPv4 address; its four bytes in `address`.
bool ParseIpv4(const std::string& peer, uint8_t address[4]);

// The certificate's subject, most specific part first ("CN=localhost").
std::string SubjectText(PCCERT_CONTEXT certificate);

}  // namespace devado::platform::tls
