/*
 * Builds the messages of the library's exceptions: texts are looked up in one shared TNvLanguage,
 * which is loaded under a lock at the first lookup and dropped by ForgetErrorTexts, and a nonzero
 * code is appended to the text.
 */
#include "support/nv_error.h"

#include <cstdio>
#include <memory>
#include <mutex>

#include "support/language.h"

namespace devado {
namespace {

std::mutex texts_lock;
std::unique_ptr<TNvLanguage> texts;  // guarded by texts_lock

std::string WithCode(std::string message, int32_t code) {
  if (code != 0) {
    char digits[16];
    // "%.2d" gives at least two digits, so code 7 appends " 07".
    std::snprintf(digits, sizeof digits, " %.2d", static_cast<int>(code));
    message += digits;
  }
  return message;
}

}  // namespace

std::string NvErrorMessage(std::string_view class_name, int32_t code) {
  std::string text;
  {
    std::lock_guard<std::mutex> guard(texts_lock);
    if (!texts) texts = std::make_unique<TNvLanguage>("err_txt.se");
    text = texts->Text(class_name);
  }
  return WithCode(std::move(text), code);
}

void RaiseNvError(std::string_view class_name, int32_t code) {
  // This overload does not consult the error texts.
  throw ENvError(WithCode(std::string(class_name.substr(0, 32)), code));
}

void ForgetErrorTexts() {
  std::lock_guard<std::mutex> guard(texts_lock);
  texts.reset();
}

}  // namespace devado
