// The structured form of transactions: a record is turned into a message
// for SendTrans, and an answer back into a record.
#pragma once

#include "devado32.h"

namespace devado {

void DoResetTransaction(TTransRecord* record);
int32_t DoSendTransaction(const void* first, const void* second, TTransRecord* record,
                          DvWindow fourth);
int32_t DoGetTransactionAnswer(int32_t handle, TTransRecord* record);

}  // namespace devado
