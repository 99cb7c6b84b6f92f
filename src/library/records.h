// The structured form of transactions: a record is turned into a message
// for SendTrans, and an answer back into a record.
#pragma once

#include "devado32.h"

namespace devado {

void DoResetTransaction(TTransRecord* record);
int32_t DoSendTransaction(const void* connection, const void* logon, TTransRecord* record,
                          DvWindow notify_wnd);
int32_t DoGetTransactionAnswer(int32_t handle, TTransRecord* record);

}  // namespace devado
