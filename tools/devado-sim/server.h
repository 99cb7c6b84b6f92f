// The simulator's listening socket and its connections, all served by one
// message loop on the main thread, and the rules by which it ends.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "connection.h"
#include "options.h"
#include "platform/socket.h"
#include "platform/timer.h"
#include "platform/window.h"

namespace devado::sim {

class Server {
 public:
  explicit Server(const SimOptions& options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Starts listening; false with the reason in `error`.
  bool Open(std::string& error);
  uint16_t Port() const { return port_; }

  // Serves until a stop request or an end rule; the process's exit code.
  int Run();

  // Asks the loop to end; callable from any thread.
  void RequestStop(const std::string& reason);

 private:
  intptr_t OnServerMessage(const platform::Msg& msg);
  intptr_t OnConnectionMessage(uint64_t id, const platform::Msg& msg);
  void OnConnectionTimer(uint64_t id);
  void AcceptAll();
  void Accept(platform::Socket socket);
  std::vector<Fault> FaultsFor(uint64_t id) const;
  // Drops a connection that has ended, then applies the end rules.
  void Reap(uint64_t id);
  void StopListening();
  void ArmIdleExit();
  void Stop();

  const SimOptions& options_;
  platform::Window window_ = 0;
  platform::Socket listener_ = platform::kInvalidSocket;
  uint16_t port_ = 0;
  bool sockets_started_ = false;
  std::unordered_map<uint64_t, std::unique_ptr<Connection>> connections_;
  uint64_t accepted_ = 0;
  uint64_t completed_ = 0;
  uint64_t protocol_errors_ = 0;
  platform::TimerId idle_timer_ = 0;
  bool stopping_ = false;
  std::shared_ptr<TlsServerContext> tls_;  // null: plain TCP

  std::mutex stop_lock_;
  std::string stop_reason_;  // guarded by stop_lock_
};

}  // namespace devado::sim
