// Simulated PRO family adapters: answer the search broadcast on UDP port
// 25343 and the read, write and password requests on their TCP port, keep
// their record and password, and refuse record versions newer than they
// take. One simulator serves any number of adapters; tests run it in
// process, the zvpro_sim program on its own.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "standins/adapters/sim_loop.h"

namespace sim {

struct ProSimAdapter {
  std::string serial;                      // up to 9 characters
  std::string name = "ZV PRO";             // up to 19 characters
  std::string password;                    // up to 8 characters
  std::uint32_t ipAddress = 0;             // network order; the TCP listener's address too
  std::uint16_t tcpPort = 7777;            // 0: any free port (see TcpPort)
  std::uint16_t version = 3;               // of the adapter's own record
  std::uint16_t acceptedVersion = 3;       // newer records are refused with 245
  std::uint8_t deviceType = 0;
  std::array<std::uint8_t, 6> mac{{0x00, 0x0E, 0x8C, 0x01, 0x02, 0x03}};
  bool listen = true;                      // has a TCP listener
  bool garbage = false;                    // answers searches and writes with noise only
};

struct ProSimOptions {
  bool splitReplies = false;  // TCP replies leave in two segments
  bool silent = false;        // TCP requests are never answered
};

class ProAdapterSim : public SimLoop {
 public:
  static constexpr std::uint16_t kSearchPort = 25343;
  static constexpr std::size_t kRecordSize = 79;

  explicit ProAdapterSim(ProSimOptions options = {});
  ~ProAdapterSim() override;

  // Before Start; answers the adapter's number.
  int AddAdapter(const ProSimAdapter& adapter);
  // Opens the search port (when udp is set) and every listener, then runs.
  bool Start(bool udp);

  // The adapter's state, read by tests.
  std::uint16_t TcpPort(int adapter);
  std::array<std::uint8_t, kRecordSize> Record(int adapter);
  std::string Password(int adapter);
  std::vector<std::uint16_t> WriteVersions(int adapter);  // of every write received
  int Searches();                                         // search requests received
  std::vector<std::vector<std::uint8_t>> TcpRequests();   // every whole TCP request

 protected:
  void OnDatagram(bytes::ConstBytes data, std::uint32_t fromAddress,
                  std::uint16_t fromPort) override;
  void OnConnectionData(ConnId conn, int listener, std::vector<std::uint8_t>& buffer) override;

 private:
  struct Adapter {
    ProSimAdapter config;
    std::array<std::uint8_t, kRecordSize> record{};
    std::string password;
    int listener = -1;
    std::vector<std::uint16_t> writeVersions;
  };

  std::vector<std::uint8_t> ReadReply(const Adapter& a) const;
  // The reply to a write, or empty when this adapter is not the one meant
  // and stays silent (broadcast).
  std::vector<std::uint8_t> HandleWrite(Adapter& a, bytes::ConstBytes message, bool broadcast);
  std::vector<std::uint8_t> HandlePassword(Adapter& a, bytes::ConstBytes message);
  void SendGarbage(std::uint32_t to, std::uint16_t port);

  ProSimOptions options_;
  std::vector<Adapter> adapters_;
  int searches_ = 0;
  std::vector<std::vector<std::uint8_t>> tcpRequests_;
};

}  // namespace sim
