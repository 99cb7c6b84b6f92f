// Bytes shown as one line of text, for the tools that print payloads and log
// records: printable ASCII as it is, backslash, tab, CR and LF as \\, \t, \r
// and \n, every other byte as \xNN.
#pragma once

#include <string>
#include <string_view>

namespace devado {

std::string PrintableBytes(std::string_view bytes);

// The same in double quotes, with '"' escaped as \".
std::string QuotedBytes(std::string_view bytes);

// A JSON string: as QuotedBytes, but every other byte as \u00NN, the
// character of the byte's value, so that each character's code gives back
// one byte and the text stays ASCII.
std::string JsonBytes(std::string_view bytes);

}  // namespace devado
