// The files of the TLS settings as Windows reads them: the trusted CAs in
// PEM; the client's certificate and key as a PFX, or in PEM with an
// unencrypted RSA key (the key imported into an ephemeral key set, so that
// nothing of it is written to the user's key store).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/common/backend.h"
#include "platform/common/tls_words.h"
#include "platform/file_errors.h"
#include "platform/win/tls_certificates.h"

namespace devado::platform::tls {
namespace {

// A certificate or key file is small; anything larger is no such file.
constexpr size_t kMaxFileBytes = 1 << 20;
// Certificates alone, as every stack takes them (Wine's SChannel no other).
constexpr DWORD kEncodings = X509_ASN_ENCODING;

struct PemBlock {
  std::string label;  // "CERTIFICATE", "PRIVATE KEY", ...
  bool encrypted = false;
  std::vector<BYTE> der;
};

// The whole file, or false with the reason.
bool ReadSettingFile(const std::string& path, std::string& bytes, std::string& reason) {
  int error = 0;
  switch (detail::ReadRegularFile(path, kMaxFileBytes, bytes, &error)) {
    case detail::FileRead::kRead:
      return true;
    case detail::FileRead::kNotRegular:
      reason = "not a regular file";
      return false;
    case detail::FileRead::kTooLarge:
      reason = "larger than " + std::to_string(kMaxFileBytes) + " bytes";
      return false;
    case detail::FileRead::kMissing:
    case detail::FileRead::kFailed:
      break;
  }
  reason = DescribeFileError(error);
  return false;
}

std::string SystemError(DWORD code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(code));
  return "system error " + std::string(text);
}

// "; system error N" after a text, where the system gave a code at all.
std::string AndSystemError(DWORD code) { return code == 0 ? "" : "; " + SystemError(code); }

// Every "-----BEGIN label-----" ... "-----END label-----" block, its base64
// decoded by crypt32. A block that does not decode is left out.
std::vector<PemBlock> PemBlocks(const std::string& text) {
  static constexpr char kBegin[] = "-----BEGIN ";
  static constexpr char kDashes[] = "-----";
  std::vector<PemBlock> blocks;
  size_t at = 0;
  while ((at = text.find(kBegin, at)) != std::string::npos) {
    const size_t label_at = at + std::strlen(kBegin);
    const size_t label_end = text.find(kDashes, label_at);
    if (label_end == std::string::npos) break;
    PemBlock block;
    block.label = text.substr(label_at, label_end - label_at);
    const size_t body = text.find('\n', label_end);
    const size_t end = text.find("-----END " + block.label + kDashes, label_end);
    if (body == std::string::npos || end == std::string::npos || end < body) break;
    std::string base64 = text.substr(body + 1, end - body - 1);
    // An old-style encrypted key: "Proc-Type: 4,ENCRYPTED" and its headers
    // before a blank line.
    size_t headers_end = base64.find("\n\n");
    if (headers_end == std::string::npos) headers_end = base64.find("\r\n\r\n");
    if (base64.find("Proc-Type:") != std::string::npos && headers_end != std::string::npos) {
      block.encrypted = base64.find("ENCRYPTED") < headers_end;
      base64.erase(0, headers_end);
    }
    DWORD len = 0;
    const auto size = static_cast<DWORD>(base64.size());
    if (CryptStringToBinaryA(base64.data(), size, CRYPT_STRING_BASE64, nullptr, &len, nullptr,
                             nullptr) &&
        len > 0) {
      block.der.resize(len);
      if (CryptStringToBinaryA(base64.data(), size, CRYPT_STRING_BASE64, block.der.data(), &len,
                               nullptr, nullptr)) {
        block.der.resize(len);
        blocks.push_back(std::move(block));
      }
    }
    at = end + 1;
  }
  return blocks;
}

// A DER element at `at`: its tag and where its contents begin and end.
// False when it does not fit in the bytes.
bool DerElement(const std::vector<BYTE>& der, size_t at, BYTE& tag, size_t& begin, size_t& end) {
  if (at + 2 > der.size()) return false;
  tag = der[at];
  size_t length = der[at + 1];
  begin = at + 2;
  if ((length & 0x80) != 0) {
    const size_t bytes = length & 0x7f;
    if (bytes == 0 || bytes > 3 || begin + bytes > der.size()) return false;
    length = 0;
    for (size_t i = 0; i < bytes; ++i) length = length << 8 | der[begin + i];
    begin += bytes;
  }
  end = begin + length;
  return end <= der.size();
}

constexpr BYTE kSequence = 0x30;
constexpr BYTE kInteger = 0x02;
constexpr BYTE kOctetString = 0x04;
constexpr BYTE kObjectId = 0x06;
// 1.2.840.113549.1.1.1 and 1.2.840.10045.2.1, as DER writes them.
constexpr BYTE kRsaEncryption[] = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
constexpr BYTE kEcPublicKey[] = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01};

enum class KeyKind : uint8_t { kRsa, kEc, kOther };

// The PKCS#1 key inside a PKCS#8 PrivateKeyInfo, and what kind of key it
// is: SEQUENCE { INTEGER version, SEQUENCE { OID, ... }, OCTET STRING key }.
KeyKind UnwrapPkcs8(const std::vector<BYTE>& der, std::vector<BYTE>& key) {
  BYTE tag = 0;
  size_t begin = 0, end = 0, at = 0;
  if (!DerElement(der, 0, tag, begin, end) || tag != kSequence) return KeyKind::kOther;
  const size_t info_end = end;
  if (!DerElement(der, begin, tag, at, end) || tag != kInteger) return KeyKind::kOther;
  size_t algorithm_begin = 0, algorithm_end = 0;
  if (!DerElement(der, end, tag, algorithm_begin, algorithm_end) || tag != kSequence) {
    return KeyKind::kOther;
  }
  size_t oid_begin = 0, oid_end = 0;
  if (!DerElement(der, algorithm_begin, tag, oid_begin, oid_end) || tag != kObjectId) {
    return KeyKind::kOther;
  }
  const auto is = [&](const BYTE* oid, size_t n) {
    return oid_end - oid_begin == n && std::memcmp(der.data() + oid_begin, oid, n) == 0;
  };
  if (is(kEcPublicKey, sizeof kEcPublicKey)) return KeyKind::kEc;
  if (!is(kRsaEncryption, sizeof kRsaEncryption)) return KeyKind::kOther;
  if (!DerElement(der, algorithm_end, tag, begin, end) || tag != kOctetString || end > info_end) {
    return KeyKind::kOther;
  }
  key.assign(der.begin() + static_cast<std::ptrdiff_t>(begin),
             der.begin() + static_cast<std::ptrdiff_t>(end));
  return KeyKind::kRsa;
}

void Wipe(std::vector<BYTE>& bytes) {
  SecureZeroMemory(bytes.data(), bytes.size());
  bytes.clear();
}

// The RSA key of a PEM text in PKCS#1 form, or the reason it cannot be had.
bool PemRsaKey(const std::string& text, const std::string& file, std::vector<BYTE>& pkcs1,
               std::string& problem) {
  const std::string use_pfx =
      "; Windows reads an unencrypted RSA key in PEM, or certificate and key in a PFX in CertFile "
      "with KeyPassword";
  for (PemBlock& block : PemBlocks(text)) {
    const bool key = block.label.find("PRIVATE KEY") != std::string::npos;
    if (!key) continue;
    if (block.encrypted || block.label == "ENCRYPTED PRIVATE KEY") {
      problem = "configuration: KeyFile " + file + " holds an encrypted key" + use_pfx;
    } else if (block.label == "RSA PRIVATE KEY") {
      pkcs1 = std::move(block.der);
      return true;
    } else if (block.label == "PRIVATE KEY") {
      const KeyKind kind = UnwrapPkcs8(block.der, pkcs1);
      Wipe(block.der);
      if (kind == KeyKind::kRsa) return true;
      problem = "configuration: KeyFile " + file + " holds " +
                (kind == KeyKind::kEc ? "an EC key" : "a key of a kind") +
                " that Windows does not read in PEM" + use_pfx;
    } else {
      problem = "configuration: KeyFile " + file + " holds a " + block.label +
                ", which Windows does not read in PEM" + use_pfx;
    }
    Wipe(block.der);
    return false;
  }
  problem = TlsUnreadableFile("KeyFile", file, "no PEM private key in it");
  return false;
}

// Imports the RSA key into an ephemeral key set and gives the set to the
// certificate, which then owns it.
bool AttachRsaKey(PCCERT_CONTEXT certificate, std::vector<BYTE>& pkcs1, const std::string& file,
                  std::string& problem) {
  BYTE* blob = nullptr;
  DWORD blob_len = 0;
  const bool decoded = CryptDecodeObjectEx(X509_ASN_ENCODING, PKCS_RSA_PRIVATE_KEY, pkcs1.data(),
                                           static_cast<DWORD>(pkcs1.size()),
                                           CRYPT_DECODE_ALLOC_FLAG, nullptr, &blob, &blob_len) != 0;
  const DWORD decode_error = GetLastError();
  Wipe(pkcs1);
  if (!decoded) {
    problem = TlsUnreadableFile("KeyFile", file,
                                "its RSA key cannot be decoded: " + SystemError(decode_error));
    return false;
  }
  HCRYPTPROV provider = 0;
  HCRYPTKEY key = 0;
  bool ok = CryptAcquireContextA(&provider, nullptr, MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES,
                                 CRYPT_VERIFYCONTEXT) != 0;
  // Exportable: a stack may hand the key to its own TLS library.
  ok = ok && CryptImportKey(provider, blob, blob_len, 0, CRYPT_EXPORTABLE, &key) != 0;
  const DWORD import_error = GetLastError();
  SecureZeroMemory(blob, blob_len);
  LocalFree(blob);
  if (!ok) {
    if (provider != 0) CryptReleaseContext(provider, 0);
    problem = TlsUnreadableFile("KeyFile", file,
                                "its RSA key cannot be imported: " + SystemError(import_error));
    return false;
  }
  CryptDestroyKey(key);
  // The key must be the certificate's: compare the public halves.
  DWORD info_len = 0;
  std::vector<BYTE> info;
  ok = CryptExportPublicKeyInfo(provider, AT_KEYEXCHANGE, X509_ASN_ENCODING, nullptr, &info_len) !=
       0;
  if (ok) {
    info.resize(info_len);
    ok = CryptExportPublicKeyInfo(provider, AT_KEYEXCHANGE, X509_ASN_ENCODING,
                                  reinterpret_cast<CERT_PUBLIC_KEY_INFO*>(info.data()),
                                  &info_len) != 0;
  }
  if (!ok ||
      !CertComparePublicKeyInfo(X509_ASN_ENCODING, &certificate->pCertInfo->SubjectPublicKeyInfo,
                                reinterpret_cast<CERT_PUBLIC_KEY_INFO*>(info.data()))) {
    CryptReleaseContext(provider, 0);
    problem = TlsKeyNotForCertificate(file, "");
    return false;
  }
  CERT_KEY_CONTEXT key_context{};
  key_context.cbSize = sizeof key_context;
  key_context.hCryptProv = provider;
  key_context.dwKeySpec = AT_KEYEXCHANGE;
  if (!CertSetCertificateContextProperty(certificate, CERT_KEY_CONTEXT_PROP_ID, 0, &key_context)) {
    const DWORD error = GetLastError();
    CryptReleaseContext(provider, 0);
    problem = TlsUnreadableFile(
        "KeyFile", file, "the key cannot be joined to the certificate: " + SystemError(error));
    return false;
  }
  return true;
}

// The PEM certificate (its chain after it, kept beside it) and its key.
Certificate ReadPemCertificate(const TlsSettings& settings, const std::string& text,
                               std::string& problem) {
  Store store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
  PCCERT_CONTEXT first = nullptr;
  for (const PemBlock& block : PemBlocks(text)) {
    if (block.label != "CERTIFICATE" || store == nullptr) continue;
    PCCERT_CONTEXT added = nullptr;
    if (!CertAddEncodedCertificateToStore(
            store.get(), kEncodings, block.der.data(), static_cast<DWORD>(block.der.size()),
            CERT_STORE_ADD_ALWAYS, first == nullptr ? &added : nullptr)) {
      problem = TlsUnreadableFile(
          "CertFile", settings.cert_file,
          "a certificate in it cannot be decoded: " + SystemError(GetLastError()));
      CertFreeCertificateContext(first);
      return nullptr;
    }
    if (first == nullptr) first = added;
  }
  Certificate certificate(first);
  if (certificate == nullptr) {
    problem =
        TlsUnreadableFile("CertFile", settings.cert_file, "neither a PFX nor a PEM certificate");
    return nullptr;
  }
  std::string key_text = text;
  const std::string& key_file = settings.key_file.empty() ? settings.cert_file : settings.key_file;
  std::string reason;
  if (!settings.key_file.empty() && !ReadSettingFile(settings.key_file, key_text, reason)) {
    problem = TlsUnreadableFile("KeyFile", settings.key_file, reason);
    return nullptr;
  }
  std::vector<BYTE> pkcs1;
  const bool found = PemRsaKey(key_text, key_file, pkcs1, problem);
  SecureZeroMemory(key_text.data(), key_text.size());
  if (!found || !AttachRsaKey(certificate.get(), pkcs1, key_file, problem)) return nullptr;
  return certificate;
}

bool HasPrivateKey(PCCERT_CONTEXT certificate) {
  for (const DWORD property :
       {CERT_KEY_CONTEXT_PROP_ID, CERT_KEY_PROV_INFO_PROP_ID, CERT_NCRYPT_KEY_HANDLE_PROP_ID}) {
    DWORD size = 0;
    if (CertGetCertificateContextProperty(certificate, property, nullptr, &size)) return true;
  }
  return false;
}

// The certificate with its key from a PFX. The key stays in memory only.
Certificate ReadPfx(const TlsSettings& settings, CRYPT_DATA_BLOB& blob, std::string& problem) {
  if (!settings.key_file.empty()) {
    problem = "configuration: KeyFile is set, but CertFile " + settings.cert_file +
              " is a PFX, which holds the key itself";
    return nullptr;
  }
  std::wstring password(settings.key_password.size() + 1, L'\0');
  const int n = MultiByteToWideChar(CP_ACP, 0, settings.key_password.c_str(), -1, password.data(),
                                    static_cast<int>(password.size()));
  HCERTSTORE imported =
      n > 0 ? PFXImportCertStore(&blob, password.c_str(), PKCS12_NO_PERSIST_KEY) : nullptr;
  // A PFX made without a password may hold an empty one or none at all.
  if (imported == nullptr && settings.key_password.empty()) {
    imported = PFXImportCertStore(&blob, nullptr, PKCS12_NO_PERSIST_KEY);
  }
  const DWORD error = GetLastError();
  SecureZeroMemory(password.data(), password.size() * sizeof(wchar_t));
  if (imported == nullptr) {
    problem = TlsUnreadableFile("CertFile", settings.cert_file,
                                "a PFX this system cannot import: a wrong KeyPassword, or a key "
                                "or encryption it does not read" +
                                    AndSystemError(error));
    return nullptr;
  }
  Store store(imported);
  PCCERT_CONTEXT found = nullptr;
  while ((found = CertEnumCertificatesInStore(store.get(), found)) != nullptr) {
    if (HasPrivateKey(found)) return Certificate(CertDuplicateCertificateContext(found));
  }
  problem = TlsUnreadableFile("CertFile", settings.cert_file,
                              "no certificate with its private key in the PFX");
  return nullptr;
}

}  // namespace

Store ReadCaFile(const std::string& file, std::string& problem) {
  std::string text;
  std::string reason;
  if (!ReadSettingFile(file, text, reason)) {
    problem = TlsUnreadableFile("CAFile", file, reason);
    return nullptr;
  }
  Store store(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
  if (store == nullptr) {
    problem = TlsUnreadableFile("CAFile", file, "no store: " + SystemError(GetLastError()));
    return nullptr;
  }
  size_t added = 0;
  for (const PemBlock& block : PemBlocks(text)) {
    if (block.label != "CERTIFICATE") continue;
    if (!CertAddEncodedCertificateToStore(store.get(), kEncodings, block.der.data(),
                                          static_cast<DWORD>(block.der.size()),
                                          CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
      problem = TlsUnreadableFile(
          "CAFile", file, "a certificate in it cannot be decoded: " + SystemError(GetLastError()));
      return nullptr;
    }
    ++added;
  }
  if (added == 0) {
    problem = TlsUnreadableFile("CAFile", file, "no PEM certificate in it");
    return nullptr;
  }
  return store;
}

Certificate ReadClientCertificate(const TlsSettings& settings, std::string& problem) {
  std::string bytes;
  std::string reason;
  if (!ReadSettingFile(settings.cert_file, bytes, reason)) {
    problem = TlsUnreadableFile("CertFile", settings.cert_file, reason);
    return nullptr;
  }
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(bytes.data())};
  Certificate certificate = PFXIsPFXBlob(&blob) ? ReadPfx(settings, blob, problem)
                                                : ReadPemCertificate(settings, bytes, problem);
  SecureZeroMemory(bytes.data(), bytes.size());
  return certificate;
}

}  // namespace devado::platform::tls
