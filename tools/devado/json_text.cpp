/*
 * Builds the quoted text in one pass, each byte mapped on its own, so every escape or character
 * written stands for exactly one input byte.
 */
#include "json_text.h"

namespace devado::tool {

std::string JsonString(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string text = "\"";
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        text += "\\\"";
        break;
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
        if (b >= 0x20 && b < 0x7F) {
          text += c;
        } else {
          text += "\\u00";
          text += kHex[b >> 4];
          text += kHex[b & 15];
        }
    }
  }
  return text + "\"";
}

}  // namespace devado::tool
