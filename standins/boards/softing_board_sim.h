// A simulated Softing PROFIBUS board behind its driver's device file
// "\\.\PROFIBUS\Board<n>\Pb0\Service": it serves the endpoint that the
// platform's device files map that path to natively (an AF_UNIX
// SOCK_SEQPACKET socket below the known-folder root), answers the control
// request, takes the driver's FDL interface requests as writes and hands its
// confirmations and indications to the reads, with a simulated bus behind
// it. Tests start it in process and steer its faults.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "standins/boards/board_scenario.h"

namespace boardsim {

// How the board answers; all at once and good by default.
struct SoftingOptions {
  std::int32_t board = 0;
  // The control request: 0 answers at once, else "pending" and its end
  // after this many ms.
  std::uint32_t controlDelayMs = 0;
  // Writes refused as "no parallel request" (0xE0000016) before one is
  // taken; -1: every write.
  std::int32_t busyWrites = 0;
  // Writes answered "pending" and ended after this many ms (0: at once).
  std::uint32_t pendingWriteMs = 0;
  // A result for the start-up or the bus parameter write (0: accepted).
  std::uint16_t startUpResult = 0;
  std::uint16_t writeBusResult = 0;
  // A board that lies: FDL confirmations come twice, or are followed by a
  // SAP activation confirmation nobody asked for.
  bool lieRepeat = false;
  bool lieUnasked = false;
  // SAP deactivations stay unconfirmed until ConfirmSapReleases: a release
  // that takes its time.
  bool holdSapReleases = false;
};

class SoftingBoardSim {
 public:
  // The board's bus has the scenario's stations.
  SoftingBoardSim(const Scenario& scenario, const SoftingOptions& options);
  // The board on a bus of the caller's, at the own address.
  SoftingBoardSim(std::unique_ptr<plc::SimBus> bus, std::uint8_t own,
                  const SoftingOptions& options);
  // The board on a bus the caller keeps (and acts on) until the board ends.
  SoftingBoardSim(plc::SimBus& bus, std::uint8_t own, const SoftingOptions& options);
  ~SoftingBoardSim();
  SoftingBoardSim(const SoftingBoardSim&) = delete;
  SoftingBoardSim& operator=(const SoftingBoardSim&) = delete;

  // Serves the endpoint of the board's device path; false when it cannot.
  bool Start();
  void Stop();

  // Hands a read this message as it is (an empty one ends the reading).
  void Deliver(const std::vector<std::uint8_t>& message);
  // Counts of what the board received.
  std::int32_t Opens() const;
  std::int32_t Writes() const;
  std::vector<std::uint32_t> WriteLengths() const;
  std::int32_t Cancels() const;
  // Connections still open.
  std::int32_t OpenConnections() const;
  // The SAP deactivations requested so far.
  std::int32_t Releases() const;
  // Confirms the SAP deactivations held (holdSapReleases) and holds no more.
  void ConfirmSapReleases();

  static std::string DevicePath(std::int32_t board);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace boardsim
