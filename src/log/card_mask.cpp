#include "log/card_mask.h"

namespace devado {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool LuhnValid(std::string_view digits) {
  // From the last digit on, every second digit is doubled; a doubled digit
  // above 9 counts as the sum of its two digits, i.e. less 9.
  unsigned sum = 0;
  bool doubled = false;
  for (size_t i = digits.size(); i-- > 0;) {
    unsigned d = static_cast<unsigned>(digits[i] - '0');
    if (doubled) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
    doubled = !doubled;
  }
  return sum % 10 == 0;
}

size_t MaskCardNumbers(char* bytes, size_t n) {
  size_t masked = 0;
  size_t i = 0;
  while (i < n) {
    if (!IsDigit(bytes[i])) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < n && IsDigit(bytes[i])) ++i;
    const size_t run = i - start;
    if (run >= kCardMinDigits && run <= kCardMaxDigits &&
        LuhnValid(std::string_view(bytes + start, run))) {
      for (size_t k = start + kCardKeptFront; k < i - kCardKeptBack; ++k) bytes[k] = '*';
      ++masked;
    }
  }
  return masked;
}

std::string MaskedCardNumbers(std::string_view bytes) {
  std::string copy(bytes);
  MaskCardNumbers(copy.data(), copy.size());
  return copy;
}

}  // namespace devado
