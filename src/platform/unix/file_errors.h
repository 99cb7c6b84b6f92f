// System error numbers of folder and file calls in the Windows numbering of
// file_errors.h, so that both backends report alike.
#pragma once

#include <string>

namespace devado::platform::detail {

// The code for errno `system_error` of a call on `path`. A missing entry is
// told apart as Windows does: the file, when its folder exists; the path,
// when the folder is missing too.
int FileErrorOf(int system_error, const std::string& path);

}  // namespace devado::platform::detail
