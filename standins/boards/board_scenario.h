// The scenario that steers a stand-in board driver (CIF and cifX): read from
// the file named by an environment variable whenever the driver is opened or
// a board is initialised, so that tests change a board's kind, firmware, bus
// and faults without extra entries. Behind each board lies a simulated bus
// (plc::SimBus) with S7 stations built from the scenario.
//
// Lines "key = value"; '#' starts a comment. Keys: device (type and model
// characters, "3G"), firmware (version text, "V01.060"), channel_firmware
// (cifX firmware name), open_driver, init_board, info_device,
// info_firmware, channel_open, channel_info (statuses of those calls),
// read_errors (error codes of the first bus-parameter reads, comma list),
// write_error, sap_status, refuse_puts (puts refused before one is taken),
// get_error (status of every fetch), no_notify (1: notifications refused),
// busy_every (every n-th put finds the device mailbox busy), send_slots
// (cifX: packets the send mailbox takes before the driver empties it and
// notifies 2), lie (a board that lies, comma list: repeat (confirmations
// come twice), late (a confirmation comes after later ones), unasked
// (confirmations of requests never made)),
// stale_packets, firmware_length, oversize_length (cifX faults),
// own (the board's station address), active, passive (station lists),
// refusing (active stations that refuse a connect), passive_refusing
// (passive stations that refuse a connect, 0x80 for the W), passive_v (passive
// stations that answer W with V first), ppi, ready (active, not yet in the
// ring), dp_slave (station lists), data_block (number, length and fill
// byte of a data block of the stations' CPU, "1, 1024, 0x5A"),
// sequence_first, sequence_after_255, sequence_across (how the active
// stations number their data packets: the first byte after a connect, the
// byte after 255, 1: a new connection goes on from the last),
// lose_data_packet, lose_ack (an active station's data packet, or the PC's
// B0, of that count on a connection, from 0, lost on the bus), silent_dr
// (1: active stations close on the PC's DR without answering it),
// close_after (active stations close each connection themselves, with
// their DR, after answering that many messages on it), passive_close_after
// and passive_close_with (passive stations close each connection themselves,
// with that packet, 0x58 for X or 0xD8, after answering that many messages
// on it), cross_dr (1: active
// stations meet the PC's DR with their own), hold_sap_releases (a file: SAP
// deactivations stay unconfirmed until it exists), write_confirm_delay_ms
// (CIF and cifX: a slow bus, each data message reaches its station and is
// confirmed that long after the one before it), log (file every call is
// appended to; the boards also log each SAP they deactivate, as
// "SAP deactivated <sap>").
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "standins/plc/sim_bus.h"

namespace boardsim {

struct Scenario {
  std::string device = "3G";
  std::string firmware = "V01.060";
  std::string channelFirmware = "PROFIBUS DP Master";
  std::int32_t openDriver = 0;
  std::int32_t initBoard = 0;
  std::int32_t infoDevice = 0;
  std::int32_t infoFirmware = 0;
  std::int32_t channelOpen = 0;
  std::int32_t channelInfo = 0;
  std::vector<std::int32_t> readErrors;
  std::int32_t writeError = 0;
  std::int32_t sapStatus = 0;
  std::int32_t refusePuts = 0;
  std::uint32_t getError = 0;
  bool noNotify = false;
  int busyEvery = 0;
  int sendSlots = 0;  // 0: the send mailbox never fills
  bool lieRepeat = false;
  bool lieLate = false;
  bool lieUnasked = false;
  int stalePackets = 0;       // cifX: packets waiting when the channel opens
  int firmwareLength = -1;    // cifX: the name length the channel reports (-1: the name's)
  bool oversizeLength = false;  // cifX: fetched packets claim an ulLen past any buffer
  std::uint8_t own = 0;
  std::vector<std::uint8_t> active;
  std::vector<std::uint8_t> passive;
  std::vector<std::uint8_t> refusing;
  std::vector<std::uint8_t> passiveRefusing;
  std::vector<std::uint8_t> passiveV;
  std::vector<std::uint8_t> ppi;
  std::vector<std::uint8_t> ready;
  std::vector<std::uint8_t> dpSlave;
  // A data block of the CPU: number, length, fill byte (length 0: none).
  std::uint16_t dataBlock = 0;
  std::size_t dataBlockLength = 0;
  std::uint8_t dataBlockFill = 0;
  std::uint8_t sequenceFirst = 0;
  std::uint8_t sequenceAfter255 = 1;
  bool sequenceAcross = false;
  int loseDataPacket = -1;
  int loseAck = -1;
  bool silentDr = false;
  int closeAfter = -1;
  int passiveCloseAfter = -1;
  std::uint8_t passiveCloseWith = 0x58;
  bool crossDr = false;
  std::string holdSapReleases;
  std::uint32_t writeConfirmDelayMs = 0;
  std::string log;
};

// The scenario named by the environment variable; defaults when it is not
// set or its file cannot be read.
Scenario LoadScenario(const char* variable);

// A bus with the scenario's stations, all of one S7 CPU whose flag byte n
// holds the value n (MB0 to MB255), with the scenario's data block; the
// board's own address shows active.
std::unique_ptr<plc::SimBus> MakeBus(const Scenario& scenario);

// A SAP deactivation may be confirmed now: the scenario holds none, or the
// file it waits for exists.
bool ReleaseDue(const Scenario& scenario);

// The slow bus of write_confirm_delay_ms: data messages in their order,
// each due that long after the one before it (or after it came).
class SlowBus {
 public:
  void Put(std::vector<std::uint8_t> message, std::uint32_t delayMs);
  // The messages whose time on the bus is over, oldest first.
  std::vector<std::vector<std::uint8_t>> TakeDue();

 private:
  std::deque<std::pair<std::vector<std::uint8_t>, std::chrono::steady_clock::time_point>> queue_;
};

// Appends one line to the scenario's log file, if it names one.
void LogCall(const Scenario& scenario, const std::string& line);

}  // namespace boardsim
