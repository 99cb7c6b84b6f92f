// The answers the simulated server gives, built from the request so that a
// test can tell from an answer which request it belongs to.
#pragma once

#include <string>
#include <string_view>

namespace devado::sim {

inline constexpr size_t kHeaderSize = 30;
inline constexpr size_t kMaxMessage = 1024;

// Requests shorter than a header get "ERROR" instead of an answer.
bool IsRequest(std::string_view request);

// The answer to a request: its header with the first letter of the message
// type in upper case, the identification and bytes 19-22 copied, the numbers
// of bytes 11-14 and 15-18 exchanged, "ANSWER " as text; then the data "OK:"
// followed by the request's data in reverse order, cut so that the answer
// holds at most 1024 bytes.
std::string BuildAnswer(std::string_view request);

// The header of the answer alone: 30 bytes, too short for an answer.
std::string BuildShortAnswer(std::string_view request);

// The answer padded with digits to 1024 bytes, the most a client holds.
std::string BuildLongestAnswer(std::string_view request);

// An answer of 1100 bytes, more than a client can hold.
std::string BuildLongAnswer(std::string_view request);

}  // namespace devado::sim
