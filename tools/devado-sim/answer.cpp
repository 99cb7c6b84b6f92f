/*
 * Builds the simulated server's answers from a request's 30-byte header. Each longer answer starts
 * from the header that BuildShortAnswer reworks, then appends data and cuts or pads it to its
 * size.
 */
#include "answer.h"

#include <algorithm>

namespace devado::sim {

bool IsRequest(std::string_view request) { return request.size() >= kHeaderSize; }

std::string BuildShortAnswer(std::string_view request) {
  std::string header(request.substr(0, kHeaderSize));
  // A request shorter than a header is padded with spaces, so the edits below stay in range.
  header.resize(kHeaderSize, ' ');
  if (header[0] >= 'a' && header[0] <= 'z') header[0] = static_cast<char>(header[0] - 'a' + 'A');
  // Exchanges bytes 11-14 with bytes 15-18, so "0001" followed by "0002" becomes "0002" followed
  // by "0001".
  std::swap_ranges(header.begin() + 11, header.begin() + 15, header.begin() + 15);
  header.replace(23, 7, "ANSWER ");
  return header;
}

std::string BuildAnswer(std::string_view request) {
  std::string answer = BuildShortAnswer(request);
  answer += "OK:";
  const std::string_view data = request.size() > kHeaderSize ? request.substr(kHeaderSize) : "";
  answer.append(data.rbegin(), data.rend());
  // The 30 header bytes and "OK:" leave room for at most 991 bytes of reversed data.
  if (answer.size() > kMaxMessage) answer.resize(kMaxMessage);
  return answer;
}

std::string BuildLongestAnswer(std::string_view request) {
  std::string answer = BuildAnswer(request);
  while (answer.size() < kMaxMessage) answer += "0123456789";
  answer.resize(kMaxMessage);
  return answer;
}

std::string BuildLongAnswer(std::string_view request) {
  std::string answer = BuildShortAnswer(request);
  answer += "OK:";
  while (answer.size() < 1100) answer += "0123456789";
  answer.resize(1100);
  return answer;
}

}  // namespace devado::sim
