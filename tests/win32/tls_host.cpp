// The Win32 host of the TLS tests. The library reads Devado.ini once per
// process, so each case runs its transaction in a process of its own: this
// program with --transaction PORT FILE, after the test (this program under
// GoogleTest) has written the case's section TLS.
//
// The child's exit status: the final state plus 16 times the length of the
// answer it collected; 0x10000 and above when the host itself went wrong.
// FILE gets the session's cause as GetTransReason gives it at the final
// notification: the number, a line break, the words.
#include "tls_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host.h"

namespace devado::win32 {
namespace {

constexpr DWORD kFinalWaitMs = 120000;

int RunTransaction(int32_t port, const char* reason_file) {
  Dll dll;
  if (!dll.Complete()) return kChildFailed + 1;
  NotifyWindow window;
  const Blocks blocks(port);
  const std::string message = Message("a10", kTlsData);
  const int32_t handle =
      dll->SendTrans(blocks.connection, blocks.logon, message.data(),
                     static_cast<uint16_t>(message.size()), window.Handle(), kNotify);
  if (handle < 32) return kChildFailed + 2;
  const int32_t final_state = window.WaitFinal(handle, kFinalWaitMs);
  if (final_state < 0) return kChildFailed + 3;
  // Asked before the outcome is collected, which releases it.
  char words[512] = {};
  const int32_t reason = dll->GetTransReason(handle, words, sizeof words);
  FILE* out = std::fopen(reason_file, "wb");
  if (out == nullptr) return kChildFailed + 6;
  const bool written = std::fprintf(out, "%ld\n%s", static_cast<long>(reason), words) > 0;
  if (std::fclose(out) != 0 || !written) return kChildFailed + 6;
  char answer[1024];
  uint16_t len = sizeof answer;
  if (dll->ReceiveTrans(handle, answer, &len) != final_state) return kChildFailed + 4;
  if (final_state == DV_ANSWER_READY && len == SimAnswer("a10", kTlsData).size() &&
      std::string(answer, len) != SimAnswer("a10", kTlsData)) {
    return kChildFailed + 5;
  }
  return final_state + 16 * (final_state == DV_ANSWER_READY ? len : 0);
}

}  // namespace
}  // namespace devado::win32

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--transaction") == 0) {
    return devado::win32::RunTransaction(std::atoi(argv[2]), argv[3]);
  }
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(1, 1), &wsa) != 0) return 2;
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  WSACleanup();
  return result;
}
