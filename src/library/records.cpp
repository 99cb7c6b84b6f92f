#include "library/records.h"

#include <cstring>

#include "library/entry_points.h"
#include "library/startup.h"
#include "log/log.h"
#include "platform/module.h"
#include "platform/socket_errors.h"
#include "session/message_thread.h"
#include "support/fields.h"

namespace devado {
namespace {

constexpr size_t kHeaderLen = 30;
constexpr int32_t kMaxDataLen = 1024 - kHeaderLen;

// Copies a header field into a record field as a zero-terminated string,
// stopping early at a zero byte.
void CopyText(char* dest, const uint8_t* src, size_t width) {
  size_t i = 0;
  for (; i < width && src[i] != 0; ++i) dest[i] = static_cast<char>(src[i]);
  dest[i] = 0;
}

// Copies a record's text field into the header: up to its first zero byte,
// then spaces, so that nothing after the zero (the rest of a host's buffer)
// reaches the server.
void CopyField(uint8_t* dest, const char* src, size_t width) {
  size_t i = 0;
  for (; i < width && src[i] != 0; ++i) dest[i] = static_cast<uint8_t>(src[i]);
  std::memset(dest + i, ' ', width - i);
}

bool AllDigits(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (p[i] < '0' || p[i] > '9') return false;
  }
  return true;
}

}  // namespace

void DoResetTransaction(TTransRecord* record) {
  if (record == nullptr) return;
  record->MsgType[0] = 0;
  record->Ident[0] = 0;
  record->Extra[0] = 0;
  record->Data[0] = 0;
  record->Number1 = record->Number2 = record->Number3 = 0;
  record->DataLen = 0;
}

int32_t DoSendTransaction(const void* connection, const void* logon, TTransRecord* record,
                          DvWindow notify_wnd) {
  if (!SocketsReady()) {
    platform::ShowMessageBox("InitQuorvalentClient hasn't been called successfully.",
                             "QuorvalentClient");
    NoteSendRefusal(platform::kWsaNotInitialised);
    return kNoHandle;
  }
  if (record == nullptr || record->DataLen < 0 || record->DataLen > kMaxDataLen) {
    LogText("SendTransaction refused: data length out of range");
    NoteSendRefusal(DV_REASON_BAD_REQUEST);
    return kNoHandle;
  }
  uint8_t message[1024];
  CopyField(message, record->MsgType, 3);
  CopyField(message + 3, record->Ident, 8);
  IntToField(message + 11, record->Number1, 4);
  IntToField(message + 15, record->Number2, 4);
  IntToField(message + 19, record->Number3, 4);
  if (record->Extra[0] == 0) {
    std::memset(message + 23, ' ', 7);
  } else {
    std::memcpy(message + 23, record->Extra, 7);
  }
  std::memcpy(message + kHeaderLen, record->Data, static_cast<size_t>(record->DataLen));
  const auto total = static_cast<uint16_t>(record->DataLen + kHeaderLen);
  return DoSendTrans(connection, logon, message, total, notify_wnd,
                     static_cast<uint16_t>(NotifyMessage() & 0xFFFF));
}

int32_t DoGetTransactionAnswer(int32_t handle, TTransRecord* record) {
  // Without a record there is nowhere to put the answer: the session is left
  // for a call that has one.
  if (record == nullptr) {
    LogText("GetTransactionAnswer refused: no record");
    return DV_SERVER_ERROR;
  }
  uint8_t answer[1024];
  uint16_t len = sizeof answer;
  const int32_t status = DoReceiveTrans(handle, answer, &len);
  if (status != DV_ANSWER_READY) return status;
  // An answer too short for its header, or with numbers that are not
  // digits, is reported as an error of the server; the record stays as it
  // was.
  if (len < kHeaderLen || !AllDigits(answer + 11, 12)) {
    return DV_SERVER_ERROR;
  }
  CopyText(record->MsgType, answer, 3);
  CopyText(record->Ident, answer + 3, 8);
  CopyText(record->Extra, answer + 23, 7);
  record->Number1 = FieldToInt(answer + 15, 4);
  record->Number2 = FieldToInt(answer + 11, 4);
  record->Number3 = FieldToInt(answer + 19, 4);
  record->DataLen = len - static_cast<int32_t>(kHeaderLen);
  std::memcpy(record->Data, answer + kHeaderLen, static_cast<size_t>(record->DataLen));
  return DV_ANSWER_READY;
}

}  // namespace devado
