/*
 * Reads and writes key=value entries in INI-style profile files. A file is read whole and split
 * into Line records holding offsets into the text, with flags for section headers and the names of
 * headers and keys. FindKey walks these records to locate a key inside its section. LoadedProfile
 * keeps its text behind a pointer, so the views that Value returns point into storage that stays
 * where it is. WriteProfileValue reads the file again under write_lock, splices in one entry and
 * replaces the whole file.
 */
#include "platform/profile.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/common/backend.h"
#include "platform/paths.h"

namespace devado::platform {
namespace {

// Read-modify-write of a file by two threads of this process must not lose
// one of the changes.
std::mutex write_lock;

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

// Strips only spaces and tabs, at both ends; an all-blank string gives an empty view.
std::string_view Trim(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

using Line = LoadedProfile::Line;

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    Line line;
    line.begin = begin;
    const size_t newline = text.find('\n', begin);
    line.next = newline == std::string::npos ? text.size() : newline + 1;
    line.end = newline == std::string::npos ? text.size() : newline;
    // A '\r' before the '\n' is left out of the line, so CRLF files read like LF ones, while next
    // still points past the '\n'.
    if (line.end > begin && text[line.end - 1] == '\r') --line.end;

    const std::string_view body = Trim(text.substr(begin, line.end - begin));
    // A header's name is what lies between '[' and the first ']', or the rest of the line when
    // there is no ']'.
    if (!body.empty() && body[0] == '[') {
      line.header = true;
      const size_t close = body.find(']');
      line.name = Trim(
          body.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
    } else if (!body.empty() && body[0] != ';') {
      const size_t equals = body.find('=');
      if (equals != std::string_view::npos) line.name = Trim(body.substr(0, equals));
    }
    lines.push_back(line);
    begin = line.next;
  }
  return lines;
}

// The line of the key in the section, or lines.size().
size_t FindKey(const std::vector<Line>& lines, std::string_view section, std::string_view key,
               size_t* section_header, size_t* section_last) {
  // Only the first section whose name matches is searched; the next header ends the search without
  // the key.
  bool inside = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const Line& line = lines[i];
    if (line.header) {
      if (inside) return lines.size();  // the section ended without the key
      inside = EqualNoCase(line.name, section);
      if (inside) *section_header = *section_last = i;
    } else if (inside) {
      // Empty lines do not count, so a new key goes after the section's last non-empty line rather
      // than after trailing empty lines.
      if (line.begin != line.end) *section_last = i;
      if (!line.name.empty() && EqualNoCase(line.name, key)) return i;
    }
  }
  return lines.size();
}

// Refuses what would not read back the same: a line break or NUL anywhere, a blank section or one
// holding ']', or a key that is blank, holds '=' or would read as a header or comment.
bool Storable(std::string_view section, std::string_view key, std::string_view value) {
  const auto has_break = [](std::string_view s) {
    return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
  };
  if (has_break(section) || has_break(key) || has_break(value)) return false;
  if (Trim(section).empty() || section.find(']') != std::string_view::npos) return false;
  const std::string_view name = Trim(key);
  return !name.empty() && key.find('=') == std::string_view::npos && name[0] != '[' &&
         name[0] != ';';
}

}  // namespace

// A name with no path separator lives in the home folder; any other name is used as given.
std::string ProfilePath(const std::string& file_name) {
  const bool bare = std::none_of(file_name.begin(), file_name.end(), detail::IsPathSeparator);
  return bare ? HomeFolder() + file_name : file_name;
}

LoadedProfile::LoadedProfile(std::string text)
    : text_(std::make_unique<const std::string>(std::move(text))), lines_(SplitLines(*text_)) {}

LoadedProfile LoadedProfile::Load(const std::string& file_name) {
  std::string text;
  int error = 0;
  const detail::FileRead read =
      detail::ReadRegularFile(ProfilePath(file_name), kMaxProfileBytes, text, &error);
  LoadedProfile profile(std::move(text));
  // The system error code is kept whatever the status turns out to be.
  profile.system_error_ = error;
  switch (read) {
    case detail::FileRead::kRead:
      profile.status_ = ProfileStatus::kRead;
      break;
    case detail::FileRead::kMissing:
      profile.status_ = ProfileStatus::kMissing;
      break;
    case detail::FileRead::kNotRegular:
      profile.status_ = ProfileStatus::kNotRegular;
      break;
    case detail::FileRead::kTooLarge:
      profile.status_ = ProfileStatus::kTooLarge;
      break;
    case detail::FileRead::kFailed:
      profile.status_ = ProfileStatus::kUnreadable;
      break;
  }
  return profile;
}

std::optional<std::string_view> LoadedProfile::Value(std::string_view section,
                                                     std::string_view key) const {
  if (!text_) return std::nullopt;
  size_t header = 0, last = 0;
  const size_t at = FindKey(lines_, Trim(section), Trim(key), &header, &last);
  if (at >= lines_.size()) return std::nullopt;
  const std::string_view line =
      std::string_view(*text_).substr(lines_[at].begin, lines_[at].end - lines_[at].begin);
  // The value is whatever follows the first '=', trimmed, so 'k =  v ' gives 'v'.
  return Trim(line.substr(line.find('=') + 1));
}

uint32_t ReadProfileValue(std::string_view section, std::string_view key,
                          std::string_view default_value, char* buffer, uint32_t size,
                          const std::string& file_name) {
  // Without room even for the NUL, nothing is written and 0 is returned.
  if (buffer == nullptr || size == 0) return 0;
  const LoadedProfile profile = LoadedProfile::Load(file_name);
  // The default is used both when the key is absent and when the file could not be read.
  const std::string_view value = profile.Value(section, key).value_or(default_value);
  // One byte is kept for the NUL: a 5-byte value into a buffer of size 4 copies 3 bytes and
  // returns 3.
  const size_t n = std::min<size_t>(value.size(), size - 1);
  if (n > 0) std::memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
  return static_cast<uint32_t>(n);
}

bool WriteProfileValue(std::string_view section, std::string_view key, std::string_view value,
                       const std::string& file_name) {
  if (!Storable(section, key, value)) return false;
  std::lock_guard<std::mutex> guard(write_lock);
  const std::string path = detail::ResolvedPath(ProfilePath(file_name));
  std::string content;
  const detail::FileRead read = detail::ReadRegularFile(path, kMaxProfileBytes, content);
  // A file that exists but cannot be read whole is left as it is, rather than being overwritten
  // with only the new entry.
  if (read != detail::FileRead::kRead && read != detail::FileRead::kMissing) return false;
  const std::string* text = &content;

  const std::vector<Line> lines = SplitLines(*text);
  const size_t first_break = text->find('\n');
  // New line breaks follow the file's first break: CRLF when it is '\r\n', LF otherwise, including
  // for an empty file.
  const std::string eol =
      first_break != std::string::npos && first_break > 0 && (*text)[first_break - 1] == '\r'
          ? "\r\n"
          : "\n";
  // The key is written trimmed and the value exactly as given.
  const std::string entry = std::string(Trim(key)) + "=" + std::string(value);

  std::string out;
  size_t header = lines.size(), last = 0;
  const size_t at = FindKey(lines, Trim(section), Trim(key), &header, &last);
  if (at < lines.size()) {
    // Replaces only the key's line up to its break, keeping the break and everything after it.
    out = text->substr(0, lines[at].begin) + entry + text->substr(lines[at].end);
  } else if (header < lines.size()) {
    const Line& after = lines[last];
    // A last line that ends in a lone '\r' has no line break yet.
    const bool has_break = after.next > after.begin && (*text)[after.next - 1] == '\n';
    // Inserts the entry after the section's last non-empty line, or after its header when it has
    // none, adding a break first when that line ends the file without one.
    out = text->substr(0, after.next) + (has_break ? "" : eol) + entry + eol +
          text->substr(after.next);
  } else {
    // Without the section, a new one is appended after a blank line that separates it from any
    // earlier content.
    out = *text;
    if (!out.empty() && out.back() != '\n') out += eol;
    if (!out.empty()) out += eol;
    out += "[" + std::string(Trim(section)) + "]" + eol + entry + eol;
  }
  return detail::ReplaceWholeFile(path, out);
}

}  // namespace devado::platform
