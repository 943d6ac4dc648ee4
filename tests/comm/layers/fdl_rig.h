// Test rigs of the FDL layer-3 classes: one per class, each knowing how its
// layer 2 carries the family's requests and answers, so that the family's
// tests run as one table over every class (FdlFamilyTest). Frames are
// written here byte by byte from the wire description, not with the layers'
// encoders.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "comm/layers/fdl_family.h"
#include "tests/support/fake_layer.h"
#include "tests/support/layer_bytes.h"

namespace fdltest {

using testkit::Bytes;

// A request the layer gave its layer 2, as the family sees it.
struct FdlRequest {
  enum Kind { kOther, kActivate, kDeactivate, kLifeList, kData };
  Kind kind = kOther;
  std::uint8_t ssap = 0;  // the SAP of an activation or deactivation, else the own SAP
  std::uint8_t dsap = 0;
  std::uint8_t station = 0;
  std::uint8_t flag = 0;
  Bytes data;
  Bytes raw;
};

// The bus settings a rig starts the layer with.
struct FdlSetup {
  std::uint32_t ownAddress = 0;
  std::uint32_t hsa = 31;
  std::uint32_t profile = 0;
  std::uint32_t flags = 0;
};

class FdlRig {
 public:
  virtual ~FdlRig() = default;
  virtual std::string Name() const = 0;
  virtual comm::FdlFamily* Make(std::int32_t devNr) const = 0;
  // Takes the layer from closed to initialised with these settings; the
  // layer's requests of the start-up are answered and then forgotten.
  virtual void BringUp(comm::FdlFamily& layer, testkit::FakeLayer& below,
                       const FdlSetup& setup) const = 0;
  virtual FdlRequest Decode(const Bytes& sent) const = 0;
  // Hands bytes from layer 2 to the layer (one read of them all).
  virtual void Deliver(testkit::FakeLayer& below, const Bytes& bytes) const;

  virtual Bytes SapConfirm(const FdlRequest& rq, std::uint8_t status, bool error = false) const = 0;
  virtual Bytes DeactivateConfirm(const FdlRequest& rq) const = 0;
  virtual Bytes LifeList(const FdlRequest& rq, const Bytes& status, bool error = false) const = 0;
  // A data confirmation with the status alone, or with received data.
  virtual Bytes DataStatus(const FdlRequest& rq, std::uint8_t status) const = 0;
  virtual Bytes DataAnswer(const FdlRequest& rq, std::uint8_t status, const Bytes& data) const = 0;
  virtual Bytes Indication(std::uint8_t localSap, std::uint8_t remoteSap, std::uint8_t station,
                           const Bytes& data) const = 0;

  // The class's limits.
  virtual std::int32_t SapCount() const = 0;
  virtual std::int32_t CrRetryLimit() const = 0;
  virtual std::uint32_t CrRepeatMs() const = 0;
  virtual std::uint8_t FirstMasterSap(std::int32_t index) const = 0;
  // The class's policies where the family leaves a choice.
  // Master connects take a fixed SAP per index (no reuse, no search).
  virtual bool FixedMasterSaps() const { return false; }
  // A telegram other than a CR answered "no resources" (2) goes out again.
  virtual bool ResendsOnNoResource() const { return false; }
  // DP services only for a station the lifelist shows passive.
  virtual bool DpNeedsPassiveSlave() const { return false; }
  // While a lifelist request is under way, a connect to an absent station
  // only waits for its answer.
  virtual bool OneLifeListAtATime() const { return false; }
  // A slave answer beginning with 0x48 comes up as it came (no status in byte 1).
  virtual bool KeepsHAnswers() const { return false; }
  // A slave diagnosis result carries the confirmation's 8-byte data head.
  virtual std::size_t DiagnosisHead() const { return 0; }
  // The own and remote SAP of a PPI slave connection.
  virtual std::uint8_t PpiSap() const { return 0xFF; }
  // One request at layer 2 at a time: the next leaves only after the
  // previous one's confirmation.
  virtual bool OneRequestAtATime() const { return false; }
  // Requests carry a message number, so a repetition differs from the first.
  virtual bool NumbersMessages() const { return true; }
  // The stations of a lifelist block for a lifelist of n status bytes.
  virtual std::size_t LifeListBlockStations(std::size_t n) const { return n; }
};

std::unique_ptr<FdlRig> MakeZVRig();
std::unique_ptr<FdlRig> MakeCifL3Rig();
std::unique_ptr<FdlRig> MakeCifxL3Rig();
std::unique_ptr<FdlRig> MakeSoftingL3Rig();

// The Softing driver's messages: a confirmation or indication of class and
// service with SAP, u16 result, FDL status and answer data (count in byte 9).
Bytes SoftingMessage(std::uint8_t cls, std::uint8_t service, std::uint8_t kind, std::uint8_t sap,
                     std::uint16_t result, std::uint8_t status = 0, const Bytes& data = {});
// The SoftingL3ParaEntry record as a parameter list.
Bytes SoftingL3Record(std::uint32_t hsa, std::uint32_t ownAddress, std::uint32_t bitRate,
                      std::uint32_t profile, std::uint32_t flags, const Bytes& timing = {});

// A cifX packet from the channel: ulLen, the request's ulID, ulState, ulCmd, the data.
Bytes CifxPacket(const Bytes& request, std::uint32_t cmd, std::uint32_t state, const Bytes& data);

// Answers the last message sent below with this answer code, data and error.
void AnswerLast(testkit::FakeLayer& below, std::uint8_t answer, const Bytes& data,
                std::uint8_t error = 0);
// The CifL3ParaEntry record as a parameter list.
Bytes CifL3Record(std::uint32_t useFlash, std::uint32_t hsa, std::uint32_t ownAddress,
                  std::uint32_t bitRate, std::uint32_t profile, std::uint32_t flags,
                  const Bytes& timing = {});

// The CifxL3ParaEntry record (ZV's layout under its own id) as a parameter list.
Bytes CifxL3Record(std::uint32_t useFlash, std::uint32_t hsa, std::uint32_t ownAddress,
                   std::uint32_t bitRate, std::uint32_t profile, std::uint32_t flags,
                   const Bytes& timing = {});

// ZV's frames, for the rig and the ZV tests.
Bytes ZVAnswer(std::uint8_t answer, std::uint8_t number, const Bytes& data,
               std::uint8_t error = 0, std::uint8_t task = 0x07);
// The ZVParaEntry record as a parameter list.
Bytes ZVRecord(std::uint32_t useFlash, std::uint32_t hsa, std::uint32_t ownAddress,
               std::uint32_t bitRate, std::uint32_t profile, std::uint32_t flags,
               const Bytes& timing = {});
// The 27 bytes of the adapter's bus parameters answer from byte 12 on.
Bytes ZVBusReading(std::uint8_t hsa, std::uint8_t own, std::uint16_t baudCode,
                   std::uint16_t retries, std::uint16_t tslot, std::uint16_t tquiet,
                   std::uint16_t tset, std::uint16_t minTsdr, std::uint16_t maxTsdr,
                   std::uint32_t ttr, std::uint8_t gap);

}  // namespace fdltest
