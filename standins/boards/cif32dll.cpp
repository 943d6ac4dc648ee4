// Stand-in for the CIF board driver library "CIF32DLL": the nine entries the
// CIF layer resolves, simulating one board per board number with its two
// mailboxes (a device mailbox that takes the PC's messages, a host mailbox
// that holds the board's) and the FDL task behind them on a simulated bus.
// Messages carry the 8-byte header with their data length at byte 2. Steered
// by the scenario named by $CIF32DLL_SCENARIO (standins/boards/board_scenario.h).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/export.h"
#include "standins/boards/board_scenario.h"
#include "standins/plc/slave_poller.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr char kScenarioVariable[] = "CIF32DLL_SCENARIO";
constexpr std::int16_t kOk = 0;
constexpr std::int16_t kErrNotInitialised = -1;
constexpr std::int16_t kErrBusy = -2;
constexpr std::int16_t kErrNoMessage = -3;
constexpr std::int16_t kErrParameter = -4;

constexpr std::size_t kHead = 8;
constexpr std::size_t kMaxMessage = 288;

// Commands the board's tasks serve.
constexpr std::uint8_t kData = 0x82;
constexpr std::uint8_t kLifeList = 0x96;
constexpr std::uint8_t kSapActivate = 0x97;
constexpr std::uint8_t kSapDeactivate = 0x9A;
constexpr std::uint8_t kReadBus = 0x50;
constexpr std::uint8_t kWriteBus = 0x44;
constexpr std::uint8_t kIndication = 0xC2;
constexpr std::uint8_t kTaskFdl = 0x07;
constexpr std::uint8_t kTaskPc = 0x10;

// The board's bus parameters in the layout of the read answer, from its byte 12.
struct BusParas {
  std::array<std::uint8_t, 27> bytes{};
};

struct Board {
  bool initialised = false;
  std::deque<Bytes> host;  // the board's messages for the PC
  std::size_t reads = 0;
  int refusePuts = 0;
  int puts = 0;
  std::deque<Bytes> held;  // confirmations a lying board gives late
  std::deque<Bytes> heldReleases;  // SAP deactivation confirmations held (hold_sap_releases)
  boardsim::SlowBus slowBus;  // write_confirm_delay_ms: data messages on their way
  std::unique_ptr<plc::SimBus> bus;
  plc::SlavePoller slaves;  // the FDL task polls passive and PPI stations for the PC
  BusParas paras;  // kept while the process lives: a board keeps its settings
};

struct Driver {
  std::mutex lock;
  boardsim::Scenario scenario;
  std::map<std::uint16_t, Board> boards;
};

// Never destroyed: the library's board reader may still poll while the
// process ends.
Driver& D() {
  static Driver* const d = new Driver;
  return *d;
}

void Log(const std::string& line) { boardsim::LogCall(D().scenario, line); }

Bytes Answer(const std::uint8_t* request, std::uint8_t error, const Bytes& data) {
  Bytes r(kHead + data.size(), 0);
  r[0] = request[1];
  r[1] = request[0];
  r[2] = static_cast<std::uint8_t>(data.size());
  r[3] = request[3];
  r[4] = request[6];
  r[5] = error;
  r[6] = request[6];
  std::copy(data.begin(), data.end(), r.begin() + kHead);
  return r;
}

// What stations sent on their own and what the polled ones answered, as
// data indications in the host mailbox.
void Indications(Board& b) {
  if (!b.bus) return;
  const std::uint8_t own = D().scenario.own;
  std::vector<plc::Telegram> all = b.slaves.Poll(*b.bus, own);
  for (plc::Telegram& t : b.bus->TakeIndications(own)) all.push_back(std::move(t));
  for (const plc::Telegram& t : all) {
    const std::size_t n = std::min<std::size_t>(t.data.size(), 255 - 7);
    Bytes m = {kTaskPc, kTaskFdl, static_cast<std::uint8_t>(7 + n), 0, 0, 0, kIndication, 0,
               t.dsap, t.ssap, t.source, 0, 0, 0, static_cast<std::uint8_t>(n)};
    m.insert(m.end(), t.data.begin(), t.data.begin() + static_cast<std::ptrdiff_t>(n));
    b.host.push_back(std::move(m));
  }
}

// A confirmation for the host mailbox, as the scenario's lies have it:
// twice, after a later one, or followed by confirmations of requests never
// made (a SAP activation and a data answer under a number not in use).
void Confirm(Board& b, Bytes answer) {
  const boardsim::Scenario& sc = D().scenario;
  if (sc.lieUnasked) {
    Bytes sap = answer;
    sap.resize(kHead + 2);
    sap[2] = 2;
    sap[4] = kSapActivate;
    sap[6] = kSapActivate;
    sap[8] = 0x3F;
    sap[9] = 0;
    Bytes data = answer;
    data[3] = static_cast<std::uint8_t>(data[3] ^ 0x80);
    if (answer[4] == kData) b.host.push_back(std::move(data));
    b.host.push_back(std::move(sap));
  }
  const int copies = sc.lieRepeat ? 2 : 1;
  for (int i = 0; i < copies; ++i) {
    if (sc.lieLate && b.held.empty()) {
      b.held.push_back(answer);
      continue;
    }
    b.host.push_back(answer);
    if (sc.lieLate) {
      b.host.push_back(std::move(b.held.front()));
      b.held.pop_front();
    }
  }
}

// One message from the PC: its answers go to the host mailbox.
// The SAP deactivation confirmations held (hold_sap_releases), once their file
// exists.
void GiveHeldReleases(Board& b) {
  if (b.heldReleases.empty() || !boardsim::ReleaseDue(D().scenario)) return;
  for (Bytes& held : b.heldReleases) Confirm(b, std::move(held));
  b.heldReleases.clear();
}

// A data message's telegram to its station, and its confirmation.
void ServeData(Board& b, const std::uint8_t* m, std::size_t length) {
  const std::uint8_t* data = m + kHead;
  const std::size_t n = length - kHead;
  const boardsim::Scenario& sc = D().scenario;
  if (n < 5 || n < 5u + data[4]) return;
  plc::Telegram t;
  t.ssap = data[0];
  t.dsap = data[1];
  t.destination = data[2];
  t.source = sc.own;
  t.data.assign(data + 5, data + 5 + data[4]);
  const plc::Reply r = b.bus->Request(t);
  b.slaves.Note(*b.bus, t, r);
  Bytes d = {data[0], data[1], data[2], data[3], r.status};
  if (!r.data.empty()) {
    d.push_back(static_cast<std::uint8_t>(r.data.size()));
    d.insert(d.end(), r.data.begin(), r.data.end());
  }
  Confirm(b, Answer(m, 0, d));
}

// The data messages whose time on the slow bus is over.
void ServeDataDue(Board& b) {
  for (const Bytes& m : b.slowBus.TakeDue()) ServeData(b, m.data(), m.size());
}

void Serve(Board& b, const std::uint8_t* m, std::size_t length) {
  const std::uint8_t command = m[6];
  const std::uint8_t* data = m + kHead;
  const std::size_t n = length - kHead;
  const boardsim::Scenario& sc = D().scenario;
  switch (command) {
    case kReadBus: {
      const std::size_t read = b.reads++;
      if (read < sc.readErrors.size() && sc.readErrors[read] != 0) {
        b.host.push_back(Answer(m, static_cast<std::uint8_t>(sc.readErrors[read]), {}));
        return;
      }
      Bytes d(4 + b.paras.bytes.size(), 0);
      std::memcpy(d.data() + 4, b.paras.bytes.data(), b.paras.bytes.size());
      b.host.push_back(Answer(m, 0, d));
      return;
    }
    case kWriteBus: {
      if (n < 4 + 32) {
        b.host.push_back(Answer(m, 1, {}));
        return;
      }
      const std::uint8_t* blk = data + 4;
      std::uint8_t* p = b.paras.bytes.data();  // byte 0 here is answer byte 12
      p[0] = blk[17];                           // HSA
      p[1] = blk[2];                            // own address
      p[4] = blk[3];                            // baud index
      p[8] = blk[18];                           // retry limit
      std::memcpy(p + 12, blk + 4, 2);          // tslot
      p[14] = blk[10];                          // tquiet
      p[16] = blk[11];                          // tset
      std::memcpy(p + 18, blk + 6, 4);          // min and max Tsdr
      std::memcpy(p + 22, blk + 12, 4);         // ttr
      p[26] = blk[16];                          // gap factor
      b.host.push_back(Answer(m, static_cast<std::uint8_t>(sc.writeError), {}));
      return;
    }
    case kLifeList: {
      const auto lifeList = b.bus->LifeList();
      Bytes d(8 + lifeList.size(), 0);
      std::memcpy(d.data() + 8, lifeList.data(), lifeList.size());
      b.host.push_back(Answer(m, 0, d));
      return;
    }
    case kSapActivate:
      if (n < 1) break;
      Confirm(b, Answer(m, 0, {data[0], static_cast<std::uint8_t>(sc.sapStatus)}));
      return;
    case kSapDeactivate:
      if (n < 1) break;
      Log("SAP deactivated " + std::to_string(data[0]));
      if (!boardsim::ReleaseDue(sc)) {
        b.heldReleases.push_back(Answer(m, 0, {data[0]}));
        return;
      }
      Confirm(b, Answer(m, 0, {data[0]}));
      return;
    case kData: {
      if (n < 5 || n < 5u + data[4]) break;
      if (sc.writeConfirmDelayMs > 0) {
        b.slowBus.Put(Bytes(m, m + length), sc.writeConfirmDelayMs);
        return;
      }
      ServeData(b, m, length);
      return;
    }
    default:
      break;
  }
  b.host.push_back(Answer(m, 1, {}));
}

Board* Initialised(std::uint16_t board) {
  auto it = D().boards.find(board);
  return it != D().boards.end() && it->second.initialised ? &it->second : nullptr;
}

}  // namespace

PLATFORM_EXTERN_C PLATFORM_EXPORT std::int16_t PLATFORM_STDCALL DevOpenDriver(std::uint16_t dev) {
  std::lock_guard<std::mutex> lk(D().lock);
  D().scenario = boardsim::LoadScenario(kScenarioVariable);
  Log("DevOpenDriver " + std::to_string(dev));
  return static_cast<std::int16_t>(D().scenario.openDriver);
}

PLATFORM_EXTERN_C PLATFORM_EXPORT std::int16_t PLATFORM_STDCALL DevCloseDriver(std::uint16_t dev) {
  std::lock_guard<std::mutex> lk(D().lock);
  Log("DevCloseDriver " + std::to_string(dev));
  return kOk;
}

PLATFORM_EXTERN_C PLATFORM_EXPORT std::int16_t PLATFORM_STDCALL DevInitBoard(std::uint16_t board,
                                                                             void*) {
  std::lock_guard<std::mutex> lk(D().lock);
  D().scenario = boardsim::LoadScenario(kScenarioVariable);
  const boardsim::Scenario& sc = D().scenario;
  Log("DevInitBoard " + std::to_string(board));
  if (sc.initBoard != 0) return static_cast<std::int16_t>(sc.initBoard);
  Board& b = D().boards[board];
  b.initialised = true;
  b.host.clear();
  b.held.clear();
  b.puts = 0;
  b.reads = 0;
  b.refusePuts = sc.refusePuts;
  b.bus = boardsim::MakeBus(sc);
  b.slaves.Clear();
  return kOk;
}

PLATFORM_EXTERN_C PLATFORM_EXPORT std::int16_t PLATFORM_STDCALL DevExitBoard(std::uint16_t board) {
  std::lock_guard<std::mutex> lk(D().lock);
  Log("DevExitBoard " + std::to_string(board));
  Board* b = Initialised(board);
  if (b == nullptr) return kErrNotInitialised;
  b->initialised = false;
  b->host.clear();
  b->held.clear();
  return kOk;
}

#ifndef CIF32DLL_WITHOUT_RESET
PLATFORM_EXTERN_C PLATFORM_EXPORT std::int16_t PLATFORM_STDCALL DevReset(std::uint16_t board,
                                                                         std::uint16_t mode,
                                                                         std::uint32_t timeout) {
  std::lock_guard<std::mutex> lk(D().lock);
  Log("DevReset " + std::to_string(board) + " " + std::to_string(mode) + " " +
      std::to_string(timeout));
  Board* b = Initialised(board);
  if (b == nullptr) return kErrNotInitialised;
  b->host.clear();
  b->held.clear();
  b->slaves.Clear();
  return kOk;
}
#endif

PLATFORM_EXTERN_C PLATFORM_EXPORT std::int16_t PLATFORM_STDCALL DevGetInfo(std::uint16_t board,
                                                                           std::uint16_t area,
                                                                           std::uint16_t size,
                                                                           void* buffer) {
  std::lock_guard<std::mutex> lk(D().lock);
  const boardsim::Scenario& sc = D().scenario;
  Log("DevGetInfo " + std::to_string(board) + " " + std::to_string(area) + " " +
      std::to_string(size));
  if (buffer == nullptr || Initialised(board) == nullptr) return kErrNotInitialised;
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::memset(out, 0, size);
  if (area == 6) {
    if (sc.infoDevice != 0) return static_cast<std::int16_t>(sc.infoDevice);
    for (std::size_t i = 0; i < sc.device.size() && i + 1 < size; ++i)
      out[i + 1] = static_cast<std::uint8_t>(sc.device[i]);
    return kOk;
  }
  if (area == 3) {
    if (sc.infoFirmware != 0) return static_cast<std::int16_t>(sc.infoFirmware);
    for (std::size_t i = 0; i < sc.firmware.size() && i + 16 < size; ++i)
      out[i + 16] = static_cast<std::uint8_t>(sc.firmware[i]);
    return kOk;
  }
  return kErrParameter;
}

PLATFORM_EXTERN_C PLATFORM_EXPORT std::int16_t PLATFORM_STDCALL
DevGetMBXState(std::uint16_t board, std::uint16_t* deviceState, std::uint16_t* hostState) {
  std::lock_guard<std::mutex> lk(D().lock);
  Board* b = Initialised(board);
  if (b == nullptr || deviceState == nullptr || hostState == nullptr) return kErrNotInitialised;
  Indications(*b);
  GiveHeldReleases(*b);
  ServeDataDue(*b);
  // A late confirmation comes once nothing else waits.
  if (b->host.empty() && !b->held.empty()) {
    b->host.push_back(std::move(b->held.front()));
    b->held.pop_front();
  }
  *deviceState = 0;
  *hostState = b->host.empty() ? 0 : 1;
  return kOk;
}

PLATFORM_EXTERN_C PLATFORM_EXPORT std::int16_t PLATFORM_STDCALL DevPutMessage(std::uint16_t board,
                                                                              void* message,
                                                                              std::uint32_t) {
  std::lock_guard<std::mutex> lk(D().lock);
  Board* b = Initialised(board);
  if (b == nullptr || message == nullptr) return kErrNotInitialised;
  const auto* m = static_cast<const std::uint8_t*>(message);
  const std::size_t length = kHead + m[2];
  if (b->refusePuts > 0) {
    --b->refusePuts;
    Log("DevPutMessage refused");
    return kErrBusy;
  }
  if (D().scenario.busyEvery > 0 && ++b->puts % D().scenario.busyEvery == 0) {
    Log("DevPutMessage busy");
    return kErrBusy;
  }
  Log("DevPutMessage " + std::to_string(m[6]) + " " + std::to_string(length));
  Serve(*b, m, length);
  return kOk;
}

PLATFORM_EXTERN_C PLATFORM_EXPORT std::int16_t PLATFORM_STDCALL DevGetMessage(std::uint16_t board,
                                                                              std::uint16_t size,
                                                                              void* message,
                                                                              std::uint32_t) {
  std::lock_guard<std::mutex> lk(D().lock);
  Board* b = Initialised(board);
  if (b == nullptr || message == nullptr) return kErrNotInitialised;
  if (D().scenario.getError != 0) {
    Log("DevGetMessage failed");
    return static_cast<std::int16_t>(D().scenario.getError);
  }
  GiveHeldReleases(*b);
  ServeDataDue(*b);
  if (b->host.empty()) return kErrNoMessage;
  const Bytes m = std::move(b->host.front());
  b->host.pop_front();
  if (m.size() > size || m.size() > kMaxMessage) return kErrParameter;
  std::memcpy(message, m.data(), m.size());
  return kOk;
}
