// engineering_host: stand-in for the engineering software. Loads the
// communication DLL by full path, opens a logical device through SCP_open
// (or an access point through SCP_openW), sends the requests it is given
// and prints every answer.
//   engineering_host --dll PATH [--timeout S] [--script FILE] [COMMAND ...]
// Commands (on the command line separated by ","; in a script one a line,
// "#" starts a comment):
//   member DEVICE ADDRESS RACK SLOT [MPI]   soft-PLC device: its first bus member
//                                           (written through the properties DLL)
//   open NAME | openw LOGNAME | close       SCP handle
//   s7open | connect STATION RACK SLOT | s7close
//   setup | szl ID INDEX | read AREA DB START COUNT | pdu HEX   (S7 PDUs)
//   block HEX                               a whole request block
//   getinfo DEVICE LEVEL                    SCP_GetInfo, printed
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dynlib.h"
#include "platform/export.h"
#include "standins/engineering/scp_host.h"

namespace {

using eng::Bytes;

struct Host {
  eng::ScpLibrary scp;
  std::string dllPath;
  std::uint16_t timeout = 5;
  std::int32_t handle = -1;
  std::uint16_t ref = 0;
  eng::Session* session = nullptr;
};

void PrintAnswer(const char* what, const eng::Session::Result& r) {
  for (const Bytes& late : r.late)
    std::printf("< late answer of an earlier request: data %s\n", eng::Hex(late).c_str());
  if (!r.ok) {
    std::printf("< %s: failed, SCP error %d\n", what, r.error);
    return;
  }
  std::printf("< %s: response %u, length %zu, data %s\n", what, eng::Response(r.block),
              r.block.size(), eng::Hex(eng::AnswerData(r.block)).c_str());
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

// Sets member 0 of a soft-PLC record: read, change, write back, through the
// properties library's data exports (record offsets of the soft-PLC layout).
bool SetMember(const std::string& dll, const std::vector<std::string>& a) {
  using DataFn = std::int32_t(PLATFORM_STDCALL*)(const char*, void*);
  void* lib = platform::LoadLibraryByPath(PropertiesPath(dll));
  if (lib == nullptr) return false;
  DataFn read = nullptr;
  DataFn write = nullptr;
  const platform::Binding entries[] = {platform::Bind("OrvixPlexonReadData", read),
                                       platform::Bind("OrvixPlexonWriteData", write)};
  bool ok = false;
  if (platform::BindAll(lib, entries)) {
    std::vector<std::uint8_t> record(673940, 0);
    const std::uint32_t capacity = 673940;
    std::memcpy(record.data(), &capacity, 4);
    std::uint32_t type = 0;
    if (read(a[1].c_str(), record.data()) == 0 && (std::memcpy(&type, &record[4], 4), type == 4)) {
      constexpr std::size_t kMember0 = 88;
      const std::uint16_t mpi = a.size() > 5 ? static_cast<std::uint16_t>(Num(a[5])) : 2;
      const std::uint16_t rack = static_cast<std::uint16_t>(Num(a[3]));
      const std::uint16_t slot = static_cast<std::uint16_t>(Num(a[4]));
      std::memcpy(&record[kMember0], &mpi, 2);
      std::memset(&record[kMember0 + 2], 0, 64);
      std::memcpy(&record[kMember0 + 2], a[2].c_str(), std::min<std::size_t>(a[2].size(), 63));
      std::memcpy(&record[kMember0 + 66], &rack, 2);
      std::memcpy(&record[kMember0 + 68], &slot, 2);
      const std::uint32_t size = 1208;
      std::memcpy(record.data(), &size, 4);
      ok = write(a[1].c_str(), record.data()) == 0;
    }
  }
  platform::FreeLibraryHandle(lib);
  return ok;
}

bool Run(Host& h, const std::vector<std::string>& a) {
  if (a.empty()) return true;
  const std::string& c = a[0];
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
    return ok;
  }
  if (c == "open" || c == "openw") {
    if (!need(1)) return false;
    h.handle = c == "open" ? h.scp.Open(a[1])
                           : h.scp.OpenW(std::u16string(a[1].begin(), a[1].end()));
    std::printf("< %s: handle 0x%04X, SCP error %d\n", c.c_str(), static_cast<unsigned>(h.handle),
                h.scp.Errno());
    delete h.session;
    h.session = h.handle == -1 ? nullptr : new eng::Session(h.scp, h.handle, h.timeout);
    return h.handle != -1;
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
    return r == 0;
  }
  if (h.session == nullptr) {
    std::fprintf(stderr, "engineering_host: no open handle for %s\n", c.c_str());
    return false;
  }
  eng::Session& s = *h.session;
  eng::Session::Result r;
  if (c == "close") {
    const std::int32_t rc = h.scp.Close(h.handle);
    std::printf("< close: %d, SCP error %d\n", rc, h.scp.Errno());
    delete h.session;
    h.session = nullptr;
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
  PrintAnswer(c.c_str(), r);
  return r.ok;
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
  Host h;
  std::vector<std::vector<std::string>> commands;
  std::vector<std::string> current;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--dll" || arg == "--timeout" || arg == "--script") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--dll") {
        h.dllPath = value;
      } else if (arg == "--timeout") {
        h.timeout = static_cast<std::uint16_t>(Num(value));
      } else {
        std::ifstream script(value);
        if (!script) {
          std::fprintf(stderr, "engineering_host: cannot read %s\n", value.c_str());
          return 2;
        }
        for (std::string line; std::getline(script, line);)
          if (auto w = Words(line); !w.empty()) commands.push_back(w);
      }
    } else if (arg == ",") {
      if (!current.empty()) commands.push_back(current);
      current.clear();
    } else {
      current.push_back(arg);
    }
  }
  if (!current.empty()) commands.push_back(current);
  if (h.dllPath.empty()) {
    std::fprintf(stderr, "usage: engineering_host --dll PATH [--timeout S] [--script FILE] "
                         "[COMMAND ...]\n");
    return 2;
  }
  std::string error;
  if (!h.scp.Load(h.dllPath, &error)) {
    std::fprintf(stderr, "engineering_host: %s\n", error.c_str());
    return 1;
  }
  int failures = 0;
  for (const auto& c : commands)
    if (!Run(h, c)) ++failures;
  delete h.session;
  std::fflush(stdout);
  return failures == 0 ? 0 : 1;
}
