// Simulated first-generation (classic) Ethernet adapters: answer the HINI
// search and address-change broadcasts on UDP port 25383 and the ZV frames on
// their TCP port (information, IP and bus parameters, parameter database and
// firmware downloads, restart onto the restart port). Tests run it in
// process, the zvclassic_sim program on its own.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "standins/adapters/sim_loop.h"

#include "standins/plc/sim_bus.h"
#include "standins/plc/slave_poller.h"

namespace sim {

// The bus parameters an adapter reports, in the adapter's own terms.
struct ClassicSimBus {
  std::uint8_t fdlAddress = 0;
  std::uint8_t hsa = 31;
  std::uint16_t fdlBaudCode = 3;  // 187500 bit/s
  std::uint16_t tslot = 415;
  std::uint16_t minTsdr = 20;
  std::uint16_t maxTsdr = 60;
  std::uint8_t tqui = 0;
  std::uint8_t tset = 12;
  std::uint32_t ttr = 9984;
  std::uint8_t gapFactor = 5;
  std::uint8_t retryLimit = 2;
};

struct ClassicSimAdapter {
  std::uint32_t serial = 0;
  std::uint32_t ipAddress = 0;  // network order; the TCP listener's address too
  std::array<std::uint8_t, 6> mac{{0x00, 0x0E, 0x8C, 0x00, 0x00, 0x01}};
  std::array<std::uint8_t, 4> extra{{0xA1, 0xB2, 0xC3, 0xD4}};  // record bytes 14..17
  std::string deviceType = "ZV-MPI ETHERNET";  // the search record's type text
  std::uint16_t tcpPort = 1099;  // 0: any free port (see TcpPort)
  std::uint16_t restartPort = 20000;
  bool listen = true;
  bool garbage = false;            // answers searches with malformed datagrams only
  std::uint32_t setAddressStatus = 0;
  std::uint32_t subnetMask = 0;    // network order
  std::uint32_t gateway = 0;
  bool dhcp = false;
  ClassicSimBus bus;
  std::optional<std::uint32_t> announcedTotal;  // firmware: else size / 16 * 16

  // The bus side: the FDL task (receiver 7) and the start-up sub-commands.
  plc::SimBus* simBus = nullptr;  // its stations; not owned; none: FDL requests fail
  std::string kindWord = "KV02";  // in the identification at byte 16; empty: none
  bool variant50 = true;          // the answer to sub-command 5 carries "50"
  // The information block (sub-command 4): eight zero bytes, the type text
  // (deviceType cut to eight bytes) at 8, this version text (at most 16
  // characters) at 16. The bus side reads the firmware's digits at 17 and 20:
  // "V01.22". None: zeros, which the bus side takes for old firmware.
  std::string version;
  // Sub-command 1: answered, then closed (or closed unanswered); with a bus
  // the adapter then listens on its own port again.
  bool restartUnanswered = false;
  std::uint8_t sapStatus = 0;            // the status of SAP activations (0, 2, ...)
  std::vector<std::uint8_t> sapsInUse;   // activations of these SAPs get status 19
  bool lifeListFF = false;               // absent stations as 0xFF
  bool wrongNumbers = false;             // data answers carry another message number
  bool dropAtData = false;               // the link drops at the next data frame
  std::uint8_t fdlError = 0;             // error byte of every FDL answer
  // Replays old frames: ahead of each new batch of a station's telegrams the
  // first data packet and the last acknowledgement it sent before go out
  // once more (old sequence numbers, acknowledgements of nothing).
  bool replayOld = false;
  // SAP deactivations stay unanswered until ConfirmSapReleases: a release
  // that takes its time.
  bool holdSapReleases = false;
  // A slow bus: each data frame goes onto the bus (its station sees it) and
  // is answered this long after the one before it went (after it came, when
  // none waits). 0: at once. A 240-byte telegram takes some 150 ms at
  // 19.2 kbit/s, 60 ms at 45.45 kbit/s.
  std::uint32_t writeConfirmDelayMs = 0;
};

// What the bus side saw, read by tests.
struct ClassicSimBusStats {
  int fastAcks = 0;
  int dataFrames = 0;
  int restarts = 0;
  std::vector<std::uint8_t> activated;    // SAPs, in order
  std::vector<std::uint8_t> deactivated;
  std::vector<std::uint8_t> writtenBlock;  // the last bus parameter block written
};

struct ClassicSimOptions {
  bool splitReplies = false;  // TCP replies leave in two segments
  bool silent = false;        // TCP requests are never answered
};

struct ClassicSimFrame {
  std::uint8_t number, command, extension;
  std::size_t dataLength;
};

class ClassicAdapterSim : public SimLoop {
 public:
  static constexpr std::uint16_t kSearchPort = 25383;

  explicit ClassicAdapterSim(ClassicSimOptions options = {});
  ~ClassicAdapterSim() override;

  int AddAdapter(const ClassicSimAdapter& adapter);
  bool Start(bool udp);

  // State, read by tests.
  std::uint16_t TcpPort(int adapter);
  ClassicSimAdapter Adapter(int adapter);              // its present settings
  std::vector<ClassicSimFrame> Frames(int adapter);    // every request frame
  std::vector<std::uint32_t> SearchSequences();        // of the search requests
  std::vector<std::uint32_t> SearchSenders();          // sender addresses in them
  std::vector<std::uint8_t> ParameterImage(int adapter);  // the last image saved (4884 bytes)
  std::vector<std::uint8_t> Firmware(int adapter);     // the bytes of the last firmware download
  bool Restarted(int adapter);
  ClassicSimBusStats BusStats(int adapter);
  // Changes the settings of the bus side while it runs.
  void Configure(int adapter, const std::function<void(ClassicSimAdapter&)>& change);
  // Closes the adapter's open connections now (a restart or a lost link).
  void DropLinks(int adapter);
  // Answers the SAP deactivations held so far (holdSapReleases) at the
  // next turn and holds no more.
  void ConfirmSapReleases(int adapter);

 protected:
  void OnDatagram(bytes::ConstBytes data, std::uint32_t fromAddress,
                  std::uint16_t fromPort) override;
  void OnConnectionData(ConnId conn, int listener, std::vector<std::uint8_t>& buffer) override;
  void OnTurn() override;

 private:
  struct State {
    ClassicSimAdapter config;
    int listener = -1;
    std::vector<ClassicSimFrame> frames;
    // A download in progress: 0 none, 1 parameters, 2 firmware.
    int download = 0;
    std::vector<std::uint8_t> received;
    std::array<std::uint8_t, 65> descriptor{};
    std::uint32_t total = 0;
    std::vector<std::uint8_t> image;
    std::vector<std::uint8_t> firmware;
    bool restarted = false;
    ClassicSimBusStats stats;
    std::vector<ConnId> links;  // open connections of the bus side
    std::vector<plc::Telegram> polled;  // answers of polled stations, to indicate
    plc::SlavePoller slaves;            // passive and PPI stations the PC talks to
    bool dropLinks = false;
    // holdSapReleases: the answers held, with the link each goes to.
    std::vector<std::pair<ConnId, std::vector<std::uint8_t>>> heldReleases;
    bool releaseHeld = false;
    // writeConfirmDelayMs: the data frames on their way over the slow bus,
    // each with its link and the time it is answered.
    struct OnTheBus {
      ConnId conn;
      std::vector<std::uint8_t> frame;
      std::chrono::steady_clock::time_point due;
    };
    std::deque<OnTheBus> onTheBus;
    // replayOld: the telegrams it repeats.
    std::optional<plc::Telegram> replayData, replayAck;
  };

  // The reply frame: error and data after the echoed head.
  std::vector<std::uint8_t> Reply(bytes::ConstBytes request, std::uint8_t error,
                                  bytes::ConstBytes data) const;
  std::vector<std::uint8_t> HandleFrame(State& s, ConnId conn, bytes::ConstBytes frame,
                                        bool& restart);
  std::vector<std::uint8_t> HandleDownload(State& s, bytes::ConstBytes frame);
  // The FDL task's requests and the sub-commands of the start-up; nullopt
  // when the frame is not one of them.
  std::optional<std::vector<std::uint8_t>> HandleBusFrame(State& s, ConnId conn,
                                                          bytes::ConstBytes frame,
                                                          bool& restart, bool& close);
  std::vector<std::uint8_t> BusAnswer(const State& s, bytes::ConstBytes request,
                                      std::uint8_t error, bytes::ConstBytes data) const;
  // A data frame's telegram to its station, and the answer to the frame.
  std::vector<std::uint8_t> DataOnTheBus(State& s, bytes::ConstBytes frame);
  // Answers the data frames whose time on the slow bus is over.
  void AnswerFramesDue(State& s);
  // Sends out (an answer, or nothing) with the indications that wait behind it.
  void SendIndications(State& s, ConnId conn, std::vector<std::uint8_t> out = {});
  void PollSlaves(State& s);
  void RememberReplays(State& s, const std::vector<plc::Telegram>& sent);
  bool ApplyImage(State& s);
  bool FirmwareChecksumOk(const State& s) const;
  void SendGarbage(std::uint32_t to, std::uint16_t port);

  ClassicSimOptions options_;
  std::vector<State> adapters_;
  std::vector<std::uint32_t> searchSequences_;
  std::vector<std::uint32_t> searchSenders_;
};

}  // namespace sim
