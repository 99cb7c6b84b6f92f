// The base of every session: what the caller gave (connection and logon
// blocks, the transaction message, where to report progress), the outcome
// (state code and answer), the session's hidden window and its countdown in
// whole seconds.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "devado32.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "protocol/state_codes.h"

namespace devado {

inline constexpr size_t kConnectionSize = 56;
inline constexpr size_t kLogonSize = 44;

class TTransSession : public std::enable_shared_from_this<TTransSession> {
 public:
  // Copies the blocks and the message (at most 1024 bytes); touches no
  // network. Register the new session with RegisterSession.
  TTransSession(const void* Connection, const void* Logon, const void* Data, uint16_t DataLen,
                platform::Window NotifyWnd, uint32_t NotifyMsg);
  virtual ~TTransSession();
  TTransSession(const TTransSession&) = delete;
  TTransSession& operator=(const TTransSession&) = delete;

  // Starts the countdown when Seconds > 0 and marks the session active.
  virtual void Open(uint16_t Seconds);
  // Stops the countdown and marks the session inactive.
  virtual void Close();
  virtual intptr_t WndProc(const platform::Msg& Message) = 0;
  // Called when the countdown has run out.
  virtual void TimeOut() = 0;
  // A hidden window on the calling thread whose messages go to WndProc.
  void AllocWindow();
  void FreeWindow();
  // Called on the message thread when opening the session failed, with the
  // cause (a socket error or the library's own number) and its words, so
  // that the sender sees the open failed and why.
  virtual void OpenFailed(int32_t cause, const std::string& text);

  // Re-arms the countdown (only while active): Seconds <= 0 stops it.
  void SetTimeout(int32_t Seconds);
  void TimerTick();
  // Sets State and posts NotifyMsg(NewState, Handle) to NotifyWnd.
  void SetState(uint16_t NewState);

  int32_t Handle() const { return handle_; }
  int32_t State() const { return state_.load(std::memory_order_acquire); }
  bool Active() const { return active_; }
  platform::Window Window() const { return window_; }
  platform::Window NotifyWnd() const { return notify_wnd_; }
  uint32_t NotifyMsg() const { return notify_msg_; }
  // Seconds still to run on the countdown; 0 when there is none.
  int32_t SecondsLeft() const { return timer_.seconds_left; }
  bool TimerEnabled() const { return timer_.id != 0; }

  const uint8_t* Connection() const { return connection_; }
  const uint8_t* Logon() const { return logon_; }
  const uint8_t* Request() const { return request_.get(); }
  uint16_t RequestLen() const { return request_len_; }
  // The answer is complete once State is 1; read it only then.
  const uint8_t* Answer() const { return answer_.get(); }
  uint16_t AnswerLen() const { return answer_len_.load(std::memory_order_acquire); }

  // Stores the answer; set it before State 1 is reported.
  void SetAnswer(const uint8_t* data, uint16_t len);

  // Why the session ended: a socket error or a DV_REASON_* value, and the
  // same in words. Set once, before the final state is reported (or by a
  // failed open); read it only once a final state has been seen.
  void SetCause(int32_t cause, std::string text);
  int32_t Cause() const { return cause_; }
  const std::string& CauseText() const { return cause_text_; }

 private:
  friend int32_t RegisterSession(const std::shared_ptr<TTransSession>& session);

  struct Countdown {
    platform::TimerId id = 0;  // 0 while disabled
    int32_t seconds_left = 0;  // counted down by each tick
    bool exists = false;
  };
  void EnableTimer();
  void DisableTimer();

  // Members ordered by size, so that a session takes no padding.
  Countdown timer_;
  platform::Window notify_wnd_;
  platform::Window window_ = 0;
  int32_t handle_ = 0;
  uint32_t notify_msg_;
  bool active_ = false;
  uint8_t connection_[kConnectionSize] = {};
  uint8_t logon_[kLogonSize] = {};
  std::atomic<int32_t> state_{0};
  // Sized to what they hold, so that thousands of open sessions stay small:
  // the message as given, and the answer once it has come.
  std::unique_ptr<uint8_t[]> request_;
  std::unique_ptr<uint8_t[]> answer_;
  uint16_t request_len_ = 0;
  std::atomic<uint16_t> answer_len_{0};
  int32_t cause_ = 0;
  std::string cause_text_;
};

}  // namespace devado
