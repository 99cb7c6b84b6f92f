// The shared library loaded from a folder of its own, as a host loads it,
// with its settings pointing into that folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "devado32.h"
#include "platform/module.h"
#include "testing/temp_folder.h"

namespace devado::test_support {

class LoadedLibrary {
 public:
  // Copies the library (and a forwarding library, when given) into `folder`
  // and loads it with DEVADO_HOME and DEVADO_LOG_DIR there and countdown
  // seconds of tick_ms. Real seconds by default: a script server starved of
  // CPU must still read each frame before the library's countdown asks again,
  // or the question joins the frame in one read.
  explicit LoadedLibrary(const TempFolder& folder, const std::string& forwarder = "",
                         const char* tick_ms = "1000") {
    namespace fs = std::filesystem;
    path_ = folder.File("libDevAdo32.so");
    // Copied once per folder: a file that a loaded library maps is never
    // written again.
    fs::copy_file(DEVADO_SO, path_, fs::copy_options::skip_existing);
    if (!forwarder.empty()) {
      fs::copy_file(forwarder, folder.File("libMorint32.so"), fs::copy_options::skip_existing);
    }
    ::setenv("DEVADO_HOME", folder.Folder().c_str(), 1);
    ::setenv("DEVADO_LOG_DIR", folder.Folder().c_str(), 1);
    ::setenv("DEVADO_TICK_MS", tick_ms, 1);
    module_ = platform::LoadModule(path_);
    EXPECT_NE(module_, nullptr);
  }
  ~LoadedLibrary() { Unload(); }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  void Unload() {
    if (module_ != nullptr) platform::UnloadModule(module_);
    module_ = nullptr;
  }

  template <class Fn>
  Fn* Get(const char* name) const {
    return reinterpret_cast<Fn*>(platform::ModuleSymbol(module_, name));
  }

  int32_t SendTrans(const void* c, const void* l, const void* m, uint16_t len) const {
    return Get<decltype(::SendTrans)>("SendTrans")(c, l, m, len, 0, 0);
  }
  int32_t ReceiveTrans(int32_t h, void* buffer, uint16_t* len) const {
    return Get<decltype(::ReceiveTrans)>("ReceiveTrans")(h, buffer, len);
  }
  int32_t AbortSession(int32_t h) const { return Get<decltype(::AbortSession)>("AbortSession")(h); }

 private:
  std::string path_;
  platform::Module module_ = nullptr;
};

}  // namespace devado::test_support
