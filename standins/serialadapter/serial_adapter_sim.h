// A stand-in for the serial PC adapter: holds the master side of a pty pair
// (the PC's COM link points at the other side), speaks the 3964R procedure
// as the adapter's peer and the adapter's own frame protocol, and carries the
// FDL telegrams to the stations of a simulated bus. It reads the rate the PC
// set on the line, stays silent while that differs from its own, and can
// pace both directions at it. For tests in process and for the program
// serial_adapter_sim; shares no code with the layers it answers. POSIX only.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "standins/plc/sim_bus.h"

namespace serialsim {

using Bytes = std::vector<std::uint8_t>;

struct Options {
  std::uint32_t rate = 19200;     // the adapter's own bit rate
  std::string version = "1.20";   // the text of its 'V' answer ("0.75": the old telegrams)
  bool loginError0330 = false;    // the first bus-parameter login gets error 0x0330
  bool withoutBlockCheck = false; // 3964 instead of 3964R
  bool highPriority = true;       // its own start wins when both sides start at once (the PC's
                                  // is low unless its block says otherwise)
  bool pace = false;              // each direction takes the line time of its bytes
};

class SerialAdapterSim {
 public:
  SerialAdapterSim(std::shared_ptr<plc::SimBus> bus, Options options);
  ~SerialAdapterSim();
  SerialAdapterSim(const SerialAdapterSim&) = delete;
  SerialAdapterSim& operator=(const SerialAdapterSim&) = delete;

  // False when no pty could be had.
  bool Ok() const { return master_ >= 0; }
  // Why the pty could not be had (the system's text of the error), else empty.
  const std::string& Error() const { return error_; }
  // The pty side the PC opens.
  const std::string& SlavePath() const { return slavePath_; }

  // From now on nothing is answered, not even a start.
  void SetSilent(bool silent) { silent_.store(silent); }
  // The next n blocks from the PC get NAK instead of the final DLE.
  void NakNext(int n) { nakNext_.store(n); }
  // Replies leave in two pieces with a pause between them.
  void SetSplitReplies(bool split) { split_.store(split); }
  // Replies wait this long before their start.
  void SetReplyDelayMs(int ms) { replyDelayMs_.store(ms); }

  // The rate the PC set, as last seen on the line.
  std::uint32_t PcRate() const { return pcRate_.load(); }
  // Bytes that crossed the line each way so far.
  std::uint64_t BytesFromPc() const { return bytesIn_.load(); }
  std::uint64_t BytesToPc() const { return bytesOut_.load(); }
  // The adapter frames received from the PC so far, in order.
  std::vector<Bytes> Frames() const;
  // The adapter frames the PC took (its final DLE came), in order.
  std::vector<Bytes> SentFrames() const;

 private:
  void Run();
  bool ReadByte(std::uint8_t& b, int timeoutMs);
  void Write(const Bytes& bytes);
  void Pace(std::size_t n) const;
  void ReceiveBlock();
  bool SendBlock(const Bytes& block);
  void Handle(const Bytes& frame);
  void HandleCommand(const Bytes& f);
  void HandleData(const Bytes& f);
  void HandleOldData(const Bytes& f);
  void TakeIndications();
  void Queue(Bytes frame);

  std::shared_ptr<plc::SimBus> bus_;
  const Options options_;
  int master_ = -1;
  int keepSlave_ = -1;  // keeps the line up while the PC has it closed
  int wake_[2] = {-1, -1};
  std::string slavePath_;
  std::string error_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> silent_{false};
  std::atomic<bool> split_{false};
  std::atomic<int> nakNext_{0};
  std::atomic<int> replyDelayMs_{0};
  std::atomic<std::uint32_t> pcRate_{0};
  std::atomic<std::uint64_t> bytesIn_{0};
  std::atomic<std::uint64_t> bytesOut_{0};
  std::atomic<bool> indications_{false};

  // Thread's own.
  std::deque<std::uint8_t> in_;
  std::deque<Bytes> out_;
  std::uint8_t pcAddress_ = 0;
  std::uint8_t hsa_ = 31;
  bool loginErrorSent_ = false;
  std::map<std::uint8_t, std::uint8_t> oldStations_;  // PC SAP: station, for old telegrams

  mutable std::mutex framesLock_;
  std::vector<Bytes> frames_;
  std::vector<Bytes> sent_;
};

}  // namespace serialsim
