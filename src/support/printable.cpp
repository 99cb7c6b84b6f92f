#include "support/printable.h"

namespace devado {
namespace {

std::string Escaped(std::string_view bytes, bool quoted) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '\\':
        text += "\\\\";
        break;
      case '\t':
        text += "\\t";
        break;
      case '\r':
        text += "\\r";
        break;
      case '\n':
        text += "\\n";
        break;
      default:
        if (c == '"' && quoted) {
          text += "\\\"";
        } else if (b >= 0x20 && b < 0x7F) {
          text += c;
        } else {
          text += "\\x";
          text += kHex[b >> 4];
          text += kHex[b & 15];
        }
    }
  }
  return text;
}

}  // namespace

std::string PrintableBytes(std::string_view bytes) { return Escaped(bytes, false); }

std::string QuotedBytes(std::string_view bytes) { return "\"" + Escaped(bytes, true) + "\""; }

}  // namespace devado
