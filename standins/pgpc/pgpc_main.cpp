// The PG/PC stand-in as a program: sets up logical devices and access points
// from the command line (see Usage), for people and scripts.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "standins/pgpc/pgpc.h"
#include "standins/pgpc/settings_tool.h"

namespace {

// Turns one command line into one call on the pgpc functions and its outcome into an exit code.
// main takes an optional leading --store pair off the arguments, then the command word, and hands
// what is left to the matching call; create first gathers its options into a LogDevice. Arguments
// that fit no command end in the usage text and code 2, while a call that fails gives code 1.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

int Usage() {
  std::fputs(
      "usage: pgpc_standin [--store xml|registry] COMMAND ...\n"
      "  create NAME --type N [--cp PPI|MPI|L2|H1] [--ts-adr N] [--device-name TEXT]\n"
      "         [--board-map N] [--source LOGDEV] [--open-connection]\n"
      "         [--station NAME=ADDRESS[:PORT]]... [--l4 PROTOCOL]\n"
      "  delete NAME\n"
      "  exists NAME                    exit 0 when the logical device exists\n"
      "  access-point LOGNAME DEVICE [--cp CLASS]\n"
      "                                 the log name stands for the logical device (in the\n"
      "                                 registry unless --store says otherwise)\n"
      "  delete-access-point LOGNAME\n"
      "  folder                         prints Simatic_OAM_DATA=<data folder>\n"
      "  registration-keys              creates the keys an interface type's registration opens\n"
      "  install|deinstall|settings|diag|register|unregister ...\n"
      "                                 the settings tool's calls into a properties DLL (Windows;\n"
      "                                 'pgpc_standin install' alone shows their arguments)\n",
      stderr);
  return kUsage;
}

// Accepts a whole decimal text from 0 to max: strtol's end pointer must have moved and stand at
// the terminator, so "" and "12x" both fail. On failure out keeps its old value.
bool Number(const char* text, long max, std::uint32_t& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 0 || v > max) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

// Splits at the first '=' and then at the last ':' of the rest: "S1=host:102" gives name S1,
// address host and port 102. Without a colon usePort is not touched here. A false return may leave
// s partly filled, so the caller must drop it.
bool ParseStation(const std::string& text, pgpc::Station& s) {
  const auto eq = text.find('=');
  if (eq == std::string::npos) return false;
  s.name = text.substr(0, eq);
  std::string address = text.substr(eq + 1);
  const auto colon = address.rfind(':');
  if (colon != std::string::npos) {
    std::uint32_t port = 0;
    if (!Number(address.substr(colon + 1).c_str(), 65535, port)) return false;
    s.port = port;
    s.usePort = true;
    address.resize(colon);
  }
  s.address = address;
  return !s.name.empty() && !s.address.empty();
}

// Callers pass the call that fills error and error itself in one expression. That works because
// error is taken by reference and read here, after the call has returned.
int Result(bool ok, const std::string& error) {
  if (ok) return kOk;
  std::fprintf(stderr, "pgpc_standin: %s\n", error.c_str());
  return kFailed;
}

int Create(const std::vector<std::string>& args, pgpc::Store store) {
  if (args.empty()) return Usage();
  pgpc::LogDevice d;
  d.name = args[0];
  bool typed = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    std::uint32_t n = 0;
    // The one option without a value, so it is tested before the check that a value follows;
    // otherwise it could not stand last.
    if (a == "--open-connection") {
      d.openConnection = true;
    } else if (!hasValue) {
      return Usage();
    } else if (a == "--type" && Number(args[i + 1].c_str(), 9, n)) {
      d.type = n;
      typed = true;
      ++i;
    } else if (a == "--cp") {
      d.cpType = args[++i];
    } else if (a == "--ts-adr" && Number(args[i + 1].c_str(), 255, n)) {
      d.tsAdr = n;
      ++i;
    } else if (a == "--device-name") {
      d.deviceName = args[++i];
    } else if (a == "--board-map" && Number(args[i + 1].c_str(), 0x7FFFFFFF, n)) {
      d.boardMap = static_cast<std::int32_t>(n);
      ++i;
    } else if (a == "--source") {
      d.sourceLogdev = args[++i];
    } else if (a == "--l4") {
      d.l4Protocol = args[++i];
    } else if (a == "--station") {
      pgpc::Station s;
      if (!ParseStation(args[++i], s)) return Usage();
      // Stations add up in the order given; for the other options with a value, a repeat replaces
      // the earlier one.
      d.stations.push_back(s);
    } else {
      return Usage();
    }
  }
  if (!typed) return Usage();
  std::string error;
  return Result(pgpc::CreateLogDevice(d, store, &error), error);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  pgpc::Store store = pgpc::Store::Auto;
  // Recognised solely before the command word; a later --store is left among the command's own
  // arguments.
  if (args.size() >= 2 && args[0] == "--store") {
    if (args[1] == "xml") {
      store = pgpc::Store::Xml;
    } else if (args[1] == "registry") {
      store = pgpc::Store::Registry;
    } else {
      return Usage();
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return Usage();
  const std::string command = args[0];
  args.erase(args.begin());
  std::string error;
  if (command == "create") return Create(args, store);
  if (command == "delete" && args.size() == 1) return Result(pgpc::DeleteLogDevice(args[0], store, &error), error);
  // Prints nothing: the answer is the exit code, 1 meaning absent.
  if (command == "exists" && args.size() == 1) return pgpc::LogDeviceExists(args[0], store) ? kOk : kFailed;
  // Access points go to the registry unless the store is named.
  const pgpc::Store apStore = store == pgpc::Store::Auto ? pgpc::Store::Registry : store;
  if (command == "access-point" && (args.size() == 2 || (args.size() == 4 && args[2] == "--cp"))) {
    const pgpc::AccessPoint ap{args[0], args[1], args.size() == 4 ? args[3] : std::string()};
    return Result(pgpc::CreateAccessPoint(ap, apStore, &error), error);
  }
  if (command == "delete-access-point" && args.size() == 1) {
    return Result(pgpc::DeleteAccessPoint(args[0], apStore, &error), error);
  }
  if (command == "registration-keys" && args.empty()) return Result(pgpc::CreateRegistrationKeys(&error), error);
  if (pgpc::IsSettingsToolCommand(command)) return pgpc::RunSettingsToolCommand(command, args);
  if (command == "folder" && args.empty()) {
    std::printf("%s=%s\n", pgpc::kDataFolderVariable, pgpc::DataFolder().c_str());
    return kOk;
  }
  // Also reached by a known command with the wrong number of arguments, such as delete without a
  // name.
  return Usage();
}
