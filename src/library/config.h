// The configuration read at start-up: which installation this is, and so how
// many cipher passes every frame gets; whether the log masks card numbers;
// and how long an answer is awaited.
#pragma once

#include <cstdint>
#include <string>

namespace devado {

// Reads "InstalledBy" from section "Install" of the enciphered file; when it
// is absent, an installation without a server address but with a local site
// number counts as 1, every other as 0.
int32_t ReadInstalledBy(const std::string& file_name);

// 10 passes for installations of kind 1, 7 for every other.
uint16_t CipherPassesFor(int32_t installed_by);

// "MaskCardNumbers" in section "Log": 1 masks card numbers in the log's
// records; any other value, or none, leaves them as they are.
bool ReadMaskCardNumbers(const std::string& file_name);

// Seconds that a session awaits its answer once the transaction is
// accepted: DEVADO_ANSWER_TIMEOUT when set, else "AnswerTimeout" in section
// "Session"; 0, a negative value or none waits without limit.
int32_t ReadAnswerTimeout(const std::string& file_name);

}  // namespace devado
