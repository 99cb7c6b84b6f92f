/*
 * Reads process resource figures straight from the system: heap bytes in use from mallinfo2, CPU
 * seconds from getrusage, the open-file limit (raised on request) and the number of open
 * descriptors. It also offers a wait for one descriptor to become readable. A failing getrusage or
 * getrlimit gives 0.
 */
#include "platform/resources.h"

#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>

#include <climits>
#include <filesystem>
#include <system_error>

namespace devado::platform {

uint64_t HeapBytesInUse() {
  const struct mallinfo2 info = ::mallinfo2();
  // uordblks counts the bytes handed out from the arenas and hblkhd the bytes in separately mapped
  // blocks, so the sum covers both kinds.
  return info.uordblks + info.hblkhd;
}

double ProcessCpuSeconds() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

uint64_t RaiseOpenFileLimitTo(uint64_t wanted) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < wanted) {
    // Never asks above the hard limit: with wanted 65536 and a hard limit of 4096, the request is
    // for 4096.
    const rlim_t raised = wanted < limit.rlim_max ? static_cast<rlim_t>(wanted) : limit.rlim_max;
    rlimit next = limit;
    next.rlim_cur = raised;
    if (::setrlimit(RLIMIT_NOFILE, &next) == 0) limit.rlim_cur = raised;
  }
  return limit.rlim_cur;
}

int OpenFileCount() {
  std::error_code error;
  int count = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/self/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    ++count;
  }
  return count - 1;  // the listing's own descriptor
}

bool WaitReadable(int fd, uint32_t timeout_ms) {
  pollfd p{};
  p.fd = fd;
  p.events = POLLIN;
  // A timeout above INT_MAX would turn negative as an int, which poll takes as no limit.
  const int timeout = timeout_ms > INT_MAX ? INT_MAX : static_cast<int>(timeout_ms);
  return ::poll(&p, 1, timeout) == 1 && (p.revents & POLLIN) != 0;
}

}  // namespace devado::platform
