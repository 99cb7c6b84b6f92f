#include "support/printable.h"

namespace devado {
namespace {

// Printable ASCII as it is; quotes escaped when `quoted`; every other byte
// as `other` followed by its two hexadecimal digits.
std::string Escaped(std::string_view bytes, bool quoted, std::string_view other) {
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
          text += other;
          text += kHex[b >> 4];
          text += kHex[b & 15];
        }
    }
  }
  return text;
}

}  // namespace

std::string PrintableBytes(std::string_view bytes) { return Escaped(bytes, false, "\\x"); }

std::string QuotedBytes(std::string_view bytes) {
  return "\"" + Escaped(bytes, true, "\\x") + "\"";
}

std::string JsonBytes(std::string_view bytes) {
  return "\"" + Escaped(bytes, true, "\\u00") + "\"";
}

}  // namespace devado
