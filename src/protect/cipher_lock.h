// The one lock that serialises the data cipher and the seal for all threads.
#pragma once

#include <mutex>

namespace devado {

std::mutex& CipherLock();

}  // namespace devado
