#include "protect/cipher_lock.h"

namespace devado {

std::mutex& CipherLock() {
  // Constant-initialised, so it exists before any other static initialiser
  // of the library can call in, and lives until the process ends.
  static constinit std::mutex lock;
  return lock;
}

}  // namespace devado
