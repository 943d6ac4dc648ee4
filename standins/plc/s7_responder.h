// The S7 answering of the stand-in PLC, apart from any transport: takes one
// S7 PDU and gives the CPU's answer. The ISO-on-TCP side (PlcStandin) and the
// bus stations (BusStation) share one, so that one simulated PLC is reachable
// both ways. It answers setup communication, the system status list 0x0111
// (order number) and reads of the areas set; anything else gets an S7 error.
// Thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace plc {

// S7 memory areas the stand-in serves.
inline constexpr std::uint8_t kAreaSystemInfo = 0x03;
inline constexpr std::uint8_t kAreaInputs = 0x81;
inline constexpr std::uint8_t kAreaOutputs = 0x82;
inline constexpr std::uint8_t kAreaFlags = 0x83;
inline constexpr std::uint8_t kAreaDataBlock = 0x84;

inline constexpr std::uint16_t kDefaultMaxPdu = 240;
inline constexpr const char* kDefaultOrderNumber = "6ES7 315-2EH14-0AB0";

class S7Responder {
 public:
  // The order number (up to 20 characters) and the largest PDU it agrees to.
  explicit S7Responder(std::string orderNumber = kDefaultOrderNumber,
                       std::uint16_t maxPdu = kDefaultMaxPdu);

  // The bytes of an area (db only for data blocks). Areas start empty; a
  // read beyond an area's bytes is answered "address out of range".
  void SetArea(std::uint8_t area, std::uint16_t db, std::vector<std::uint8_t> bytes);

  // The answer to one S7 PDU; empty for a PDU too short to carry a
  // reference (a CPU drops it).
  std::vector<std::uint8_t> Answer(const std::vector<std::uint8_t>& pdu);

  // PDUs answered so far.
  int Answered();

 private:
  using Bytes = std::vector<std::uint8_t>;
  Bytes SetupCommunication(const Bytes& pdu) const;
  Bytes ReadVariables(const Bytes& pdu) const;
  Bytes UserData(const Bytes& pdu) const;

  const std::string orderNumber_;
  const std::uint16_t maxPdu_;
  std::mutex lock_;  // guards areas_ and answered_
  std::map<std::pair<std::uint8_t, std::uint16_t>, Bytes> areas_;
  int answered_ = 0;
};

}  // namespace plc
