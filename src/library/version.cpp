/*
 * Gives the library's version, read from the two-digit fields of kClientVersion, as numbers and as
 * a text line. In forwarding mode, DoGetVersionText adds the forwarding library's own version text
 * after a CR LF.
 */
#include "library/version.h"

#include <algorithm>
#include <cstring>

#include "hostlink/dev_ado_session.h"
#include "library/forwarding.h"
#include "support/fields.h"

namespace devado {
namespace {

const uint8_t* Version() { return reinterpret_cast<const uint8_t*>(kClientVersion); }

}  // namespace

std::string VersionLine() {
  return "QuorvalentClient " + OemFieldToStrTrim(Version(), 2) + "." +
         OemFieldToStrTrim(Version() + 2, 2) + "." + OemFieldToStrTrim(Version() + 4, 2);
}

void DoGetVersion(int32_t* major, int32_t* minor) {
  if (major != nullptr) *major = FieldToInt(Version(), 2);
  if (minor != nullptr) *minor = FieldToInt(Version() + 2, 2);
}

uint16_t DoGetVersionText(char* buffer, uint16_t count) {
  // A null buffer counts as no room, so nothing is written to it.
  if (buffer == nullptr) count = 0;
  const std::string line = VersionLine();
  const size_t l = line.size();
  if (count > 0) {
    const size_t n = std::min<size_t>(count, l);
    std::memcpy(buffer, line.data(), n);
    buffer[n] = 0;
  }
  char second[101] = {};
  uint16_t f = 0;
  if (ForwardingMode() && Forwarding().GetVersionText != nullptr) {
    f = Forwarding().GetVersionText(second, 100);
    second[100] = 0;
  }
  if (count > l + 2) {
    buffer[l] = 13;
    buffer[l + 1] = 10;
    const size_t room = count - l - 2;
    const size_t n = std::min(room, strnlen(second, 100));
    std::memcpy(buffer + l + 2, second, n);
    buffer[l + 2 + n] = 0;
  }
  // The count is the line's length, two for CR LF and the forwarding library's reported length,
  // capped at count; a null buffer gives 0.
  return static_cast<uint16_t>(std::min<size_t>(count, f + l + 2));
}

}  // namespace devado
