#include "protect/cipher_lock.h"

#include <new>

namespace devado {

std::mutex& CipherLock() {
  // Made at the first call, whichever static initialiser of the library
  // calls in first, and never destroyed, so that a call late in the
  // process's exit still finds it. (Not constinit: std::mutex is not a
  // constant on every system's thread library.)
  alignas(std::mutex) static unsigned char storage[sizeof(std::mutex)];
  static std::mutex* const lock = new (storage) std::mutex;
  return *lock;
}

}  // namespace devado
