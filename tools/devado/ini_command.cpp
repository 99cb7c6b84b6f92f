// devado ini: reads and writes values of an enciphered INI file such as
// Devado.ini.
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
  std::cout << *value << "\n";
  return 0;
}

int RunSet(const IniOptions& o) {
  TCryptIniFile ini(PathOf(o.file));
  ini.CryptPasses = o.passes;
  try {
    ini.WriteCryptString(o.section, o.key, o.value);
  } catch (const platform::EIniFileException& e) {
    return Fail(o.file, e.Message());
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

void AddIniCommand(CLI::App& app, int& status) {
  auto get = std::make_shared<IniOptions>();
  auto set = std::make_shared<IniOptions>();
  CLI::App* ini = app.add_subcommand(
      "ini", "Read and write values of an enciphered INI file such as Devado.ini.");
  ini->require_subcommand(1);

  CLI::App* get_command = ini->add_subcommand("get", "Print the deciphered value of a key");
  AddCommon(get_command, *get);
  get_command->callback([get, &status] { status = RunGet(*get); });

  CLI::App* set_command =
      ini->add_subcommand("set", "Store a value enciphered (at most 252 characters)");
  AddCommon(set_command, *set);
  set_command->add_option("VALUE", set->value, "The value to store")->required();
  set_command->callback([set, &status] { status = RunSet(*set); });
}

}  // namespace devado::tool
