/*
 * Tests how socket error messages are built from an error code and a context number.
 * SocketErrorText maps both kinds of number to text, and a context's text is a template that takes
 * the code and the code's text. The same table drives both SockErrorMessage and the exception that
 * RaiseSockError throws.
 */
#include "support/sock_error.h"

#include <gtest/gtest.h>

namespace devado {
namespace {

struct MessageCase {
  int32_t code, context;
  const char* message;
};

class SockErrorMessages : public ::testing::TestWithParam<MessageCase> {};

TEST_P(SockErrorMessages, BuildsTheMessage) {
  const MessageCase& c = GetParam();
  // RaiseSockError must throw an ESockError whose what() is the same string that SockErrorMessage
  // returns.
  EXPECT_EQ(SockErrorMessage(c.code, c.context), c.message);
  try {
    RaiseSockError(c.code, c.context);
    FAIL() << "no exception";
  } catch (const ESockError& e) {
    EXPECT_STREQ(e.what(), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, SockErrorMessages,
    ::testing::Values(
        MessageCase{10093, 0, "Successful WSASTARTUP not yet performed"},
        MessageCase{10051, 20008, "Error 10051 (Network is unreachable) connecting"},
        MessageCase{10061, 20008, "Error 10061 (Connection refused) connecting"},
        MessageCase{10024, 20009, "Error 10024 (Too many open files) creating new socket"},
        MessageCase{10054, 20012,
                    "Error 10054 (Connection reset by peer) getting # of bytes in Receive Buffer"},
        MessageCase{10054, 20014, "Error 10054 (Connection reset by peer) recieving"},
        MessageCase{10053, 20015, "Error 10053 (Software caused connection abort) sending"},
        MessageCase{0, 20017, "No address specified"},
        MessageCase{10061, 20017, "No address specified"}, MessageCase{0, 20018, "Socket not open"},
        MessageCase{10105, 20008, "Error 10105 (Unknown Error 10105) connecting"},
        MessageCase{12345, 0, "Unknown Error 12345"}));

TEST(SockError, TextsOfCodesAndContexts) {
  EXPECT_EQ(SocketErrorText(0), "");
  EXPECT_EQ(SocketErrorText(10035), "Operation would block");
  EXPECT_EQ(SocketErrorText(10037), "Operation, already in progress");
  EXPECT_EQ(SocketErrorText(11003), "Non-Recoverable errors: FORMERR, REFUSED, NOTIMP");
  // A context's text keeps its %d and %s unfilled, and SockErrorMessage fills them.
  EXPECT_EQ(SocketErrorText(20012), "Error %d (%s) getting # of bytes in Receive Buffer");
  // Negative codes fall to the "Unknown Error" text as well.
  EXPECT_EQ(SocketErrorText(-7), "Unknown Error -7");
}

}  // namespace
}  // namespace devado
