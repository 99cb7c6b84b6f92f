// The two folders the library finds its files in. Both are read once, at
// first use, and end with a separator ('/', or '\\' where Windows chose).
#pragma once

#include <string>

namespace devado::platform {

// The library's home folder: Devado.ini and the error-text files. On
// Windows the Windows directory, elsewhere /etc/devado; DEVADO_HOME, when
// set, comes first on every system (tests and trials point it elsewhere).
std::string HomeFolder();

// The folder of the host executable, the process's main program, in which
// the log folder is made (DEVADO_LOG_DIR when set).
std::string HostExecutableFolder();

// Point the folders elsewhere, for tests and tools; a '/' is added when no
// separator ends them. An empty folder makes the next use read the setting again.
void SetHomeFolder(std::string folder);
void SetHostExecutableFolder(std::string folder);

}  // namespace devado::platform
