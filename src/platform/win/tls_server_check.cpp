// The server's certificate checked after the handshake, before any byte of
// application data: the chain crypt32 builds (with CAFile, trusted only when
// it ends at one of the file's certificates), the validity of every
// certificate in it, the name or address against the certificate's subject
// alternative names, and the pin (crypt32's SHA-256 of the encoded
// SubjectPublicKeyInfo). The system's SSL policy alone is not enough: one
// stack takes a chain without any known issuer, another matches no IP
// address.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/common/tls_words.h"
#include "platform/win/tls_certificates.h"

namespace devado::platform::tls {
namespace {

constexpr size_t kPinBytes = 32;

struct ChainFreer {
  void operator()(PCCERT_CHAIN_CONTEXT chain) const { CertFreeCertificateChain(chain); }
};
using Chain = std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFreer>;

std::string Hex32(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(value));
  return text;
}

std::string DateText(const FILETIME& time) {
  SYSTEMTIME t{};
  if (!FileTimeToSystemTime(&time, &t)) return "?";
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u UTC", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond);
  return text;
}

// The chain's trouble in words: the bits that matter most first.
std::string ChainTrouble(DWORD errors, PCCERT_CONTEXT top) {
  std::string text;
  if ((errors & CERT_TRUST_IS_UNTRUSTED_ROOT) != 0) {
    text = "the root " + SubjectText(top) + " is not trusted";
  } else if ((errors & CERT_TRUST_IS_NOT_SIGNATURE_VALID) != 0) {
    text = "a signature in the chain does not verify";
  } else if ((errors & CERT_TRUST_IS_REVOKED) != 0) {
    text = "a certificate in the chain is revoked";
  } else if ((errors & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) != 0) {
    text = "a certificate in the chain is not for server authentication";
  } else {
    text = "the chain is not sound";
  }
  return text + "; chain status " + Hex32(errors);
}

bool InStore(HCERTSTORE store, PCCERT_CONTEXT certificate) {
  PCCERT_CONTEXT found = CertFindCertificateInStore(store, certificate->dwCertEncodingType, 0,
                                                    CERT_FIND_EXISTING, certificate, nullptr);
  if (found == nullptr) return false;
  CertFreeCertificateContext(found);
  return true;
}

std::string CheckChain(const ServerTrust& trust, PCCERT_CONTEXT certificate, TlsFailure& kind) {
  kind = TlsFailure::kUntrusted;
  // Where issuers are looked for besides the system's stores: what the
  // server sent with its certificate, and CAFile.
  Store extra(CertOpenStore(CERT_STORE_PROV_COLLECTION, 0, 0, 0, nullptr));
  if (extra == nullptr) return TlsUntrusted("no store: system error " + Hex32(GetLastError()));
  CertAddStoreToCollection(extra.get(), certificate->hCertStore, 0, 0);
  if (trust.ca != nullptr) CertAddStoreToCollection(extra.get(), trust.ca.get(), 0, 0);
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  PCCERT_CHAIN_CONTEXT built = nullptr;
  // Nothing fetched over the network (missing issuers, the system's root
  // updates): the message thread must not wait on it.
  constexpr DWORD kLocalOnly = CERT_CHAIN_DISABLE_AIA | CERT_CHAIN_DISABLE_AUTH_ROOT_AUTO_UPDATE;
  if (!CertGetCertificateChain(nullptr, certificate, nullptr, extra.get(), &para, kLocalOnly,
                               nullptr, &built)) {
    return TlsUntrusted("the chain cannot be built: system error " + Hex32(GetLastError()));
  }
  const Chain chain(built);
  if (chain->cChain == 0 || chain->rgpChain[0]->cElement == 0) {
    return TlsUntrusted("the chain is empty");
  }
  const CERT_SIMPLE_CHAIN& simple = *chain->rgpChain[0];
  PCCERT_CONTEXT top = simple.rgpElement[simple.cElement - 1]->pCertContext;
  const DWORD errors = chain->TrustStatus.dwErrorStatus;
  if ((errors & CERT_TRUST_IS_PARTIAL_CHAIN) != 0) {
    return TlsUntrusted("no issuer of " + SubjectText(top) + " is known" +
                        (trust.ca != nullptr ? " in CAFile" : "") + "; chain status " +
                        Hex32(errors));
  }
  // Time is judged on each certificate below, after the trust.
  DWORD ignored = CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_NOT_TIME_NESTED;
  if (trust.ca != nullptr) {
    // CAFile alone is trusted: a root that the system does not know is
    // expected, one that is not in the file is refused.
    if (!InStore(trust.ca.get(), top)) {
      return TlsUntrusted("the chain ends at " + SubjectText(top) + ", which is not in CAFile");
    }
    ignored |= CERT_TRUST_IS_UNTRUSTED_ROOT;
  }
  if ((errors & ~ignored) != 0) return TlsUntrusted(ChainTrouble(errors & ~ignored, top));
  for (DWORD i = 0; i < simple.cElement; ++i) {
    const CERT_INFO* info = simple.rgpElement[i]->pCertContext->pCertInfo;
    const LONG when = CertVerifyTimeValidity(nullptr, const_cast<CERT_INFO*>(info));
    const std::string subject = SubjectText(simple.rgpElement[i]->pCertContext);
    if (when != 0) kind = TlsFailure::kExpired;
    if (when > 0) {
      return TlsExpired(subject + " was valid until " + DateText(info->NotAfter));
    }
    if (when < 0) {
      return TlsNotYetValid(subject + " is valid from " + DateText(info->NotBefore));
    }
  }
  if (trust.ca != nullptr) return {};
  // The system's store decides: its SSL policy for a server, without a
  // name (CheckName matches it).
  SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
  ssl.cbSize = sizeof ssl;
  ssl.dwAuthType = AUTHTYPE_SERVER;
  CERT_CHAIN_POLICY_PARA policy{};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &ssl;
  CERT_CHAIN_POLICY_STATUS status{};
  status.cbSize = sizeof status;
  if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &status)) {
    return TlsUntrusted("the system's policy cannot be asked: system error " +
                        Hex32(GetLastError()));
  }
  if (status.dwError != 0) {
    return TlsUntrusted("the system's policy refuses it: " + Hex32(status.dwError));
  }
  return {};
}

std::string Narrow(const wchar_t* text) {
  std::string out;
  for (; text != nullptr && *text != 0; ++text) {
    // Names in certificates are ASCII (IDNA); anything else matches nothing.
    out += *text < 128 ? static_cast<char>(*text) : '\x7f';
  }
  return out;
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// A DNS name of the certificate against the peer's name, as OpenSSL's
// client matches it: whole names without regard to case, and a wildcard
// only as the whole leftmost label, standing for one label, above at least
// two more.
bool NameMatches(const std::string& pattern_in, const std::string& name_in) {
  const std::string pattern = Lower(pattern_in);
  const std::string name = Lower(name_in);
  if (pattern.find('*') == std::string::npos) return !pattern.empty() && pattern == name;
  if (pattern.compare(0, 2, "*.") != 0 || pattern.find('*', 1) != std::string::npos) return false;
  const std::string suffix = pattern.substr(1);  // ".example.com"
  if (suffix.find('.', 1) == std::string::npos) return false;
  const size_t dot = name.find('.');
  return dot != std::string::npos && dot > 0 && name.substr(dot) == suffix;
}

// The name or address against the subject alternative names: DNS names
// for a name (the subject's common name only when there are none), IP
// addresses for an address.
std::string CheckName(PCCERT_CONTEXT certificate, const std::string& peer) {
  uint8_t address[4] = {};
  const bool is_address = ParseIpv4(peer, address);
  std::string carried;
  bool has_dns = false;
  const CERT_INFO* info = certificate->pCertInfo;
  const CERT_EXTENSION* extension =
      CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
  if (extension != nullptr) {
    CERT_ALT_NAME_INFO* names = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, extension->Value.pbData,
                             extension->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names,
                             &size)) {
      return TlsNameMismatch(peer, "its subject alternative names cannot be decoded");
    }
    bool matched = false;
    for (DWORD i = 0; i < names->cAltEntry; ++i) {
      const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
      if (entry.dwAltNameChoice == CERT_ALT_NAME_DNS_NAME) {
        has_dns = true;
        const std::string dns = Narrow(entry.pwszDNSName);
        carried += (carried.empty() ? "DNS:" : ", DNS:") + dns;
        matched = matched || (!is_address && NameMatches(dns, peer));
      } else if (entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS) {
        const CRYPT_DATA_BLOB& ip = entry.IPAddress;
        if (ip.cbData == 4) {
          char text[20];
          std::snprintf(text, sizeof text, "%u.%u.%u.%u", ip.pbData[0], ip.pbData[1], ip.pbData[2],
                        ip.pbData[3]);
          carried += (carried.empty() ? "IP:" : ", IP:") + std::string(text);
          matched = matched || (is_address && std::memcmp(ip.pbData, address, 4) == 0);
        }
      }
    }
    LocalFree(names);
    if (matched) return {};
  }
  if (!is_address && !has_dns) {
    char common_name[256] = {};
    if (CertGetNameStringA(certificate, CERT_NAME_ATTR_TYPE, 0,
                           const_cast<char*>(szOID_COMMON_NAME), common_name,
                           sizeof common_name) > 1) {
      if (NameMatches(common_name, peer)) return {};
      carried = "CN=" + std::string(common_name);
    }
  }
  return TlsNameMismatch(peer, carried.empty() ? "it names nothing" : "it is for " + carried);
}

std::string CheckPin(const std::vector<uint8_t>& pin, PCCERT_CONTEXT certificate) {
  BYTE* encoded = nullptr;
  DWORD encoded_len = 0;
  uint8_t digest[kPinBytes] = {};
  DWORD digest_len = sizeof digest;
  const bool ok =
      CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO,
                          &certificate->pCertInfo->SubjectPublicKeyInfo, CRYPT_ENCODE_ALLOC_FLAG,
                          nullptr, &encoded, &encoded_len) != 0 &&
      CryptHashCertificate2(BCRYPT_SHA256_ALGORITHM, 0, nullptr, encoded, encoded_len, digest,
                            &digest_len) != 0 &&
      digest_len == kPinBytes;
  const DWORD error = GetLastError();
  LocalFree(encoded);
  if (!ok) {
    return WithReason("pin mismatch: the SHA-256 of the server's key cannot be computed",
                      "system error " + Hex32(error));
  }
  uint8_t difference = 0;
  for (size_t i = 0; i < kPinBytes; ++i) difference |= static_cast<uint8_t>(digest[i] ^ pin[i]);
  return difference == 0 && pin.size() == kPinBytes ? std::string()
                                                    : TlsPinMismatch(PinText(digest, kPinBytes));
}

}  // namespace

bool ParseIpv4(const std::string& peer, uint8_t address[4]) {
  size_t at = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (at >= peer.size() || peer[at] != '.') return false;
      ++at;
    }
    unsigned value = 0;
    size_t digits = 0;
    while (at < peer.size() && peer[at] >= '0' && peer[at] <= '9' && digits < 3) {
      value = value * 10 + static_cast<unsigned>(peer[at] - '0');
      ++at;
      ++digits;
    }
    if (digits == 0 || value > 255) return false;
    address[part] = static_cast<uint8_t>(value);
  }
  return at == peer.size();
}

std::string SubjectText(PCCERT_CONTEXT certificate) {
  CERT_NAME_BLOB& subject = certificate->pCertInfo->Subject;
  constexpr DWORD kForm = CERT_X500_NAME_STR | CERT_NAME_STR_REVERSE_FLAG;
  const DWORD n = CertNameToStrA(X509_ASN_ENCODING, &subject, kForm, nullptr, 0);
  if (n <= 1) return {};
  std::string text(n, '\0');
  CertNameToStrA(X509_ASN_ENCODING, &subject, kForm, text.data(), n);
  text.resize(n - 1);
  return text;
}

std::string CheckServer(const ServerTrust& trust, PCCERT_CONTEXT certificate,
                        const std::string& peer, TlsFailure& kind) {
  if (trust.verify) {
    std::string problem = CheckChain(trust, certificate, kind);
    if (!problem.empty()) return problem;
    kind = TlsFailure::kName;
    problem = CheckName(certificate, peer);
    if (!problem.empty()) return problem;
  }
  kind = TlsFailure::kPin;
  return trust.pin.empty() ? std::string() : CheckPin(trust.pin, certificate);
}

}  // namespace devado::platform::tls
