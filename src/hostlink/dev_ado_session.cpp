// The session on its connection: opening (socket, address, asynchronous
// connect), closing, the socket notifications, and freeing.
#include "hostlink/dev_ado_session.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "hostlink/link_settings.h"
#include "log/log.h"
#include "platform/tick.h"
#include "session/message_thread.h"
#include "session/session_list.h"
#include "support/fields.h"
#include "support/sock_error.h"

namespace devado {
namespace {

constexpr size_t kMaxAddressChars = 50;
constexpr int32_t kHighestPort = 65535;
// The one dotted address that converts to the value of a failed conversion.
constexpr char kBroadcastAddress[] = "255.255.255.255";

// How long bytes that are not yet a frame wait for the rest: one countdown
// second, but never less than a network needs to deliver the rest.
constexpr uint32_t kMinJoinWaitMs = 200;

int32_t PortField(const uint8_t* connection) {
  return static_cast<int32_t>(
      static_cast<uint32_t>(connection[52]) | static_cast<uint32_t>(connection[53]) << 8 |
      static_cast<uint32_t>(connection[54]) << 16 | static_cast<uint32_t>(connection[55]) << 24);
}

std::string AddressText(const uint8_t* connection) {
  const auto* text = reinterpret_cast<const char*>(connection);
  return std::string(text, strnlen(text, kMaxAddressChars));
}

TCoreSettings SettingsFor(uint32_t notify_msg, const TLinkSettings& link) {
  TCoreSettings settings;
  settings.join_wait_ms = std::max(platform::TickMilliseconds(), kMinJoinWaitMs);
  settings.answer_timeout = AnswerTimeout();
  settings.notifies = notify_msg != 0;
  settings.cipher_passes = CipherPasses();
  settings.seal_number = &ProcessSealNumber();
  settings.keep_logon_password = link.keep_logon_password;
  return settings;
}

}  // namespace

TDevAdoSession::TDevAdoSession(const void* Connection, const void* Logon, const void* Data,
                               uint16_t DataLen, platform::Window NotifyWnd, uint32_t NotifyMsg)
    : TTransSession(Connection, Logon, Data, DataLen, NotifyWnd, NotifyMsg),
      link_(LinkConfig()),
      core_(TTransSession::Logon(), Request(), RequestLen(),
            SettingsFor(NotifyMsg, link_->Settings())) {}

TDevAdoSession::~TDevAdoSession() {
  closing_.store(true, std::memory_order_release);
  if (Active()) {
    // Close runs on the message thread, which owns the window, the countdown
    // and the socket notifications. Without a message thread it runs here.
    SendToMessageThread(WM_SESSION_CLOSE, this);
    if (Active()) Close();
  }
  if (socket_ != platform::kInvalidSocket) platform::CloseSocket(socket_);
  const platform::TimerId timer = free_timer_.exchange(0);
  if (timer != 0) platform::StopTimer(timer);
}

int32_t TDevAdoSession::CheckSocketResult(int32_t Result, int32_t Tolerated, int32_t Context) {
  if (Result != platform::kSocketError) {
    last_error_ = 0;
    return Result;
  }
  const int code = platform::LastSocketError();
  last_error_ = code;
  if (code == Tolerated) return 0;
  RaiseSockError(code, Context);
}

void TDevAdoSession::Open(uint16_t Seconds) {
  TTransSession::Open(Seconds);
  AllocWindow();
  socket_ = platform::kInvalidSocket;
  connected_ = false;
  // First: when this open fails, the countdown still runs and its expiry
  // connects again.
  Apply(core_.Start());

  if (!SocketsReady()) RaiseSockError(platform::kWsaNotInitialised, 0);
  // TLS that cannot be set up makes no connection at all.
  if (!TlsUsable()) return;
  const platform::Socket s = platform::CreateSocket();
  if (s == platform::kInvalidSocket) {
    const int code = platform::LastSocketError();
    last_error_ = code;
    SendToMessageThread(WM_WINSOCK_RESTART, this);
    RaiseSockError(code, kCtxCreatingSocket);
  }
  socket_ = s;

  const std::string address = AddressText(Connection());
  const int32_t port = PortField(Connection());
  LogText("Connecting to Server at " + address + " Winsock port: " + std::to_string(port));
  if (address.empty()) throw ESockError(SockErrorMessage(0, kCtxNoAddress), DV_REASON_ADDRESS);
  if (port < 1 || port > kHighestPort) {
    throw ESockError("Port " + std::to_string(port) + " outside 1 to 65535", DV_REASON_BAD_REQUEST);
  }
  // The socket address: IPv4, the port in network byte order. No name is
  // looked up: anything but a dotted address is refused here, rather than
  // sent to the broadcast address that the conversion gives for it.
  const uint32_t sock_address = address == "0.0.0.0" ? 0 : platform::InetAddr(address.c_str());
  if (sock_address == platform::kInaddrNone && address != kBroadcastAddress) {
    const std::string why = "Address \"" + address + "\" is not a dotted IPv4 address";
    throw ESockError(why + " (names are not looked up)", DV_REASON_ADDRESS);
  }
  const uint16_t sock_port = platform::Htons(static_cast<uint16_t>(port));

  const int32_t events = (event_mask_ & 7) | platform::kFdConnect | platform::kFdClose;
  CheckSocketResult(platform::AsyncSelect(socket_, Window(), WM_SOCKET_NOTIFY, events), 0, 0);
  CheckSocketResult(platform::Connect(socket_, sock_address, sock_port), platform::kWsaEWouldBlock,
                    kCtxConnecting);
}

void TDevAdoSession::OpenFailed(int32_t cause, const std::string& text) {
  tls_.reset();
  // The socket of a failed open is closed here, not left behind.
  if (socket_ != platform::kInvalidSocket) platform::CloseSocket(socket_);
  socket_ = platform::kInvalidSocket;
  TTransSession::OpenFailed(cause, text);
}

void TDevAdoSession::Abort() {
  closing_.store(true, std::memory_order_release);
  aborted_.store(true, std::memory_order_release);
  // Close runs on the message thread, which owns the connection, the
  // countdowns and the core; an abort stops the core for good there.
  SendToMessageThread(WM_SESSION_CLOSE, this);
}

void TDevAdoSession::Close() {
  TlsEnd();
  if (SocketsReady() && socket_ != platform::kInvalidSocket) {
    connected_ = false;
    platform::CloseSocket(socket_);
    LogText("Close");
    socket_ = platform::kInvalidSocket;
  }
  // Nothing more arrives for this connection: a later Open starts anew,
  // unless the host ended the session.
  if (aborted_.load(std::memory_order_acquire)) {
    core_.Stop();
  } else {
    core_.Abort();
  }
  platform::StopTimer(join_timer_);
  join_timer_ = 0;
  FreeWindow();
  TTransSession::Close();
}

intptr_t TDevAdoSession::WndProc(const platform::Msg& Message) {
  if (Message.message != WM_SOCKET_NOTIFY || Closing()) return platform::DefaultWindowProc(Message);
  const auto event = static_cast<int32_t>(Message.lparam & 0xFFFF);
  last_error_ = static_cast<int32_t>((Message.lparam >> 16) & 0xFFFF);
  switch (event) {
    case platform::kFdConnect:
      // The notification carries the connect's error: 0 when it was made.
      connected_ = last_error_ == 0;
      Apply(core_.Connected(last_error_));
      // A connect that failed is left to the countdown, as without TLS.
      if (link_->Settings().tls && last_error_ == 0) StartTls();
      break;
    case platform::kFdRead:
      if (tls_ != nullptr) {
        TlsDataArrived();
      } else {
        DataArrived();
      }
      break;
    case platform::kFdWrite:
      if (tls_ != nullptr) TlsWritable();
      break;
    case platform::kFdClose:
      if (tls_ != nullptr && !tls_->Established()) {
        TlsFailed(DV_REASON_TLS_HANDSHAKE, "handshake failed: the server closed the connection");
      } else {
        Apply(core_.PeerClosed(last_error_));
      }
      break;
    default:
      break;
  }
  return 0;
}

void TDevAdoSession::TimeOut() {
  if (tls_ != nullptr && !tls_->Established() && core_.ProtoState() == TProtoState::AwaitReady) {
    LogText("TLS handshake not completed in time");
  }
  Apply(core_.TimeOut());
}

void TDevAdoSession::ScheduleFree() {
  if (closing_.exchange(true, std::memory_order_acq_rel)) return;
  std::weak_ptr<TTransSession> weak = weak_from_this();
  free_timer_.store(platform::StartTimer(
      static_cast<uint32_t>(kDelayedReleaseSeconds) * platform::TickMilliseconds(), false, [weak] {
        if (auto self = weak.lock()) ReleaseSession(std::move(self));
      }));
}

void TDevAdoSession::CloseConnection() { SendToMessageThread(WM_SESSION_CLOSE, this); }

void TDevAdoSession::Reopen() {
  CloseConnection();
  try {
    Open(kOpenSeconds);
  } catch (const ESockError& e) {
    // As for a first open: logged, and the countdown goes on to the next
    // try. Without a countdown there is no next try: the session ends.
    const int32_t cause = e.Code() != 0 ? e.Code() : DV_REASON_LOCAL_FAILURE;
    OpenFailed(cause, e.what());
    if (TimerEnabled()) {
      Apply(core_.ConnectFailed(cause, e.what()));
    } else {
      Apply(core_.SocketFailed(cause, e.what(), false));
    }
  }
}

}  // namespace devado
