/*
 * Maps an announced protocol version to one of the exchange forms and names each form for output;
 * anything but exactly six digits counts as the oldest form.
 */
#include "form.h"

namespace devado::sim {

Form FormOf(const std::string& version) {
  return IsVersion(version) ? FormOfVersion(version.data()) : Form::kOld;
}

bool IsVersion(const std::string& text) {
  if (text.size() != 6) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string FormName(Form form) {
  switch (form) {
    case Form::kOld:
      return std::string("below ") + kClientVersion;
    case Form::kSeqOnAnswer:
      return kClientVersion;
    case Form::kSeqAlways:
      return std::string(kSeqAlwaysVersion) + " and later";
  }
  return "";
}

}  // namespace devado::sim
