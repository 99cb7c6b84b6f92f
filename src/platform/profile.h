// Profile files: INI text of [section] headers and key=value lines, read and
// written one value at a time. Section and key names are compared without
// regard to case; spaces and tabs around names and values are not part of
// them; lines starting with ';' are comments. A bare file name (without a
// folder) means a file in HomeFolder().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace devado::platform {

// Copies the value of the key, or default_value when the file, the section
// or the key is missing, into buffer as a zero-terminated text cut to
// size - 1 characters. Returns the number of characters copied.
uint32_t ReadProfileValue(std::string_view section, std::string_view key,
                          std::string_view default_value, char* buffer, uint32_t size,
                          const std::string& file_name);

// Sets the key's value, adding the key or the section when missing and
// keeping every other line of the file as it is; makes the file when it
// does not exist. The file is replaced as a whole, so a reader never sees
// it half written. False when it cannot be written, or when a name or the
// value could not be read back from one line (line breaks or zero bytes; a
// section name with ']'; a key that is empty, holds '=' or starts with '['
// or ';').
bool WriteProfileValue(std::string_view section, std::string_view key, std::string_view value,
                       const std::string& file_name);

// The path a profile file name stands for.
std::string ProfilePath(const std::string& file_name);

}  // namespace devado::platform
