// SChannel's codes and values in the words of the log: a status by its
// name and number, the negotiated version as OpenSSL spells it, the cipher
// suite where the stack cannot name it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/tls_system.h"

namespace devado::platform::tls {

// "SEC_E_ILLEGAL_MESSAGE, 0x80090326".
std::string StatusText(SECURITY_STATUS status);
// "TLSv1.2" for SChannel's protocol bits.
std::string ProtocolName(DWORD protocol);
// "TLSv1.1" for the version field of a ServerHello.
std::string VersionName(uint16_t version);
// The suite's parts as the connection's description gives them
// ("ECDHE-AES256-SHA384").
std::string DescribeConnection(const SecPkgContext_ConnectionInfo& connection);

}  // namespace devado::platform::tls
