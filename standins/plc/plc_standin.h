// A stand-in S7 PLC reachable over ISO-on-TCP (RFC 1006), for tests that run
// it in process and for trying the TCP/IP device types by hand. It listens on
// a loopback address, confirms connection requests for its rack and slot,
// and answers S7 PDUs as a CPU does for what the communication library sends:
// setup communication, reading the system status list 0x0111 (order number)
// and reading flag, data block or system information bytes; anything else
// gets an S7 error answer. Written from the protocols, apart from the
// library's own encoders.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "standins/adapters/sim_loop.h"

namespace plc {

// S7 memory areas the stand-in serves.
inline constexpr std::uint8_t kAreaSystemInfo = 0x03;
inline constexpr std::uint8_t kAreaInputs = 0x81;
inline constexpr std::uint8_t kAreaOutputs = 0x82;
inline constexpr std::uint8_t kAreaFlags = 0x83;
inline constexpr std::uint8_t kAreaDataBlock = 0x84;

struct PlcConfig {
  std::uint32_t address = 0x0100007F;  // network order; loopback
  std::uint16_t port = 102;            // 0: any free port
  std::uint8_t rack = 0;
  std::uint8_t slot = 2;
  std::string orderNumber = "6ES7 315-2EH14-0AB0";  // up to 20 characters
  std::uint16_t maxPdu = 240;
};

class PlcStandin : public sim::SimLoop {
 public:
  explicit PlcStandin(PlcConfig config = {});
  ~PlcStandin() override;

  // Opens the listener and starts serving; false when the port cannot be had.
  bool Listen();
  // The port it listens on.
  std::uint16_t Port();

  // The bytes of an area (db only for data blocks). Areas start empty; a
  // read beyond an area's bytes is answered "address out of range".
  void SetArea(std::uint8_t area, std::uint16_t db, std::vector<std::uint8_t> bytes);

  // Connection requests confirmed and refused so far.
  int Confirmed();
  int Refused();

  // A slow PLC: the answer to the next request with this PDU reference is
  // held back and sent late, just before the answer to the request that
  // follows it on the same connection.
  void AnswerLate(std::uint16_t reference);

 protected:
  void OnDatagram(bytes::ConstBytes data, std::uint32_t fromAddress,
                  std::uint16_t fromPort) override;
  void OnConnectionData(ConnId conn, int listener, std::vector<std::uint8_t>& buffer) override;

 private:
  struct Connection {
    bool confirmed = false;
    std::uint16_t peerRef = 0;
    std::uint16_t ownRef = 0;
    std::size_t maxTpdu = 1024;
    std::vector<std::uint8_t> message;  // DT data until the end mark
    std::vector<std::uint8_t> late;     // an answer held back (AnswerLate)
  };

  // One TPKT of a connection; false when the connection is to be closed.
  bool OnTpkt(ConnId conn, const std::uint8_t* tpkt, std::size_t length);
  // The TPKT's header lies inside it (checked by OnTpkt).
  bool OnConnectRequest(ConnId conn, const std::uint8_t* tpkt);
  void OnPdu(ConnId conn, const std::vector<std::uint8_t>& pdu);
  std::vector<std::uint8_t> SetupCommunication(const std::vector<std::uint8_t>& pdu);
  std::vector<std::uint8_t> ReadVariables(const std::vector<std::uint8_t>& pdu);
  std::vector<std::uint8_t> UserData(const std::vector<std::uint8_t>& pdu);
  // Cuts an answer PDU into DT TPDUs of the connection's size.
  void SendPdu(ConnId conn, const std::vector<std::uint8_t>& pdu);

  const PlcConfig config_;
  int listener_ = -1;
  std::map<ConnId, Connection> connections_;
  std::map<std::pair<std::uint8_t, std::uint16_t>, std::vector<std::uint8_t>> areas_;
  std::uint16_t nextRef_ = 0x0100;
  int confirmed_ = 0;
  int refused_ = 0;
  int lateReference_ = -1;  // AnswerLate's reference, -1 none
};

}  // namespace plc
