// The simulator ends by itself when it is told to or has nothing more to do,
// serves many connections at once, and draws its random faults
// reproducibly.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim_dialogue.h"

namespace devado::test_support {
namespace {

TEST(SimLifetime, EndsOnStopRequests) {
  {
    SimServer sim;
    ASSERT_NE(sim.Port(), 0);
    EXPECT_EQ(sim.Terminate(), 0);
    EXPECT_EQ(sim.LogLines("ending (SIGTERM)").size(), 1u) << sim.Log();
  }
  {
    SimServer sim;
    ASSERT_NE(sim.Port(), 0);
    SimClient client(sim.Port());  // an open connection does not hold it up
    ASSERT_TRUE(client.Connected());
    EXPECT_TRUE(client.Next());
    EXPECT_EQ(sim.Stop(), 0);
    EXPECT_EQ(sim.LogLines("ending (end of input)").size(), 1u) << sim.Log();
    EXPECT_TRUE(client.WaitClosed());
  }
}

TEST(SimLifetime, EndsAfterMaxConnectionsAndWhenIdle) {
  {
    SimServer sim({"--max-connections", "2"});
    ASSERT_NE(sim.Port(), 0);
    for (int i = 0; i < 2; ++i) {
      SimClient client(sim.Port());
      EXPECT_TRUE(client.Next());
    }
    EXPECT_EQ(sim.WaitExit(), 0);
    EXPECT_EQ(sim.LogLines("2 connections").size(), 1u) << sim.Log();
  }
  {
    // Nobody comes: it ends by itself.
    SimServer sim({"--idle-exit", "0.2"});
    ASSERT_NE(sim.Port(), 0);
    EXPECT_EQ(sim.WaitExit(), 0);
    EXPECT_EQ(sim.LogLines("ending (idle)").size(), 1u) << sim.Log();
  }
  {
    // An open connection keeps it up past the idle time; it ends that long
    // after the connection closed. The idle time leaves a slow machine room
    // to connect first.
    SimServer sim({"--idle-exit", "3", "-v"});
    ASSERT_NE(sim.Port(), 0);
    {
      SimClient client(sim.Port());
      EXPECT_TRUE(client.Next());
      EXPECT_FALSE(sim.WaitExit(3500));
    }
    EXPECT_EQ(sim.WaitExit(), 0);
    const std::string log = sim.Log();
    const size_t closed = log.find("closed by the client");
    ASSERT_NE(closed, std::string::npos) << log;
    EXPECT_NE(log.find("ending (idle)", closed), std::string::npos) << log;
  }
}

TEST(SimLifetime, ClosesAConnectionThatSaysNothing) {
  SimServer sim({"--conn-timeout", "0.2"});
  ASSERT_NE(sim.Port(), 0);
  SimClient client(sim.Port());
  EXPECT_TRUE(client.Next());
  EXPECT_TRUE(client.WaitClosed());
}

TEST(SimLifetime, ManyConnectionsAtOnce) {
  constexpr int kClients = 200;
  SimServer sim({"--version", "020118", "--quiet"});
  ASSERT_NE(sim.Port(), 0);
  std::vector<std::unique_ptr<SimClient>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<SimClient>(sim.Port()));
    ASSERT_TRUE(clients.back()->Connected());
  }
  // Every step on every connection before the next step on any.
  for (auto& c : clients) ASSERT_TRUE(c->Next());
  const std::string logon = "1LOGON$" + std::string(42, ' ') + "020117";
  for (auto& c : clients) c->Send(logon);
  for (auto& c : clients) {
    const auto ack = c->Next();
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->payload, "1ACK");
  }
  for (int i = 0; i < kClients; ++i) {
    std::string request = kRequest;
    request.replace(3, 8, std::to_string(10000000 + i));
    clients[static_cast<size_t>(i)]->Send("2" + request);
  }
  for (int i = 0; i < kClients; ++i) {
    SimClient& c = *clients[static_cast<size_t>(i)];
    const auto ack = c.Next();
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->payload, "2ACK");
    const auto answer = c.Next();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->payload.substr(4, 8), std::to_string(10000000 + i));
  }
  EXPECT_EQ(sim.Stop(), 0);
  EXPECT_EQ(sim.LogLines("200 connections").size(), 1u) << sim.Log();
}

std::vector<std::string> DrawnFaults(const std::string& seed) {
  SimServer sim({"--random-faults", seed, "--fault-percent", "100", "--max-connections", "6"});
  EXPECT_NE(sim.Port(), 0);
  for (int i = 0; i < 6; ++i) {
    // One at a time, so that the numbering of the connections is known.
    SimClient client(sim.Port());
    client.Next(300);
  }
  EXPECT_EQ(sim.WaitExit(), 0);
  return sim.LogLines("drawn fault");
}

TEST(SimLifetime, RandomFaultsAreDrawnReproducibly) {
  const std::vector<std::string> first = DrawnFaults("42");
  ASSERT_EQ(first.size(), 6u);
  EXPECT_EQ(DrawnFaults("42"), first);
  EXPECT_NE(DrawnFaults("43"), first);
  for (const std::string& line : first) EXPECT_EQ(line.find("none"), std::string::npos) << line;
}

TEST(SimLifetime, RefusesBadOptions) {
  for (const std::vector<std::string>& options :
       std::vector<std::vector<std::string>>{{"--fault", "nak:answer"},
                                             {"--fault", "sing"},
                                             {"--fault", "close:trans:3"},
                                             {"--version", "2.1.18"},
                                             {"--passes", "8"}}) {
    SimServer sim(options);
    EXPECT_EQ(sim.Port(), 0);
    EXPECT_NE(sim.WaitExit(), 0);
  }
}

}  // namespace
}  // namespace devado::test_support
