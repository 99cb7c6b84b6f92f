// The test host's entry: GoogleTest, or with --exit-with-sessions a host
// that ends its process while the library still has sessions under way.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host.h"

namespace {

// Leaves main with the DLL loaded and sessions open: the process exit must
// neither hang nor crash. 0 when the sessions were under way.
int ExitWithSessionsOpen() {
  using namespace devado::win32;
  // Deliberately never freed: the process ends with the library loaded.
  auto* dll = new Dll;
  auto* window = new NotifyWindow;
  if (!dll->Complete()) return 2;
  const Blocks blocks(SimPort("SLOW"));
  const std::string message = Message("a10", "open at exit");
  for (int i = 0; i < 3; ++i) {
    const int32_t handle =
        (*dll)->SendTrans(blocks.connection, blocks.logon, message.data(),
                          static_cast<uint16_t>(message.size()), window->Handle(), kNotify);
    if (handle < 32) return 3;
    if (!window->RunUntil([&] { return !window->States(handle).empty(); }, 30000)) return 4;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--exit-with-sessions") == 0) {
    return ExitWithSessionsOpen();
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
