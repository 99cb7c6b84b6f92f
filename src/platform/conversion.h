// Text to integer conversion with the rules of the runtime the library grew
// up on: leading spaces, one sign, then decimal digits or, after "$", "x",
// "X", "0x" or "0X", hexadecimal digits. Nothing may follow the digits.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/exception.h"

namespace devado::platform {

// The conversion error: "'<text>' is not a valid integer value".
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// False for an empty text, any other character, or a value that does not
// fit. Hexadecimal values take all 32 bits, so "$FFFFFFFF" is -1.
bool TryStrToInt(std::string_view text, int32_t& value);

// Raises EConvertError for a text that TryStrToInt rejects.
int32_t StrToInt(std::string_view text);

int32_t StrToIntDef(std::string_view text, int32_t default_value);

}  // namespace devado::platform
