// Round trip of one small S7 read (8 flag bytes) over a type-39 device (the
// serial PC adapter's stack) against the stand-in serial adapter, which
// paces the line at its bit rate: at 115200 and at 19200 bit/s. For each
// rate: the bytes that cross the line per read (both ways), the median and
// 99th percentile of the read's time, the line's limit for those bytes
// (bytes x 11 bits / rate: start, 8 data, odd parity, stop) and the ratio of
// the median to it. With SERIAL_BENCH_NOPACE set the adapter does not pace:
// what remains is the stack's and the stand-in's own time. Not a test: a
// native release build; POSIX (pty pairs).
//   serial_roundtrip [reads per rate]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "base/device_table.h"
#include "comm/devices/devices.h"
#include "comm/layers/z7orozad.h"
#include "params/board_blocks.h"
#include "params/para_types.h"
#include "params/param_store.h"
#include "params/store_startup.h"
#include "platform/known_folders.h"
#include "standins/plc/s7_responder.h"
#include "standins/plc/sim_bus.h"
#include "standins/serialadapter/serial_adapter_sim.h"
#include "platform/narrow_text.h"

using namespace comm;

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kDev = 40;
constexpr std::int32_t kDevType = 39;
constexpr std::int32_t kTimeout = 10000;
constexpr std::uint8_t kStation = 2;
constexpr std::int32_t kRack = 0, kSlot = 2;
constexpr std::uint32_t kBitsPerChar = 11;
constexpr int kDefaultReads = 40;

// Results handed from the job callback to the waiting caller, keyed by job number. Both sides
// touch the map only under the lock.
struct Finished {
  std::mutex lock;
  std::condition_variable changed;
  std::map<JobNr, JobRecord> jobs;
} g_Finished;

// Copies the whole record into the map, so the waiter never depends on the library's job pointer
// after this call returns.
void PLATFORM_STDCALL OnJob(std::uint32_t, JobNr jobNr, JobRecord* job) {
  std::lock_guard<std::mutex> lk(g_Finished.lock);
  g_Finished.jobs[jobNr] = *job;
  g_Finished.changed.notify_all();
}
// Has static lifetime because AddJobN gets its address, and a job may still finish after RunJob
// has given up waiting.
const JobNotification kCallback{nullptr, 0, 0, 0, nullptr, &OnJob};

// Turns the asynchronous job interface into a blocking call: queue the job, wait up to 20 s (twice
// kTimeout) for OnJob to file its record, then succeed only if ErrCode is 0. The data buffer
// belongs to the caller, and out is written only when a record arrived.
bool RunJob(ConnNr conn, std::int32_t func, std::int32_t subFunc, void* data, std::int32_t n,
            JobRecord& out) {
  const trl::Result r = AddJobN(conn, -kTimeout, 0, JobQueueFor(func, subFunc), func, subFunc, data,
                                n, 0, 0, 0, nullptr, nullptr, &kCallback, 0);
  if (!IsJobNr(r)) return false;
  std::unique_lock<std::mutex> lk(g_Finished.lock);
  const JobNr jobNr = static_cast<JobNr>(r);
  // The job may finish before this lock is taken. Nothing is lost then, because wait_for tests the
  // map before sleeping and finds the record already there.
  if (!g_Finished.changed.wait_for(lk, std::chrono::milliseconds(2 * kTimeout),
                                   [&] { return g_Finished.jobs.count(jobNr) != 0; }))
    return false;
  out = g_Finished.jobs[jobNr];
  // Removing the entry keeps the map from growing with each read and stops a stale record from
  // answering a later job with the same number.
  g_Finished.jobs.erase(jobNr);
  return out.ErrCode == 0;
}

// One request and its answer as two jobs in sequence, send then receive. The PDU is taken by value
// because RunJob wants a writable pointer. The answer's content is not examined; a length above
// zero counts as success.
bool Exchange(ConnNr conn, Bytes pdu) {
  JobRecord job{};
  if (!RunJob(conn, kFuncData, kSubFuncDataSend, pdu.data(), static_cast<std::int32_t>(pdu.size()), job))
    return false;
  Bytes answer(1024);
  return RunJob(conn, kFuncData, kSubFuncDataReceive, answer.data(),
                static_cast<std::int32_t>(answer.size()), job) &&
         job.AnswerLength > 0;
}

const Bytes kSetup = {0x32, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x08, 0x00, 0x00,
                      0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xF0};
// The last three bytes are a bit address: 0x20 is bit 32, so the read covers flag bytes 4 to 11,
// inside the 32 bytes RunRate sets up.
const Bytes kRead = {0x32, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x04, 0x01,
                     0x12, 0x0A, 0x10, 0x02, 0x00, 0x08, 0x00, 0x00, 0x83, 0x00, 0x00, 0x20};

// Sorts its own copy and picks index p * n, capped at the last element. With 40 values, 0.5 gives
// index 20 and 0.99 gives 39, the largest. The vector must not be empty, or size() - 1 wraps
// around.
double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())));
  return v[i];
}

bool RunRate(std::uint32_t rate, int reads) {
  auto plc = std::make_shared<plc::S7Responder>();
  plc->SetArea(plc::kAreaFlags, 0, Bytes(32, 0x40));
  auto bus = std::make_shared<plc::SimBus>();
  bus->AddS7Station(kStation, plc, plc::StationOptions{});
  serialsim::Options options;
  options.rate = rate;
  // Only the variable's presence counts: even an empty value or "0" turns pacing off.
  options.pace = std::getenv("SERIAL_BENCH_NOPACE") == nullptr;
  serialsim::SerialAdapterSim sim(bus, options);
  if (!sim.Ok()) return false;
  const std::filesystem::path links = platform::GetKnownFolder(platform::KnownFolder::PortLinks);
  std::filesystem::create_directories(links);
  // The link left by the previous rate must go first, since create_symlink throws if the name
  // exists.
  std::filesystem::remove(links / "com1");
  std::filesystem::create_symlink(sim.SlavePath(), links / "com1");

  params::S7_MPI_SER_PARAS block{};
  params::DefaultParas_S7_MPI_SER(block);
  block.PortNr = 0;
  // Equal upper and lower limits pin the device to the rate the simulated adapter was given.
  block.MaxBaud = block.MinBaud = static_cast<std::int32_t>(rate);
  block.Bus.lTimeOut = kTimeout;
  block.Bus.HSA = 31;
  block.Bus.MPIBaud = 187500;
  if (TRL_SetParas(static_cast<std::int32_t>(kDev), params::kS7MpiSer | params::kInMemoryBit, &block,
                   sizeof block) != 0 ||
      TRL_SetDevType(static_cast<std::int32_t>(kDev), kDevType) != 0 || TRL_OpenDevice(kDev) != 0 ||
      TRL_DialUp(kDev, kTimeout, 0) != 0 || TRL_InitAdapter(kDev, kTimeout, 0) != 0) {
    std::fprintf(stderr, "open at %u failed\n", rate);
    TRL_CloseDevice(kDev);
    return false;
  }
  auto* top = dynamic_cast<Z7Orozad*>(base::DeviceStack(kDev));
  const trl::Result index = top != nullptr ? top->AllocConn(kStation, kRack, kSlot) : trl::TRL_ERR_BAD_PARAM;
  const std::uint8_t local[2] = {0x01, 0x00};
  // Rack and slot share one byte, the rack above the low five bits: 0 * 32 + 2 = 2.
  const std::uint8_t remote[2] = {0x01, kRack * 32 + kSlot};
  if (!trl::Failed(index))
    top->SetConnParas4Index(static_cast<std::int32_t>(index), kStation, kRack, kSlot, 2, local, 2,
                            remote, nullptr, 0, 0);
  const ConnNr conn = MakeConnNr(kDev, kStation, kRack, kSlot, static_cast<std::uint32_t>(index));
  JobRecord job{};
  // The chain stops at the first failure, and the loop below then makes no reads. Connecting and
  // set-up stay outside the timed part.
  bool ok = !trl::Failed(index) && RunJob(conn, kFuncConnect, 0, nullptr, 0, job) &&
            Exchange(conn, kSetup);
  std::vector<double> ms, bytes;
  for (int i = 0; ok && i < reads; ++i) {
    // The counters are sampled outside the two time stamps, and their difference takes in
    // everything that crossed the line during the exchange, not just the S7 PDUs.
    const std::uint64_t before = sim.BytesFromPc() + sim.BytesToPc();
    const auto t0 = Clock::now();
    ok = Exchange(conn, kRead);
    const auto t1 = Clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    bytes.push_back(static_cast<double>(sim.BytesFromPc() + sim.BytesToPc() - before));
  }
  // Reached after failed reads as well, so the device is closed before the next rate reopens it.
  TRL_PLCDisconnectIntern(conn, kTimeout, 0);
  TRL_CloseDevice(kDev);
  if (!ok || ms.empty()) {
    std::fprintf(stderr, "reads at %u failed\n", rate);
    return false;
  }
  const double medianBytes = Percentile(bytes, 0.5);
  // For example, 100 bytes at 19200 bit/s give 100 * 11 * 1000 / 19200 = 57.3 ms.
  const double limitMs = medianBytes * kBitsPerChar * 1000.0 / rate;
  const double median = Percentile(ms, 0.5);
  std::printf("%7u bit/s: %d reads, %.0f bytes per read on the line, median %.2f ms, p99 %.2f ms, "
              "line limit %.2f ms, ratio %.3f\n",
              rate, reads, medianBytes, median, Percentile(ms, 0.99), limitMs, median / limitMs);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number becomes 0 and is raised to 1, so there is at least one sample to
  // evaluate.
  const int reads = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultReads;
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("serial_roundtrip-" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "module");
  platform::SetKnownFolderRoot(platform::NarrowPath(root));
  if (!Paras_LibraryInit(platform::NarrowPath(root / "module" / "Tarlin40.dll").c_str())) {
    std::fprintf(stderr, "no parameter store\n");
    return 1;
  }
  bool ok = true;
  // RunRate stands left of the &&, so the second rate is measured even if the first failed, while
  // the failure still reaches the exit code.
  for (std::uint32_t rate : {115200u, 19200u}) ok = RunRate(rate, reads) && ok;
  Paras_Cleanup();
  std::error_code ec;
  // With the error_code overload, a failed clean-up neither throws nor changes the result.
  std::filesystem::remove_all(root, ec);
  return ok ? 0 : 1;
}
