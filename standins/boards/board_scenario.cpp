/*
 * Turns a text file of "key = value" lines into a Scenario and builds the simulated bus that the
 * Scenario describes. LoadScenario starts from the defaults and overwrites what the file names,
 * and MakeBus then puts the listed stations on a new bus, with one CPU behind the S7 stations.
 * ReleaseDue and LogCall work from the same Scenario and go to the file system on each call, so a
 * test can steer and watch a running board through files. SlowBus stands apart from the Scenario:
 * its caller passes the delay with each message and has to ask for the messages that are due.
 */
#include "standins/boards/board_scenario.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/env.h"

namespace boardsim {

namespace {

// The '\r' is trimmed too, so a file with CRLF line ends reads the same. " 3G\r" has its first
// kept character at 1 and its last at 2, which gives "3G"; a text of blanks gives an empty string.
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

constexpr std::size_t kFlagBytes = 256;
// The largest data block a scenario may ask for.
constexpr std::size_t kMaxDataBlock = 65535;
// The diagnosis a DP slave station answers with: station status 1 to 3,
// the master's address, the ident number.
const std::vector<std::uint8_t> kDpDiagnosis = {0x02, 0x05, 0x00, 0xFF, 0x80, 0x6A};

// Base 0 takes the form from the prefix: "0x5A" is 90 and "010" is octal 8. Text without a number
// gives 0. The 64-bit result leaves room for a status written as 0xFFFFFFFF, which the cast to 32
// bits turns into -1.
std::int64_t Number(const std::string& v) { return std::strtoll(v.c_str(), nullptr, 0); }

// Keeps order and duplicates and drops empty items, so "3, ,5," gives 3 and 5. Each number is cast
// to T without a range check, so 300 in a byte list becomes 44.
template <typename T>
std::vector<T> List(const std::string& v) {
  std::vector<T> out;
  std::stringstream ss(v);
  std::string item;
  while (std::getline(ss, item, ',')) {
    item = Trim(item);
    if (!item.empty()) out.push_back(static_cast<T>(Number(item)));
  }
  return out;
}

}  // namespace

// Each call reads the file afresh. Unknown keys are skipped without a message, and for a repeated
// key the last line counts, except that "lie" lines add up.
Scenario LoadScenario(const char* variable) {
  Scenario sc;
  const auto path = platform::GetEnv(variable);
  if (!path || path->empty()) return sc;
  // A file that cannot be opened needs no check of its own: the first getline fails and the
  // defaults are returned.
  std::ifstream in(*path);
  std::string line;
  while (std::getline(in, line)) {
    // Cuts at the first '#' wherever it stands, so no value, not even a path, can contain one.
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    const auto eq = line.find('=');
    // Passes over blank lines and pure comments. The split is at the first '=', so a value may
    // contain further ones.
    if (eq == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, eq));
    const std::string value = Trim(line.substr(eq + 1));
    if (key == "device") sc.device = value;
    else if (key == "firmware") sc.firmware = value;
    else if (key == "channel_firmware") sc.channelFirmware = value;
    else if (key == "open_driver") sc.openDriver = static_cast<std::int32_t>(Number(value));
    else if (key == "init_board") sc.initBoard = static_cast<std::int32_t>(Number(value));
    else if (key == "info_device") sc.infoDevice = static_cast<std::int32_t>(Number(value));
    else if (key == "info_firmware") sc.infoFirmware = static_cast<std::int32_t>(Number(value));
    else if (key == "channel_open") sc.channelOpen = static_cast<std::int32_t>(Number(value));
    else if (key == "channel_info") sc.channelInfo = static_cast<std::int32_t>(Number(value));
    else if (key == "read_errors") sc.readErrors = List<std::int32_t>(value);
    else if (key == "write_error") sc.writeError = static_cast<std::int32_t>(Number(value));
    else if (key == "sap_status") sc.sapStatus = static_cast<std::int32_t>(Number(value));
    else if (key == "refuse_puts") sc.refusePuts = static_cast<std::int32_t>(Number(value));
    else if (key == "get_error") sc.getError = static_cast<std::uint32_t>(Number(value));
    else if (key == "no_notify") sc.noNotify = Number(value) != 0;
    else if (key == "busy_every") sc.busyEvery = static_cast<int>(Number(value));
    else if (key == "send_slots") sc.sendSlots = static_cast<int>(Number(value));
    else if (key == "lie") {
      // Each word can only switch its flag on, so the words may come in any order and over several
      // lines. Unknown words do nothing.
      std::istringstream words(value);
      for (std::string w; std::getline(words, w, ',');) {
        w = Trim(w);
        sc.lieRepeat = sc.lieRepeat || w == "repeat";
        sc.lieLate = sc.lieLate || w == "late";
        sc.lieUnasked = sc.lieUnasked || w == "unasked";
      }
    }
    else if (key == "stale_packets") sc.stalePackets = static_cast<int>(Number(value));
    else if (key == "firmware_length") sc.firmwareLength = static_cast<int>(Number(value));
    else if (key == "oversize_length") sc.oversizeLength = Number(value) != 0;
    else if (key == "own") sc.own = static_cast<std::uint8_t>(Number(value));
    else if (key == "active") sc.active = List<std::uint8_t>(value);
    else if (key == "passive") sc.passive = List<std::uint8_t>(value);
    else if (key == "refusing") sc.refusing = List<std::uint8_t>(value);
    else if (key == "passive_refusing") sc.passiveRefusing = List<std::uint8_t>(value);
    else if (key == "passive_v") sc.passiveV = List<std::uint8_t>(value);
    else if (key == "ppi") sc.ppi = List<std::uint8_t>(value);
    else if (key == "ready") sc.ready = List<std::uint8_t>(value);
    else if (key == "dp_slave") sc.dpSlave = List<std::uint8_t>(value);
    else if (key == "data_block") {
      // Read as 64-bit numbers so that the ranges are checked before the casts could cut them. "1,
      // 1024, 0x5A" gives block 1 with 1024 bytes of 90. With a length of 70000, or only two
      // items, the line is ignored and the earlier values stay.
      const auto v = List<std::int64_t>(value);
      if (v.size() == 3 && v[0] >= 0 && v[0] <= 0xFFFF && v[1] >= 0 &&
          static_cast<std::uint64_t>(v[1]) <= kMaxDataBlock) {
        sc.dataBlock = static_cast<std::uint16_t>(v[0]);
        sc.dataBlockLength = static_cast<std::size_t>(v[1]);
        sc.dataBlockFill = static_cast<std::uint8_t>(v[2]);
      }
    } else if (key == "sequence_first") sc.sequenceFirst = static_cast<std::uint8_t>(Number(value));
    else if (key == "sequence_after_255") sc.sequenceAfter255 = static_cast<std::uint8_t>(Number(value));
    else if (key == "sequence_across") sc.sequenceAcross = Number(value) != 0;
    else if (key == "lose_data_packet") sc.loseDataPacket = static_cast<int>(Number(value));
    else if (key == "lose_ack") sc.loseAck = static_cast<int>(Number(value));
    else if (key == "silent_dr") sc.silentDr = Number(value) != 0;
    else if (key == "close_after") sc.closeAfter = static_cast<int>(Number(value));
    else if (key == "passive_close_after") sc.passiveCloseAfter = static_cast<int>(Number(value));
    else if (key == "passive_close_with") sc.passiveCloseWith = static_cast<std::uint8_t>(Number(value));
    else if (key == "cross_dr") sc.crossDr = Number(value) != 0;
    else if (key == "hold_sap_releases") sc.holdSapReleases = value;
    else if (key == "write_confirm_delay_ms") sc.writeConfirmDelayMs = static_cast<std::uint32_t>(Number(value));
    else if (key == "log") sc.log = value;
  }
  return sc;
}

// Gives each station fresh options, so a fault set for one list does not reach another. The S7
// stations share the CPU through the shared_ptr, which is why it can outlive this function.
std::unique_ptr<plc::SimBus> MakeBus(const Scenario& scenario) {
  auto bus = std::make_unique<plc::SimBus>();
  auto cpu = std::make_shared<plc::S7Responder>();
  // Flag byte n holds n, so that a read shows which bytes it got.
  std::vector<std::uint8_t> flags(kFlagBytes);
  for (std::size_t i = 0; i < flags.size(); ++i) flags[i] = static_cast<std::uint8_t>(i);
  cpu->SetArea(plc::kAreaFlags, 0, flags);
  if (scenario.dataBlockLength > 0) {
    // The parentheses matter: they mean a count and a fill value, while braces would mean a list
    // of two bytes.
    cpu->SetArea(plc::kAreaDataBlock, scenario.dataBlock,
                 std::vector<std::uint8_t>(scenario.dataBlockLength, scenario.dataBlockFill));
  }
  // Only this list takes the keys for numbering, lost packets and the DR; the refusing stations
  // below do not.
  for (std::uint8_t a : scenario.active) {
    plc::StationOptions options;
    options.firstSequence = scenario.sequenceFirst;
    options.sequenceAfter255 = scenario.sequenceAfter255;
    options.sequenceAcrossConnections = scenario.sequenceAcross;
    options.loseDataPacket = scenario.loseDataPacket;
    options.loseAck = scenario.loseAck;
    // The key says the opposite of the option: silent_dr = 1 becomes answerDr = false.
    options.answerDr = !scenario.silentDr;
    options.closeAfter = scenario.closeAfter;
    options.crossDr = scenario.crossDr;
    bus->AddS7Station(a, cpu, options);
  }
  for (std::uint8_t a : scenario.passive) {
    plc::StationOptions options;
    options.kind = plc::StationKind::kPassive;
    // Passive stations have their own closing keys, so close_after does not affect them.
    options.closeAfter = scenario.passiveCloseAfter;
    options.closeWith = scenario.passiveCloseWith;
    bus->AddS7Station(a, cpu, options);
  }
  for (std::uint8_t a : scenario.refusing) {
    plc::StationOptions options;
    options.refuseConnect = true;
    bus->AddS7Station(a, cpu, options);
  }
  for (std::uint8_t a : scenario.passiveRefusing) {
    plc::StationOptions options;
    options.kind = plc::StationKind::kPassive;
    options.refuseConnect = true;
    bus->AddS7Station(a, cpu, options);
  }
  for (std::uint8_t a : scenario.passiveV) {
    plc::StationOptions options;
    options.kind = plc::StationKind::kPassive;
    options.sendV = true;
    bus->AddS7Station(a, cpu, options);
  }
  for (std::uint8_t a : scenario.ppi) {
    plc::StationOptions options;
    options.kind = plc::StationKind::kPpi;
    bus->AddS7Station(a, cpu, options);
  }
  for (std::uint8_t a : scenario.ready) bus->AddSilentStation(a, plc::kLifeReady);
  for (std::uint8_t a : scenario.dpSlave) bus->AddDpSlave(a, kDpDiagnosis);
  // Added even for a default scenario, so the bus has at least the station at address 0.
  bus->AddSilentStation(scenario.own, plc::kLifeActive);
  return bus;
}

// Does not wait, so the caller has to ask again until it gets true. Only opening the file counts,
// so an empty one is enough.
bool ReleaseDue(const Scenario& scenario) {
  if (scenario.holdSapReleases.empty()) return true;
  std::ifstream file(scenario.holdSapReleases);
  return file.good();
}

void LogCall(const Scenario& scenario, const std::string& line) {
  if (scenario.log.empty()) return;
  // Opened and closed for each line, so the line is handed to the system before the call returns
  // and a test can read it at once.
  std::ofstream out(scenario.log, std::ios::app);
  out << line << '\n';
}

// With a delay of 100 ms, messages put at 0 and 10 ms are due at 100 and 200, because the second
// waits for the first. One put at 350 finds the bus idle and is due at 450.
void SlowBus::Put(std::vector<std::uint8_t> message, std::uint32_t delayMs) {
  const auto now = std::chrono::steady_clock::now();
  // An empty queue needs no memory of the last message: TakeDue removes only what is already due,
  // so that time has passed.
  const auto after = queue_.empty() ? now : std::max(now, queue_.back().second);
  queue_.emplace_back(std::move(message), after + std::chrono::milliseconds(delayMs));
}

std::vector<std::vector<std::uint8_t>> SlowBus::TakeDue() {
  std::vector<std::vector<std::uint8_t>> due;
  const auto now = std::chrono::steady_clock::now();
  // Due times never fall from front to back, so the first message not yet due ends the search.
  while (!queue_.empty() && queue_.front().second <= now) {
    due.push_back(std::move(queue_.front().first));
    queue_.pop_front();
  }
  return due;
}

}  // namespace boardsim
