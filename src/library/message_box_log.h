// A test aid: with DEVADO_MESSAGE_BOX_LOG naming a file when the library
// loads, message boxes are appended to that file, one "caption|text" line
// each, instead of being shown, so that tests of a real host never stop on a
// dialog.
#pragma once

namespace devado {

void InstallMessageBoxLog();

}  // namespace devado
