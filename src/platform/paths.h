// The two folders the library finds its files in. Both are read once, at
// first use, and end with '/'.
#pragma once

#include <string>

namespace devado::platform {

// The folder that stands for the Windows directory: Devado.ini and the
// error-text files (DEVADO_HOME, default /etc/devado).
std::string WindowsDirectory();

// The folder of the host executable, the process's main program, in which
// the log folder is made (DEVADO_LOG_DIR when set).
std::string HostExecutableFolder();

// Point the folders elsewhere, for tests and tools; a '/' is added when
// missing. An empty folder makes the next use read the setting again.
void SetWindowsDirectory(std::string folder);
void SetHostExecutableFolder(std::string folder);

}  // namespace devado::platform
