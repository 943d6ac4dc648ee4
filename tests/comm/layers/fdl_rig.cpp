/*
 * Plays the lower side of four protocol layers so that shared FDL tests can run against each
 * without hardware. Each rig makes its layer, takes it from parameter record to running state
 * through a FakeLayer, decodes the frames the layer sends into a common FdlRequest, and encodes
 * confirmations, answers and indications in that layer's own wire format. A test calls Make, then
 * BringUp, then decodes a logged send and passes the request back to an encoder, which echoes its
 * identifying fields. The record and message builders in the outer namespace serve the rigs and
 * can also be called directly.
 */
#include "tests/comm/layers/fdl_rig.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/byte_order.h"
#include "comm/layers/cifl3.h"
#include "comm/layers/cifxl3.h"
#include "comm/layers/softingl3.h"
#include "comm/layers/zv.h"
#include "params/layer_para_record.h"

namespace fdltest {

using namespace comm;

// The value Raise returns must equal the number of bytes handed up, so a layer that takes just
// part of a block fails the check here.
void FdlRig::Deliver(testkit::FakeLayer& below, const Bytes& bytes) const {
  const auto r = below.Raise({0, eReadOK, bytes});
  EXPECT_EQ(r.result, bytes.size());
}

// Builds an eight-byte head followed by the data. Byte 2 holds the data length in one byte, so
// data must stay within 255 bytes. Byte 3 echoes the request number, byte 5 the error, and the
// answer code stands in both byte 4 and byte 6.
Bytes ZVAnswer(std::uint8_t answer, std::uint8_t number, const Bytes& data, std::uint8_t error,
               std::uint8_t task) {
  Bytes f = {task, 0x00, static_cast<std::uint8_t>(data.size()), number, answer, error, answer,
             0x00};
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// The entry is 44 bytes: fields at 0, 4, 8, 16 and 20, timing from 24 to 39, flags at 40. Offset
// 12 is not written here. The stores go through e into the list's own storage, so bytes() has to
// come after them.
Bytes ZVRecord(std::uint32_t useFlash, std::uint32_t hsa, std::uint32_t ownAddress,
               std::uint32_t bitRate, std::uint32_t profile, std::uint32_t flags,
               const Bytes& timing) {
  params::LayerParaList list;
  const auto e = list.AddRecord(params::kParaIdZv, 44, 1);
  bytes::StoreLE32(e.data() + 0, useFlash);
  bytes::StoreLE32(e.data() + 4, hsa);
  bytes::StoreLE32(e.data() + 8, ownAddress);
  bytes::StoreLE32(e.data() + 16, bitRate);
  bytes::StoreLE32(e.data() + 20, profile);
  // ttr .. retries: 12 bytes from offset 24, then 4 of them
  for (std::size_t i = 0; i < timing.size() && i < 16; ++i) e[24 + i] = timing[i];
  bytes::StoreLE32(e.data() + 40, flags);
  return list.bytes();
}

// Reuses the ZV layout unchanged and swaps just the record id, so a change to the offsets in
// ZVRecord changes this record too.
Bytes CifxL3Record(std::uint32_t useFlash, std::uint32_t hsa, std::uint32_t ownAddress,
                   std::uint32_t bitRate, std::uint32_t profile, std::uint32_t flags,
                   const Bytes& timing) {
  Bytes rec = ZVRecord(useFlash, hsa, ownAddress, bitRate, profile, flags, timing);
  constexpr std::size_t kIdAt = 4;
  bytes::StoreLE32(rec.data() + kIdAt, params::kParaIdCifxL3);
  return rec;
}

// Index 0 here is frame byte 12, because eight head bytes and four leading data bytes come before
// it. For example, ttr at index 22 lands at frame bytes 34 to 37 and gap at index 26 lands at byte
// 38.
Bytes ZVBusReading(std::uint8_t hsa, std::uint8_t own, std::uint16_t baudCode,
                   std::uint16_t retries, std::uint16_t tslot, std::uint16_t tquiet,
                   std::uint16_t tset, std::uint16_t minTsdr, std::uint16_t maxTsdr,
                   std::uint32_t ttr, std::uint8_t gap) {
  Bytes b(27, 0);  // frame bytes 12 .. 38
  b[0] = hsa;
  b[1] = own;
  bytes::StoreLE16(b.data() + 4, baudCode);
  bytes::StoreLE16(b.data() + 8, retries);
  bytes::StoreLE16(b.data() + 12, tslot);
  bytes::StoreLE16(b.data() + 14, tquiet);
  bytes::StoreLE16(b.data() + 16, tset);
  bytes::StoreLE16(b.data() + 18, minTsdr);
  bytes::StoreLE16(b.data() + 20, maxTsdr);
  bytes::StoreLE32(b.data() + 22, ttr);
  b[26] = gap;
  return b;
}

namespace {

// Holds no data of its own: whatever an answer needs comes from the request passed in or from the
// log of the FakeLayer. That lets CifL3Rig inherit the codec and replace just the start-up and the
// policy values.
class ZVRig : public FdlRig {
 public:
  std::string Name() const override { return "ZV"; }
  FdlFamily* Make(std::int32_t devNr) const override {
    // The waits are set through the concrete type, before the pointer is returned as FdlFamily.
    // The object comes from plain new, so whoever receives it has to delete it.
    auto* zv = new ZV(devNr);
    zv->SetWaits({0, 0, 0});
    return zv;
  }

  // The order is fixed: parameters, InitAdapter, connect, three answers to 0x01 and one to 0x04.
  // Each Answer copies number and task from the newest send, so the layer must have sent its next
  // request before the next call.
  void BringUp(FdlFamily& layer, testkit::FakeLayer& below,
               const FdlSetup& setup) const override {
    below.SetSendTakesPieces(true);
    const Bytes rec = ZVRecord(1, setup.hsa, setup.ownAddress, 187500, setup.profile, setup.flags);
    layer.SetParas(rec.data(), static_cast<std::int32_t>(rec.size()));
    ASSERT_EQ(layer.InitAdapter(), kPending);
    below.Raise({0, eConnectOK, {}});
    Bytes ident(32, 0);
    std::copy_n("KV02", 4, ident.begin() + 16);
    Answer(below, 0x01, ident);
    Answer(below, 0x01, {0x00, 0x35, 0x30});
    Bytes version(32, ' ');
    std::copy_n("01", 2, version.begin() + 17);
    std::copy_n("22", 2, version.begin() + 20);
    Answer(below, 0x01, version);
    // These four bytes push the reading to frame byte 12, the position ZVBusReading is laid out
    // for. The reading repeats hsa and own address from the setup, so the bus values agree with
    // the record.
    Bytes bus(4, 0);
    const Bytes reading = ZVBusReading(static_cast<std::uint8_t>(setup.hsa),
                                       static_cast<std::uint8_t>(setup.ownAddress), 3, 1, 415,
                                       0, 12, 20, 60, 9984, 5);
    bus.insert(bus.end(), reading.begin(), reading.end());
    Answer(below, 0x04, bus);
    // Drops the start-up frames, so that the sends a test finds afterwards are its own.
    below.Log().Clear();
  }

  // Byte 6 selects the kind. A frame that is too short or has an unlisted code keeps the default
  // kind, with raw still filled, so a test can look at the bytes anyway.
  FdlRequest Decode(const Bytes& sent) const override {
    FdlRequest r;
    r.raw = sent;
    if (sent.size() < 8) return r;
    switch (sent[6]) {
      case 0x97:
        r.kind = FdlRequest::kActivate;
        r.ssap = sent.size() > 8 ? sent[8] : 0;
        break;
      case 0x9A:
        r.kind = FdlRequest::kDeactivate;
        r.ssap = sent.size() > 8 ? sent[8] : 0;
        break;
      case 0x96:
        r.kind = FdlRequest::kLifeList;
        break;
      case 0x82:
        // A data request has five more bytes after the head: ssap, dsap, station, flag and length.
        // Without all of them the kind stays at its default.
        if (sent.size() < 13) break;
        r.kind = FdlRequest::kData;
        r.ssap = sent[8];
        r.dsap = sent[9];
        r.station = sent[10];
        r.flag = sent[11];
        // The length byte is capped by what the frame really holds: with sent[12] = 5 in a 16-byte
        // frame, min(5, 3) copies three bytes and never reads past the end.
        r.data.assign(sent.begin() + 13, sent.begin() + 13 + std::min<std::size_t>(sent[12], sent.size() - 13));
        break;
      default:
        break;
    }
    return r;
  }


  // The error flag goes into the frame head, while the status travels in the data behind the SAP,
  // so a test can vary the two separately.
  Bytes SapConfirm(const FdlRequest& rq, std::uint8_t status, bool error) const override {
    return ZVAnswer(0x97, Number(rq), {rq.ssap, status}, error ? 1 : 0);
  }
  Bytes DeactivateConfirm(const FdlRequest& rq) const override {
    return ZVAnswer(0x9A, Number(rq), {rq.ssap});
  }
  Bytes LifeList(const FdlRequest& rq, const Bytes& status, bool error) const override {
    // Eight zero bytes come before the station statuses, so the status of station 0 sits at frame
    // byte 16.
    return ZVAnswer(0x96, Number(rq), testkit::Cat({Bytes(8, 0), status}), error ? 1 : 0);
  }
  Bytes DataStatus(const FdlRequest& rq, std::uint8_t status) const override {
    return ZVAnswer(0x82, Number(rq), {rq.ssap, rq.dsap, rq.station, rq.flag, status});
  }
  // Has the same five leading bytes as DataStatus, then a length byte and the data. The head's
  // length byte counts those six as well, so data must not exceed 249 bytes.
  Bytes DataAnswer(const FdlRequest& rq, std::uint8_t status, const Bytes& data) const override {
    return ZVAnswer(0x82, Number(rq),
                    testkit::Cat({{rq.ssap, rq.dsap, rq.station, rq.flag, status,
                                   static_cast<std::uint8_t>(data.size())},
                                  data}));
  }
  Bytes Indication(std::uint8_t localSap, std::uint8_t remoteSap, std::uint8_t station,
                   const Bytes& data) const override {
    Bytes f = ZVAnswer(0x00, 0,
                       testkit::Cat({{localSap, remoteSap, station, 0, 0, 0,
                                      static_cast<std::uint8_t>(data.size())},
                                     data}));
    // ZVAnswer writes one code to bytes 4 and 6. Here byte 4 must stay 0 and just byte 6 carries
    // 0xC2, hence the patch after building.
    f[6] = 0xC2;
    return f;
  }

  std::int32_t SapCount() const override { return ZV::kSapCount; }
  std::int32_t CrRetryLimit() const override { return ZV::kCrRetryLimit; }
  std::uint32_t CrRepeatMs() const override { return ZV::kCrRepeatMs; }
  // The index is ignored: each master gets the same first SAP. The other rigs add the index to
  // their base.
  std::uint8_t FirstMasterSap(std::int32_t) const override { return ZV::kFirstMasterSap; }

 private:
  // Number a confirmation has to echo. A request without at least four raw bytes, such as a
  // default-constructed one, gives 0.
  static std::uint8_t Number(const FdlRequest& rq) { return rq.raw.size() > 3 ? rq.raw[3] : 0; }

  // Answers the last frame sent below.
  static void Answer(testkit::FakeLayer& below, std::uint8_t answer, const Bytes& data) {
    const auto sends = below.Log().Calls("Send");
    ASSERT_FALSE(sends.empty());
    const Bytes& last = sends.back().data;
    // The frame is built before Raise runs, so requests the layer sends while handling this answer
    // cannot change the number and task echoed. The last frame needs at least four bytes.
    below.Raise({0, eReadOK, ZVAnswer(answer, last[3], data, 0, last[0])});
  }
};

// CifL3 speaks CIF board messages, which carry the ZV frame head: the ZV
// rig's codec serves, with the board's start-up and SAP policy.
class CifL3Rig : public ZVRig {
 public:
  std::string Name() const override { return "CifL3"; }
  FdlFamily* Make(std::int32_t devNr) const override { return new CifL3(devNr); }
  void BringUp(FdlFamily& layer, testkit::FakeLayer& below,
               const FdlSetup& setup) const override {
    below.SetSendTakesPieces(true);
    const Bytes rec = CifL3Record(0, setup.hsa, setup.ownAddress, 187500, setup.profile,
                                  setup.flags);
    layer.SetParas(rec.data(), static_cast<std::int32_t>(rec.size()));
    // InitAdapter reports kPending because start-up goes on through the callbacks raised below.
    // ASSERT_EQ leaves just this function on failure, which is also why it has to return void.
    ASSERT_EQ(layer.InitAdapter(), kPending);
    below.Raise({0, eConnectOK, {}});
    // The board asks for its parameters to be written (error 20).
    AnswerLast(below, 0x50, {}, CifL3::kErrorWriteParas);
    // The request answered here is the one the layer sent after the error answer above, since
    // AnswerLast picks up the newest send.
    AnswerLast(below, 0x44, {}, 0);
    below.Log().Clear();
  }
  std::int32_t SapCount() const override { return CifL3::kSapCount; }
  std::int32_t CrRetryLimit() const override { return CifL3::kCrRetryLimit; }
  std::uint32_t CrRepeatMs() const override { return CifL3::kCrRepeatMs; }
  // Masters get consecutive SAPs: index 2 gives kFirstMasterSap + 2.
  std::uint8_t FirstMasterSap(std::int32_t index) const override {
    return static_cast<std::uint8_t>(CifL3::kFirstMasterSap + index);
  }
  bool FixedMasterSaps() const override { return true; }
  bool ResendsOnNoResource() const override { return true; }
  bool DpNeedsPassiveSlave() const override { return true; }
};

// CifxL3 speaks cifX packets: a 40-byte head of ten u32 and the data.
class CifxL3Rig : public FdlRig {
 public:
  std::string Name() const override { return "CifxL3"; }
  FdlFamily* Make(std::int32_t devNr) const override { return new CifxL3(devNr); }
  void BringUp(FdlFamily& layer, testkit::FakeLayer& below,
               const FdlSetup& setup) const override {
    below.SetSendTakesPieces(true);
    const Bytes cifx =
        CifxL3Record(0, setup.hsa, setup.ownAddress, 187500, setup.profile, setup.flags);
    layer.SetParas(cifx.data(), static_cast<std::int32_t>(cifx.size()));
    // Parameters have to be in place before this call, and the connect event has to come after it.
    // Each ConfirmLast then answers the packet that the previous step made the layer send.
    ASSERT_EQ(layer.InitAdapter(), kPending);
    below.Raise({0, eConnectOK, {}});
    ConfirmLast(below, 0);  // bus parameters
    ConfirmLast(below, 0);  // data-link task started
    below.Log().Clear();
  }
  // The length is read at offset 16 and the command at 28, both little-endian, with the data from
  // byte 40. Packets shorter than the head keep the default kind.
  FdlRequest Decode(const Bytes& sent) const override {
    FdlRequest r;
    r.raw = sent;
    if (sent.size() < 40) return r;
    const std::uint32_t len = bytes::LoadLE32(sent.data() + 16);
    const std::uint8_t* d = sent.data() + 40;
    switch (bytes::LoadLE32(sent.data() + 28)) {
      case 288:
        r.kind = FdlRequest::kActivate;
        r.ssap = len > 0 ? d[0] : 0;
        break;
      case 296:
        r.kind = FdlRequest::kDeactivate;
        r.ssap = len > 0 ? d[0] : 0;
        break;
      case 304:
        r.kind = FdlRequest::kLifeList;
        break;
      case 270:
        // The data part opens with its own eight-byte head, so len counts eight more than the
        // payload: len = 11 yields three data bytes from d + 8.
        if (len < 8 || sent.size() < 40 + len) break;
        r.kind = FdlRequest::kData;
        r.flag = d[0];
        r.station = d[1];
        r.dsap = d[2];
        r.ssap = d[3];
        r.data.assign(d + 8, d + len);
        break;
      default:
        break;
    }
    return r;
  }
  // Turns the common status into a packet state. The check for 19 comes last and wins over error;
  // a status other than 2 or 19 without error gives state 0, which is success.
  Bytes SapConfirm(const FdlRequest& rq, std::uint8_t status, bool error) const override {
    std::uint32_t state = 0;
    if (error || status == 2) state = CifxL3::kStateNoResource;
    if (status == 19) state = CifxL3::kStateSapInUse;
    return CifxPacket(rq.raw, 289, state, {rq.ssap});
  }
  Bytes DeactivateConfirm(const FdlRequest& rq) const override {
    return CifxPacket(rq.raw, 297, 0, {rq.ssap});
  }
  Bytes LifeList(const FdlRequest& rq, const Bytes& status, bool error) const override {
    Bytes codes;
    // Translates each station status to this interface's code and keeps the station order. For
    // example 0x00, 0x30, 0x10 become 1, 3, 0, where 0 also stands for whatever value is not
    // listed.
    for (std::uint8_t s : status)
      codes.push_back(s == 0x00 ? 1 : s == 0x20 ? 2 : s == 0x30 ? 3 : s == 0xFF ? 0xFF : 0);
    return CifxPacket(rq.raw, 305, error ? 0xC0000001 : 0, codes);
  }
  // Reports a request that ended without data. Statuses not listed, 0 included, fall to the
  // default state, so this cannot be used to signal success; DataAnswer does that with state 0 and
  // ignores its status argument.
  Bytes DataStatus(const FdlRequest& rq, std::uint8_t status) const override {
    std::uint32_t state = 0;
    switch (status) {
      case 2: state = CifxL3::kStateNoResource; break;
      case 3: state = CifxL3::kStateNoSap; break;
      case 9: state = CifxL3::kStateNoReplyData; break;
      case 17: state = CifxL3::kStateNoStation; break;
      default: state = 0xC0060099; break;
    }
    return CifxPacket(rq.raw, 271, state, DataHead(rq));
  }
  Bytes DataAnswer(const FdlRequest& rq, std::uint8_t, const Bytes& data) const override {
    return CifxPacket(rq.raw, 271, 0, testkit::Cat({DataHead(rq), data}));
  }
  Bytes Indication(std::uint8_t localSap, std::uint8_t remoteSap, std::uint8_t station,
                   const Bytes& data) const override {
    // The empty request leaves the packet's offset 20 at 0, as an indication replies to nothing.
    // The station is sent with its top bit set, so station 5 goes out as 0x85.
    return CifxPacket({}, 272, 0,
                      testkit::Cat({{0, 0, localSap, static_cast<std::uint8_t>(station | 0x80),
                                     remoteSap, 0, 0, 0},
                                    data}));
  }
  std::int32_t SapCount() const override { return CifxL3::kSapCount; }
  std::int32_t CrRetryLimit() const override { return CifxL3::kCrRetryLimit; }
  std::uint32_t CrRepeatMs() const override { return CifxL3::kCrRepeatMs; }
  std::uint8_t FirstMasterSap(std::int32_t index) const override {
    return static_cast<std::uint8_t>(CifxL3::kFirstMasterSap + index);
  }
  bool FixedMasterSaps() const override { return true; }
  bool ResendsOnNoResource() const override { return true; }
  bool DpNeedsPassiveSlave() const override { return true; }
  bool OneLifeListAtATime() const override { return true; }
  bool KeepsHAnswers() const override { return true; }
  std::size_t DiagnosisHead() const override { return 8; }

 private:
  // Echoes the four address bytes in the order Decode reads them, padded to eight so that the
  // payload starts at offset 8 here as well.
  static Bytes DataHead(const FdlRequest& rq) {
    return {rq.flag, rq.station, rq.dsap, rq.ssap, 0, 0, 0, 0};
  }
  static void ConfirmLast(testkit::FakeLayer& below, std::uint32_t state) {
    const auto sends = below.Log().Calls("Send");
    ASSERT_FALSE(sends.empty());
    const Bytes& last = sends.back().data;
    // A confirmation carries the request's command plus one, as in 288 and 289 above, so one
    // helper can answer whichever packet came last. That packet must hold at least 32 bytes.
    below.Raise({0, eReadOK, CifxPacket(last, bytes::LoadLE32(last.data() + 28) + 1, state, {})});
  }
};

// SoftingL3 speaks the Softing driver's FDL interface requests, one at the
// driver at a time.
class SoftingL3Rig : public FdlRig {
 public:
  std::string Name() const override { return "SoftingL3"; }
  FdlFamily* Make(std::int32_t devNr) const override { return new SoftingL3(devNr); }
  void BringUp(FdlFamily& layer, testkit::FakeLayer& below,
               const FdlSetup& setup) const override {
    below.SetSendTakesPieces(true);
    const Bytes rec =
        SoftingL3Record(setup.hsa, setup.ownAddress, 187500, setup.profile, setup.flags);
    layer.SetParas(rec.data(), static_cast<std::int32_t>(rec.size()));
    ASSERT_EQ(layer.InitAdapter(), kPending);
    below.Raise({0, eConnectOK, {}});
    // These messages carry no number to echo, so they are raised without looking at the last send.
    // Their order still matters, as each stands for the answer to one start-up step.
    below.Raise({0, eReadOK, SoftingMessage(8, 0x1B, 1, 0, 0)});
    below.Raise({0, eReadOK, SoftingMessage(8, 0x16, 1, 0, 0)});
    // With this flag the start-up includes one more exchange: message 0x07 of class 14, the same
    // one SapConfirm builds, here for SAP 0 with result 0.
    if ((setup.flags & FdlFamily::kFlagNoSapTables) != 0)
      below.Raise({0, eReadOK, SoftingMessage(14, 0x07, 1, 0, 0)});
    below.Log().Clear();
  }

  FdlRequest Decode(const Bytes& sent) const override {
    FdlRequest r;
    r.raw = sent;
    if (sent.size() < 8) return r;
    if (sent[2] == 0x05 && sent[3] == 0x1A) r.kind = FdlRequest::kLifeList;
    // Requests of class 0x0D are answered in class 14, and the life list request of class 0x05 in
    // class 8. The life list is settled above, so other classes can leave here.
    if (sent[2] != 0x0D) return r;
    switch (sent[3]) {
      case 0x07:
        r.kind = FdlRequest::kActivate;
        r.ssap = sent[5];
        break;
      case 0x0A:
        r.kind = FdlRequest::kDeactivate;
        r.ssap = sent[5];
        break;
      case 0x02:
        if (sent.size() < 14) break;
        r.kind = FdlRequest::kData;
        r.ssap = sent[8];
        r.dsap = sent[9];
        r.station = sent[10];
        r.flag = sent[11];
        // The payload starts at 14 and its length is at 13. As in the ZV codec, the length is
        // capped by the bytes present.
        r.data.assign(sent.begin() + 14,
                      sent.begin() + 14 + std::min<std::size_t>(sent[13], sent.size() - 14));
        break;
      default:
        break;
    }
    return r;
  }


  // The result turns to 1 for an error or for a nonzero status, so a status of 2 fails even when
  // error is false.
  Bytes SapConfirm(const FdlRequest& rq, std::uint8_t status, bool error) const override {
    return SoftingMessage(14, 0x07, 1, rq.ssap, error || status != 0 ? 1 : 0, status);
  }
  Bytes DeactivateConfirm(const FdlRequest& rq) const override {
    return SoftingMessage(14, 0x0A, 1, rq.ssap, 0);
  }
  Bytes LifeList(const FdlRequest&, const Bytes& status, bool error) const override {
    // Pairs {station, status / 16}; absent stations are not reported.
    Bytes pairs;
    // The index is the station number, so it is stored with each pair because skipped stations
    // leave gaps. Statuses 0x00, 0x10, 0x30 give the pairs 0, 0 and 2, 3.
    for (std::size_t i = 0; i < status.size(); ++i) {
      if (status[i] == 0x10 || status[i] == 0xFF) continue;
      pairs.push_back(static_cast<std::uint8_t>(i));
      pairs.push_back(static_cast<std::uint8_t>(status[i] / 16));
    }
    Bytes m = SoftingMessage(8, 0x1A, 1, 0, error ? 1 : 0, 0, pairs);
    // SoftingMessage put the byte count here, but a life list counts stations. Two pairs are four
    // bytes, so 4 is replaced by 2.
    m[9] = static_cast<std::uint8_t>(pairs.size() / 2);
    return m;
  }
  Bytes DataStatus(const FdlRequest& rq, std::uint8_t status) const override {
    return SoftingMessage(14, 0x02, 1, rq.ssap, Failed(status), status);
  }
  Bytes DataAnswer(const FdlRequest& rq, std::uint8_t status, const Bytes& data) const override {
    return SoftingMessage(14, 0x02, 1, rq.ssap, Failed(status), status, data);
  }
  // Written out by hand because an indication has a 14-byte head: bytes 8 and 9 hold the SAPs,
  // where SoftingMessage puts status and length. Kind 2 in byte 4 sets it apart from
  // confirmations, which carry 1.
  Bytes Indication(std::uint8_t localSap, std::uint8_t remoteSap, std::uint8_t station,
                   const Bytes& data) const override {
    return testkit::Cat({{0, 0, 14, 0x02, 2, localSap, 0, 0, localSap, remoteSap, station, 0, 0,
                          static_cast<std::uint8_t>(data.size())},
                         data});
  }

  std::int32_t SapCount() const override { return SoftingL3::kSapCount; }
  std::int32_t CrRetryLimit() const override { return SoftingL3::kCrRetryLimit; }
  std::uint32_t CrRepeatMs() const override { return SoftingL3::kCrRepeatMs; }
  std::uint8_t FirstMasterSap(std::int32_t index) const override {
    return static_cast<std::uint8_t>(SoftingL3::kFirstMasterSap + index);
  }
  bool FixedMasterSaps() const override { return true; }
  std::uint8_t PpiSap() const override { return SoftingL3::kPpiSap; }
  bool OneRequestAtATime() const override { return true; }
  bool NumbersMessages() const override { return false; }
  // The argument is ignored, as the full station range is reported as one block.
  std::size_t LifeListBlockStations(std::size_t) const override { return FdlFamily::kStations; }

 private:
  // Statuses 8 to 10 answer; the others come with result 1.
  static std::uint16_t Failed(std::uint8_t status) { return status >= 8 && status <= 10 ? 0 : 1; }
};

}  // namespace

// Head of 40 bytes with length at 16, echoed field at 20, state at 24 and command at 28; the other
// words stay 0.
Bytes CifxPacket(const Bytes& request, std::uint32_t cmd, std::uint32_t state, const Bytes& data) {
  Bytes p(40, 0);
  bytes::StoreLE32(p.data() + 16, static_cast<std::uint32_t>(data.size()));
  // Copies the request's field at offset 20 so that the reply can be matched to it. An empty or
  // short request leaves it 0, which Indication relies on.
  if (request.size() >= 40) bytes::StoreLE32(p.data() + 20, bytes::LoadLE32(request.data() + 20));
  bytes::StoreLE32(p.data() + 24, state);
  bytes::StoreLE32(p.data() + 28, cmd);
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

// Like ZVRig::Answer, but with a chosen error and reachable from outside the rigs. It answers the
// newest send whatever that is, so call it before the layer sends something else.
void AnswerLast(testkit::FakeLayer& below, std::uint8_t answer, const Bytes& data,
                std::uint8_t error) {
  const auto sends = below.Log().Calls("Send");
  ASSERT_FALSE(sends.empty());
  const Bytes& last = sends.back().data;
  below.Raise({0, eReadOK, ZVAnswer(answer, last[3], data, error, last[0])});
}

// Like the ZV record up to offset 8, but bit rate and what follows sit four bytes later, so the
// entry is 48 bytes. Offsets 12 to 19 are not written here. Timing beyond 16 bytes is dropped,
// which keeps it clear of the flags at 44.
Bytes CifL3Record(std::uint32_t useFlash, std::uint32_t hsa, std::uint32_t ownAddress,
                  std::uint32_t bitRate, std::uint32_t profile, std::uint32_t flags,
                  const Bytes& timing) {
  params::LayerParaList list;
  const auto e = list.AddRecord(params::kParaIdCifL3, 48, 1);
  bytes::StoreLE32(e.data() + 0, useFlash);
  bytes::StoreLE32(e.data() + 4, hsa);
  bytes::StoreLE32(e.data() + 8, ownAddress);
  bytes::StoreLE32(e.data() + 20, bitRate);
  bytes::StoreLE32(e.data() + 24, profile);
  // ttr .. retries: 16 bytes from offset 28
  for (std::size_t i = 0; i < timing.size() && i < 16; ++i) e[28 + i] = timing[i];
  bytes::StoreLE32(e.data() + 44, flags);
  return list.bytes();
}

// Ten-byte head, then data. The result is split low byte first into bytes 6 and 7, so result 1 is
// stored as 1, 0. Byte 9 holds the data length and so limits it to 255.
Bytes SoftingMessage(std::uint8_t cls, std::uint8_t service, std::uint8_t kind, std::uint8_t sap,
                     std::uint16_t result, std::uint8_t status, const Bytes& data) {
  Bytes m = {0, 0, cls, service, kind, sap, static_cast<std::uint8_t>(result & 0xFF),
             static_cast<std::uint8_t>(result >> 8), status,
             static_cast<std::uint8_t>(data.size())};
  m.insert(m.end(), data.begin(), data.end());
  return m;
}

// This record has no useFlash field, so hsa comes first and the entry is just 36 bytes, with the
// flags at 32.
Bytes SoftingL3Record(std::uint32_t hsa, std::uint32_t ownAddress, std::uint32_t bitRate,
                      std::uint32_t profile, std::uint32_t flags, const Bytes& timing) {
  params::LayerParaList list;
  const auto e = list.AddRecord(params::kParaIdSoftingL3, 36, 1);
  bytes::StoreLE32(e.data() + 0, hsa);
  bytes::StoreLE32(e.data() + 4, ownAddress);
  bytes::StoreLE32(e.data() + 8, bitRate);
  bytes::StoreLE32(e.data() + 12, profile);
  // ttr .. retries: 16 bytes from offset 16
  for (std::size_t i = 0; i < timing.size() && i < 16; ++i) e[16 + i] = timing[i];
  bytes::StoreLE32(e.data() + 32, flags);
  return list.bytes();
}

// The rig classes are in an unnamed namespace, so tests get them through these factories and work
// with the FdlRig interface.
std::unique_ptr<FdlRig> MakeZVRig() { return std::make_unique<ZVRig>(); }
std::unique_ptr<FdlRig> MakeCifL3Rig() { return std::make_unique<CifL3Rig>(); }
std::unique_ptr<FdlRig> MakeSoftingL3Rig() { return std::make_unique<SoftingL3Rig>(); }
std::unique_ptr<FdlRig> MakeCifxL3Rig() { return std::make_unique<CifxL3Rig>(); }

}  // namespace fdltest
