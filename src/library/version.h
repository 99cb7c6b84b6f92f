// The library's version as numbers and as a line of text.
#pragma once

#include <cstdint>
#include <string>

namespace devado {

// "QuorvalentClient 2.1.17"
std::string VersionLine();
void DoGetVersion(int32_t* major, int32_t* minor);
uint16_t DoGetVersionText(char* buffer, uint16_t count);

}  // namespace devado
