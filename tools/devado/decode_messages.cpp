#include "decode_messages.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "protocol/protocol_form.h"

namespace devado::tool {
namespace {

constexpr size_t kShortAnswer = 30;   // a header alone is no answer
constexpr size_t kVersionOffset = 6;  // in "READY$VVVVVV"
constexpr size_t kTypeSize = 3;       // the message type that starts a transaction

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool StartsWith(std::string_view text, std::string_view word) {
  return text.substr(0, word.size()) == word;
}

// The keyword a message begins with, or an empty text.
std::string Keyword(std::string_view body) {
  static constexpr std::array<std::string_view, 7> kWords = {"READY", "LOGON", "ACK",  "NAK",
                                                             "ENQ",   "EOT",   "ERROR"};
  for (std::string_view w : kWords) {
    if (StartsWith(body, w)) return std::string(w);
  }
  return "";
}

// The message type a transaction starts with, when it is printable text.
std::string TypeOf(std::string_view body) {
  if (body.size() < kTypeSize) return "";
  const std::string_view type = body.substr(0, kTypeSize);
  const bool text =
      std::all_of(type.begin(), type.end(), [](char c) { return c > ' ' && c < 127; });
  return text ? std::string(type) : "";
}

constexpr size_t kLogonField = 21;

}  // namespace

std::string MaskedLogonPassword(std::string_view payload) {
  std::string masked(payload);
  size_t at = kLogonField;  // the oldest form: the two texts and the version
  if (StartsWith(payload, "LOGON$")) {
    at += 6;
  } else if (payload.size() > 1 && IsDigit(payload[0]) && StartsWith(payload.substr(1), "LOGON$")) {
    at += 7;
  }
  for (size_t i = at; i < at + kLogonField && i < masked.size(); ++i) masked[i] = '*';
  return masked;
}

bool StartsWithTlsHello(const uint8_t* bytes, size_t n) {
  // A handshake record of TLS 1.0 to 1.3 whose first message is a
  // ClientHello (type 1).
  constexpr uint8_t kHandshake = 22, kClientHello = 1;
  return n >= 6 && bytes[0] == kHandshake && bytes[1] == 3 && bytes[2] <= 4 &&
         bytes[5] == kClientHello;
}

std::string ExchangeTracker::FormName() const {
  switch (form_) {
    case Form::kOld:
      return "<" + std::string(kClientVersion);
    case Form::kSeqOnAnswer:
      return kClientVersion;
    case Form::kSeqAlways:
      return std::string(kSeqAlwaysVersion) + "+";
  }
  return "";
}

Message ExchangeTracker::Next(Side from, std::string_view payload, bool damaged, bool sound) {
  if (damaged) return Message{FormName(), 0, "damaged", ""};
  return from == Side::kServer ? FromServer(payload, sound) : FromClient(payload);
}

Message ExchangeTracker::FromServer(std::string_view payload, bool sound) {
  Message m{FormName(), 0, "", ""};
  const bool carries =
      form_ == Form::kSeqAlways ||
      (form_ == Form::kSeqOnAnswer && (step_ == Step::kAwaitAnswer || step_ == Step::kAwaitEot));
  std::string_view body = payload;
  if (carries && !body.empty()) {
    m.seq = body[0];
    body.remove_prefix(1);
  }
  m.kind = Keyword(body);
  if (m.kind.empty()) m.kind = body.size() > kShortAnswer ? "answer" : "message";
  if (!sound) return m;

  if (step_ == Step::kAwaitReady && m.kind == "READY") {
    // The version counts only after "$", in a payload of at least 12 bytes.
    if (body.size() >= kVersionOffset + 6 && body[kVersionOffset - 1] == '$') {
      char version[7] = {};
      std::memcpy(version, body.data() + kVersionOffset, 6);
      switch (FormOfVersion(version)) {
        case TProtocolForm::kOld:
          form_ = Form::kOld;
          break;
        case TProtocolForm::kSeqOnAnswer:
          form_ = Form::kSeqOnAnswer;
          break;
        case TProtocolForm::kSeqAlways:
          form_ = Form::kSeqAlways;
          break;
      }
    }
    m.form = FormName();
    ready_ = true;
    step_ = Step::kLogonSent;
    return m;
  }
  // The client's side of the exchange is taken as done when the server
  // answers it, so that one direction alone can be read too.
  switch (step_) {
    case Step::kLogonSent:
      if (m.kind == "ACK") step_ = Step::kRequestSent;
      break;
    case Step::kRequestSent:
      if (m.kind == "ACK" || (form_ == Form::kSeqAlways && m.kind == "answer")) {
        step_ = Step::kAwaitAnswer;
      }
      break;
    case Step::kAwaitAnswer:
      if (m.kind == "ERROR" || m.kind == "answer" || (form_ == Form::kOld && m.kind == "message")) {
        step_ = form_ == Form::kOld ? Step::kDone : Step::kAwaitEot;
      }
      break;
    case Step::kAwaitEot:
      if (m.kind == "EOT") step_ = Step::kDone;
      break;
    case Step::kAwaitReady:
    case Step::kDone:
      break;
  }
  return m;
}

Message ExchangeTracker::FromClient(std::string_view payload) {
  Message m{FormName(), 0, "", ""};
  std::string_view body = payload;
  // The client's own messages: a digit before a keyword is its sequence
  // character; the transaction carries one from "020118" on.
  if (body.size() > 1 && IsDigit(body[0]) && !Keyword(body.substr(1)).empty()) {
    m.seq = body[0];
    body.remove_prefix(1);
  }
  m.kind = Keyword(body);
  if (m.kind == "READY") m.kind.clear();
  if (!m.kind.empty()) return m;
  if (ready_ && step_ == Step::kLogonSent) {
    m.kind = "LOGON";  // the oldest form's LOGON: its two texts and version only
  } else {
    if (form_ == Form::kSeqAlways && !body.empty() && IsDigit(body[0])) {
      m.seq = body[0];
      body.remove_prefix(1);
    }
    m.kind = "transaction";
    m.type = TypeOf(body);
  }
  return m;
}

}  // namespace devado::tool
