// The protocol's core in virtual time: whole exchanges in the three forms,
// however the server's bytes are cut or merged, with noise around them and a
// reset at every step; the cases a strict server or a hostile network brings.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "core_driver.h"
#include "devado32.h"

namespace devado::test_support {
namespace {

using Bytes = std::vector<uint8_t>;

const std::string kMessage = "a10TERM0001001200340056EXTRA  DATA";
const std::string kAnswer = "A10TERM000100340012005600000OK" + std::string("ANSWER-DATA");

std::string Pad21(const std::string& s) { return s + std::string(21 - s.size(), ' '); }
const std::string kLogonFields = Pad21("user") + Pad21("secret") + "020117";

// One form of the exchange: what a well-behaved server sends, frame by
// frame, and what the client must write in return.
struct Form {
  const char* name;
  std::vector<std::string> server;
  std::vector<std::string> client;
};

const std::vector<Form>& Forms() {
  static const std::vector<Form> forms = {
      {"020100", {"READY", "ACK", "ACK", kAnswer}, {kLogonFields, kMessage, "ACK"}},
      {"020117",
       {"READY$020117", "ACK", "ACK", "5" + kAnswer, "5EOT"},
       {"1LOGON$" + kLogonFields, kMessage, "5ACK"}},
      {"020118",
       {"READY$020118", "1ACK", "2ACK", "7" + kAnswer, "7EOT"},
       {"1LOGON$" + kLogonFields, "2" + kMessage, "7ACK"}},
  };
  return forms;
}

Bytes Stream(const std::vector<std::string>& payloads, size_t from = 0) {
  Bytes all;
  for (size_t i = from; i < payloads.size(); ++i) {
    const Bytes f = ServerFrame(payloads[i]);
    all.insert(all.end(), f.begin(), f.end());
  }
  return all;
}

Bytes Slice(const Bytes& b, size_t from, size_t to) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

Bytes Noise(size_t n, uint32_t seed) {
  Bytes out(n);
  std::mt19937 rng(seed);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// The end of a sound exchange: the answer, states 2 and 1, the connection
// closed, no countdown left, and one reply for each frame that asks one.
void ExpectCompleted(const CoreDriver& d, const Form& form, const std::string& how) {
  EXPECT_EQ(d.writes(), form.client) << form.name << ", " << how;
  EXPECT_EQ(d.states(), (std::vector<int32_t>{DV_ACCEPTED, DV_ANSWER_READY}))
      << form.name << ", " << how;
  EXPECT_EQ(d.answer(), kAnswer) << form.name << ", " << how;
  EXPECT_TRUE(d.closed()) << form.name << ", " << how;
  EXPECT_FALSE(d.countdown_runs()) << form.name << ", " << how;
}

TEST(CoreExchange, OneFramePerRead) {
  for (const Form& form : Forms()) {
    CoreDriver d(kMessage);
    d.Connected();
    for (const std::string& p : form.server) d.Server(p);
    ExpectCompleted(d, form, "one frame per read");
  }
}

// What the server writes in one go: each frame after a frame of the
// client's, but the transaction's "ACK" and the answer together.
std::vector<std::vector<std::string>> Turns(const Form& form) {
  std::vector<std::vector<std::string>> turns;
  for (size_t i = 0; i < form.server.size(); ++i) {
    if (i == 3) {
      turns.back().push_back(form.server[i]);
    } else {
      turns.push_back({form.server[i]});
    }
  }
  return turns;
}

// Each of the server's writes in two reads, cut at every byte: frames
// merged in one read and frames split across two give the same exchange.
TEST(CoreExchange, EachWriteCutAtEveryByte) {
  for (const Form& form : Forms()) {
    const std::vector<std::vector<std::string>> turns = Turns(form);
    for (size_t t = 0; t < turns.size(); ++t) {
      const Bytes stream = Stream(turns[t]);
      for (size_t cut = 0; cut <= stream.size(); ++cut) {
        CoreDriver d(kMessage);
        d.Connected();
        for (size_t i = 0; i < t; ++i) d.Feed(Stream(turns[i]));
        d.Feed(Slice(stream, 0, cut));
        d.Feed(Slice(stream, cut, stream.size()));
        for (size_t i = t + 1; i < turns.size(); ++i) d.Feed(Stream(turns[i]));
        ExpectCompleted(d, form, "write " + std::to_string(t) + " cut at " + std::to_string(cut));
      }
    }
  }
}

// One read gets one frame back at most, however much of the server's side
// it holds: what the server wrote before it could have read the client's
// reply is no reply to it.
TEST(CoreExchange, OneFrameBackPerRead) {
  for (const Form& form : Forms()) {
    CoreDriver d(kMessage);
    d.Connected();
    d.Feed(Stream(form.server));
    EXPECT_EQ(d.writes(), std::vector<std::string>{form.client[0]}) << form.name;
    EXPECT_TRUE(d.states().empty()) << form.name;
    EXPECT_TRUE(d.Logged("Frame not taken as a reply")) << form.name;
    for (size_t n : d.writes_per_event()) EXPECT_LE(n, 1u) << form.name;
  }
}

// Every byte in a read of its own.
TEST(CoreExchange, ByteByByte) {
  for (const Form& form : Forms()) {
    const Bytes stream = Stream(form.server);
    CoreDriver d(kMessage);
    d.Connected();
    for (size_t i = 0; i < stream.size(); ++i) d.Feed(Slice(stream, i, i + 1));
    ExpectCompleted(d, form, "byte by byte");
  }
}

// Bytes that belong to no frame before, between or after the frames, in the
// same read as what follows them: dropped without a reply.
TEST(CoreExchange, NoiseAroundFrames) {
  for (const Form& form : Forms()) {
    for (size_t gap = 0; gap <= form.server.size(); ++gap) {
      for (size_t size : {size_t{5}, size_t{60}, size_t{1100}}) {
        std::vector<Bytes> reads;
        for (size_t i = 0; i < form.server.size(); ++i)
          reads.push_back(ServerFrame(form.server[i]));
        const Bytes noise = Noise(size, static_cast<uint32_t>(gap * 7 + size));
        if (gap < reads.size()) {
          reads[gap].insert(reads[gap].begin(), noise.begin(), noise.end());
        } else {
          reads.back().insert(reads.back().end(), noise.begin(), noise.end());
        }
        CoreDriver d(kMessage);
        d.Connected();
        for (const Bytes& r : reads) d.Feed(r);
        const std::string how =
            "noise of " + std::to_string(size) + " before frame " + std::to_string(gap);
        ExpectCompleted(d, form, how);
        if (gap < form.server.size()) {
          EXPECT_TRUE(d.Logged("Dropped " + std::to_string(size) + " bytes")) << how;
        }
      }
    }
  }
}

// A reset after each step: the outcome is 4 unless one was posted already,
// and a final state is final: no reconnection, nothing more written or
// posted, however long the countdowns would have run.
TEST(CoreExchange, ResetAtEveryStep) {
  for (const Form& form : Forms()) {
    for (size_t step = 0; step <= form.server.size() + 1; ++step) {
      CoreDriver d(kMessage);
      if (step > 0) d.Connected();
      for (size_t i = 0; i + 1 < step; ++i) d.Server(form.server[i]);
      const std::vector<int32_t> before = d.states();
      const size_t writes = d.writes().size();
      d.PeerClosed();
      std::vector<int32_t> expected = before;
      if (before.empty() || before.back() == DV_ACCEPTED) expected.push_back(DV_CONNECTION_LOST);
      const std::string how =
          std::string(form.name) + ", reset before frame " + std::to_string(step);
      EXPECT_EQ(d.states(), expected) << how;
      EXPECT_TRUE(d.closed()) << how;
      EXPECT_FALSE(d.countdown_runs()) << how;
      d.Advance(2'000'000);
      for (size_t i = step > 0 ? step - 1 : 0; i < form.server.size(); ++i)
        d.Server(form.server[i]);
      EXPECT_EQ(d.states(), expected) << how;
      EXPECT_EQ(d.writes().size(), writes) << how;
      EXPECT_EQ(d.reconnects(), 0) << how;
    }
  }
}

// A write that fails (the connection reset under it) at each of the client's
// writes: the session ends with a posted outcome and stays collectable.
TEST(CoreExchange, SendFailureAtEveryWrite) {
  for (const Form& form : Forms()) {
    for (size_t failing = 0; failing < form.client.size(); ++failing) {
      CoreDriver d(kMessage);
      d.FailWrite(failing);
      d.Connected();
      for (const std::string& p : form.server) d.Server(p);
      const std::string how =
          std::string(form.name) + ", write " + std::to_string(failing) + " fails";
      const bool answer_ack = failing == form.client.size() - 1;
      // The old form reports the answer before acknowledging it.
      const bool old_answer = answer_ack && std::string(form.name) == "020100";
      std::vector<int32_t> expected;
      if (failing == 2) expected.push_back(DV_ACCEPTED);
      expected.push_back(old_answer ? DV_ANSWER_READY : DV_CONNECTION_LOST);
      EXPECT_EQ(d.states(), expected) << how;
      EXPECT_EQ(d.writes().size(), failing) << how;
      EXPECT_TRUE(d.closed()) << how;
      EXPECT_FALSE(d.countdown_runs()) << how;
      if (answer_ack && !old_answer) {
        EXPECT_EQ(d.answer(), kAnswer) << how;
        EXPECT_TRUE(d.Logged("Answer received, but its acknowledgement could not be sent")) << how;
      }
      d.Advance(2'000'000);
      EXPECT_EQ(d.states(), expected) << how;
      EXPECT_EQ(d.reconnects(), 0) << how;
    }
  }
}

// A read that fails once the answer is in: 4, and the log says why.
TEST(CoreExchange, ReadFailureAfterTheAnswer) {
  const Form& form = Forms()[2];
  CoreDriver d(kMessage);
  d.Connected();
  for (size_t i = 0; i < 4; ++i) d.Server(form.server[i]);
  d.ReadFails();
  EXPECT_EQ(d.states(), (std::vector<int32_t>{DV_ACCEPTED, DV_CONNECTION_LOST}));
  EXPECT_EQ(d.answer(), kAnswer);
  EXPECT_TRUE(d.Logged("Error 10054"));
  EXPECT_TRUE(d.Logged("Answer received, but the connection was lost before the end"));
  EXPECT_TRUE(d.closed());
  EXPECT_FALSE(d.countdown_runs());
}

// A driver of a "020118" exchange whose transaction is accepted: the answer
// is awaited.
CoreDriver AwaitingAnswer(TCoreSettings settings = {}) {
  CoreDriver d(kMessage, settings);
  d.Connected();
  for (const char* p : {"READY$020118", "1ACK", "2ACK"}) d.Server(p);
  return d;
}

TEST(CoreCases, GarbageThenAnswerInOneReadGetsOneReply) {
  for (size_t garbage : {size_t{5}, size_t{60}}) {
    CoreDriver d = AwaitingAnswer();
    Bytes read = Noise(garbage, 3);
    const Bytes answer = ServerFrame("7" + kAnswer);
    read.insert(read.end(), answer.begin(), answer.end());
    d.Feed(read);
    EXPECT_EQ(d.writes().back(), "7ACK") << garbage;
    EXPECT_EQ(d.writes().size(), 3u) << garbage;
  }
  // Garbage kept from an earlier read, then the answer 150 ms later.
  CoreDriver d = AwaitingAnswer();
  d.Feed(Noise(60, 4));
  d.Advance(150);
  d.Server("7" + kAnswer);
  EXPECT_EQ(d.writes().size(), 3u);
  EXPECT_EQ(d.writes().back(), "7ACK");
}

// Bursts of noise while the answer is awaited are one damaged frame: one
// "0NAK", and the server's repeat completes the exchange.
TEST(CoreCases, NoiseBurstIsOneDamagedFrame) {
  for (size_t burst : {size_t{3000}, size_t{64 * 1024}, size_t{1024 * 1024}}) {
    CoreDriver d = AwaitingAnswer();
    const Bytes noise = Noise(burst, 5);
    for (size_t at = 0; at < burst; at += 4096) {
      d.Feed(Slice(noise, at, std::min(burst, at + 4096)));
    }
    d.Advance(1000);
    EXPECT_EQ(d.writes().back(), "0NAK") << burst;
    EXPECT_EQ(d.writes().size(), 3u) << burst;
    d.Server("7" + kAnswer);
    d.Server("7EOT");
    EXPECT_EQ(d.states(), (std::vector<int32_t>{DV_ACCEPTED, DV_ANSWER_READY})) << burst;
    EXPECT_EQ(d.answer(), kAnswer) << burst;
  }
}

TEST(CoreCases, LongFramesAmongStrayBytesAndPieces) {
  // 30 stray bytes, a 1,041-byte answer, "EOT" and "ENQ", in 100-byte pieces.
  const std::string answer = "7" + kAnswer + std::string(1023 - kAnswer.size(), 'x');
  CoreDriver d = AwaitingAnswer();
  Bytes stream = Noise(30, 6);
  const Bytes frames = Stream({answer, "7EOT", "7ENQ"});
  stream.insert(stream.end(), frames.begin(), frames.end());
  for (size_t at = 0; at < stream.size(); at += 100) {
    d.Feed(Slice(stream, at, std::min(stream.size(), at + 100)));
  }
  EXPECT_EQ(d.states(), (std::vector<int32_t>{DV_ACCEPTED, DV_ANSWER_READY}));
  EXPECT_EQ(d.answer(), answer.substr(1));
  EXPECT_EQ(d.writes().back(), "7ACK");

  // "ACK", the longest frame (1,024 bytes of answer and the sequence
  // character) and the first 10 bytes of "EOT" in one read.
  const std::string longest = "7" + kAnswer + std::string(1024 - kAnswer.size(), 'y');
  CoreDriver e(kMessage);
  e.Connected();
  e.Server("READY$020118");
  e.Server("1ACK");
  Bytes read = Stream({"2ACK", longest});
  const Bytes eot = ServerFrame("7EOT");
  read.insert(read.end(), eot.begin(), eot.begin() + 10);
  e.Feed(read);
  EXPECT_EQ(e.answer(), longest.substr(1));
  EXPECT_EQ(e.writes().back(), "7ACK");
  e.Feed(Slice(eot, 10, eot.size()));
  EXPECT_EQ(e.states(), (std::vector<int32_t>{DV_ACCEPTED, DV_ANSWER_READY}));
}

// Each frame has its own wait for its rest: the second of two frames that
// arrive with gaps is not given up for the first one's wait.
TEST(CoreCases, JoinWaitIsPerFrame) {
  for (const Form& form : Forms()) {
    const Bytes first = ServerFrame(form.server[3]);
    const Bytes second = form.server.size() > 4 ? ServerFrame(form.server[4]) : Bytes{};
    CoreDriver d(kMessage);
    d.Connected();
    for (size_t i = 0; i < 3; ++i) d.Server(form.server[i]);
    d.Feed(Slice(first, 0, 20));
    d.Advance(150);
    Bytes middle = Slice(first, 20, first.size());
    middle.insert(middle.end(), second.begin(),
                  second.begin() + static_cast<long>(second.size() / 2));
    d.Feed(middle);
    d.Advance(150);
    d.Feed(Slice(second, second.size() / 2, second.size()));
    ExpectCompleted(d, form, "frames with gaps");
  }
}

// A frame that trickles in, each piece well within the wait but all of them
// together longer than it, is still joined; only a quiet network gives its
// bytes up.
TEST(CoreCases, JoinWaitRunsFromTheLatestPiece) {
  for (const Form& form : Forms()) {
    const Bytes answer = ServerFrame(form.server[3]);
    CoreDriver d(kMessage);
    d.Connected();
    for (size_t i = 0; i < 3; ++i) d.Server(form.server[i]);
    for (size_t at = 0; at < answer.size(); at += 10) {
      d.Feed(Slice(answer, at, std::min(answer.size(), at + 10)));
      d.Advance(150);
    }
    for (size_t i = 4; i < form.server.size(); ++i) d.Server(form.server[i]);
    ExpectCompleted(d, form, "a frame in pieces 150 ms apart");
  }
  CoreDriver quiet = AwaitingAnswer();
  quiet.Feed(Slice(ServerFrame("7" + std::string(40, 'A')), 0, 20));
  quiet.Advance(199);
  EXPECT_TRUE(quiet.join_runs());
  quiet.Advance(1);
  EXPECT_FALSE(quiet.join_runs());
}

TEST(CoreCases, AnswerTimeoutEndsWithSeven) {
  // Without a setting the answer is awaited for ever.
  CoreDriver plain = AwaitingAnswer();
  plain.Advance(100'000'000);
  EXPECT_EQ(plain.states(), (std::vector<int32_t>{DV_ACCEPTED}));
  EXPECT_EQ(plain.writes().size(), 2u);

  TCoreSettings settings;
  settings.answer_timeout = 30;
  CoreDriver d = AwaitingAnswer(settings);
  d.Advance(29'999);
  EXPECT_EQ(d.states(), (std::vector<int32_t>{DV_ACCEPTED}));
  d.Advance(1);
  EXPECT_EQ(d.states(), (std::vector<int32_t>{DV_ACCEPTED, DV_SERVER_ERROR}));
  EXPECT_TRUE(d.Logged("No answer within 30 seconds"));
  EXPECT_TRUE(d.closed());
}

// A server that asks with "ENQ" instead of answering is answered three
// times, then the session ends with 7: a flood cannot make it write for ever.
TEST(CoreCases, EnqWithoutProgressIsAnsweredThreeTimes) {
  CoreDriver keep_alive = AwaitingAnswer();
  for (int i = 0; i < 10; ++i) {
    keep_alive.Server("2ENQ");
    keep_alive.Advance(3000);
  }
  EXPECT_EQ(keep_alive.writes().size(), 2u + 3u);
  EXPECT_EQ(keep_alive.states(), (std::vector<int32_t>{DV_ACCEPTED, DV_SERVER_ERROR}));

  // A flood in one read ends the session within the read: the reply the
  // read would have had is obsolete, and none goes out.
  CoreDriver flood = AwaitingAnswer();
  flood.Feed(Stream(std::vector<std::string>(200, "2ENQ")));
  EXPECT_EQ(flood.writes().size(), 2u);
  EXPECT_EQ(flood.states(), (std::vector<int32_t>{DV_ACCEPTED, DV_SERVER_ERROR}));
  EXPECT_EQ(flood.causes(), (std::vector<int32_t>{DV_REASON_SERVER_ENQ}));
  EXPECT_LT(flood.actions_seen(), 200u);
}

// A server below "020117" has no "NAK": a damaged frame in place of the
// answer is neither asked for again nor acknowledged nor stored.
TEST(CoreCases, OldServerDamagedAnswerEndsWithSeven) {
  CoreDriver d(kMessage);
  d.Connected();
  for (const char* p : {"READY", "ACK", "ACK"}) d.Server(p);
  Bytes damaged = ServerFrame(kAnswer);
  damaged[damaged.size() / 2] ^= 0x5A;
  d.Feed(damaged);
  d.Advance(1000);
  EXPECT_EQ(d.writes().size(), 2u);
  EXPECT_EQ(d.states(), (std::vector<int32_t>{DV_ACCEPTED, DV_SERVER_ERROR}));
  EXPECT_FALSE(d.answer().has_value());
  EXPECT_TRUE(d.closed());
}

// The limits of the protocol in virtual time: three reconnections, then 6;
// three "ENQ" while an acknowledgement is awaited, then 3; an old server
// silent after the LOGON fails the transaction at the first countdown.
TEST(CoreCases, CountdownsInVirtualTime) {
  CoreDriver no_ready(kMessage);
  no_ready.Connected();
  no_ready.Advance(5000);
  EXPECT_EQ(no_ready.reconnects(), 1);
  no_ready.Advance(3 * 600'000);
  EXPECT_EQ(no_ready.reconnects(), 3);
  EXPECT_EQ(no_ready.states(), (std::vector<int32_t>{DV_NO_CONNECTION}));
  EXPECT_EQ(no_ready.core().ReconnectCount(), 3);

  CoreDriver silent(kMessage);
  silent.Connected();
  silent.Server("READY$020118");
  silent.Server("1ACK");
  silent.Advance(9000);
  EXPECT_EQ(silent.writes(), (std::vector<std::string>{"1LOGON$" + kLogonFields, "2" + kMessage,
                                                       "2ENQ", "2ENQ", "2ENQ"}));
  EXPECT_EQ(silent.core().EnqCount(), 3);
  silent.Advance(3000);
  EXPECT_EQ(silent.states(), (std::vector<int32_t>{DV_FAILED}));
  EXPECT_TRUE(silent.closed());

  TCoreSettings notifies;
  notifies.notifies = true;
  CoreDriver old(kMessage, notifies);
  old.Connected();
  old.Server("READY");
  old.Advance(3000);
  EXPECT_TRUE(old.Logged("Idiot timer closing session."));
  EXPECT_EQ(old.states(), (std::vector<int32_t>{DV_FAILED}));
  EXPECT_TRUE(old.free_scheduled());
}

// The log never holds the logon password: the LOGON is logged with its
// password field as '*' in every form, a repeat after "NAK" too, while the
// server gets it as it is; KeepLogonPassword logs it unchanged.
TEST(CoreCases, LogonPasswordIsMaskedInTheLog) {
  const std::string masked = Pad21("user") + std::string(21, '*') + "020117";
  for (const Form& form : Forms()) {
    for (const bool keep : {false, true}) {
      TCoreSettings settings;
      settings.keep_logon_password = keep;
      CoreDriver d(kMessage, settings);
      d.Connected();
      d.Server(form.server[0]);
      const bool seq = form.server[0] == "READY$020118";
      d.Server(seq ? "1NAK" : "NAK");
      const std::string logon = form.client[0];
      ASSERT_EQ(d.writes(), (std::vector<std::string>{logon, logon})) << form.name;
      const std::string logged = logon.substr(0, logon.size() - masked.size()) + masked;
      const std::string expected = keep ? logon : logged;
      EXPECT_EQ(d.sent_logged(), (std::vector<std::string>{expected, expected}))
          << form.name << (keep ? " kept" : " masked");
      // Only the LOGON: the transaction that follows is logged as sent.
      d.Server(seq ? "1ACK" : "ACK");
      ASSERT_EQ(d.sent_logged().size(), 3u);
      EXPECT_EQ(d.sent_logged().back(), d.writes().back()) << form.name;
    }
  }
}

// A link that fails under the protocol (TLS) ends the session with 6 at
// once: logged, closed, the countdown stopped, no reconnection, nothing
// written; later events change nothing.
TEST(CoreCases, LinkFailureEndsWithSixForGood) {
  CoreDriver d(kMessage);
  d.Connected();
  d.LinkFailed(DV_REASON_TLS_UNTRUSTED, "TLS failed: certificate untrusted");
  EXPECT_EQ(d.states(), (std::vector<int32_t>{DV_NO_CONNECTION}));
  EXPECT_EQ(d.causes(), (std::vector<int32_t>{DV_REASON_TLS_UNTRUSTED}));
  EXPECT_TRUE(d.Logged("TLS failed: certificate untrusted"));
  EXPECT_TRUE(d.closed());
  EXPECT_FALSE(d.countdown_runs());
  d.Advance(30'000);
  d.LinkFailed(DV_REASON_TLS_HANDSHAKE, "again");
  EXPECT_EQ(d.reconnects(), 0);
  EXPECT_TRUE(d.writes().empty());
  EXPECT_EQ(d.states(), (std::vector<int32_t>{DV_NO_CONNECTION}));
  EXPECT_FALSE(d.Logged("again"));
}

}  // namespace
}  // namespace devado::test_support
