// What each system's backend gives the portable code of this layer.
#pragma once

#include <optional>
#include <string>

namespace devado::platform::detail {

// The library's home folder when DEVADO_HOME is not set, and the folder of
// the process's main program; both end with a separator.
std::string SystemHomeFolder();
std::string ExecutableFolder();

// True for a character that separates folders in a path on this system.
bool IsPathSeparator(char c);

// Shows the system's own message box (or its stand-in) and waits for it.
void ShowSystemMessageBox(const std::string& text, const std::string& caption);

// The whole file; none when it cannot be read, an empty text when it does
// not exist and `missing_is_empty` is set.
std::optional<std::string> ReadWholeFile(const std::string& path, bool missing_is_empty);

// Writes the text to a new file beside `path` and puts it in the file's
// place at once, so that a reader sees either the old file or the new one.
bool ReplaceWholeFile(const std::string& path, const std::string& text);

// The file a path leads to when it is a link; the path itself otherwise.
std::string ResolvedPath(const std::string& path);

}  // namespace devado::platform::detail
