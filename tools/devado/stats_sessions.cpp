#include "stats_sessions.h"

#include <algorithm>
#include <array>

#include "protocol/countdowns.h"
#include "protocol/state_codes.h"

namespace devado::tool {
namespace {

constexpr size_t kShortAnswer = 30;
constexpr int kMaxEnq = 3;
constexpr int kMaxNak = 3;
constexpr int kMaxServerEnq = 3;
constexpr int kMaxConnects = 4;  // the first and three reconnections

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool StartsWith(std::string_view text, std::string_view word) {
  return text.substr(0, word.size()) == word;
}

bool EndsWith(std::string_view text, std::string_view word) {
  return text.size() >= word.size() && text.substr(text.size() - word.size()) == word;
}

// The digits of a timestamp as seconds on a continuous count (days from
// the civil calendar), so that two records' difference is exact.
int64_t Seconds(std::string_view timestamp) {
  std::string d;
  for (char c : timestamp) {
    if (IsDigit(c)) d += c;
  }
  if (d.size() != 14) return 0;
  const auto num = [&](size_t at, size_t n) { return std::stoll(d.substr(at, n)); };
  int64_t y = num(0, 4);
  const int64_t m = num(4, 2), day = num(6, 2);
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return days * 86400 + num(8, 2) * 3600 + num(10, 2) * 60 + num(12, 2);
}

// A session note whose numbers or quotes vary, under the name of its kind.
std::string KindOf(std::string_view text) {
  struct Kind {
    std::string_view start;
    std::string_view name;
  };
  static constexpr std::array<Kind, 12> kKinds = {{
      {"Answer too long", "Answer too long"},
      {"Received block too long", "Received block too long"},
      {"Frame of", "Frame of"},
      {"Waiting for the rest of a frame", "Waiting for the rest of a frame"},
      {"SendTrans refused", "SendTrans refused"},
      {"SendTransaction refused", "SendTransaction refused"},
      {"No answer within", "No answer within"},
      {"ENQ from the server", "ENQ from the server"},
      {"Port ", "Port outside 1 to 65535"},
      {"Address \"", "Address not a dotted IPv4 address"},
      {"Dropped ", "Dropped bytes that belong to no frame"},
      {"Received ", "Received bytes that hold no frame"},
  }};
  for (const Kind& k : kKinds) {
    if (StartsWith(text, k.start)) return std::string(k.name);
  }
  // Socket errors: "Error 10061 (Connection refused) connecting".
  return std::string(text);
}

// The keyword a message begins with; empty for none.
std::string_view KeywordOf(std::string_view body) {
  static constexpr std::array<std::string_view, 6> kWords = {"READY", "ACK", "NAK",
                                                             "ENQ",   "EOT", "ERROR"};
  for (std::string_view w : kWords) {
    if (StartsWith(body, w)) return w;
  }
  return {};
}

bool Unsettled(const SessionOutcome& o) { return o.code == 0 && o.end.empty(); }

// The line that says why a session failed, which the library writes just
// before the state: its start, the code that follows, and the steps of the
// exchange in which it comes (kAnyStep: any, as long as connected).
struct CauseLine {
  std::string_view start;
  int code;
  int steps;  // a mask of SessionTracker's steps
};

}  // namespace

bool SessionTracker::Expects(const Session& s, std::string_view payload) {
  std::string_view body = payload;
  if (body.size() > 1 && IsDigit(body[0]) && !KeywordOf(body.substr(1)).empty()) {
    body.remove_prefix(1);
  }
  const std::string_view word = KeywordOf(body);
  switch (s.step) {
    case Step::kAwaitReady:
      return word == "READY";
    case Step::kLogonSent:
    case Step::kRequestSent: {
      // From "020118" on, the server's "ACK" echoes the character of what
      // the client sent, and a "NAK" carries it or '0'.
      const bool seq_matches = s.form != Form::kSeqAlways || s.own_seq == 0 ||
                               payload[0] == s.own_seq || (word == "NAK" && payload[0] == '0');
      if (word == "ACK" || word == "NAK") return seq_matches;
      return word == "ERROR" ||
             (s.step == Step::kRequestSent && word.empty() && body.size() > kShortAnswer);
    }
    case Step::kAwaitAnswer:
      return word == "ERROR" || word.empty();
    case Step::kAwaitEot:
      // With the answer's sequence character.
      return word == "EOT" && (s.answer_seq == 0 || payload[0] == s.answer_seq);
    default:
      return false;
  }
}

template <typename Accepts>
SessionTracker::Session* SessionTracker::Oldest(Accepts accepts) {
  for (size_t i = first_open_; i < sessions_.size(); ++i) {
    Session& s = sessions_[i];
    if (!s.closed || s.out.code == 0) {
      if (accepts(s)) return &s;
    }
  }
  return nullptr;
}

void SessionTracker::Settle(Session& s, int code) {
  if (Unsettled(s.out)) {
    s.out.code = code;
    settled_now_ = code;
    // The library closes the connection of a session as it settles it.
    if (!s.closed) SettledNow(s);
  }
  s.deadline = 0;
}

void SessionTracker::SettledNow(Session& s) {
  last_settled_ = static_cast<size_t>(&s - sessions_.data());
  last_settled_time_ = now_;
}

void SessionTracker::Gone(Session& s) {
  s.closed = true;
  s.connected = false;
  if (last_settled_ == static_cast<size_t>(&s - sessions_.data())) last_settled_ = SIZE_MAX;
}

void SessionTracker::LastCountdown(Session& s, int64_t time, int seconds, int code) {
  // The log's clock counts whole seconds: one more, to be sure it ran out.
  s.deadline = time + seconds + 1;
  s.deadline_code = code;
}

void SessionTracker::SettleOverdue(int64_t time) {
  for (size_t i = first_open_; i < sessions_.size(); ++i) {
    Session& s = sessions_[i];
    if (s.deadline != 0 && time > s.deadline && Unsettled(s.out)) {
      // Its "Close" would have come by now: its connection is gone.
      Settle(s, s.deadline_code);
      Gone(s);
    }
  }
}

void SessionTracker::Take(std::string_view timestamp, std::string_view source,
                          std::string_view data) {
  ++stats_.records;
  if (stats_.first_time.empty()) stats_.first_time = std::string(timestamp);
  stats_.last_time = std::string(timestamp);
  const int64_t time = Seconds(timestamp);
  now_ = time;
  settled_before_ = settled_now_;
  settled_now_ = 0;
  SettleOverdue(time);
  if (source == "VEKSRV") {
    Received(data, time);
  } else if (source == "DEVADO") {
    Event(data, time);
  }
  // Sessions settled and closed at the front need no more looking at.
  while (first_open_ < sessions_.size() && sessions_[first_open_].closed &&
         !Unsettled(sessions_[first_open_].out)) {
    ++first_open_;
  }
}

void SessionTracker::Event(std::string_view text, int64_t time) {
  if (ConnectionEvent(text, time) || SocketEvent(text) || CauseEvent(text) || EndEvent(text) ||
      NoteEvent(text)) {
    return;
  }
  Sent(text, time);
}

bool SessionTracker::ConnectionEvent(std::string_view text, int64_t time) {
  static constexpr std::string_view kConnecting = "Connecting to Server at ";
  if (StartsWith(text, kConnecting)) {
    Connecting(text.substr(kConnecting.size()), time);
  } else if (text == "Connected") {
    if (Session* s =
            Oldest([](const Session& x) { return !x.connected && !x.closed && !x.open_failed; })) {
      s->connected = true;
      if (s->out.reconnects + 1 >= kMaxConnects) {
        LastCountdown(*s, time, kConnectedSeconds, DV_NO_CONNECTION);
      }
    }
  } else if (text == "Close") {
    Closed();
  } else if (text == "Disconnected by QuorvalentServer") {
    // The library closes a connection once its session has an outcome, so
    // a connection that the server closes is one still under way.
    Session* s = Oldest([](const Session& x) { return x.connected && !x.closed; });
    if (Session* open =
            Oldest([](const Session& x) { return x.connected && !x.closed && Unsettled(x.out); })) {
      s = open;
    }
    if (s) Settle(*s, DV_CONNECTION_LOST);
  } else {
    return false;
  }
  return true;
}

void SessionTracker::Connecting(std::string_view rest, int64_t time) {
  // "ADDRESS Winsock port: PORT"
  const size_t space = rest.find(" Winsock port: ");
  const std::string server =
      space == std::string_view::npos
          ? std::string(rest)
          : std::string(rest.substr(0, space)) + ":" + std::string(rest.substr(space + 15));
  // A session that closed (or could not open) while waiting for "READY"
  // connects again.
  Session* s = Oldest([&](const Session& x) {
    return x.out.server == server && x.step == Step::kAwaitReady && (x.closed || x.open_failed) &&
           Unsettled(x.out) && x.out.reconnects + 1 < kMaxConnects;
  });
  if (s) {
    ++s->out.reconnects;
  } else {
    Session fresh;
    fresh.out.server = server;
    fresh.out.connect_time = time;
    sessions_.push_back(std::move(fresh));
    s = &sessions_.back();
  }
  s->closed = false;
  s->connected = false;
  s->open_failed = false;
  s->deadline = 0;
  if (s->out.reconnects + 1 >= kMaxConnects) {
    LastCountdown(*s, time, kOpenSeconds, DV_NO_CONNECTION);
  }
  connecting_ = static_cast<size_t>(s - sessions_.data());
}

void SessionTracker::Closed() {
  // The session just settled lets go of its connection; one waiting for
  // "READY" connects again or gives up; one chased with "ENQ" in vain fails.
  // Its "Close" comes with the record that settled it, in the same second
  // or the next.
  Session* s = nullptr;
  if (last_settled_ < sessions_.size() && !sessions_[last_settled_].closed &&
      now_ - last_settled_time_ <= 1) {
    s = &sessions_[last_settled_];
  }
  if (!s) {
    s = Oldest([](const Session& x) {
      return !x.closed && x.enq >= kMaxEnq &&
             (x.step == Step::kLogonSent || x.step == Step::kRequestSent ||
              x.step == Step::kAwaitEot);
    });
    if (s) Settle(*s, s->step == Step::kAwaitEot ? DV_SERVER_ERROR : DV_FAILED);
  }
  if (!s) {
    s = Oldest([](const Session& x) {
      return !x.closed && x.step == Step::kAwaitReady && Unsettled(x.out);
    });
    if (s && s->out.reconnects + 1 >= kMaxConnects) Settle(*s, DV_NO_CONNECTION);
  }
  if (!s) s = Oldest([](const Session& x) { return !x.closed && x.out.code != 0; });
  if (!s) s = Oldest([](const Session& x) { return !x.closed; });
  if (s) Gone(*s);
}

bool SessionTracker::SocketEvent(std::string_view text) {
  const bool error = StartsWith(text, "Error ");
  if (error && EndsWith(text, " creating new socket")) {
    // A reconnection that got no socket: it counts all the same, and the
    // next one comes after its countdown.
    if (Session* s = Oldest([](const Session& x) {
          return x.step == Step::kAwaitReady && x.closed && Unsettled(x.out) &&
                 x.out.reconnects + 1 < kMaxConnects;
        })) {
      ++s->out.reconnects;
      s->open_failed = true;
    }
  } else if ((error && EndsWith(text, " connecting")) || text == "No address specified" ||
             (StartsWith(text, "Port ") && EndsWith(text, " outside 1 to 65535")) ||
             (StartsWith(text, "Address \"") && EndsWith(text, "(names are not looked up)"))) {
    // The open just logged failed. A first open that fails leaves the host
    // without a handle: no session, as far as the host knows.
    if (connecting_ < sessions_.size()) {
      Session& s = sessions_[connecting_];
      s.open_failed = true;
      // Without an address or a port nothing was opened: nothing will close.
      if (!error) s.closed = true;
    }
  } else if ((error && (EndsWith(text, " recieving") || EndsWith(text, " sending") ||
                        EndsWith(text, " getting # of bytes in Receive Buffer"))) ||
             text == "Socket not open" || StartsWith(text, "Answer received, but ")) {
    // The connection failed under the exchange: the session ends with 4.
    // What became of its answer follows the error that ended it.
    const bool explains = StartsWith(text, "Answer received, but ");
    Session* s =
        Oldest([](const Session& x) { return x.connected && !x.closed && Unsettled(x.out); });
    if (s && !(explains && settled_before_ == DV_CONNECTION_LOST)) Settle(*s, DV_CONNECTION_LOST);
  } else {
    return false;
  }
  ++stats_.errors[KindOf(text)];
  return true;
}

namespace {

constexpr int Bit(int step) { return 1 << step; }

}  // namespace

bool SessionTracker::CauseEvent(std::string_view text) {
  constexpr int kConnecting = Bit(static_cast<int>(Step::kAwaitReady));
  constexpr int kLogon = Bit(static_cast<int>(Step::kLogonSent));
  constexpr int kTransaction = Bit(static_cast<int>(Step::kRequestSent));
  constexpr int kAnswer =
      Bit(static_cast<int>(Step::kAwaitAnswer)) | Bit(static_cast<int>(Step::kAnswered));
  constexpr int kEot = Bit(static_cast<int>(Step::kAwaitEot));
  constexpr int kAnyStep = ~0;
  static constexpr std::array<CauseLine, 17> kCauses = {{
      {"No connection after ", DV_NO_CONNECTION, kConnecting},
      {"No READY from the server", DV_NO_CONNECTION, kConnecting},
      {"Logon refused", DV_NO_CONNECTION, kLogon},
      {"A damaged frame in place of the reply to the LOGON", DV_NO_CONNECTION, kLogon},
      {"The server answered the LOGON with NAK", DV_FAILED, kLogon},
      {"No reply from the server to the LOGON", DV_FAILED, kLogon},
      {"Transaction refused", DV_FAILED, kTransaction},
      {"A damaged frame in place of the reply to the transaction", DV_FAILED, kTransaction},
      {"The server answered the transaction with NAK", DV_FAILED, kTransaction},
      {"No reply from the server to the transaction", DV_FAILED, kTransaction},
      {"No reply from the server within ", DV_FAILED, kLogon | kTransaction},
      {"No EOT from the server", DV_SERVER_ERROR, kEot},
      {"The server reported an error", DV_SERVER_ERROR, kAnswer},
      {"Answer of ", DV_SERVER_ERROR, kAnswer},
      {"Connection lost", DV_CONNECTION_LOST, kAnyStep},
      {"Frame not taken as a reply", 0, 0},
      {"Log records lost", 0, 0},
  }};
  const auto cause = std::find_if(kCauses.begin(), kCauses.end(),
                                  [&](const CauseLine& c) { return StartsWith(text, c.start); });
  if (cause == kCauses.end()) return false;
  std::string kind(cause->start);
  while (!kind.empty() && kind.back() == ' ') kind.pop_back();
  ++stats_.errors[kind];
  // A note, or the words of an outcome the record before settled already.
  if (cause->code == 0 || cause->code == settled_before_) return true;
  Session* s = Oldest([&](const Session& x) {
    return Unsettled(x.out) && (Bit(static_cast<int>(x.step)) & cause->steps) != 0 &&
           (cause->steps == kConnecting || x.connected);
  });
  if (s) Settle(*s, cause->code);
  return true;
}

bool SessionTracker::EndEvent(std::string_view text) {
  const auto unsettled = [](const Session& x) { return Unsettled(x.out); };
  const auto awaiting_answer = [](const Session& x) {
    return Unsettled(x.out) && (x.step == Step::kAwaitAnswer || x.step == Step::kAnswered);
  };
  if (text == "Aborted by application" || text == "Aborted by Morint") {
    if (Session* s = Oldest(unsettled)) {
      s->out.end = "aborted";
      // Its "Close" follows when it still had a connection.
      if (!s->closed) SettledNow(*s);
      s->deadline = 0;
    }
  } else if (text == "Idiot timer closing session.") {
    // An old server silent after the LOGON or the transaction: 3; in any
    // other step a countdown that should not run: 7.
    Session* s = Oldest([](const Session& x) {
      return Unsettled(x.out) && x.form == Form::kOld &&
             (x.step == Step::kLogonSent || x.step == Step::kRequestSent);
    });
    if (s) {
      Settle(*s, DV_FAILED);
    } else if ((s = Oldest([](const Session& x) { return Unsettled(x.out) && x.connected; }))) {
      Settle(*s, DV_SERVER_ERROR);
    }
    ++stats_.errors[std::string(text)];
  } else if (StartsWith(text, "Answer too long") || StartsWith(text, "Received block too long") ||
             StartsWith(text, "No sound answer") || StartsWith(text, "No answer within ") ||
             text == "Damaged frame in place of the answer") {
    if (Session* s = Oldest(awaiting_answer)) Settle(*s, DV_SERVER_ERROR);
    ++stats_.errors[KindOf(text)];
  } else if (StartsWith(text, "ENQ from the server ")) {
    Session* s =
        Oldest([](const Session& x) { return Unsettled(x.out) && x.server_enqs > kMaxServerEnq; });
    if (!s) s = Oldest([](const Session& x) { return Unsettled(x.out) && x.connected; });
    if (s) Settle(*s, DV_SERVER_ERROR);
    ++stats_.errors[KindOf(text)];
  } else if (text == "Transaction too long for the server") {
    if (Session* s = Oldest([](const Session& x) { return x.step == Step::kLogonAccepted; })) {
      Settle(*s, DV_FAILED);
    }
    ++stats_.errors[std::string(text)];
  } else if (text == "Exit") {
    // The library unloads and its sessions end with it, though its message
    // thread may still note a thing or two before it stops.
    exit_mark_ = sessions_.size();
  } else if (text == "Start") {
    for (size_t i = first_open_; i < exit_mark_; ++i) {
      EndOpen(sessions_[i]);
      Gone(sessions_[i]);
    }
    exit_mark_ = 0;
    connecting_ = SIZE_MAX;
    last_settled_ = SIZE_MAX;
  } else {
    return false;
  }
  return true;
}

bool SessionTracker::NoteEvent(std::string_view text) {
  if (text == "Bad crc" || text == "Bad seal" || text == "Could not decrypt data from server") {
    ++stats_.errors[std::string(text)];
  } else if (StartsWith(text, "Frame of ")) {
    ++(text.find("joined") != std::string_view::npos ? stats_.split_frames : stats_.merged_frames);
  } else if (StartsWith(text, "Waiting for the rest of a frame")) {
    // a frame's progress: nothing to count
  } else if (StartsWith(text, "Dropped ") || StartsWith(text, "Received ") ||
             StartsWith(text, "SendTrans") || text == "Unexpected failure" ||
             StartsWith(text, "The message thread") || StartsWith(text, "Unexpected failure ") ||
             StartsWith(text, "GetTransactionAnswer refused")) {
    ++stats_.errors[KindOf(text)];
  } else {
    return false;
  }
  return true;
}

void SessionTracker::Sent(std::string_view payload, int64_t time) {
  // The client's own messages: its sequence character before a keyword.
  std::string_view body = payload;
  if (body.size() > 1 && IsDigit(body[0])) body.remove_prefix(1);
  const bool logon = StartsWith(body, "LOGON$");
  const bool enq = body == "ENQ";
  const bool nak = body == "NAK";
  const bool ack = body == "ACK";
  Session* s = nullptr;
  if (enq) {
    s = Oldest([](const Session& x) {
      return x.step == Step::kLogonSent || x.step == Step::kRequestSent ||
             x.step == Step::kAwaitEot;
    });
    if (s && ++s->enq >= kMaxEnq) {
      // The last "ENQ": when its countdown runs out, the session fails.
      if (s->step == Step::kAwaitEot) {
        LastCountdown(*s, time, kEotSeconds, DV_SERVER_ERROR);
      } else {
        LastCountdown(*s, time, kReplySeconds, DV_FAILED);
      }
    }
  } else if (ack) {
    // Its sequence character is the answer's, where the form has one.
    s = Oldest([&](const Session& x) {
      return x.step == Step::kAnswered && (x.answer_seq == 0 || x.answer_seq == payload[0]);
    });
    if (!s) {
      s = Oldest(
          [](const Session& x) { return x.step == Step::kAnswered || x.step == Step::kAwaitEot; });
    }
    if (s && s->step == Step::kAnswered) {
      if (s->form == Form::kOld) {
        Settle(*s, DV_ANSWER_READY);
        s->step = Step::kDone;
      } else {
        s->step = Step::kAwaitEot;
        s->enq = 0;
        s->server_enqs = 0;
        s->deadline = 0;
      }
    }
  } else if (nak) {
    s = Oldest([](const Session& x) { return x.step == Step::kAwaitAnswer; });
  } else {
    // A LOGON, a transaction, or one of them again after "NAK".
    s = Oldest([&](const Session& x) {
      return (x.step == Step::kReadyReceived && (logon || x.form == Form::kOld)) ||
             (x.step == Step::kLogonAccepted && !logon) ||
             (x.nak_pending && x.last_sent == payload);
    });
    if (s) s->nak_pending = false;
    if (s && (s->step == Step::kReadyReceived || s->step == Step::kLogonAccepted)) {
      s->own_seq = IsDigit(payload[0]) ? payload[0] : 0;
      s->step = s->step == Step::kReadyReceived ? Step::kLogonSent : Step::kRequestSent;
      s->enq = s->nak = s->server_enqs = 0;
      s->deadline = 0;
    }
  }
  if (s) {
    if (!enq && !ack && !nak) s->last_sent = std::string(payload);
  } else {
    ++stats_.unattributed;
  }
}

void SessionTracker::Received(std::string_view payload, int64_t time) {
  const bool damaged = !payload.empty() && payload[0] == '?';
  if (damaged) ++stats_.damaged_frames;
  // Who takes it: the oldest connected session that waits for just this
  // message, else the oldest that waits for the server at all. A session
  // with an outcome waits for nothing more, but for the "EOT" after an
  // "ERROR" that older libraries still took.
  const auto waits = [](const Session& x) {
    return x.connected && !x.closed && x.step != Step::kDone && x.step != Step::kAnswered &&
           (Unsettled(x.out) || x.step == Step::kAwaitEot);
  };
  Session* s = Oldest([&](const Session& x) { return waits(x) && Expects(x, payload); });
  if (!s) s = Oldest(waits);
  if (!s) {
    ++stats_.unattributed;
    return;
  }
  std::string_view body = payload;
  const bool carries = s->form == Form::kSeqAlways ||
                       (s->form == Form::kSeqOnAnswer &&
                        (s->step == Step::kAwaitAnswer || s->step == Step::kAwaitEot));
  if (carries && !body.empty()) body.remove_prefix(1);
  if (damaged) body = {};  // matches no keyword
  if (StartsWith(body, "ENQ")) {
    ++s->server_enqs;
    // Answered in the wait for "EOT", it starts that countdown again.
    if (s->deadline != 0 && s->step == Step::kAwaitEot) {
      LastCountdown(*s, time, kEotSeconds, DV_SERVER_ERROR);
    }
    return;
  }
  if (StartsWith(body, "NAK") && (s->step == Step::kLogonSent || s->step == Step::kRequestSent)) {
    if (s->nak >= kMaxNak) Settle(*s, DV_FAILED);
    ++s->nak;
    s->nak_pending = Unsettled(s->out);
    // The frame sent again starts the countdown again; the "ENQ" sent so
    // far still count.
    if (s->deadline != 0) LastCountdown(*s, time, kReplySeconds, DV_FAILED);
    return;
  }
  Advance(*s, payload, body, carries && !damaged, damaged, time);
}

void SessionTracker::Advance(Session& s, std::string_view payload, std::string_view body,
                             bool sequenced, bool damaged, int64_t time) {
  switch (s.step) {
    case Step::kAwaitReady:
      if (!StartsWith(body, "READY")) break;  // anything else is ignored
      if (body.size() >= 12 && body[5] == '$') {
        const std::string_view v = body.substr(6, 6);
        s.form = v < "020117" ? Form::kOld : v < "020118" ? Form::kSeqOnAnswer : Form::kSeqAlways;
      }
      s.step = Step::kReadyReceived;
      s.deadline = 0;
      break;
    case Step::kLogonSent:
      if (StartsWith(body, "ACK")) {
        s.step = Step::kLogonAccepted;
        s.deadline = 0;
      } else if (s.form != Form::kSeqAlways) {
        Settle(s, DV_NO_CONNECTION);
      }
      break;
    case Step::kRequestSent:
      // The answer may come in place of the "ACK" where it is asked for again.
      if (StartsWith(body, "ACK") ||
          (s.form == Form::kSeqAlways && !damaged && body.size() > kShortAnswer)) {
        s.step = Step::kAwaitAnswer;
      } else if (s.form != Form::kSeqAlways) {
        Settle(s, DV_FAILED);
      }
      if (s.step == Step::kAwaitAnswer) {
        s.server_enqs = 0;
        s.deadline = 0;
      }
      break;
    case Step::kAwaitAnswer:
      if (sequenced) s.answer_seq = payload[0];
      if (StartsWith(body, "ERROR") ||
          (s.form == Form::kOld && !damaged && body.size() <= kShortAnswer)) {
        Settle(s, DV_SERVER_ERROR);
        s.step = Step::kAnswered;
      } else if (!damaged && body.size() > kShortAnswer) {
        s.out.answer_time = time;
        s.step = Step::kAnswered;
      }
      break;
    case Step::kAwaitEot:
      if (StartsWith(body, "EOT")) {
        Settle(s, DV_ANSWER_READY);
        s.step = Step::kDone;
      }
      break;
    case Step::kReadyReceived:
    case Step::kLogonAccepted:
    case Step::kAnswered:
    case Step::kDone:
      break;
  }
}

void SessionTracker::EndOpen(Session& s) {
  if (!Unsettled(s.out)) return;
  if (s.open_failed && s.out.reconnects == 0 && s.step == Step::kAwaitReady) {
    // Its first open failed: the host got no handle.
    s.no_session = true;
  } else if (s.deadline != 0) {
    // Its last countdown was running: it gives the outcome the host saw
    // before it let the library go.
    Settle(s, s.deadline_code);
  } else {
    s.out.end = "unfinished";
  }
}

LogStats SessionTracker::Finish() {
  for (Session& s : sessions_) {
    EndOpen(s);
    if (!s.no_session) stats_.sessions.push_back(s.out);
  }
  return stats_;
}

}  // namespace devado::tool
