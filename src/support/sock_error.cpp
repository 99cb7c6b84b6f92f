#include "support/sock_error.h"

#include <algorithm>
#include <cctype>

namespace devado {
namespace {

struct TextEntry {
  int32_t number;
  const char* text;
};

// Context texts and error texts share one numbering.
constexpr TextEntry kTexts[] = {
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation, already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Protocol wrong type for socket"},
    {10042, "Bad protocol option"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Can't assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Net dropped connection or reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket shutdown"},
    {10059, "Too many references, can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No Route to Host"},
    {10066, "Directory not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disc Quota Exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "Network SubSystem is unavailable"},
    {10092, "WINSOCK DLL Version out of range"},
    {10093, "Successful WSASTARTUP not yet performed"},
    {10101, "Socket Disconnected"},
    {11001, "Host not found"},
    {11002, "Non-Authoritative Host not found"},
    {11003, "Non-Recoverable errors: FORMERR, REFUSED, NOTIMP"},
    {11004, "Valid name, no data record of requested type"},
    {20008, "Error %d (%s) connecting"},
    {20009, "Error %d (%s) creating new socket"},
    {20012, "Error %d (%s) getting # of bytes in Receive Buffer"},
    {20014, "Error %d (%s) recieving"},
    {20015, "Error %d (%s) sending"},
    {20017, "No address specified"},
    {20018, "Socket not open"},
};

size_t FindNoCase(const std::string& haystack, const char* needle) {
  const std::string n(needle);
  auto it = std::search(haystack.begin(), haystack.end(), n.begin(), n.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
  return it == haystack.end() ? std::string::npos : static_cast<size_t>(it - haystack.begin());
}

// Replaces the first "%d" and "%s" of a context text (found without regard
// to case) by the code and its text. Only the two placeholders are expanded,
// so a text can never be read as a format of its own.
std::string Expand(const std::string& context, int32_t code, const std::string& code_text) {
  std::string out;
  size_t i = 0;
  bool d_done = false, s_done = false;
  while (i < context.size()) {
    if (context[i] == '%' && i + 1 < context.size()) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(context[i + 1])));
      if (c == 'd' && !d_done) {
        out += std::to_string(code);
        d_done = true;
        i += 2;
        continue;
      }
      if (c == 's' && !s_done) {
        out += code_text;
        s_done = true;
        i += 2;
        continue;
      }
    }
    out += context[i++];
  }
  return out;
}

}  // namespace

std::string SocketErrorText(int32_t N) {
  if (N == 0) return {};
  for (const TextEntry& e : kTexts) {
    if (e.number == N) return e.text;
  }
  return "Unknown Error " + std::to_string(N);
}

std::string SockErrorMessage(int32_t Code, int32_t Context) {
  const std::string context = SocketErrorText(Context);
  if (context.empty()) return SocketErrorText(Code);
  const size_t d = FindNoCase(context, "%d");
  const size_t s = FindNoCase(context, "%s");
  if (d == std::string::npos && s == std::string::npos) return context;
  // Both placeholders are expanded in place whichever comes first, which
  // gives the text-first order when "%s" precedes "%d".
  return Expand(context, Code, SocketErrorText(Code));
}

void RaiseSockError(int32_t Code, int32_t Context) {
  throw ESockError(SockErrorMessage(Code, Context));
}

}  // namespace devado
