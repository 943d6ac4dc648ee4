// Round trip of one small S7 read (8 flag bytes) through the communication
// library's SCP_send/SCP_receive over the type-33 stack, against the same
// request from a plain socket client over its own ISO connection to the
// same stand-in PLC; both interleaved in one run, in rounds. Then the read
// rate with 8 devices busy at once against 8 plain clients. Both figures
// with tracing off, then again in a second process with the trace library's
// every class on (its lines go to a file in the bench folder). Not a test:
// a release build on loopback, run as root (a soft-PLC device connects to
// port 102).
//   scp_roundtrip [reads per round] [seconds] [rounds] [--trace] [--quiet] [--once]
//                 [--only scp|plain]
// (--trace: only the traced run; --once: only the untraced one; --only: the
// single reads of one client alone, nothing else, for counting a read's
// system calls and context switches with perf stat).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dynlib.h"
#include "platform/env.h"
#include "platform/export.h"
#include "platform/module.h"
#include "platform/socket_api.h"
#include "standins/engineering/scp_host.h"
#include "standins/pgpc/pgpc.h"
#include "standins/plc/plc_standin.h"
#include "platform/narrow_text.h"

namespace {

using Clock = std::chrono::steady_clock;
using eng::Bytes;

constexpr std::uint8_t kPlcOctet = 44;
constexpr char kPlcAddress[] = "127.0.0.44";
constexpr int kBusy = 8;
constexpr std::uint16_t kReadBytes = 8;
// The trace settings that switch every device, module and level on.
constexpr char kAllOn[] = "0xFFFFFFFF";

std::string BinFile(const std::string& base) {
  return platform::JoinPath(platform::CurrentModuleFolder(), platform::SharedLibraryFileName(base));
}

// The 64-bit family's copy where the build made one (the properties DLL
// finds its resource library by the family's name), else the base module.
std::string Library(const std::string& letter) {
  const std::string family = BinFile("QZPlexon02_x64" + letter);
  return std::filesystem::exists(family) ? family : BinFile("OrvixPlexon" + letter);
}

// The socket calls of the plain client, bound by name as the adapter
// clients bind them.
struct Sockets {
  platform::LibHandle lib = platform::sock::OpenLibrary(platform::sock::Library::Winsock);
  template <typename F>
  F Get(const char* name) const {
    return reinterpret_cast<F>(platform::sock::FindEntry(lib, name));
  }
};
const Sockets& Api() {
  static const Sockets api;
  return api;
}

// A plain S7 client: TPKT/COTP connection to rack 0, slot 2, communication
// set-up, then read requests, all encoded here.
class PlainClient {
 public:
  PlainClient() = default;
  PlainClient(const PlainClient&) = delete;
  PlainClient& operator=(const PlainClient&) = delete;
  ~PlainClient() {
    if (s_ != platform::sock::kInvalidSocket)
      Api().Get<platform::sock::Fnclosesocket>("closesocket")(s_);
  }

  bool Connect(std::uint16_t port) {
    namespace ps = platform::sock;
    s_ = Api().Get<ps::Fnsocket>("socket")(ps::kAfInet, ps::kSockStream, ps::kIpProtoTcp);
    if (s_ == ps::kInvalidSocket) return false;
    const int one = 1;
    Api().Get<ps::Fnsetsockopt>("setsockopt")(s_, ps::kIpProtoTcp, ps::kTcpNoDelay,
                                              reinterpret_cast<const char*>(&one), sizeof one);
    ps::SockAddrIn a{};
    a.family = ps::kAfInet;
    a.port = Api().Get<ps::Fnhtons>("htons")(port);
    a.address = Api().Get<ps::Fninet_addr>("inet_addr")(kPlcAddress);
    if (Api().Get<ps::FnWSAConnect>("WSAConnect")(s_, &a, sizeof a, nullptr, nullptr, nullptr,
                                                  nullptr) != 0)
      return false;
    const Bytes cr = {0x03, 0x00, 0x00, 0x16, 0x11, 0xE0, 0x00, 0x00, 0x00, 0x01, 0x00,
                      0xC1, 0x02, 0x01, 0x00, 0xC2, 0x02, 0x01, 0x02, 0xC0, 0x01, 0x0A};
    if (!SendAll(cr)) return false;
    Bytes cc;
    if (!ReadTpkt(cc) || cc.size() < 6 || cc[5] != 0xD0) return false;
    const Bytes setup = {0x32, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00,
                         0x00, 0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xF0};
    Bytes answer;
    return Exchange(setup, answer);
  }
  bool Read(Bytes& answer) {
    const Bytes read = {0x32, 0x01,       0x00, 0x00, 0x00, 0x01, 0x00, 0x0E,
                        0x00, 0x00,       0x04, 0x01, 0x12, 0x0A, 0x10, 0x02,
                        0x00, kReadBytes, 0x00, 0x00, 0x83, 0x00, 0x00, 0x00};
    return Exchange(read, answer);
  }

 private:
  bool SendAll(const Bytes& b) {
    auto send = Api().Get<platform::sock::Fnsend>("send");
    std::size_t done = 0;
    while (done < b.size()) {
      const int n = send(s_, reinterpret_cast<const char*>(b.data() + done),
                         static_cast<int>(b.size() - done), 0);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  bool ReceiveAll(std::uint8_t* p, std::size_t n) {
    auto recv = Api().Get<platform::sock::Fnrecv>("recv");
    while (n > 0) {
      const int got = recv(s_, reinterpret_cast<char*>(p), static_cast<int>(n), 0);
      if (got <= 0) return false;
      p += got;
      n -= static_cast<std::size_t>(got);
    }
    return true;
  }
  bool Exchange(const Bytes& pdu, Bytes& answer) {
    Bytes t = {0x03, 0x00, 0x00, 0x00, 0x02, 0xF0, 0x80};
    t.insert(t.end(), pdu.begin(), pdu.end());
    t[2] = static_cast<std::uint8_t>(t.size() >> 8);
    t[3] = static_cast<std::uint8_t>(t.size());
    if (!SendAll(t)) return false;
    Bytes in;
    if (!ReadTpkt(in) || in.size() < 7) return false;
    answer.assign(in.begin() + 7, in.end());
    return true;
  }
  bool ReadTpkt(Bytes& out) {
    std::uint8_t head[4];
    if (!ReceiveAll(head, 4)) return false;
    const std::size_t n = static_cast<std::size_t>(head[2] << 8 | head[3]);
    if (n < 4) return false;
    out.assign(head, head + 4);
    out.resize(n);
    return ReceiveAll(out.data() + 4, n - 4);
  }
  platform::sock::Socket s_ = platform::sock::kInvalidSocket;
};

struct Stats {
  double median = 0, p99 = 0;
};
Stats Summary(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  Stats s;
  if (us.empty()) return s;
  s.median = us[us.size() / 2];
  s.p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  return s;
}

bool SetUpDevice(const std::string& name) {
  pgpc::LogDevice d;
  d.name = name;
  d.type = 4;
  d.cpType = "H1";
  if (!pgpc::CreateLogDevice(d)) {
    std::fprintf(stderr, "scp_roundtrip: the logical device %s cannot be made\n", name.c_str());
    return false;
  }
  using Fn = std::int32_t(PLATFORM_STDCALL*)(const char*, void*);
  platform::LibHandle lib = platform::LoadLibraryByPath(Library("X"));
  Fn read = nullptr;
  Fn write = nullptr;
  const platform::Binding entries[] = {platform::Bind("OrvixPlexonReadData", read),
                                       platform::Bind("OrvixPlexonWriteData", write)};
  bool ok = false;
  if (!platform::BindAll(lib, entries)) {
    std::fprintf(stderr, "scp_roundtrip: the properties library lacks its data calls\n");
  } else {
    std::vector<std::uint8_t> r(673940, 0);
    std::uint32_t v = 673940;
    std::memcpy(r.data(), &v, 4);
    if (read(name.c_str(), r.data()) == 0) {
      std::memset(&r[90], 0, 64);
      std::memcpy(&r[90], kPlcAddress, sizeof kPlcAddress - 1);
      const std::uint16_t slot = 2;
      std::memcpy(&r[88 + 68], &slot, 2);
      v = 1208;
      std::memcpy(r.data(), &v, 4);
      ok = write(name.c_str(), r.data()) == 0;
    }
  }
  platform::FreeLibraryHandle(lib);
  return ok;
}

struct ScpReader {
  std::int32_t handle = -1;
  std::unique_ptr<eng::Session> session;
  std::uint16_t ref = 10;
  bool Open(const eng::ScpLibrary& scp, const std::string& name) {
    handle = scp.Open(name);
    if (handle == -1) return false;
    session = std::make_unique<eng::Session>(scp, handle, 5);
    return session->OpenConnection().ok && session->Connect(2, 0, 2).ok &&
           session->Pdu(eng::SetupCommunicationPdu(0)).ok;
  }
  bool Read() {
    const auto r = session->Pdu(eng::ReadAreaPdu(ref++, 0x83, 0, 0, kReadBytes));
    return r.ok && eng::Response(r.block) == 3;
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  bool traced = false, quiet = false, once = false;
  std::string only;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--only" && i + 1 < argc) {
      only = argv[++i];
      once = true;
    } else if (a == "--trace") {
      traced = true;
    } else if (a == "--quiet") {
      quiet = true;
    } else if (a == "--once") {
      once = true;
    } else {
      args.push_back(a);
    }
  }
  const int reads = args.size() > 0 ? std::atoi(args[0].c_str()) : 1000;
  const int seconds = args.size() > 1 ? std::atoi(args[1].c_str()) : 3;
  const int rounds = args.size() > 2 ? std::atoi(args[2].c_str()) : 5;
  if (reads < 10 || seconds < 1 || rounds < 1 || (!only.empty() && only != "scp" && only != "plain")) {
    std::fprintf(stderr, "usage: scp_roundtrip [reads per round] [seconds] [rounds] [--trace] [--quiet] [--once] [--only scp|plain]\n");
    return 2;
  }
  const char* mode = traced ? "tracing on" : "tracing off";
  const auto root = std::filesystem::path(platform::CurrentModuleFolder()).parent_path() /
                    (traced ? "bench-root-traced" : "bench-root");
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  platform::SetEnv("ZUVALON_ROOT", platform::NarrowPath(root));
  platform::SetEnv(pgpc::kDataFolderVariable, std::nullopt);
  pgpc::EnsureDataFolderVariable();
  // The trace library reads its settings when the communication library
  // registers with it, so they are set before the load.
  if (traced) {
    platform::SetEnv("KVTRC_OUTPUT", platform::NarrowPath(root / "trace.txt"));
    for (const char* v : {"KVTRC_DEVICES", "KVTRC_MODULES", "KVTRC_LEVELS"})
      platform::SetEnv(v, std::string(kAllOn));
  } else {
    for (const char* v : {"KVTRC_OUTPUT", "KVTRC_DEVICES", "KVTRC_MODULES", "KVTRC_LEVELS"})
      platform::SetEnv(v, std::nullopt);
  }

  // The PLC and the library's devices live in this scope: the traced run
  // below needs the PLC's port.
  const int measured = [&]() -> int {
    plc::PlcConfig config;
    const std::uint8_t octets[4] = {127, 0, 0, kPlcOctet};
    std::memcpy(&config.address, octets, 4);
    config.port = 102;
    plc::PlcStandin plc(config);
    plc.SetArea(plc::kAreaFlags, 0, Bytes(256, 0x5A));
    if (!plc.Listen()) {
      std::fprintf(stderr, "scp_roundtrip: cannot listen on %s:102 (root?)\n", kPlcAddress);
      return 1;
    }
    eng::ScpLibrary scp;
    std::string error;
    if (!scp.Load(Library("L4"), &error)) {
      std::fprintf(stderr, "scp_roundtrip: %s\n", error.c_str());
      return 1;
    }
    for (int i = 0; i < kBusy; ++i)
      if (!SetUpDevice("Bench" + std::to_string(i))) {
        std::fprintf(stderr, "scp_roundtrip: device set-up failed\n");
        return 1;
      }

    // One read at a time, the two clients interleaved; each round warms up
    // with a tenth more reads that are not counted.
    ScpReader reader;
    PlainClient plain;
    if (!reader.Open(scp, "Bench0") || !plain.Connect(102)) {
      std::fprintf(stderr, "scp_roundtrip: connection failed (SCP error %d)\n", scp.Errno());
      return 1;
    }
    std::vector<double> allScp, allPlain;
    Bytes answer;
    for (int round = 0; round < rounds; ++round) {
      std::vector<double> scpUs, plainUs;
      const int warm = reads / 10;
      for (int i = 0; i < warm + reads; ++i) {
        auto t0 = Clock::now();
        if (only != "plain" && !reader.Read()) return 1;
        auto t1 = Clock::now();
        if (only != "scp" && !plain.Read(answer)) return 1;
        auto t2 = Clock::now();
        if (i >= warm) {
          scpUs.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
          plainUs.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
        }
      }
      const Stats s = Summary(scpUs), p = Summary(plainUs);
      if (!quiet) {
        std::printf(
            "  round %d (%s): SCP median %.1f us, p99 %.1f us; plain median %.1f us, "
            "p99 %.1f us\n",
            round + 1, mode, s.median, s.p99, p.median, p.p99);
      }
      allScp.insert(allScp.end(), scpUs.begin(), scpUs.end());
      allPlain.insert(allPlain.end(), plainUs.begin(), plainUs.end());
    }
    if (!only.empty()) {
      const Stats o = Summary(only == "scp" ? allScp : allPlain);
      std::printf("single read (%s), %s only, %d x %d reads: median %.1f us, p99 %.1f us\n", mode,
                  only.c_str(), rounds, reads, o.median, o.p99);
      return 0;
    }
    const Stats s = Summary(allScp), p = Summary(allPlain);
    std::printf(
        "single read (%s), %d x %d reads: SCP median %.1f us, plain median %.1f us, "
        "ratio %.2f\n",
        mode, rounds, reads, s.median, p.median, s.median / p.median);
    std::printf("single read p99 (%s): SCP %.1f us, plain %.1f us, ratio %.2f\n", mode, s.p99,
                p.p99, s.p99 / p.p99);
    std::fflush(stdout);

    // Read rate with 8 devices (8 slots, 8 stacks) busy at once.
    std::vector<ScpReader> readers(kBusy);
    readers[0] = std::move(reader);
    for (int i = 1; i < kBusy; ++i)
      if (!readers[static_cast<std::size_t>(i)].Open(scp, "Bench" + std::to_string(i))) return 1;
    auto rate = [&](auto work) {
      std::atomic<bool> stop{false};
      std::atomic<long> done{0};
      std::vector<std::thread> threads;
      for (int i = 0; i < kBusy; ++i)
        threads.emplace_back([&, i] {
          while (!stop.load() && work(i)) done.fetch_add(1);
        });
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      stop = true;
      for (auto& t : threads) t.join();
      return static_cast<double>(done.load()) / seconds;
    };
    const double scpRate = rate([&](int i) { return readers[static_cast<std::size_t>(i)].Read(); });
    std::vector<PlainClient> plains(kBusy);
    for (auto& c : plains)
      if (!c.Connect(102)) return 1;
    const double plainRate = rate([&](int i) {
      Bytes a;
      return plains[static_cast<std::size_t>(i)].Read(a);
    });
    std::printf("8 devices busy (%s), %d s: SCP %.0f reads/s, plain %.0f reads/s, ratio %.2f\n",
                mode, seconds, scpRate, plainRate, plainRate > 0 ? scpRate / plainRate : 0.0);
    std::fflush(stdout);
    for (auto& r : readers) scp.Close(r.handle);
    return 0;
  }();
  if (measured != 0) return measured;
  // Figures called traced are only worth the name when the trace library
  // was there to write its lines.
  if (traced) {
    std::error_code error;
    const auto written = std::filesystem::file_size(root / "trace.txt", error);
    if (error || written == 0) {
      std::fprintf(stderr,
                   "scp_roundtrip: the traced run wrote no trace lines to %s (no trace "
                   "library beside the programs?)\n",
                   platform::NarrowPath(root / "trace.txt").c_str());
      return 1;
    }
  }

  // The same figures once more with every trace class on, in a process of
  // its own: the settings are read once per load of the library.
  if (!traced && !once) {
    const std::string again = "\"" + std::string(argv[0]) + "\" " + std::to_string(reads) + " " +
                              std::to_string(seconds) + " " + std::to_string(rounds) + " --trace" +
                              (quiet ? " --quiet" : "");
    return std::system(again.c_str()) == 0 ? 0 : 1;
  }
  return 0;
}
