// Log records as JSON text, for tools that read devado log's output.
#pragma once

#include <string>
#include <string_view>

namespace devado::tool {

// The bytes as a JSON string, quotes included. Printable ASCII stands as it
// is ('"' and '\' escaped); every other byte is written as the character of
// its value, \u0000 to \u00FF, so that each character's code gives back one
// byte and the text stays ASCII.
std::string JsonString(std::string_view bytes);

}  // namespace devado::tool
