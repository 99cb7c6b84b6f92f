// Texts given on the command line may hold any byte: "\xNN" stands for the
// byte NN (two hexadecimal digits) and "\\" for a backslash.
#pragma once

#include <string>

namespace devado::tool {

std::string Unescape(const std::string& text);

}  // namespace devado::tool
