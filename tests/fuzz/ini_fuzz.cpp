// The reading of Devado.ini: arbitrary text as the file, looked up as
// start-up looks it up, then one value written into it and read back, and
// arbitrary values enciphered and deciphered. Works in a folder of its own,
// removed at exit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "library/config.h"
#include "platform/profile.h"
#include "protect/crypt_ini_file.h"
#include "testing/temp_folder.h"

namespace {

// A broken rule: says which, for the report of the finding.
void Fail(int line) {
  std::fprintf(stderr, "check failed at %s:%d\n", __FILE__, line);
  std::abort();
}
#define CHECK(ok) ((ok) ? static_cast<void>(0) : Fail(__LINE__))

std::string_view Trim(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

const devado::test_support::TempFolder& Folder() {
  static const devado::test_support::TempFolder folder;
  return folder;
}

// The input's first line split at '|' into section, key and value; the
// file is written only for a line that names all three (writing is slow).
struct Edit {
  std::string section, key, value;
  bool write = false;
};

Edit EditOf(std::string_view input) {
  const std::string_view line = input.substr(0, input.find('\n'));
  const size_t a = line.find('|');
  const size_t b = a == std::string_view::npos ? a : line.find('|', a + 1);
  if (b == std::string_view::npos) return {"Install", "InstalledBy", std::string(line)};
  return {std::string(line.substr(0, a)), std::string(line.substr(a + 1, b - a - 1)),
          std::string(line.substr(b + 1)), true};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string path = Folder().File("Devado.ini");
  Folder().Write("Devado.ini", input);

  // Start-up's look-ups, from the file read once.
  const devado::Config config = devado::Config::Load(path);
  CHECK(config.Problem().empty());
  const int32_t installed_by = devado::ReadInstalledBy(config);
  CHECK(devado::CipherPassesFor(installed_by) == (installed_by == 1 ? 10 : 7));
  devado::ReadMaskCardNumbers(config);

  // A value written into the file reads back as written, less the spaces
  // around it, whatever else the file holds.
  const Edit edit = EditOf(input);
  if (edit.write && devado::platform::WriteProfileValue(edit.section, edit.key, edit.value, path)) {
    const devado::platform::LoadedProfile profile = devado::platform::LoadedProfile::Load(path);
    const auto value = profile.Value(edit.section, edit.key);
    CHECK(value.has_value() && *value == Trim(edit.value));
  }

  // Enciphering and deciphering: a value of printable characters comes back
  // without the spaces at its end; any stored text deciphers or gives none.
  for (const int32_t passes : {21, 2, 0}) {
    const std::string stored = devado::EncipherIniValue(edit.value, passes);
    const auto back = devado::DecipherIniValue(stored, passes);
    bool printable = true;
    for (const char c : edit.value) {
      const auto byte = static_cast<uint8_t>(c);
      printable = printable && byte >= 32 && byte <= 254;
    }
    if (printable && edit.value.size() <= devado::kMaxCryptIniValue) {
      const std::string_view v = edit.value;
      CHECK(back.has_value() &&
            *back == (passes == 0 ? v : v.substr(0, v.find_last_not_of(' ') + 1)));
    }
    devado::DecipherIniValue(input, passes);
  }
  return 0;
}
