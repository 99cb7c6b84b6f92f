/*
 * Runs the simulator's accept loop on one thread's message queue. Open makes the optional TLS
 * context, starts the socket layer and creates a hidden window that receives the listener's accept
 * notices; Run then pumps messages until Stop posts the quit. Each accepted socket gets a
 * Connection and a hidden window of its own, whose notices come back here keyed by the
 * connection's id. Connections leave connections_ only through Reap or Stop, which add their
 * results to the counters Run prints; Reap also ends the server at the connection limit or arms
 * the idle timer. RequestStop only posts a message, so Stop always runs on the loop.
 */
#include "server.h"

#include <cstdio>
#include <random>
#include <utility>

#include "socket_error_text.h"

namespace devado::sim {
namespace {

// Private message numbers above kWmUser. The three must differ, because OnServerMessage and
// OnConnectionMessage tell notices apart by them alone.
constexpr uint32_t kWmListener = platform::kWmUser + 1;
constexpr uint32_t kWmStop = platform::kWmUser + 2;
constexpr uint32_t kWmSocket = platform::kWmUser + 3;

// An async-select notice packs the event into the low 16 bits of lparam and the error into the
// high 16: lparam 0x00020010 gives event 0x10 and error 2.
constexpr int32_t Event(intptr_t lparam) { return static_cast<int32_t>(lparam & 0xFFFF); }
constexpr int Error(intptr_t lparam) { return static_cast<int>((lparam >> 16) & 0xFFFF); }

}  // namespace

Server::Server(const SimOptions& options) : options_(options) {}

// Each Connection is destroyed while the socket layer is still started. The socket layer is
// cleaned up last, and only if Open started it.
Server::~Server() {
  connections_.clear();
  platform::StopTimer(idle_timer_);
  if (listener_ != platform::kInvalidSocket) platform::CloseSocket(listener_);
  if (window_ != 0) platform::DestroyHiddenWindow(window_);
  if (sockets_started_) platform::CleanupSockets();
}

bool Server::Open(std::string& error) {
  // With no certificate tls_ stays null, and every connection is plain TCP.
  if (!options_.tls.cert_file.empty()) {
    tls_ = TlsServerContext::Make(options_.tls, error);
    if (tls_ == nullptr) return false;
  }
  if (platform::StartSockets(0x0101) != 0) {
    error = "the socket layer did not start";
    return false;
  }
  sockets_started_ = true;
  window_ =
      platform::CreateHiddenWindow([this](const platform::Msg& m) { return OnServerMessage(m); });
  // A missing window and a missing socket are reported together; the destructor releases whichever
  // of the two was made.
  listener_ = platform::CreateSocket();
  if (window_ == 0 || listener_ == platform::kInvalidSocket) {
    error = "no socket, " + SocketErrorWords(platform::LastSocketError());
    return false;
  }
  // Bound to the loopback address only. With port 0 the system picks a port, which LocalPort reads
  // back below.
  if (platform::Bind(listener_, platform::InetAddr("127.0.0.1"), platform::Htons(options_.port)) !=
          0 ||
      platform::Listen(listener_, 4096) != 0 ||
      platform::AsyncSelect(listener_, window_, kWmListener, platform::kFdAccept) != 0) {
    error = "cannot listen on port " + std::to_string(options_.port) + ", " +
            SocketErrorWords(platform::LastSocketError());
    return false;
  }
  port_ = platform::LocalPort(listener_);
  // Armed here too, so that a server no client ever reaches still ends after idle_exit_ms.
  ArmIdleExit();
  return true;
}

int Server::Run() {
  platform::Msg msg;
  while (platform::GetNextMessage(msg)) platform::DeliverMessage(msg);
  std::string reason;
  {
    // Read under the lock because RequestStop may have written it from another thread.
    std::lock_guard<std::mutex> guard(stop_lock_);
    reason = stop_reason_;
  }
  std::fprintf(stderr,
               "devado-sim: %llu connections, %llu exchanges completed, %llu protocol errors; "
               "ending (%s)\n",
               static_cast<unsigned long long>(accepted_),
               static_cast<unsigned long long>(completed_),
               static_cast<unsigned long long>(protocol_errors_), reason.c_str());
  return 0;
}

void Server::RequestStop(const std::string& reason) {
  {
    std::lock_guard<std::mutex> guard(stop_lock_);
    // The first reason wins. Later requests only post another kWmStop, which Stop ignores.
    if (stop_reason_.empty()) stop_reason_ = reason;
  }
  platform::PostWindowMessage(window_, kWmStop, 0, 0);
}

intptr_t Server::OnServerMessage(const platform::Msg& msg) {
  if (msg.message == kWmListener && Event(msg.lparam) == platform::kFdAccept) {
    AcceptAll();
    return 0;
  }
  if (msg.message == kWmStop) {
    Stop();
    return 0;
  }
  return platform::DefaultWindowProc(msg);
}

void Server::AcceptAll() {
  // One notice takes every pending connection. The listener check ends the loop when Accept has
  // just closed the listener for the connection limit.
  while (!stopping_ && listener_ != platform::kInvalidSocket) {
    const platform::Socket s = platform::Accept(listener_);
    if (s == platform::kInvalidSocket) return;
    Accept(s);
  }
}

void Server::Accept(platform::Socket socket) {
  const uint64_t id = ++accepted_;
  // Ids count from 1. With max_connections 3, the third accept closes the listener, so at most
  // three connections are served.
  if (options_.max_connections > 0 && accepted_ >= options_.max_connections) StopListening();
  // A live connection keeps the server from idling out; Reap rearms the timer once no connection
  // is left.
  platform::StopTimer(idle_timer_);
  idle_timer_ = 0;
  // The callback carries the id rather than a pointer, so a notice that arrives after the
  // connection was reaped finds nothing and is dropped.
  const platform::Window window = platform::CreateHiddenWindow(
      [this, id](const platform::Msg& m) { return OnConnectionMessage(id, m); });
  if (window == 0 ||
      platform::AsyncSelect(socket, window, kWmSocket,
                            platform::kFdRead | platform::kFdWrite | platform::kFdClose) != 0) {
    std::fprintf(stderr, "[%llu] cannot watch the connection, %s\n",
                 static_cast<unsigned long long>(id),
                 SocketErrorWords(platform::LastSocketError()).c_str());
    platform::CloseSocket(socket);
    if (window != 0) platform::DestroyHiddenWindow(window);
    // The id is in no map, but the call still runs the end rules: a failed last connection ends
    // the server or rearms the idle timer.
    Reap(id);
    return;
  }
  // The unsigned arithmetic wraps modulo 2^32. With seed 1 and id 2 the result is 2654435763, so
  // each connection gets its own seed and the seeds repeat from run to run.
  const uint32_t seed = static_cast<uint32_t>(options_.seed * 2654435761u + id);
  auto conn = std::make_unique<Connection>(
      id, socket, window, options_.connection, FaultsFor(id), seed,
      [this, id] { OnConnectionTimer(id); }, tls_);
  Connection& c = *conn;
  // Stored before Start, so a timer or notice raised during Start finds it. If Start already ended
  // it, it is reaped at once.
  connections_.emplace(id, std::move(conn));
  c.Start();
  if (c.Ended()) Reap(id);
}

std::vector<Fault> Server::FaultsFor(uint64_t id) const {
  std::vector<Fault> faults = options_.faults;
  if (options_.random_faults) {
    // The draw depends only on the seed and both halves of the id, not on earlier connections, so
    // one connection's drawn fault repeats across runs.
    std::seed_seq seq{*options_.random_faults, static_cast<uint32_t>(id),
                      static_cast<uint32_t>(id >> 32)};
    std::mt19937 random(seq);
    const std::optional<Fault> f = DrawFault(random, options_.fault_pool, options_.fault_percent);
    if (options_.connection.verbosity >= 1) {
      std::fprintf(stderr, "[%llu] drawn fault: %s\n", static_cast<unsigned long long>(id),
                   f ? FaultName(*f).c_str() : "none");
    }
    // The drawn fault goes ahead of the faults given for every connection.
    if (f) faults.insert(faults.begin(), *f);
  }
  return faults;
}

intptr_t Server::OnConnectionMessage(uint64_t id, const platform::Msg& msg) {
  if (msg.message != kWmSocket) return platform::DefaultWindowProc(msg);
  auto it = connections_.find(id);
  if (it == connections_.end()) return 0;
  it->second->OnSocketEvent(Event(msg.lparam), Error(msg.lparam));
  // Reap destroys the Connection, so nothing uses `it` after this call.
  if (it->second->Ended()) Reap(id);
  return 0;
}

void Server::OnConnectionTimer(uint64_t id) {
  auto it = connections_.find(id);
  if (it == connections_.end()) return;
  it->second->OnTimer();
  if (it->second->Ended()) Reap(id);
}

void Server::Reap(uint64_t id) {
  auto it = connections_.find(id);
  if (it != connections_.end()) {
    // Counted before the erase, because the counts live in the Connection.
    if (it->second->Completed()) ++completed_;
    protocol_errors_ += it->second->ProtocolErrors();
    connections_.erase(it);
  }
  // While other connections run, or a stop is under way, the end rules wait.
  if (!connections_.empty() || stopping_) return;
  if (options_.max_connections > 0 && accepted_ >= options_.max_connections) {
    RequestStop("all " + std::to_string(accepted_) + " connections done");
    return;
  }
  ArmIdleExit();
}

void Server::StopListening() {
  if (listener_ == platform::kInvalidSocket) return;
  platform::CloseSocket(listener_);
  listener_ = platform::kInvalidSocket;
}

void Server::ArmIdleExit() {
  if (options_.idle_exit_ms == 0) return;
  platform::StopTimer(idle_timer_);
  // The callback checks again that no connection is open before it stops the server.
  idle_timer_ = platform::StartTimer(options_.idle_exit_ms, false, [this] {
    idle_timer_ = 0;
    if (connections_.empty()) RequestStop("idle");
  });
}

void Server::Stop() {
  // A second kWmStop does nothing.
  if (stopping_) return;
  stopping_ = true;
  StopListening();
  // Connections still open are tallied as well, so Run's summary includes them before they are
  // destroyed.
  for (auto& [id, c] : connections_) {
    if (c->Completed()) ++completed_;
    protocol_errors_ += c->ProtocolErrors();
  }
  connections_.clear();
  platform::StopTimer(idle_timer_);
  idle_timer_ = 0;
  platform::PostQuitMessage();
}

}  // namespace devado::sim
