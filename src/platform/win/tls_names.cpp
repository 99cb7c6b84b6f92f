/*
 * Turns SChannel status codes, protocol bit masks, ServerHello version fields and a connection's
 * algorithm IDs into log text. Constant tables pair each value with its name and are searched
 * linearly by NameIn. A value found in no table or switch falls back to its hexadecimal number, so
 * every call returns some text.
 */
#include "platform/win/tls_names.h"

#include <cstdio>

namespace devado::platform::tls {
namespace {

// Zero-pads to at least `digits` hex digits after "0x", so Hex(0x1a, 4) gives "0x001a" and Hex(0,
// 1) gives "0x0".
std::string Hex(unsigned long value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*lx", digits, value);
  return text;
}

struct Named {
  unsigned long value;
  const char* name;
};

// Scans in table order and returns the first match, so a duplicated value keeps its earlier name;
// a value not in the table yields nullptr.
template <size_t N>
const char* NameIn(const Named (&names)[N], unsigned long value) {
  for (const Named& n : names) {
    if (n.value == value) return n.name;
  }
  return nullptr;
}

// Each status by the name the system's header gives it.
#define DEVADO_STATUS(status) \
  { static_cast<unsigned long>(status), #status }
// The macro stringizes each constant, so the logged name is exactly the identifier spelled in the
// list.
constexpr Named kStatuses[] = {
    DEVADO_STATUS(SEC_E_INSUFFICIENT_MEMORY),
    DEVADO_STATUS(SEC_E_INVALID_HANDLE),
    DEVADO_STATUS(SEC_E_UNSUPPORTED_FUNCTION),
    DEVADO_STATUS(SEC_E_INTERNAL_ERROR),
    DEVADO_STATUS(SEC_E_INVALID_TOKEN),
    DEVADO_STATUS(SEC_E_MESSAGE_ALTERED),
    DEVADO_STATUS(SEC_E_UNKNOWN_CREDENTIALS),
    DEVADO_STATUS(SEC_E_NO_CREDENTIALS),
    DEVADO_STATUS(SEC_E_NO_AUTHENTICATING_AUTHORITY),
    DEVADO_STATUS(SEC_E_CONTEXT_EXPIRED),
    DEVADO_STATUS(SEC_E_INCOMPLETE_MESSAGE),
    DEVADO_STATUS(SEC_E_ILLEGAL_MESSAGE),
    DEVADO_STATUS(SEC_E_CERT_UNKNOWN),
    DEVADO_STATUS(SEC_E_CERT_EXPIRED),
    DEVADO_STATUS(SEC_E_ENCRYPT_FAILURE),
    DEVADO_STATUS(SEC_E_DECRYPT_FAILURE),
    DEVADO_STATUS(SEC_E_ALGORITHM_MISMATCH),
    DEVADO_STATUS(SEC_E_UNTRUSTED_ROOT),
    DEVADO_STATUS(SEC_E_WRONG_PRINCIPAL),
    DEVADO_STATUS(SEC_I_INCOMPLETE_CREDENTIALS),
};
#undef DEVADO_STATUS

constexpr Named kCiphers[] = {
    {CALG_AES_128, "AES128"}, {CALG_AES_192, "AES192"}, {CALG_AES_256, "AES256"},
    {CALG_3DES, "DES-CBC3"},  {CALG_RC4, "RC4"},
};

constexpr Named kHashes[] = {
    {CALG_SHA1, "SHA"},       {CALG_SHA_256, "SHA256"}, {CALG_SHA_384, "SHA384"},
    {CALG_SHA_512, "SHA512"}, {CALG_MD5, "MD5"},
};

constexpr Named kExchanges[] = {
    {CALG_ECDH_EPHEM, "ECDHE"},
    {CALG_ECDH, "ECDH"},
    {CALG_DH_EPHEM, "DHE"},
    {CALG_RSA_KEYX, "RSA"},
};

// A null name means the ID was not found, so an ID of 0x1234 becomes "ALG0x1234".
std::string AlgorithmName(const char* name, ALG_ID id) {
  return name != nullptr ? name : "ALG" + Hex(id, 4);
}

}  // namespace

std::string StatusText(SECURITY_STATUS status) {
  const std::string code = Hex(static_cast<unsigned long>(status), 8);
  const char* name = NameIn(kStatuses, static_cast<unsigned long>(status));
  return name != nullptr ? std::string(name) + ", " + code : "status " + code;
}

std::string ProtocolName(DWORD protocol) {
  // The bits are tested from newest to oldest, so a mask holding both the TLS 1.2 and TLS 1.0 bits
  // gives "TLSv1.2".
  if ((protocol & SP_PROT_TLS1_3) != 0) return "TLSv1.3";
  if ((protocol & SP_PROT_TLS1_2) != 0) return "TLSv1.2";
  if ((protocol & SP_PROT_TLS1_1) != 0) return "TLSv1.1";
  if ((protocol & SP_PROT_TLS1_0) != 0) return "TLSv1";
  return "protocol " + Hex(protocol, 1);
}

// Any value without a case, such as 0x0304, takes the default and becomes "version 0x0304".
std::string VersionName(uint16_t version) {
  switch (version) {
    case 0x0300:
      return "SSLv3";
    case 0x0301:
      return "TLSv1";
    case 0x0302:
      return "TLSv1.1";
    case 0x0303:
      return "TLSv1.2";
    default:
      return "version " + Hex(version, 4);
  }
}

// Joins exchange, cipher and hash with dashes, and each part falls back to hex on its own, giving
// for example "ECDHE-ALG0x1234-SHA384".
std::string DescribeConnection(const SecPkgContext_ConnectionInfo& connection) {
  return AlgorithmName(NameIn(kExchanges, connection.aiExch), connection.aiExch) + "-" +
         AlgorithmName(NameIn(kCiphers, connection.aiCipher), connection.aiCipher) + "-" +
         AlgorithmName(NameIn(kHashes, connection.aiHash), connection.aiHash);
}

}  // namespace devado::platform::tls
