// The stand-in serial PC adapter as a program: a bus with an active station
// (2), a passive one (3) and a PPI station (4), all the stand-in PLC; prints
// the pty side the PC opens, or links it where --link says, and runs until
// its input ends, or with --while as long as that file exists (for callers
// that cannot hand it an input, such as a program under wine). Flags MB0 to
// MB255 read as zero.
// The link is made only where nothing is, or over a link that points at a
// pty that is gone (one an earlier run left) or at this program's own pty
// (the number of a pty that is gone comes again to the next one opened);
// anything else at the path
// stays, and the program ends with 1 naming the path and the reason. At its
// end (its input's, the --while file's, or SIGTERM, SIGINT or SIGHUP) the
// program removes its link while that still points at its pty.
// The options are in kUsage.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "standins/common/command_line.h"
#include "standins/serialadapter/serial_adapter_sim.h"

namespace {
constexpr std::size_t kFlagBytes = 256;
constexpr std::chrono::milliseconds kWhilePoll{100};

constexpr char kUsage[] =
    "usage: serial_adapter_sim [--rate N] [--version 1.20|0.75] [--pace] [--link PATH]\n"
    "                          [--while FILE] [--help]\n"
    "  --rate: the adapter's bit rate (19200); --pace: both directions at that rate;\n"
    "  --link: a link to the pty made there; --while: run as long as FILE exists\n";

// Where a link to a pty points: a pty's slave side.
constexpr char kPtyFolder[] = "/dev/pts/";

// What a symbolic link at path points at; empty when it is none.
std::string LinkTarget(const std::string& path) {
  std::vector<char> buffer(4096);
  const ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size() - 1);
  return n <= 0 ? std::string() : std::string(buffer.data(), static_cast<std::size_t>(n));
}

// Makes path a link to target. Nothing at path, or a link into the pty
// folder whose pty is gone or is target itself (a link an earlier run left,
// whose pty's number came again to ours), is replaced; anything else stays
// and the reason goes to *why.
bool MakeLink(const std::string& path, const std::string& target, std::string* why) {
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0) {
    const std::string old = S_ISLNK(st.st_mode) ? LinkTarget(path) : std::string();
    struct stat pointed {};
    const bool stalePty = S_ISLNK(st.st_mode) && old.rfind(kPtyFolder, 0) == 0 &&
                          (old == target || (stat(path.c_str(), &pointed) != 0 && errno == ENOENT));
    if (!stalePty) {
      if (S_ISLNK(st.st_mode))
        *why = "it exists, a link to " + old + " (not a pty that is gone)";
      else if (S_ISDIR(st.st_mode))
        *why = "it exists, a folder";
      else if (S_ISREG(st.st_mode))
        *why = "it exists, a file";
      else
        *why = "it exists";
      return false;
    }
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
      *why = std::string("the old link cannot be removed: ") + std::strerror(errno);
      return false;
    }
  }
  if (symlink(target.c_str(), path.c_str()) != 0) {
    *why = std::strerror(errno);
    if (errno == ENOENT) *why += " (its folder must exist)";
    return false;
  }
  return true;
}

// The link made, removed once at the end while it still points at target.
std::mutex linkMutex;
std::string linkPath;
std::string linkTarget;

void RemoveLink() {
  const std::lock_guard<std::mutex> lock(linkMutex);
  if (linkPath.empty()) return;
  if (LinkTarget(linkPath) == linkTarget) unlink(linkPath.c_str());
  linkPath.clear();
}

}  // namespace

int main(int argc, char** argv) {
  // The end signals wait for the thread below, in every thread of the
  // program (the simulation's threads start later and inherit the mask).
  // A signal the caller ignores (SIGINT of a job in the background) stays
  // ignored.
  sigset_t endSignals;
  sigemptyset(&endSignals);
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction action {};
    if (sigaction(sig, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) continue;
    sigaddset(&endSignals, sig);
  }
  pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
  std::thread([endSignals] {
    int sig = 0;
    while (sigwait(&endSignals, &sig) != 0) {
    }
    RemoveLink();
    std::_Exit(128 + sig);
  }).detach();

  serialsim::Options options;
  std::string link;
  std::string whileFile;
  standin::CommandLine args("serial_adapter_sim", kUsage, argc, argv);
  while (args.Next()) {
    if (args.Is("--rate")) args.Number(&options.rate, 1);
    else if (args.Is("--version")) args.Text(&options.version);
    else if (args.Is("--pace")) options.pace = true;
    else if (args.Is("--link")) args.Text(&link);
    else if (args.Is("--while")) args.Text(&whileFile);
    else args.Unknown();
  }
  if (args.Stopped()) return args.Status();
  auto plc = std::make_shared<plc::S7Responder>();
  plc->SetArea(plc::kAreaFlags, 0, std::vector<std::uint8_t>(kFlagBytes, 0));
  auto bus = std::make_shared<plc::SimBus>();
  plc::StationOptions active;
  bus->AddS7Station(2, plc, active);
  plc::StationOptions passive;
  passive.kind = plc::StationKind::kPassive;
  bus->AddS7Station(3, plc, passive);
  plc::StationOptions ppi;
  ppi.kind = plc::StationKind::kPpi;
  bus->AddS7Station(4, plc, ppi);
  serialsim::SerialAdapterSim sim(bus, options);
  if (!sim.Ok()) {
    std::fprintf(stderr, "serial_adapter_sim: cannot open a pty: %s\n", sim.Error().c_str());
    return 1;
  }
  if (!link.empty()) {
    std::string why;
    const std::lock_guard<std::mutex> lock(linkMutex);
    if (!MakeLink(link, sim.SlavePath(), &why)) {
      std::fprintf(stderr, "serial_adapter_sim: cannot link %s to %s: %s\n", link.c_str(),
                   sim.SlavePath().c_str(), why.c_str());
      return 1;
    }
    linkPath = link;
    linkTarget = sim.SlavePath();
  }
  std::printf("%s\n", sim.SlavePath().c_str());
  std::fflush(stdout);
  if (!whileFile.empty()) {
    while (access(whileFile.c_str(), F_OK) == 0) std::this_thread::sleep_for(kWhilePoll);
  } else {
    std::string line;
    while (std::getline(std::cin, line)) {
    }
  }
  RemoveLink();
  return 0;
}
