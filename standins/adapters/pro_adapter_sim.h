// Simulated PRO family adapters: answer the search broadcast on UDP port
// 25343 and the read, write and password requests on their TCP port, keep
// their record and password, and refuse record versions newer than they
// take. On the same port (byte 2 of each message tells them apart) an
// adapter with a bus logs the PC in and carries its FDL telegrams to the
// stations of a simulated bus: lifelist, directly attached PLC, bus
// parameters, S7 stations (running the transport itself for whole messages),
// DP slaves. One simulator serves any number of adapters; tests run it in
// process, the zvpro_sim program on its own.
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "standins/adapters/sim_loop.h"
#include "standins/plc/sim_bus.h"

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
  // The bus behind the adapter; none: bus frames are not answered.
  std::shared_ptr<plc::SimBus> bus;
  std::string loginRefusal;                // four hex digits: the login is refused with them
};

struct ProSimOptions {
  bool splitReplies = false;  // TCP replies leave in two segments
  bool silent = false;        // TCP requests are never answered
  bool garbageFrames = false;  // a frame of no known type goes before every bus answer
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
  // Bus frames received, by byte 2 (0x01 commands, 0x04 and 0x14 telegrams).
  int BusFrames(std::uint8_t type);
  int LoggedIn();  // links logged in now
  // Every bus link is dropped when the count-th FDL telegram from now comes
  // (that one unanswered): a link lost in the middle of a request.
  void DropLinksAfter(int telegrams);
  // Every bus link is dropped (at the loop's next turn).
  void DropLinks();

  // A link to an adapter's bus side that is no TCP connection (the USB
  // front end of the same adapter): frames go in through LinkFrame, and
  // each frame the bus side sends comes out through deliver, one call per
  // frame, on the caller's or the loop's thread with the simulator's lock
  // held (deliver must not call back into the simulator).
  using FrameSink = std::function<void(std::vector<std::uint8_t>)>;
  int AttachLink(int adapter, FrameSink deliver);
  // Handles one whole frame of the link; frames of a detached link are lost.
  void LinkFrame(int link, bytes::ConstBytes frame);
  void DetachLink(int link);

 protected:
  void OnDatagram(bytes::ConstBytes data, std::uint32_t fromAddress,
                  std::uint16_t fromPort) override;
  void OnConnectionData(ConnId conn, int listener, std::vector<std::uint8_t>& buffer) override;
  void OnTurn() override;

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

  // One PC's link to an adapter's bus side.
  struct BusLink {
    Adapter* adapter = nullptr;
    bool loggedIn = false;
    std::uint8_t own = 0;
    std::uint8_t hsa = 0;
    std::vector<std::uint8_t> login;
    // The PC's SAP on each station SAP it talked with (station, station SAP),
    // for telegrams that leave from SAP 0.
    std::map<std::pair<std::uint8_t, std::uint8_t>, std::uint8_t> pcSaps;
    // The passive and PPI stations the PC talks with, by station and PC SAP:
    // the adapter polls them for what they have to say (the poll telegram
    // names the SAP the station answers from).
    std::map<std::pair<std::uint8_t, std::uint8_t>, plc::Telegram> polls;
  };
  // Handles one bus frame; false when the link was dropped.
  bool OnBusFrame(ConnId conn, BusLink& link, bytes::ConstBytes frame);
  void OnCommand(ConnId conn, BusLink& link, bytes::ConstBytes frame);
  void OnTelegram(ConnId conn, BusLink& link, bytes::ConstBytes frame);
  // Queues a frame for the connection; FlushBus sends what is queued.
  void SendBus(ConnId conn, const std::vector<std::uint8_t>& frame);
  void FlushBus();
  void SendTelegram(ConnId conn, std::uint8_t type, const plc::Telegram& t);
  void DeliverIndications(ConnId conn, BusLink& link);
  // Polls the passive and PPI stations; what they reply goes to the PC.
  void PollStations(ConnId conn, BusLink& link);
  // A passive station's reply to the PC; a V or W in it names the SAP the
  // station answers from next.
  void SendSlaveReply(ConnId conn, plc::Telegram& poll, const plc::Reply& reply);

  ProSimOptions options_;
  std::vector<Adapter> adapters_;
  int searches_ = 0;
  std::vector<std::vector<std::uint8_t>> tcpRequests_;
  std::map<ConnId, BusLink> links_;
  std::map<std::uint8_t, int> busFrames_;
  int dropCountdown_ = -1;
  bool dropNow_ = false;
  // Frames queued per link, sent by FlushBus.
  std::map<ConnId, std::vector<std::vector<std::uint8_t>>> outgoing_;

  // The attached links, by their id above every TCP connection's.
  static constexpr ConnId kAttachedBase = static_cast<ConnId>(1) << 30;
  std::map<ConnId, FrameSink> attached_;
  int nextAttached_ = 0;
  bool LinkOpen(ConnId conn) const;
  void CloseLink(ConnId conn);
};

}  // namespace sim
