// A stand-in S7 PLC reachable over ISO-on-TCP (RFC 1006), for tests that run
// it in process and for trying the TCP/IP device types by hand. It listens on
// a loopback address, confirms connection requests for its rack and slot,
// and hands the S7 PDUs to its S7Responder, which it may share with bus
// stations (one PLC on TCP and on the bus). Written from the protocols, apart
// from the library's own encoders.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "standins/adapters/sim_loop.h"
#include "standins/plc/s7_responder.h"

namespace plc {

struct PlcConfig {
  std::uint32_t address = 0x0100007F;  // network order; loopback
  std::uint16_t port = 102;            // 0: any free port
  std::uint8_t rack = 0;
  std::uint8_t slot = 2;
  // For the responder the stand-in makes when it is given none.
  std::string orderNumber = kDefaultOrderNumber;  // up to 20 characters
  std::uint16_t maxPdu = kDefaultMaxPdu;
  // A slowly reading PLC: at most readBytes from a connection per
  // readPauseMs (0: all at once), with a receive buffer of receiveWindow
  // bytes (0: the system's). HoldReading stops its reading altogether.
  std::size_t readBytes = 0;
  int readPauseMs = 0;
  int receiveWindow = 0;
};

class PlcStandin : public sim::SimLoop {
 public:
  // Without a responder it makes its own from the config.
  explicit PlcStandin(PlcConfig config = {}, std::shared_ptr<S7Responder> responder = nullptr);
  ~PlcStandin() override;

  // The S7 answering, to share with bus stations.
  const std::shared_ptr<S7Responder>& Responder() const { return responder_; }

  // Opens the listener and starts serving; false when the port cannot be had.
  bool Listen();
  // The port it listens on.
  std::uint16_t Port();

  // The responder's SetArea.
  void SetArea(std::uint8_t area, std::uint16_t db, std::vector<std::uint8_t> bytes);

  // Connection requests confirmed and refused so far.
  int Confirmed();
  int Refused();

  // A slow PLC: the answer to the next request with this PDU reference is
  // held back and sent late, just before the answer to the request that
  // follows it on the same connection.
  void AnswerLate(std::uint16_t reference);

  // A PLC slow to take connections: while held, the confirmations of
  // connection requests are kept back; let go, they leave (to the links
  // still open) at the loop's next turn. ConnectsHeld counts the requests
  // kept back so far.
  void HoldConnects(bool hold);
  int ConnectsHeld();

 protected:
  void OnDatagram(bytes::ConstBytes data, std::uint32_t fromAddress,
                  std::uint16_t fromPort) override;
  void OnConnectionData(ConnId conn, int listener, std::vector<std::uint8_t>& buffer) override;
  void OnTurn() override;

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
  // Cuts an answer PDU into DT TPDUs of the connection's size.
  void SendPdu(ConnId conn, const std::vector<std::uint8_t>& pdu);

  const PlcConfig config_;
  const std::shared_ptr<S7Responder> responder_;
  int listener_ = -1;
  std::map<ConnId, Connection> connections_;
  std::uint16_t nextRef_ = 0x0100;
  int confirmed_ = 0;
  int refused_ = 0;
  int lateReference_ = -1;  // AnswerLate's reference, -1 none
  bool holdConnects_ = false;
  int connectsHeld_ = 0;
  std::vector<std::pair<ConnId, std::vector<std::uint8_t>>> heldConfirms_;
};

}  // namespace plc
