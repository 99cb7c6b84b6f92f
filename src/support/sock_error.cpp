#include "support/sock_error.h"

#include <algorithm>
#include <cctype>

#include "platform/socket_errors.h"

namespace devado {
namespace {

struct TextEntry {
  int32_t number;
  const char* text;
};

// The context texts; the error codes' texts come from the platform's table,
// with which they share one numbering.
constexpr TextEntry kTexts[] = {
    {kCtxConnecting, "Error %d (%s) connecting"},
    {kCtxCreatingSocket, "Error %d (%s) creating new socket"},
    {kCtxPendingBytes, "Error %d (%s) getting # of bytes in Receive Buffer"},
    {kCtxReceiving, "Error %d (%s) recieving"},
    {kCtxSending, "Error %d (%s) sending"},
    {kCtxNoAddress, "No address specified"},
    {kCtxSocketNotOpen, "Socket not open"},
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
  if (const char* text = platform::SocketErrorCodeText(N)) return text;
  for (const TextEntry& e : kTexts) {
    if (e.number == N) return e.text;
  }
  return "Unknown Error " + std::to_string(N);
}

std::string SockErrorMessage(int32_t Code, int32_t Context) {
  std::string context = SocketErrorText(Context);
  if (context.empty()) return SocketErrorText(Code);
  const size_t d = FindNoCase(context, "%d");
  const size_t s = FindNoCase(context, "%s");
  if (d == std::string::npos && s == std::string::npos) return context;
  // Both placeholders are expanded in place whichever comes first, which
  // gives the text-first order when "%s" precedes "%d".
  return Expand(context, Code, SocketErrorText(Code));
}

void RaiseSockError(int32_t Code, int32_t Context) {
  throw ESockError(SockErrorMessage(Code, Context), Code);
}

}  // namespace devado
