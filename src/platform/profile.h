// Profile files: INI text of [section] headers and key=value lines, read and
// written one value at a time. Section and key names are compared without
// regard to case; spaces and tabs around names and values are not part of
// them; lines starting with ';' are comments. A bare file name (without a
// folder) means a file in HomeFolder().
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devado::platform {

// The largest profile file that is read or written; a real one holds a few
// hundred bytes. A larger file reads as an empty one and is not changed.
inline constexpr size_t kMaxProfileBytes = 64 * 1024;

enum class ProfileStatus {
  kRead,
  kMissing,
  kNotRegular,  // a folder, pipe or device: never opened for reading
  kTooLarge,    // over kMaxProfileBytes
  kUnreadable,
};

// A profile file read once and split into lines, for looking up many
// values without going back to the file.
class LoadedProfile {
 public:
  // Reads the file. Anything but a regular file of at most kMaxProfileBytes
  // gives an empty profile; Status() says why.
  static LoadedProfile Load(const std::string& file_name);
  // A profile of the given text, as if read from a file.
  explicit LoadedProfile(std::string text);
  // An empty profile.
  LoadedProfile() = default;

  LoadedProfile(LoadedProfile&&) noexcept = default;
  LoadedProfile& operator=(LoadedProfile&&) noexcept = default;

  ProfileStatus Status() const { return status_; }
  // The code of file_errors.h of a failed read, else 0.
  int SystemError() const { return system_error_; }

  // The value of the key (whole, not cut), or none when the section or the
  // key is missing.
  std::optional<std::string_view> Value(std::string_view section, std::string_view key) const;

  // One line of the text: where it lies and what it is.
  struct Line {
    size_t begin = 0;
    size_t end = 0;         // before the line break
    size_t next = 0;        // after the line break
    bool header = false;    // a [section] line
    std::string_view name;  // the section of a header, the key of a key line
  };

 private:
  // On the heap, so that the lines' views stay valid when the object moves.
  std::unique_ptr<const std::string> text_;
  std::vector<Line> lines_;
  ProfileStatus status_ = ProfileStatus::kRead;
  int system_error_ = 0;
};

// Copies the value of the key, or default_value when the file, the section
// or the key is missing (or the file is not one that LoadedProfile reads), into buffer as a
// zero-terminated text cut to size - 1 characters. Returns the number of characters copied.
uint32_t ReadProfileValue(std::string_view section, std::string_view key,
                          std::string_view default_value, char* buffer, uint32_t size,
                          const std::string& file_name);

// Sets the key's value, adding the key or the section when missing and
// keeping every other line of the file as it is; makes the file when it
// does not exist. The file is replaced as a whole, so a reader never sees
// it half written. False when it cannot be written or is not a regular file
// of at most kMaxProfileBytes, or when a name or the
// value could not be read back from one line (line breaks or zero bytes; a
// section name with ']'; a key that is empty, holds '=' or starts with '['
// or ';').
bool WriteProfileValue(std::string_view section, std::string_view key, std::string_view value,
                       const std::string& file_name);

// The path a profile file name stands for.
std::string ProfilePath(const std::string& file_name);

}  // namespace devado::platform
