// The client of the PRO adapter family: finds the adapters by UDP broadcast,
// reads and writes their parameter record and changes their password. Used
// through the ProAdapter_* functions by the configuration program's and the
// properties DLL's PRO adapter dialogs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "adapterclients/adapter_transport.h"
#include "adapterclients/pro_adapter_protocol.h"

namespace adapterclients {

class ProAdapterClient : public AdapterTransport {
 public:
  static constexpr std::uint32_t kConnectTimeoutMs = 5000;
  static constexpr std::uint32_t kReadReplyTimeoutMs = 1000;
  static constexpr std::uint32_t kWriteReplyTimeoutMs = 15000;
  static constexpr std::uint32_t kPasswordReplyTimeoutMs = 5000;
  static constexpr std::uint32_t kReadReplySize = 256;
  static constexpr std::uint32_t kPasswordReplySize = 128;

  // A client whose sockets are all open, or none.
  static std::unique_ptr<ProAdapterClient> Create();

  ProAdapterClient();
  ~ProAdapterClient() override;

  // Broadcasts the read request and collects, for at most the time-out, one
  // record per serial number; answers how many were found.
  int Search(std::uint32_t timeoutMs);
  // Copies the first min(maximum, found) records; 0 without a buffer.
  int GetResults(pro::ProAdapterRecord* records, int maximum) const;

  // Results: pro::kResultOk, an adapter code, or pro::kErrUnknownAnswer /
  // kErrTimeout.
  int ReadParas(std::uint32_t address, std::uint16_t port, pro::ProAdapterRecord& record);
  // Address 0 writes by broadcast. An adapter that does not take the record's
  // version (245) gets it again one version lower, down to version 1; the
  // record keeps the version that was last sent.
  int WriteParas(std::uint32_t address, std::uint16_t port, pro::ProAdapterRecord& record);
  int SetPassword(std::uint32_t address, std::uint16_t port, const char* oldPassword,
                  const char* newPassword);

 private:
  int WriteOnce(std::uint32_t address, std::uint16_t port, const pro::ProAdapterRecord& record);
  void ClearResults();
  // Room for more results; the old block is wiped before it is freed.
  void GrowResults();

  std::vector<pro::ProAdapterRecord> results_;
};

}  // namespace adapterclients
