#include "platform/code_page.h"

namespace devado::platform {

// No code pages here: the text of files and terminals is UTF-8.
bool SystemAnsiToOem(const void*, void*, size_t) { return false; }
bool SystemOemToAnsi(const void*, void*, size_t) { return false; }

}  // namespace devado::platform
