#include "form.h"

#include "support/fields.h"

namespace devado::sim {

Form FormOf(const std::string& version) {
  if (!IsVersion(version)) return Form::kOld;
  if (CompareFields(version.data(), "020117", 6) < 0) return Form::kOld;
  if (CompareFields(version.data(), "020118", 6) < 0) return Form::kSeqAnswer;
  return Form::kSeqAlways;
}

bool IsVersion(const std::string& text) {
  if (text.size() != 6) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

const char* FormName(Form form) {
  switch (form) {
    case Form::kOld:
      return "below 020117";
    case Form::kSeqAnswer:
      return "020117";
    case Form::kSeqAlways:
      return "020118 and later";
  }
  return "";
}

}  // namespace devado::sim
