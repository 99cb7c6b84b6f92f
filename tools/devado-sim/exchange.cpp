/*
 * Plays the server's side of one exchange: READY, the reply to the client's LOGON, the "ACK" for
 * the transaction, the answer, and "EOT" once the client acknowledges the answer. phase_ tracks
 * which client message is awaited. Every server message goes through SendStep, which applies the
 * faults set for that step. Some faults end the step or start an "ENQ" keep-alive; the others
 * reshape the plan that WriteStep turns into writes on the Link. silent_, closed_ and keepalive_
 * each stop all further steps, and last_step_ is what a client's "ENQ" or "NAK" gets again.
 */
#include "exchange.h"

#include <algorithm>
#include <utility>

#include "answer.h"

namespace devado::sim {
namespace {

// Only trailing spaces are removed; a field of nothing but spaces becomes empty.
std::string Trimmed(std::string_view field) {
  size_t end = field.size();
  while (end > 0 && field[end - 1] == ' ') --end;
  return std::string(field.substr(0, end));
}

bool Is(std::string_view payload, std::string_view keyword) {
  // One sequence character, then exactly the keyword: "3ACK" matches "ACK", but "ACK" alone and
  // "3ACKS" do not.
  return payload.size() == keyword.size() + 1 && payload.substr(1) == keyword;
}

}  // namespace

ServerExchange::ServerExchange(const ExchangeSettings& settings, std::vector<Fault> faults,
                               char answer_seq, uint32_t noise_seed, Link& link)
    : settings_(settings),
      form_(FormOf(settings.version)),
      faults_(std::move(faults)),
      answer_seq_(answer_seq),
      noise_random_(noise_seed),
      link_(link) {}

void ServerExchange::Start() { SendStep(Step::kReady); }

void ServerExchange::OnPayload(std::string_view payload, bool intact) {
  if (closed_) return;
  if (!intact) {
    OnDamaged();
    return;
  }
  // The client's "ENQ" and "NAK" (with its sequence character, whatever the
  // form) ask for the last message again.
  if (Is(payload, "ENQ") || Is(payload, "NAK")) {
    // After an "ENQ" flood or keep-alive, the client's own requests for a repeat get nothing.
    if (hostile_) {
      link_.Note("\"ENQ\" or \"NAK\" from the client: ignored");
      return;
    }
    Repeat();
    return;
  }
  switch (phase_) {
    case Phase::kAwaitLogon:
      OnLogon(payload);
      break;
    case Phase::kAwaitTrans: {
      char seq;
      std::string t1, t2, version;
      if (ParseLogon(payload, seq, t1, t2, version)) {
        // A LOGON while the transaction is awaited gets its reply again and leaves the phase as it
        // is.
        link_.Note("LOGON again: replied again");
        SendStep(Step::kLogon);
      } else {
        OnTransaction(payload);
      }
      break;
    }
    case Phase::kAwaitAck:
      OnAnswerAck(payload);
      break;
    case Phase::kDone:
      link_.Note("message after the end of the exchange: ignored");
      break;
  }
}

bool ServerExchange::ParseLogon(std::string_view payload, char& seq, std::string& text1,
                                std::string& text2, std::string& version) const {
  size_t start;
  if (form_ == Form::kOld) {
    // The old form is 48 bytes with no sequence character; otherwise it is 55 bytes starting with
    // a sequence character and "LOGON$". Either way the rest is two 21-byte texts and a 6-byte
    // version.
    if (payload.size() != 48) return false;
    seq = '0';
    start = 0;
  } else {
    if (payload.size() != 55 || payload.substr(1, 6) != "LOGON$") return false;
    seq = payload[0];
    start = 7;
  }
  text1 = Trimmed(payload.substr(start, 21));
  text2 = Trimmed(payload.substr(start + 21, 21));
  version = std::string(payload.substr(start + 42, 6));
  return true;
}

void ServerExchange::OnLogon(std::string_view payload) {
  char seq;
  std::string t1, t2, version;
  if (!ParseLogon(payload, seq, t1, t2, version)) {
    link_.Note("not a LOGON of the form " + std::string(FormName(form_)) + " (" +
               std::to_string(payload.size()) + " bytes): \"NAK\"");
    SendNak();
    return;
  }
  client_seq_ = seq;
  // A refused LOGON is still answered, with "ERROR", and the phase stays at kAwaitLogon because
  // that reply counts as replaced.
  if (settings_.check_logon && (t1 != settings_.logon1 || t2 != settings_.logon2)) {
    link_.Note("logon texts \"" + t1 + "\", \"" + t2 + "\" refused: \"ERROR\"");
    refused_ = true;
  }
  SendStep(Step::kLogon);
}

void ServerExchange::OnTransaction(std::string_view payload) {
  std::string_view request = payload;
  if (form_ == Form::kSeqAlways) {
    // Only '1' to '9' count as a sequence character, and it is stripped from the request.
    if (payload.empty() || payload[0] < '1' || payload[0] > '9') {
      link_.Note("transaction without a sequence character: \"NAK\"");
      SendNak();
      return;
    }
    client_seq_ = payload[0];
    request = payload.substr(1);
  }
  request_ = std::string(request);
  // A request without a header is still acknowledged; its answer becomes "ERROR".
  if (!IsRequest(request_)) {
    link_.Note("a transaction of " + std::to_string(request_.size()) +
               " bytes has no header: \"ERROR\" for an answer");
  }
  SendStep(Step::kTrans);
}

void ServerExchange::OnAnswerAck(std::string_view payload) {
  if (form_ == Form::kOld) {
    // The old exchange ends with the answer's "ACK": the server closes.
    if (payload != "ACK") link_.Note("expected \"ACK\" for the answer");
    phase_ = Phase::kDone;
    SendStep(Step::kEot);
    return;
  }
  if (!Is(payload, "ACK")) {
    link_.Note("not the answer's \"ACK\": ignored");
    return;
  }
  // Only an "ACK" carrying the answer's sequence character ends the exchange.
  if (payload[0] != answer_seq_) {
    link_.Note(std::string("\"ACK\" with sequence character ") + payload[0] + ", the answer had " +
               answer_seq_ + ": ignored");
    return;
  }
  phase_ = Phase::kDone;
  // No second "EOT" is sent when the merged write already carried one.
  if (!eot_sent_) SendStep(Step::kEot);
}

void ServerExchange::OnDamaged() {
  link_.Note("frame failed its checks");
  if (form_ == Form::kOld && phase_ == Phase::kAwaitAck) {
    // Whatever comes after the answer ends the old exchange.
    phase_ = Phase::kDone;
    SendStep(Step::kEot);
    return;
  }
  // Any other damaged frame gets "NAK", and the phase stays where it is.
  SendNak();
}

void ServerExchange::Repeat() { SendStep(last_step_); }

void ServerExchange::SendNak() {
  if (silent_ || closed_) return;
  std::string seq;
  // Once the answer is awaited or the exchange is done, a sequenced "NAK" carries the answer's
  // character.
  if (form_ != Form::kOld && phase_ >= Phase::kAwaitAck) {
    seq = AnswerSeq();
  } else if (form_ == Form::kSeqAlways) {
    seq = "0";  // matches whatever sequence character the client is at
  }
  link_.Write({{seq + "NAK", Flaw::kNone}});
}

std::string ServerExchange::ReplySeq() const {
  return form_ == Form::kSeqAlways ? std::string(1, client_seq_) : std::string();
}

std::string ServerExchange::AnswerSeq() const {
  return form_ == Form::kOld ? std::string() : std::string(1, answer_seq_);
}

std::string ServerExchange::StepPayload(Step step) const {
  switch (step) {
    case Step::kReady:
      // With a version set, READY carries it after "$".
      return settings_.version.empty() ? "READY" : "READY$" + settings_.version;
    case Step::kLogon:
      return ReplySeq() + (refused_ ? "ERROR" : "ACK");
    case Step::kTrans:
      return ReplySeq() + "ACK";
    case Step::kAnswer:
      // A request shorter than a header gets "ERROR" instead of an answer.
      return AnswerSeq() + (IsRequest(request_) ? BuildAnswer(request_) : "ERROR");
    case Step::kEot:
      return AnswerSeq() + "EOT";
  }
  return {};
}

std::string ServerExchange::EnqPayload(Step step) const {
  // The client compares the sequence character of its own last message
  // while the answer is awaited, and the answer's while "EOT" is.
  if (form_ != Form::kOld && step == Step::kAnswer) return std::string(1, client_seq_) + "ENQ";
  if (step == Step::kEot) return AnswerSeq() + "ENQ";
  return ReplySeq() + "ENQ";
}

std::string ServerExchange::Noise(uint32_t bytes) {
  std::string noise(bytes, '\0');
  // Each byte is the low 8 bits of a draw, so one noise seed gives one noise sequence.
  for (char& c : noise) c = static_cast<char>(noise_random_() & 0xFF);
  return noise;
}

std::vector<Fault*> ServerExchange::TakeFaults(Step step) {
  std::vector<Fault*> taken;
  for (Fault& f : faults_) {
    // Spent faults (count 0) are skipped. Kinds that IsLasting accepts keep their count and apply
    // at every sending of the step.
    if (f.step != step || f.count == 0) continue;
    if (!IsLasting(f.kind)) --f.count;
    // Pointers into faults_, which nothing changes while they are in use.
    taken.push_back(&f);
  }
  return taken;
}

void ServerExchange::SendStep(Step step, uint32_t delay_ms) {
  // After a silence, close or keep-alive fault, no step is sent, not even a repeat.
  if (silent_ || closed_ || keepalive_) return;
  StepPlan plan;
  plan.frame = {StepPayload(step), Flaw::kNone};
  plan.shape.delay_ms = delay_ms;
  // A refused LOGON counts as replaced, so its "ERROR" does not advance the phase.
  plan.replaced = refused_ && step == Step::kLogon;
  for (Fault* f : TakeFaults(step)) {
    link_.Note("fault " + FaultName(*f));
    // An ending fault returns before last_step_ changes, so a later repeat sends the step before
    // this one.
    if (EndStep(*f, step)) return;
    ShapeStep(*f, step, plan);
  }
  // Kept for Repeat, which sends this step again and takes its faults again.
  last_step_ = step;
  if (plan.flood > 0) SendFlood(step, plan.flood, plan.shape);
  if (step == Step::kEot && form_ == Form::kOld) {
    // No "EOT" below "020117": the server closes the connection.
    closed_ = true;
    link_.Close(plan.reset_after);
    return;
  }
  // Only an unreplaced reply to LOGON or to the transaction is an acknowledgement that moves the
  // phase on.
  const bool ack = !plan.replaced && (step == Step::kLogon || step == Step::kTrans);
  WriteStep(step, ack, plan);
  // On a Connection the close is queued behind this write, so the step still goes out first.
  if (plan.reset_after) {
    closed_ = true;
    link_.Close(true);
    return;
  }
  // The answer follows as a step of its own, answer_delay_ms later, unless it already went in the
  // same write.
  if (step == Step::kTrans && ack && !plan.two_frames && !plan.longest_merged) {
    SendStep(Step::kAnswer, settings_.answer_delay_ms);
  }
}

bool ServerExchange::EndStep(const Fault& f, Step step) {
  switch (f.kind) {
    case FaultKind::kSilent:
      silent_ = true;
      return true;
    case FaultKind::kClose:
    case FaultKind::kReset:
      closed_ = true;
      link_.Close(f.kind == FaultKind::kReset);
      return true;
    case FaultKind::kEnqKeepAlive:
      keepalive_ = hostile_ = true;
      // The step is replaced by an "ENQ" every keepalive_ms, and keepalive_ stops every later
      // step.
      link_.Every(settings_.keepalive_ms, {EnqPayload(step), Flaw::kNone});
      return true;
    default:
      return false;
  }
}

void ServerExchange::ShapeStep(const Fault& f, Step step, StepPlan& plan) {
  switch (f.kind) {
    case FaultKind::kNak:
      plan.frame.payload = ReplySeq() + "NAK";
      plan.replaced = true;
      break;
    case FaultKind::kError:
      plan.frame.payload = (step == Step::kAnswer ? AnswerSeq() : ReplySeq()) + "ERROR";
      plan.replaced = true;
      break;
    case FaultKind::kEnq:
      plan.frame.payload = EnqPayload(step);
      plan.replaced = true;
      break;
    case FaultKind::kLateEnq:
      plan.frame.payload = EnqPayload(step);
      plan.replaced = true;
      // The "ENQ" goes out no earlier than late_enq_ms after it is queued.
      plan.shape.not_before_ms = std::max(plan.shape.not_before_ms, settings_.late_enq_ms);
      break;
    case FaultKind::kRepeatAck:
      plan.repeated = true;
      break;
    case FaultKind::kShortAnswer:
      plan.frame.payload = AnswerSeq() + BuildShortAnswer(request_);
      break;
    case FaultKind::kLongAnswer:
      plan.frame.payload = AnswerSeq() + BuildLongAnswer(request_);
      break;
    case FaultKind::kLongestAnswer:
      plan.frame.payload = AnswerSeq() + BuildLongestAnswer(request_);
      break;
    case FaultKind::kDamage:
      plan.frame.flaw = plan.frame.flaw | Flaw::kDamaged;
      break;
    case FaultKind::kBadSeal:
      plan.frame.flaw = plan.frame.flaw | Flaw::kBadSeal;
      break;
    case FaultKind::kSplit:
      plan.frame.flaw = plan.frame.flaw | Flaw::kSplit;
      break;
    case FaultKind::kPieces:
      plan.shape.piece = f.number;
      break;
    case FaultKind::kNoise:
      plan.noise_joined += Noise(f.number);
      // The noise alone goes out, in place of the frame.
      plan.noise_only = plan.replaced = true;
      break;
    case FaultKind::kNoiseBefore:
      plan.noise_apart += Noise(f.number);
      break;
    case FaultKind::kNoiseJoined:
      plan.noise_joined += Noise(f.number);
      break;
    case FaultKind::kResetAfter:
      plan.reset_after = true;
      break;
    case FaultKind::kEnqFlood:
      plan.flood = f.number;
      break;
    case FaultKind::kTwoFrames:
      plan.two_frames = true;
      break;
    case FaultKind::kLongestMerged:
      plan.longest_merged = true;
      break;
    case FaultKind::kSilent:
    case FaultKind::kClose:
    case FaultKind::kReset:
    case FaultKind::kEnqKeepAlive:
      break;  // EndStep's
  }
}

void ServerExchange::SendFlood(Step step, uint32_t count, WriteShape& shape) {
  // Each "ENQ" in a write of its own, so that the client reads them apart.
  hostile_ = true;
  for (uint32_t i = 0; i < count; ++i) {
    link_.Write({{EnqPayload(step), Flaw::kNone}}, {settings_.flood_ms, 0, 0});
  }
  // The step's own frame then waits at least flood_ms after the last "ENQ".
  shape.delay_ms = std::max(shape.delay_ms, settings_.flood_ms);
}

void ServerExchange::WriteStep(Step step, bool ack, StepPlan& plan) {
  std::vector<OutFrame> frames;
  if (!plan.noise_apart.empty()) {
    link_.Write({{std::move(plan.noise_apart), Flaw::kNoise}}, plan.shape);
    // The noise write uses up not_before_ms, and the frame follows noise_ms after it.
    plan.shape.delay_ms = settings_.noise_ms;
    plan.shape.not_before_ms = 0;
  }
  if (!plan.noise_joined.empty()) frames.push_back({std::move(plan.noise_joined), Flaw::kNoise});
  if (!plan.noise_only) {
    // A repeated frame is written twice in the same write.
    if (plan.repeated) frames.push_back(plan.frame);
    frames.push_back(std::move(plan.frame));
  }
  // Only the first acknowledged LOGON moves the phase; a repeated one leaves it at kAwaitTrans.
  if (step == Step::kLogon && ack && phase_ == Phase::kAwaitLogon) phase_ = Phase::kAwaitTrans;
  if (step == Step::kTrans && ack) {
    // The transaction is taken: the answer follows.
    phase_ = Phase::kAwaitAck;
    if (plan.two_frames || plan.longest_merged) {
      // The answer goes as it is, in the same write as the "ACK".
      last_step_ = Step::kAnswer;
      frames.push_back({plan.longest_merged ? AnswerSeq() + BuildLongestAnswer(request_)
                                            : StepPayload(Step::kAnswer),
                        Flaw::kNone});
      if (plan.longest_merged && form_ != Form::kOld) {
        // ... and "EOT" begun before the client's "ACK".
        frames.push_back({StepPayload(Step::kEot), Flaw::kNone});
        // Asks for the write to be cut 10 bytes into the "EOT" frame, with the rest following as a
        // later piece.
        plan.shape.last_frame_head = 10;
        eot_sent_ = true;
      }
    }
  }
  if (!frames.empty()) link_.Write(std::move(frames), plan.shape);
}

}  // namespace devado::sim
