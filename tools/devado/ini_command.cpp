// devado ini: reads and writes values of an enciphered INI file such as
// Devado.ini.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "commands.h"
#include "protect/crypt_ini_file.h"

namespace devado::tool {
namespace {

// The library's configuration file uses 21 passes.
constexpr int32_t kDefaultPasses = 21;

struct IniOptions {
  std::string file;
  std::string section;
  std::string key;
  std::string value;
  int32_t passes = kDefaultPasses;
};

// FILE is a path as on any command line; the library would look for a bare
// name in its home folder instead.
std::string PathOf(const std::string& file) {
  return file.find('/') == std::string::npos ? "./" + file : file;
}

int Fail(const std::string& file, const std::string& what) {
  std::cerr << "devado: " << file << ": " << what << "\n";
  return 1;
}

// Text a user can read back: printable ASCII and well-formed UTF-8. A value
// deciphered with the wrong number of passes is a run of bytes anywhere in
// the cipher's range, which this almost never is.
bool IsText(std::string_view value) {
  for (size_t i = 0; i < value.size();) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c >= 0x20 && c < 0x7F) {
      ++i;
      continue;
    }
    const size_t follow = c >= 0xC2 && c <= 0xDF   ? 1
                          : c >= 0xE0 && c <= 0xEF ? 2
                          : c >= 0xF0 && c <= 0xF4 ? 3
                                                   : 0;
    if (follow == 0 || i + follow >= value.size()) return false;
    for (size_t k = 1; k <= follow; ++k) {
      if ((static_cast<unsigned char>(value[i + k]) & 0xC0) != 0x80) return false;
    }
    i += follow + 1;
  }
  return true;
}

// Why the file cannot be written, in the system's words where it has some;
// empty when nothing stands in the way. A file that exists must be writable
// itself: the new file replaces it, which its folder alone would allow.
std::string WhyNotWritable(const std::string& path) {
  std::error_code error;
  const std::filesystem::path file(path);
  const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
  if (!std::filesystem::is_directory(folder, error)) return "its folder does not exist";
  if (std::filesystem::exists(file, error)) {
    errno = 0;
    std::FILE* f = std::fopen(path.c_str(), "r+");
    if (f == nullptr) return std::strerror(errno);
    std::fclose(f);
  }
  return "";
}

int RunGet(const IniOptions& o) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(PathOf(o.file), error)) return Fail(o.file, "no such file");
  TCryptIniFile ini(PathOf(o.file));
  // A line break cannot be part of a value: it tells a missing key.
  const std::string stored = ini.ReadString(o.section, o.key, "\n");
  const std::string where = o.key + " in section [" + o.section + "]";
  if (stored == "\n") return Fail(o.file, "no " + where);
  if (stored.empty() && o.passes != 0) {
    return Fail(o.file, where + " is empty; the library reads its default");
  }
  const std::optional<std::string> value = DecipherIniValue(stored, o.passes);
  if (!value) {
    return Fail(o.file, where + " cannot be deciphered with " + std::to_string(o.passes) +
                            " passes; the library reads its default");
  }
  if (o.passes != 0 && !IsText(*value)) {
    return Fail(o.file, where + " does not decipher to text with " + std::to_string(o.passes) +
                            " passes: was it written with another number? (Devado.ini: 21)");
  }
  std::cout << *value << "\n";
  return 0;
}

int RunSet(const IniOptions& o) {
  if (o.value.find_first_of("\r\n") != std::string::npos) {
    throw UsageError("a value cannot hold a line break");
  }
  if (o.value.size() > kMaxCryptIniValue) {
    throw UsageError("a value has at most " + std::to_string(kMaxCryptIniValue) +
                     " characters, this one " + std::to_string(o.value.size()));
  }
  const std::string cannot = "cannot write " + o.key + " in section [" + o.section + "]: ";
  if (const std::string why = WhyNotWritable(PathOf(o.file)); !why.empty()) {
    return Fail(o.file, cannot + why);
  }
  TCryptIniFile ini(PathOf(o.file));
  ini.CryptPasses = o.passes;
  try {
    ini.WriteCryptString(o.section, o.key, o.value);
  } catch (const platform::EIniFileException&) {
    return Fail(o.file, cannot + "the file or its folder cannot be written to");
  }
  return 0;
}

void AddCommon(CLI::App* command, IniOptions& o) {
  command->add_option("FILE", o.file, "The INI file")->required();
  command->add_option("SECTION", o.section, "Section name (any case)")->required();
  command->add_option("KEY", o.key, "Key name (any case)")->required();
  command->add_option("--passes", o.passes, "Cipher passes; 0 for plain values")
      ->default_val(kDefaultPasses)
      ->check(CLI::Range(0, 65535));
}

}  // namespace

void AddIniCommand(CLI::App& app, Run& run) {
  auto get = std::make_shared<IniOptions>();
  auto set = std::make_shared<IniOptions>();
  CLI::App* ini = app.add_subcommand(
      "ini", "Read and write values of an enciphered INI file such as Devado.ini.");

  CLI::App* get_command = ini->add_subcommand("get", "Print the deciphered value of a key");
  AddCommon(get_command, *get);
  get_command->callback([get, &run] { run = [get] { return RunGet(*get); }; });

  CLI::App* set_command =
      ini->add_subcommand("set", "Store a value enciphered (at most 252 characters)");
  AddCommon(set_command, *set);
  set_command->add_option("VALUE", set->value, "The value to store")->required();
  set_command->callback([set, &run] { run = [set] { return RunSet(*set); }; });
}

}  // namespace devado::tool
