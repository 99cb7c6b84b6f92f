#include "session/trans_session.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <utility>

#include "log/log.h"
#include "platform/tick.h"
#include "support/sock_error.h"

namespace devado {

TTransSession::TTransSession(const void* Connection, const void* Logon, const void* Data,
                             uint16_t DataLen, platform::Window NotifyWnd, uint32_t NotifyMsg)
    : notify_wnd_(NotifyWnd), notify_msg_(NotifyMsg) {
  if (Connection != nullptr) std::memcpy(connection_, Connection, kConnectionSize);
  if (Logon != nullptr) std::memcpy(logon_, Logon, kLogonSize);
  // The session holds at most one message buffer; callers refuse longer ones.
  request_len_ = Data == nullptr ? 0 : std::min(DataLen, kMaxMessageLen);
  // Never null, even for an empty message.
  request_ = std::make_unique<uint8_t[]>(std::max<size_t>(request_len_, 1));
  if (request_len_ > 0) std::memcpy(request_.get(), Data, request_len_);
}

TTransSession::~TTransSession() {
  if (active_) TTransSession::Close();
}

void TTransSession::Open(uint16_t Seconds) {
  if (Seconds > 0) {
    timer_.exists = true;
    timer_.seconds_left = Seconds;
    EnableTimer();
  }
  active_ = true;
}

void TTransSession::Close() {
  if (!active_) return;
  DisableTimer();
  timer_.exists = false;
  timer_.seconds_left = 0;
  active_ = false;
}

void TTransSession::AllocWindow() {
  std::weak_ptr<TTransSession> weak = weak_from_this();
  window_ = platform::CreateHiddenWindow([weak](const platform::Msg& msg) -> intptr_t {
    // Keeps the session alive while it handles the message; a session that
    // is already gone leaves the message to the default procedure.
    try {
      if (auto self = weak.lock()) return self->WndProc(msg);
    } catch (const std::exception& e) {
      // The loop that delivered the message may be a host's own.
      LogText(e.what());
      return 0;
    } catch (...) {
      LogText("Unexpected failure in a session's window");
      return 0;
    }
    return platform::DefaultWindowProc(msg);
  });
}

void TTransSession::FreeWindow() {
  if (window_ != 0) platform::DestroyHiddenWindow(window_);
  window_ = 0;
}

void TTransSession::SetTimeout(int32_t Seconds) {
  if (!active_ || !timer_.exists) return;
  timer_.seconds_left = Seconds;
  // The running countdown starts its second again: no new timer each step.
  if (Seconds > 0 && platform::RestartTimer(timer_.id)) return;
  DisableTimer();
  if (Seconds > 0) EnableTimer();
}

void TTransSession::TimerTick() {
  if (timer_.seconds_left <= 1) {
    DisableTimer();
    TimeOut();
  } else {
    --timer_.seconds_left;
  }
}

void TTransSession::SetState(uint16_t NewState) {
  state_.store(NewState, std::memory_order_release);
  if (notify_msg_ != 0) {
    // A refused post (the window is gone) is ignored: the state stands.
    platform::PostWindowMessage(notify_wnd_, notify_msg_, NewState, handle_);
  }
}

void TTransSession::SetAnswer(const uint8_t* data, uint16_t len) {
  const uint16_t n = std::min(len, kMaxMessageLen);
  if (n > 0) {
    answer_ = std::make_unique_for_overwrite<uint8_t[]>(n);
    std::memcpy(answer_.get(), data, n);
  }
  answer_len_.store(n, std::memory_order_release);
}

void TTransSession::SetCause(int32_t cause, std::string text) {
  cause_ = cause;
  cause_text_ = std::move(text);
}

void TTransSession::OpenFailed(int32_t cause, const std::string& text) { SetCause(cause, text); }

void TTransSession::EnableTimer() {
  std::weak_ptr<TTransSession> weak = weak_from_this();
  timer_.id = platform::StartTimer(platform::TickMilliseconds(), true, [weak] {
    try {
      if (auto self = weak.lock()) self->TimerTick();
    } catch (const std::exception& e) {
      LogText(e.what());
    } catch (...) {
      LogText("Unexpected failure in a session's countdown");
    }
  });
  // Without its countdown a session could wait for ever: it ends as a
  // socket failure does.
  if (timer_.id == 0) {
    throw ESockError("The session's countdown could not be started", DV_REASON_LOCAL_FAILURE);
  }
}

void TTransSession::DisableTimer() {
  if (timer_.id != 0) platform::StopTimer(timer_.id);
  timer_.id = 0;
}

}  // namespace devado
