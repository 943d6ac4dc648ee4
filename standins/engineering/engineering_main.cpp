// engineering_host: stand-in for the engineering software. Loads the
// communication DLL by full path, opens a logical device through SCP_open
// (or an access point through SCP_openW), sends the requests it is given
// and prints every answer.
//   engineering_host --dll PATH [--timeout S] [--script FILE] [COMMAND ...]
// (--help shows the usage lines of kUsage.)
// Commands (on the command line separated by ","; in a script one a line,
// "#" starts a comment):
//   member DEVICE ADDRESS RACK SLOT [MPI]   soft-PLC device: its first bus member
//                                           (written through the properties DLL)
//   station DEVICE NAME ADDRESS PORT [TS_ADR]  lite or PRO device: the adapter it
//                                           uses (written through the properties DLL)
//   record DEVICE                           the device's record, printed (read
//                                           through the properties DLL)
//   open NAME | openw LOGNAME | close       SCP handle
//   s7open | connect STATION RACK SLOT | s7close
//   setup | szl ID INDEX | read AREA DB START COUNT | pdu HEX   (S7 PDUs)
//   block HEX                               a whole request block
//   getinfo DEVICE LEVEL                    SCP_GetInfo, printed
// A request gets the answer of a good exchange or counts as failed: s7open
// and connect response 1, setup, szl, read and pdu 3, s7close 7, block any
// answer; open and openw a handle. "expect N" at the end of an open or a
// request names another answer instead (an error case): the SCP error
// number the open fails with, or the response word. The program ends with 1
// when any command failed, its last line (on standard error) naming the
// first failed command and its answer.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "platform/dynlib.h"
#include "standins/common/command_line.h"
#include "platform/export.h"
#include "properties/records/set_init_data.h"
#include "standins/engineering/scp_host.h"

namespace {

constexpr char kUsage[] =
    "usage: engineering_host --dll PATH [--timeout S] [--script FILE] [--help] [COMMAND ...]\n"
    "  commands, separated by \",\": member, station, record, open, openw, close, s7open,\n"
    "  connect, s7close, setup, szl, read, pdu, block, getinfo (see the program's source\n"
    "  or the stand-ins' page); \"expect N\" after one names the answer it should get\n";

using eng::Bytes;

struct Host {
  eng::ScpLibrary scp;
  std::string dllPath;
  std::uint16_t timeout = 5;
  std::int32_t handle = -1;
  std::uint16_t ref = 0;
  eng::Session* session = nullptr;
  // What the last command got when that is not what it should get.
  std::string fault;
};

// The answer in words: "response 22", "no answer within 5 s", ...
std::string AnswerText(const eng::Session::Result& r, std::uint16_t timeout) {
  char text[160];
  if (r.failedCall != nullptr)
    std::snprintf(text, sizeof text, "%s failed, SCP error %d", r.failedCall,
                  static_cast<int>(r.error));
  else if (r.noAnswer)
    std::snprintf(text, sizeof text, "no answer within %u s", static_cast<unsigned>(timeout));
  else if (!r.ok)
    std::snprintf(text, sizeof text, "an answer of %zu bytes, shorter than a block header",
                  r.block.size());
  else
    std::snprintf(text, sizeof text, "response %u", static_cast<unsigned>(eng::Response(r.block)));
  return text;
}

void PrintAnswer(const char* what, const eng::Session::Result& r, std::uint16_t timeout) {
  for (const Bytes& late : r.late)
    std::printf("< late answer of an earlier request: data %s\n", eng::Hex(late).c_str());
  if (!r.ok) {
    std::printf("< %s: %s\n", what, AnswerText(r, timeout).c_str());
    return;
  }
  std::printf("< %s: response %u, length %zu, data %s\n", what, eng::Response(r.block),
              r.block.size(), eng::Hex(eng::AnswerData(r.block)).c_str());
}

// The response word of a good exchange's answer to the request; -1 for any
// answer.
long GoodResponse(const std::string& c) {
  if (c == "s7open" || c == "connect") return 1;
  if (c == "s7close") return 7;
  if (c == "block") return -1;
  return 3;  // setup, szl, read, pdu: the answer PDU complete
}

unsigned long Num(const std::string& s) { return std::strtoul(s.c_str(), nullptr, 0); }

std::uint8_t Area(const std::string& s) {
  if (s == "MB" || s == "M") return 0x83;
  if (s == "DB") return 0x84;
  if (s == "I" || s == "E") return 0x81;
  if (s == "Q" || s == "A") return 0x82;
  return static_cast<std::uint8_t>(Num(s));
}

// The properties library beside the communication DLL: "...L4" -> "...X".
std::string PropertiesPath(const std::string& dll) {
  const auto dot = dll.find_last_of('.');
  const std::string stem = dll.substr(0, dot);
  const std::string ext = dot == std::string::npos ? "" : dll.substr(dot);
  if (stem.size() >= 2 && (stem.substr(stem.size() - 2) == "L4" || stem.substr(stem.size() - 2) == "l4"))
    return stem.substr(0, stem.size() - 2) + "X" + ext;
  return stem + "X" + ext;
}

// Reads a logical device's record through the properties library's data
// exports and hands it to use(); when that returns true the record is
// written back. False when the library, the read or the write fails.
bool WithRecord(const std::string& dll, const std::string& device,
                const std::function<bool(wire::SetInitData&)>& use) {
  using DataFn = std::int32_t(PLATFORM_STDCALL*)(const char*, void*);
  constexpr std::int32_t kDataOk = 0;
  void* lib = platform::LoadLibraryByPath(PropertiesPath(dll));
  if (lib == nullptr) return false;
  DataFn read = nullptr;
  DataFn write = nullptr;
  const platform::Binding entries[] = {platform::Bind("OrvixPlexonReadData", read),
                                       platform::Bind("OrvixPlexonWriteData", write)};
  bool ok = false;
  if (platform::BindAll(lib, entries)) {
    std::vector<std::uint8_t> buffer(sizeof(wire::SetInitData), 0);
    auto& record = *reinterpret_cast<wire::SetInitData*>(buffer.data());
    record.head.size = wire::kLargestSize;
    if (read(device.c_str(), &record) == kDataOk) {
      ok = true;
      if (use(record)) ok = write(device.c_str(), &record) == kDataOk;
    }
  }
  platform::FreeLibraryHandle(lib);
  return ok;
}

// Sets member 0 of a soft-PLC record.
bool SetMember(const std::string& dll, const std::vector<std::string>& a) {
  bool softPlc = false;
  const bool ok = WithRecord(dll, a[1], [&](wire::SetInitData& r) {
    softPlc = r.head.ORPLEX_TYPE == wire::kTypeTvx;
    if (!softPlc) return false;
    wire::BusMemberEntry& m = r.softPlc.members[0];
    m.mpiAddress = a.size() > 5 ? static_cast<std::uint16_t>(Num(a[5])) : records::kDefaultMemberMpiAddress;
    std::memset(m.ipAddress, 0, sizeof m.ipAddress);
    std::memcpy(m.ipAddress, a[2].c_str(), std::min(a[2].size(), sizeof m.ipAddress - 1));
    m.rack = static_cast<std::uint16_t>(Num(a[3]));
    m.slot = static_cast<std::uint16_t>(Num(a[4]));
    r.head.size = wire::kSoftPlcSize;
    return true;
  });
  return ok && softPlc;
}

// Copies text into a record's char field, cut to fit, zero-filled.
template <std::size_t N>
void SetText(char (&field)[N], const std::string& text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.c_str(), std::min(text.size(), N - 1));
}

// Sets the adapter of a lite or PRO record: its first station, selected.
bool SetStation(const std::string& dll, const std::vector<std::string>& a) {
  bool adapterType = false;
  const bool ok = WithRecord(dll, a[1], [&](wire::SetInitData& r) {
    adapterType = r.head.ORPLEX_TYPE == wire::kTypeZV || r.head.ORPLEX_TYPE == wire::kTypeZVPro;
    if (!adapterType) return false;
    wire::StationEntry& s = r.bus.stations[0];
    SetText(s.Name, a[2]);
    SetText(s.Address, a[3]);
    s.UsePort = 1;
    s.Port = static_cast<std::uint32_t>(Num(a[4]));
    SetText(r.bus.selectedName, a[2]);
    r.bus.selectedStation = 0;
    if (a.size() > 5) r.bus.TS_ADR = static_cast<std::uint8_t>(Num(a[5]));
    r.head.size = wire::kBusSize;
    return true;
  });
  return ok && adapterType;
}

// Prints a record's type, own address and selected adapter.
bool PrintRecord(const std::string& dll, const std::string& device) {
  return WithRecord(dll, device, [](wire::SetInitData& r) {
    std::printf("< record: type %u, cp %u", static_cast<unsigned>(r.head.ORPLEX_TYPE),
                static_cast<unsigned>(r.head.cpType));
    if (r.head.ORPLEX_TYPE != wire::kTypeTvx && r.head.ORPLEX_TYPE != wire::kTypeTSIE) {
      std::printf(", TS_ADR %u", static_cast<unsigned>(r.bus.TS_ADR));
      if (const wire::StationEntry* s = wire::SelectedStation(r))
        std::printf(", station %.63s %.63s port %u", s->Name, s->Address, static_cast<unsigned>(s->Port));
    }
    std::printf("\n");
    return false;
  });
}

bool Run(Host& h, std::vector<std::string> a) {
  h.fault.clear();
  if (a.empty()) return true;
  // "expect N" at the end: the answer this command should get.
  long expected = -1;
  bool expects = false;
  if (a.size() >= 3 && a[a.size() - 2] == "expect") {
    char* end = nullptr;
    expected = std::strtol(a.back().c_str(), &end, 0);
    if (a.back().empty() || *end != '\0') {
      std::fprintf(stderr, "engineering_host: expect needs a number, not %s\n", a.back().c_str());
      return false;
    }
    expects = true;
    a.resize(a.size() - 2);
  }
  const std::string& c = a[0];
  if (expects && (c == "member" || c == "station" || c == "record" || c == "getinfo" ||
                  c == "close")) {
    std::fprintf(stderr, "engineering_host: expect is for open, openw and the requests, not %s\n",
                 c.c_str());
    return false;
  }
  auto need = [&](std::size_t n) {
    if (a.size() >= n + 1) return true;
    std::fprintf(stderr, "engineering_host: %s needs %zu values\n", c.c_str(), n);
    return false;
  };
  std::printf("> %s", c.c_str());
  for (std::size_t i = 1; i < a.size(); ++i) std::printf(" %s", a[i].c_str());
  std::printf("\n");
  if (c == "member") {
    if (!need(4)) return false;
    const bool ok = SetMember(h.dllPath, a);
    std::printf("< member: %s\n", ok ? "written" : "failed");
    if (!ok) h.fault = "not written";
    return ok;
  }
  if (c == "station") {
    if (!need(4)) return false;
    const bool ok = SetStation(h.dllPath, a);
    std::printf("< station: %s\n", ok ? "written" : "failed");
    if (!ok) h.fault = "not written";
    return ok;
  }
  if (c == "record") {
    if (!need(1)) return false;
    const bool ok = PrintRecord(h.dllPath, a[1]);
    if (!ok) std::printf("< record: failed\n");
    if (!ok) h.fault = "not read";
    return ok;
  }
  if (c == "open" || c == "openw") {
    if (!need(1)) return false;
    h.handle = c == "open" ? h.scp.Open(a[1])
                           : h.scp.OpenW(std::u16string(a[1].begin(), a[1].end()));
    const std::int32_t error = h.scp.Errno();
    std::printf("< %s: handle 0x%04X, SCP error %d\n", c.c_str(), static_cast<unsigned>(h.handle),
                error);
    delete h.session;
    h.session = h.handle == -1 ? nullptr : new eng::Session(h.scp, h.handle, h.timeout);
    const bool ok = expects ? h.handle == -1 && error == expected : h.handle != -1;
    if (!ok) {
      h.fault = h.handle == -1 ? "SCP error " + std::to_string(error) : "a handle";
      h.fault += expects ? ", where SCP error " + std::to_string(expected) + " was expected"
                         : ", where a good exchange gets a handle";
    }
    return ok;
  }
  if (c == "getinfo") {
    if (!need(2)) return false;
    Bytes info;
    const std::int32_t r =
        h.scp.GetInfo(a[1], "engineering_host", static_cast<std::int32_t>(Num(a[2])), info);
    std::printf("< getinfo: result %d, bus parameters %s\n", r,
                eng::Hex(Bytes(info.begin() + 128, info.begin() + 159)).c_str());
    for (int i = 0; i < 127; ++i)
      if (info[static_cast<std::size_t>(i)] != 0x10)
        std::printf("    station %3d: status 0x%02X  %.31s\n", i, info[static_cast<std::size_t>(i)],
                    reinterpret_cast<const char*>(&info[159 + static_cast<std::size_t>(i) * 32]));
    if (r != 0) h.fault = "result " + std::to_string(r);
    return r == 0;
  }
  if (h.session == nullptr) {
    std::fprintf(stderr, "engineering_host: no open handle for %s\n", c.c_str());
    h.fault = "no open handle";
    return false;
  }
  eng::Session& s = *h.session;
  eng::Session::Result r;
  if (c == "close") {
    const std::int32_t rc = h.scp.Close(h.handle);
    const std::int32_t error = h.scp.Errno();
    std::printf("< close: %d, SCP error %d\n", rc, error);
    delete h.session;
    h.session = nullptr;
    if (rc != 0) h.fault = "SCP error " + std::to_string(error);
    return rc == 0;
  } else if (c == "s7open") {
    r = s.OpenConnection();
  } else if (c == "connect") {
    if (!need(3)) return false;
    r = s.Connect(static_cast<std::uint8_t>(Num(a[1])), static_cast<std::uint8_t>(Num(a[2])),
                  static_cast<std::uint8_t>(Num(a[3])));
  } else if (c == "s7close") {
    r = s.CloseConnection();
  } else if (c == "setup") {
    r = s.Pdu(eng::SetupCommunicationPdu(h.ref++));
  } else if (c == "szl") {
    if (!need(2)) return false;
    r = s.Pdu(eng::ReadSzlPdu(h.ref++, static_cast<std::uint16_t>(Num(a[1])),
                              static_cast<std::uint16_t>(Num(a[2]))));
  } else if (c == "read") {
    if (!need(4)) return false;
    r = s.Pdu(eng::ReadAreaPdu(h.ref++, Area(a[1]), static_cast<std::uint16_t>(Num(a[2])),
                               static_cast<std::uint32_t>(Num(a[3])),
                               static_cast<std::uint16_t>(Num(a[4]))));
  } else if (c == "pdu" || c == "block") {
    std::string text;
    for (std::size_t i = 1; i < a.size(); ++i) text += a[i];
    Bytes bytes;
    if (!eng::ParseHex(text, bytes)) {
      std::fprintf(stderr, "engineering_host: bad hex\n");
      return false;
    }
    r = c == "pdu" ? s.Pdu(bytes) : s.Exchange(bytes);
  } else {
    std::fprintf(stderr, "engineering_host: unknown command %s\n", c.c_str());
    return false;
  }
  PrintAnswer(c.c_str(), r, h.timeout);
  const long good = expects ? expected : GoodResponse(c);
  const bool ok = r.ok && (good < 0 || eng::Response(r.block) == good);
  if (!ok) {
    h.fault = AnswerText(r, h.timeout);
    if (good >= 0)
      h.fault += (expects ? ", where response " : ", where a good exchange gets response ") +
                 std::to_string(good) + (expects ? " was expected" : "");
  }
  return ok;
}

std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  std::string s;
  while (in >> s) {
    if (s[0] == '#') break;
    w.push_back(s);
  }
  return w;
}

}  // namespace

int main(int argc, char** argv) {
  // Line by line, so that in a pipe the answers and the messages on
  // standard error stay in their order.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  Host h;
  std::vector<std::vector<std::string>> commands;
  std::vector<std::string> current;
  standin::CommandLine args("engineering_host", kUsage, argc, argv);
  std::string value;
  while (args.Next()) {
    if (args.Is("--dll")) {
      if (!args.Text(&value)) break;
      // The library loads by full path only: one given from the current
      // folder is made full.
      std::error_code ec;
      const std::filesystem::path full = std::filesystem::absolute(value, ec);
      h.dllPath = ec ? value : full.string();
    } else if (args.Is("--timeout")) {
      args.Number(&h.timeout);
    } else if (args.Is("--script")) {
      if (!args.Text(&value)) break;
      std::ifstream script(value);
      if (!script) {
        args.Refuse("cannot read " + value);
        break;
      }
      for (std::string text; std::getline(script, text);)
        if (auto w = Words(text); !w.empty()) commands.push_back(w);
    } else if (args.Is(",")) {
      if (!current.empty()) commands.push_back(current);
      current.clear();
    } else if (args.Word().rfind("--", 0) == 0) {
      args.Unknown();
    } else {
      current.push_back(args.Word());
    }
  }
  if (!current.empty()) commands.push_back(current);
  if (!args.Stopped() && h.dllPath.empty()) args.Refuse("--dll is required");
  if (args.Stopped()) return args.Status();
  std::string error;
  if (!h.scp.Load(h.dllPath, &error)) {
    std::fprintf(stderr, "engineering_host: %s\n", error.c_str());
    return 1;
  }
  int failures = 0;
  std::string first;
  for (const auto& c : commands) {
    if (Run(h, c)) continue;
    if (++failures > 1) continue;
    for (const std::string& w : c) first += (first.empty() ? "" : " ") + w;
    first += h.fault.empty() ? "" : ": " + h.fault;
  }
  delete h.session;
  std::fflush(stdout);
  if (failures == 0) return 0;
  std::fprintf(stderr, "engineering_host: %d of %zu commands failed, the first: %s\n", failures,
               commands.size(), first.c_str());
  return 1;
}
