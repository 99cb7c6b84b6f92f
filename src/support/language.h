// Texts in the user's language, read from a small file of key=text lines in
// the home folder. The file name ends in a two-letter language code; when
// that file cannot be read, the same name with "se", "no" and "en" is tried
// in that order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace devado {

class TNvLanguage {
 public:
  // Never fails: without a readable file the list stays empty.
  explicit TNvLanguage(const std::string& file_name);
  virtual ~TNvLanguage() = default;

  // The text after the first '=' of the first line, in sorted order, whose
  // part before it equals the key without regard to case; the key itself
  // when there is no such line or its text is empty.
  virtual std::string Text(std::string_view key) const;

 private:
  std::vector<std::string> lines_;  // sorted without regard to case
};

}  // namespace devado
