// Card numbers kept out of readable logs: every run of 13 to 19 digits that
// passes the Luhn check keeps its first six and last four digits, and the
// digits between become '*'. A run is bounded by non-digits or the ends of
// the bytes, so a longer run of digits (a number glued to other digits) is
// no card number and stays as it is. The bytes keep their length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace devado {

inline constexpr size_t kCardMinDigits = 13;
inline constexpr size_t kCardMaxDigits = 19;
inline constexpr size_t kCardKeptFront = 6;
inline constexpr size_t kCardKeptBack = 4;

// True when the digits pass the Luhn check (mod 10).
bool LuhnValid(std::string_view digits);

// Masks the card numbers in place; returns how many were masked.
size_t MaskCardNumbers(char* bytes, size_t n);

// A masked copy.
std::string MaskedCardNumbers(std::string_view bytes);

}  // namespace devado
