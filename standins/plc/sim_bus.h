// A simulated MPI/PROFIBUS/PPI bus at telegram level, apart from any adapter
// framing: stations by address with their lifelist status (S7 stations built
// on BusStation, DP slaves, stations that only show in the lifelist), one
// entry point for an FDL telegram from the PC side that answers the
// station's reply, and the telegrams stations send on their own. The adapter,
// USB, serial and board simulators put their framing on it; the layer tests'
// FDL fake uses it directly. Thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "standins/plc/bus_station.h"
#include "standins/plc/s7_responder.h"

namespace plc {

// Lifelist status of a station address.
inline constexpr std::uint8_t kLifePassive = 0x00;
inline constexpr std::uint8_t kLifeAbsent = 0x10;
inline constexpr std::uint8_t kLifeReady = 0x20;   // active, not yet in the token ring
inline constexpr std::uint8_t kLifeActive = 0x30;  // active, in the token ring

// FDL statuses of a reply.
namespace fdl {
inline constexpr std::uint8_t kOk = 0x00;           // acknowledged (no reply data expected)
inline constexpr std::uint8_t kNoResource = 0x02;   // RR: the station has no resources now
inline constexpr std::uint8_t kNoSap = 0x03;        // RS: the SAP is not served
inline constexpr std::uint8_t kDataLow = 0x08;      // DL: reply data
inline constexpr std::uint8_t kNoData = 0x09;       // NR: acknowledged, no reply data
inline constexpr std::uint8_t kDataHigh = 0x0A;     // DH: reply data, more waiting
inline constexpr std::uint8_t kNoStation = 0x11;    // NA: no station answered
inline constexpr std::uint8_t kNotInRing = 0x12;    // the station is not in the ring
// Function codes of requests.
inline constexpr std::uint8_t kFcSrdLow = 0x0C;
inline constexpr std::uint8_t kFcSrdHigh = 0x0D;
}  // namespace fdl

// SAPs of the services the bus answers besides S7.
inline constexpr std::uint8_t kSapDpMaster = 0x3E;
inline constexpr std::uint8_t kSapDpDiagnosis = 0x3C;
inline constexpr std::uint8_t kSapDpSetAddress = 0x37;
inline constexpr std::uint8_t kSapSlavePc = 0x32;   // the PC's SAP towards a passive station
inline constexpr std::uint8_t kSapSlave = 0x31;     // a passive station's SAP before V or W
inline constexpr std::uint8_t kSapPpi = 0x40;       // both sides on PPI
inline constexpr std::uint8_t kFirstMasterSap = 0x02;  // an active station's own SAPs from here

struct Telegram {
  std::uint8_t destination = 0;  // station address
  std::uint8_t source = 0;
  std::uint8_t dsap = 0;
  std::uint8_t ssap = 0;
  std::uint8_t fc = fdl::kFcSrdLow;
  std::vector<std::uint8_t> data;
};

struct Reply {
  std::uint8_t status = fdl::kNoData;
  std::vector<std::uint8_t> data;
};

class SimBus {
 public:
  using Bytes = std::vector<std::uint8_t>;
  static constexpr int kAddresses = 128;

  // An S7 station: active (lifelist 0x30), passive (0x00) or PPI (0x00) by
  // options.kind. Each PC connection to it (PC address and SAP) gets a
  // BusStation of its own with these options; an active station's numbering
  // that goes on across connections goes on from whichever numbered last.
  void AddS7Station(std::uint8_t address, std::shared_ptr<S7Responder> responder,
                    StationOptions options);
  // A DP slave (0x00): answers diagnosis with these bytes; set address moves it.
  void AddDpSlave(std::uint8_t address, Bytes diagnosis);
  // A station that only shows in the lifelist (0x20 not yet in the ring, or
  // an adapter's own entry) and answers nothing.
  void AddSilentStation(std::uint8_t address, std::uint8_t lifeStatus);
  // The station leaves the bus; with announce its open active connections
  // send DR first.
  void Remove(std::uint8_t address, bool announce);
  // The station closes its open connections (active: DR; passive: its
  // closing packet as the next reply).
  void CloseConnections(std::uint8_t address);

  // The next count telegrams to the address get this status and reach no
  // station (a busy station: 2, a SAP not served: 3, no answer: 17, ...).
  void FailNext(std::uint8_t address, std::uint8_t status, int count);

  std::array<std::uint8_t, kAddresses> LifeList() const;
  std::uint8_t Status(std::uint8_t address) const;

  // One telegram from the PC side; the station's reply. What the station
  // sends on its own because of it waits in the indications.
  Reply Request(const Telegram& telegram);
  // For adapters that run the S7 transport themselves (whole messages): the
  // active station's answer packets to one whole S7 PDU of a connection (the
  // answer, or a DR when it closes instead); none without such a connection.
  std::vector<Bytes> AnswerMessage(const Telegram& telegram);

  // The telegrams stations sent on their own to this PC address, oldest first.
  std::vector<Telegram> TakeIndications(std::uint8_t pcAddress);
  // Called, with nothing of the bus locked, whenever indications were added
  // (one listener: the PC side that carries them; null: none).
  void SetIndicationListener(std::function<void()> listener);

  // Messages the station's connections answered so far (all connections).
  int Messages(std::uint8_t address) const;
  // The station's connections that it holds as made (not closed by either
  // side).
  int OpenConnections(std::uint8_t address) const;

 private:
  enum class NodeKind { kS7, kDpSlave, kSilent };
  struct Connection {
    std::unique_ptr<BusStation> station;
    std::uint8_t sap = 0;  // the station's SAP on it
  };
  struct Node {
    NodeKind kind = NodeKind::kSilent;
    std::uint8_t status = kLifeAbsent;
    std::shared_ptr<S7Responder> responder;
    StationOptions options;
    Bytes diagnosis;
    std::map<std::pair<std::uint8_t, std::uint8_t>, Connection> connections;
    std::uint8_t nextSap = kFirstMasterSap;
    int closedMessages = 0;  // of connections replaced since
    std::shared_ptr<SequenceCarry> carry = std::make_shared<SequenceCarry>();
  };

  Reply S7Request(std::uint8_t address, Node& node, const Telegram& t);
  Reply DpRequest(std::uint8_t address, const Telegram& t);
  void Indicate(std::uint8_t from, std::uint8_t fromSap, std::uint8_t pc, std::uint8_t pcSap,
                  std::vector<Bytes> sends);
  void Notify();

  mutable std::mutex lock_;
  std::map<std::uint8_t, Node> nodes_;
  std::vector<Telegram> indications_;
  std::map<std::uint8_t, std::pair<std::uint8_t, int>> failures_;  // address: status, count
  std::function<void()> listener_;
};

}  // namespace plc
