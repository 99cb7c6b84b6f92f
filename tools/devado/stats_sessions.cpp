#include "stats_sessions.h"

#include <algorithm>
#include <array>

namespace devado::tool {
namespace {

constexpr size_t kShortAnswer = 30;
constexpr int kMaxEnq = 3;
constexpr int kMaxNak = 3;
constexpr int kMaxConnects = 4;  // the first and three reconnections

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool StartsWith(std::string_view text, std::string_view word) {
  return text.substr(0, word.size()) == word;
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

// Why a session ended, as the library logs it besides the steps above.
constexpr std::array<std::string_view, 12> kCauses = {
    "No connection after",     "No READY from the server",
    "Logon refused",           "Transaction refused",
    "The server answered the", "No reply from the server",
    "No EOT from the server",  "The server reported an error",
    "Connection lost",         "Frame not taken as a reply",
    "Log records lost",        "Address \""};

// A session note whose numbers vary, under the name of its kind.
std::string KindOf(std::string_view text) {
  static constexpr std::array<std::string_view, 6> kPrefixes = {
      "Answer too long",   "Received block too long", "Frame of", "Waiting for the rest of a frame",
      "SendTrans refused", "SendTransaction refused"};
  for (std::string_view p : kCauses) {
    if (StartsWith(text, p)) return std::string(p);
  }
  for (std::string_view p : kPrefixes) {
    if (StartsWith(text, p)) return std::string(p);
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
  if (s.out.code == 0 && s.out.end.empty()) s.out.code = code;
}

void SessionTracker::Take(std::string_view timestamp, std::string_view source,
                          std::string_view data) {
  ++stats_.records;
  if (stats_.first_time.empty()) stats_.first_time = std::string(timestamp);
  stats_.last_time = std::string(timestamp);
  const int64_t time = Seconds(timestamp);
  if (source == "VEKSRV") {
    Received(data, time);
  } else if (source == "DEVADO") {
    Event(data, time);
  }
  // Sessions settled and closed at the front need no more looking at.
  while (first_open_ < sessions_.size() && sessions_[first_open_].closed &&
         (sessions_[first_open_].out.code != 0 || !sessions_[first_open_].out.end.empty())) {
    ++first_open_;
  }
}

void SessionTracker::Event(std::string_view text, int64_t time) {
  if (ConnectionEvent(text, time) || EndEvent(text) || NoteEvent(text)) return;
  Sent(text);
}

bool SessionTracker::ConnectionEvent(std::string_view text, int64_t time) {
  static constexpr std::string_view kConnecting = "Connecting to Server at ";
  if (StartsWith(text, kConnecting)) {
    Connecting(text.substr(kConnecting.size()), time);
  } else if (text == "Connected") {
    if (Session* s = Oldest([](const Session& x) { return !x.connected && !x.closed; }))
      s->connected = true;
  } else if (text == "Close") {
    Closed();
  } else if (text == "Disconnected by QuorvalentServer") {
    if (Session* s = Oldest([](const Session& x) { return x.connected && !x.closed; })) {
      Settle(*s, 4);
    }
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
  // A session that closed while waiting for "READY" connects again.
  if (Session* s = Oldest([&](const Session& x) {
        return x.out.server == server && x.step == Step::kAwaitReady && x.closed &&
               x.out.code == 0 && x.out.end.empty() && x.out.reconnects + 1 < kMaxConnects;
      })) {
    ++s->out.reconnects;
    s->closed = false;
    s->connected = false;
    return;
  }
  Session s;
  s.out.server = server;
  s.out.connect_time = time;
  sessions_.push_back(std::move(s));
}

void SessionTracker::Closed() {
  // A settled session lets go of its connection; one waiting for "READY"
  // connects again or gives up; one chased with "ENQ" in vain fails.
  Session* s = Oldest([](const Session& x) { return !x.closed && x.out.code != 0; });
  if (!s) {
    s = Oldest([](const Session& x) {
      return !x.closed && x.enq >= kMaxEnq &&
             (x.step == Step::kLogonSent || x.step == Step::kRequestSent);
    });
    if (s) Settle(*s, 3);
  }
  if (!s) {
    s = Oldest([](const Session& x) { return !x.closed && x.step == Step::kAwaitReady; });
    if (s && s->out.reconnects + 1 >= kMaxConnects) Settle(*s, 6);
  }
  if (!s) s = Oldest([](const Session& x) { return !x.closed; });
  if (s) {
    s->closed = true;
    s->connected = false;
  }
}

bool SessionTracker::EndEvent(std::string_view text) {
  const auto unsettled = [](const Session& x) { return x.out.code == 0 && x.out.end.empty(); };
  if (text == "Aborted by application" || text == "Aborted by Morint") {
    if (Session* s = Oldest(unsettled)) {
      s->out.end = "aborted";
      s->closed = true;
    }
  } else if (text == "Idiot timer closing session.") {
    if (Session* s = Oldest(unsettled)) {
      s->out.end = "freed";
      s->closed = true;
    }
    ++stats_.errors[std::string(text)];
  } else if (StartsWith(text, "Answer too long") || StartsWith(text, "Received block too long") ||
             StartsWith(text, "No sound answer")) {
    if (Session* s = Oldest([](const Session& x) {
          return x.out.code == 0 && (x.step == Step::kAwaitAnswer || x.step == Step::kAnswered);
        })) {
      Settle(*s, 7);
    }
    ++stats_.errors[KindOf(text)];
  } else if (text == "Transaction too long for the server") {
    if (Session* s = Oldest([](const Session& x) { return x.step == Step::kLogonAccepted; })) {
      Settle(*s, 3);
    }
    ++stats_.errors[std::string(text)];
  } else if (text == "Exit") {
    // The library unloads and its sessions end with it, though its message
    // thread may still note a thing or two before it stops.
    exit_mark_ = sessions_.size();
  } else if (text == "Start") {
    for (size_t i = first_open_; i < exit_mark_; ++i) {
      EndOpen(sessions_[i]);
      sessions_[i].closed = true;
      sessions_[i].connected = false;
    }
    exit_mark_ = 0;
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
  } else if (StartsWith(text, "Error ") || text == "Socket not open" ||
             text == "No address specified" || StartsWith(text, "SendTrans") ||
             text == "Unexpected failure" || StartsWith(text, "The message thread") ||
             std::any_of(kCauses.begin(), kCauses.end(),
                         [&](std::string_view p) { return StartsWith(text, p); })) {
    ++stats_.errors[KindOf(text)];
  } else {
    return false;
  }
  return true;
}

void SessionTracker::Sent(std::string_view payload) {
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
    if (s) ++s->enq;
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
        Settle(*s, 1);
        s->step = Step::kDone;
      } else {
        s->step = Step::kAwaitEot;
        s->enq = 0;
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
    }
    if (s && s->step == Step::kReadyReceived) {
      s->step = Step::kLogonSent;
      s->enq = s->nak = 0;
    } else if (s && s->step == Step::kLogonAccepted) {
      s->step = Step::kRequestSent;
      s->enq = s->nak = 0;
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
  // message, else the oldest that waits for the server at all.
  const auto waits = [](const Session& x) {
    return x.connected && !x.closed && x.step != Step::kDone && x.step != Step::kAnswered;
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
  if (StartsWith(body, "ENQ")) return;
  if (StartsWith(body, "NAK") && (s->step == Step::kLogonSent || s->step == Step::kRequestSent)) {
    if (s->nak >= kMaxNak) Settle(*s, 3);
    ++s->nak;
    s->nak_pending = s->out.code == 0;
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
      break;
    case Step::kLogonSent:
      if (StartsWith(body, "ACK")) {
        s.step = Step::kLogonAccepted;
      } else if (s.form != Form::kSeqAlways) {
        Settle(s, 6);
      }
      break;
    case Step::kRequestSent:
      if (StartsWith(body, "ACK")) {
        s.step = Step::kAwaitAnswer;
      } else if (s.form != Form::kSeqAlways) {
        Settle(s, 3);
      } else if (!damaged && body.size() > kShortAnswer) {
        s.step = Step::kAwaitAnswer;  // the answer in place of the "ACK", asked for again
      }
      break;
    case Step::kAwaitAnswer:
      if (sequenced) s.answer_seq = payload[0];
      if (StartsWith(body, "ERROR") ||
          (s.form == Form::kOld && !damaged && body.size() <= kShortAnswer)) {
        Settle(s, 7);
        s.step = Step::kAnswered;
      } else if (!damaged && body.size() > kShortAnswer) {
        s.out.answer_time = time;
        s.step = Step::kAnswered;
      }
      break;
    case Step::kAwaitEot:
      if (StartsWith(body, "EOT")) {
        Settle(s, 1);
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
  if (s.out.code != 0 || !s.out.end.empty()) return;
  // "EOT" chased in vain: the session gives up with 7 and logs nothing.
  if (s.step == Step::kAwaitEot && s.enq >= kMaxEnq) {
    s.out.code = 7;
  } else {
    s.out.end = "unfinished";
  }
}

LogStats SessionTracker::Finish() {
  for (Session& s : sessions_) {
    EndOpen(s);
    stats_.sessions.push_back(s.out);
  }
  return stats_;
}

}  // namespace devado::tool
