// What the system under a backend is known to do otherwise than the
// contract says, where no backend can make up for it.
#pragma once

namespace devado::platform::test_support {

// False where a connection reset by the peer is announced as a plain close
// (error 0): Wine does so; Windows and this layer on Linux give 10054.
bool CloseAfterResetCarriesItsCode();

}  // namespace devado::platform::test_support
