/*
 * Loads a file of key=text lines into a list sorted without regard to case, trying other language
 * codes when the named file cannot be read, and answers lookups by scanning that list from the
 * start. LoadLines does the reading and splitting; the comparison helpers fold only the ASCII
 * letters A to Z.
 */
#include "support/language.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/paths.h"

namespace devado {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool LessNoCase(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(Lower(x)) < static_cast<unsigned char>(Lower(y));
  });
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

// Reads the file's lines (LF or CR LF); false when it cannot be read.
bool LoadLines(const std::string& path, std::vector<std::string>& lines) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return false;

  lines.clear();
  size_t start = 0;
  // A final LF ends the loop without adding an empty line; empty lines between others are kept,
  // and Text passes over them because they have no '='.
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = end + 1;
  }
  return true;
}

}  // namespace

TNvLanguage::TNvLanguage(const std::string& file_name) {
  std::string path = platform::HomeFolder() + file_name;
  // The last two characters of the full path are taken as the file's own code, so that the
  // fallback loop skips it: for "err_txt.se" the tries are .se, then .no, then .en.
  const std::string own_code = path.size() >= 2 ? path.substr(path.size() - 2) : "";

  static constexpr const char* kFallbacks[] = {"se", "no", "en"};
  bool loaded = LoadLines(path, lines_);
  for (const char* code : kFallbacks) {
    if (loaded || path.size() < 2) break;
    if (own_code == code) continue;
    // Each try overwrites the two characters that the try before it left at the end of the path.
    path.replace(path.size() - 2, 2, code);
    loaded = LoadLines(path, lines_);
  }
  // Whole lines are compared, so among lines with the same key the one whose text sorts first is
  // the one Text finds.
  std::stable_sort(lines_.begin(), lines_.end(), LessNoCase);
}

std::string TNvLanguage::Text(std::string_view key) const {
  for (const std::string& line : lines_) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos ||
        !EqualNoCase(std::string_view(line).substr(0, equals), key)) {
      continue;
    }
    const std::string text = line.substr(equals + 1);
    return text.empty() ? std::string(key) : text;
  }
  return std::string(key);
}

}  // namespace devado
