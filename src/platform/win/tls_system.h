// The system headers of the SChannel backend, in the order they need, and
// what its files share: owners of the stores and certificates crypt32
// hands out.
#pragma once

#include "platform/win/system.h"
// windows.h first; the lean set leaves out crypt32's header.
#include <wincrypt.h>
// CNG's names of hash algorithms.
#include <bcrypt.h>
#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
// SCH_CREDENTIALS and its protocol list.
#ifndef SCHANNEL_USE_BLACKLISTS
#define SCHANNEL_USE_BLACKLISTS
#endif
#include <subauth.h>
// UNICODE_STRING from subauth.h.
#include <schannel.h>
#include <security.h>

#include <memory>

namespace devado::platform::tls {

struct StoreCloser {
  void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
using Store = std::unique_ptr<void, StoreCloser>;

struct CertificateFreer {
  void operator()(PCCERT_CONTEXT certificate) const { CertFreeCertificateContext(certificate); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertificateFreer>;

}  // namespace devado::platform::tls
