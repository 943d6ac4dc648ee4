// The LayerParaRecord list: the form in which the parameter store hands a
// device's parameters to the layers of its open stack. The store's send
// operations build it with LayerParaList; every layer's SetParas takes its own
// record with TakeLayerParas and passes the whole list down.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "base/result_codes.h"

class LayerParasSink;

namespace params {

static_assert(std::endian::native == std::endian::little,
              "records and blocks are little-endian byte images");

// Header of one record; the entries follow it. size = 20 + entry size x count.
#pragma pack(push, 1)
struct LayerParaRecordHeader {
  std::uint32_t size;
  std::uint32_t id;  // 0xLLNNNN: LL the layer level, NNNN the layer class
  std::uint32_t entrySize;
  std::uint32_t count;  // 1 per device, 16 per connection index
  std::int32_t flags;   // 0 from every builder; negative: the layer ignores the record
};
#pragma pack(pop)
static_assert(sizeof(LayerParaRecordHeader) == 20);
static_assert(offsetof(LayerParaRecordHeader, id) == 4);
static_assert(offsetof(LayerParaRecordHeader, entrySize) == 8);
static_assert(offsetof(LayerParaRecordHeader, count) == 12);
static_assert(offsetof(LayerParaRecordHeader, flags) == 16);
inline constexpr std::uint32_t kLayerParaHeaderSize = 20;

// Record ids with their entry sizes.
inline constexpr std::uint32_t kParaIdV24 = 0x10001;        // 28 bytes, count 1
inline constexpr std::uint32_t kParaIdTcpip = 0x20001;      // 80 (TcpipParaEntry), count 1 or 16
inline constexpr std::uint32_t kParaIdUsb = 0x20002;        // 72, count 1
inline constexpr std::uint32_t kParaIdSeriell = 0x20003;    // 700, count 1
inline constexpr std::uint32_t kParaIdCifL2 = 0x20004;      // 8, count 1
inline constexpr std::uint32_t kParaIdSoftingL2 = 0x20005;  // 8, count 1
inline constexpr std::uint32_t kParaIdCifxL2 = 0x20007;     // 12, count 1
inline constexpr std::uint32_t kParaIdZv = 0x30001;         // 44, count 1
inline constexpr std::uint32_t kParaIdZvPro = 0x30002;      // 44, count 1
inline constexpr std::uint32_t kParaIdPca = 0x30004;        // 148, count 1
inline constexpr std::uint32_t kParaIdCifL3 = 0x30006;      // 48, count 1
inline constexpr std::uint32_t kParaIdSoftingL3 = 0x30007;  // 36, count 1
inline constexpr std::uint32_t kParaIdCifxL3 = 0x30008;     // 44, count 1
inline constexpr std::uint32_t kParaIdRfc1006 = 0x40001;    // 44, count 16
inline constexpr std::uint32_t kParaIdS7PG = 0x40002;       // 4, count 16
inline constexpr std::uint32_t kParaIdZ7Orozad = 0x50001;   // 24, count 16

inline constexpr std::uint32_t kConnIndexCount = 16;

// The TCPIP layer's entry of record 0x20001, one per connection index.
#pragma pack(push, 1)
struct TcpipParaEntry {
  char host[64];             // zero-terminated: dotted IPv4 address or host name
  std::uint32_t port;        // host byte order
  std::uint32_t flags;       // bit 0 passive, bit 3 own address given, bit 4 own port given
  std::uint32_t ownAddress;  // IPv4, network byte order (as inet_addr returns it)
  std::uint32_t ownPort;     // host byte order
};
#pragma pack(pop)
static_assert(sizeof(TcpipParaEntry) == 80);
static_assert(offsetof(TcpipParaEntry, port) == 64);
static_assert(offsetof(TcpipParaEntry, flags) == 68);
static_assert(offsetof(TcpipParaEntry, ownAddress) == 72);
static_assert(offsetof(TcpipParaEntry, ownPort) == 76);
inline constexpr std::uint32_t kTcpipFlagPassive = 0x01;
inline constexpr std::uint32_t kTcpipFlagOwnAddress = 0x08;
inline constexpr std::uint32_t kTcpipFlagOwnPort = 0x10;

// The RFC1006 layer's entry of record 0x40001, one per connection index.
#pragma pack(push, 1)
struct Rfc1006ParaEntry {
  std::uint32_t localTsapLength;  // 0 to 16
  std::uint8_t localTsap[16];     // calling TSAP of an outgoing CR, called of an incoming one
  std::uint32_t remoteTsapLength; // 0 to 16
  std::uint8_t remoteTsap[16];    // called TSAP of an outgoing CR, calling of an incoming one
  std::uint32_t flags;            // from the block (only 0x100 kept); the layer ignores it
};
#pragma pack(pop)
static_assert(sizeof(Rfc1006ParaEntry) == 44);
static_assert(offsetof(Rfc1006ParaEntry, localTsap) == 4);
static_assert(offsetof(Rfc1006ParaEntry, remoteTsapLength) == 20);
static_assert(offsetof(Rfc1006ParaEntry, remoteTsap) == 24);
static_assert(offsetof(Rfc1006ParaEntry, flags) == 40);
inline constexpr std::uint32_t kRfc1006TsapSize = 16;

// Writes the fields of one entry in order, little-endian. A field that does
// not fit in the entry is not written and turns ok() false.
class EntryWriter {
 public:
  explicit EntryWriter(std::span<std::uint8_t> entry) : m_Entry(entry) {}
  EntryWriter& U32(std::uint32_t v);
  EntryWriter& I32(std::int32_t v) { return U32(static_cast<std::uint32_t>(v)); }
  EntryWriter& U16(std::uint16_t v);
  EntryWriter& U8(std::uint8_t v);
  // n zero bytes (the buffer is zero already; this only advances).
  EntryWriter& Zero(std::size_t n);
  // A text field of fieldSize bytes: at most fieldSize - 1 characters of the
  // zero-terminated text (at most its own size), then zeros.
  EntryWriter& Text(const char* text, std::size_t textCapacity, std::size_t fieldSize);
  EntryWriter& Bytes(std::span<const std::uint8_t> b);
  bool ok() const { return m_Ok; }
  std::size_t offset() const { return m_Offset; }

 private:
  bool Room(std::size_t n);
  std::span<std::uint8_t> m_Entry;
  std::size_t m_Offset = 0;
  bool m_Ok = true;
};

// Builds a list: records packed back to back, no terminator, every byte
// that a builder does not write is zero.
class LayerParaList {
 public:
  // Appends a record with flags 0 and count zeroed entries of entrySize
  // bytes. Returns the record's entries (count x entrySize bytes), valid
  // until the next AddRecord.
  std::span<std::uint8_t> AddRecord(std::uint32_t id, std::uint32_t entrySize,
                                    std::uint32_t count);
  // Entry i of the entries AddRecord returned.
  static std::span<std::uint8_t> Entry(std::span<std::uint8_t> entries, std::uint32_t entrySize,
                                       std::uint32_t i);

  const std::uint8_t* data() const { return m_Bytes.data(); }
  std::int32_t length() const { return static_cast<std::int32_t>(m_Bytes.size()); }
  const std::vector<std::uint8_t>& bytes() const { return m_Bytes; }

 private:
  std::vector<std::uint8_t> m_Bytes;
};

// One record found in a list; entries holds only the entries that lie
// wholly inside the record.
struct LayerParaRecordView {
  std::uint32_t size = 0;
  std::uint32_t id = 0;
  std::uint32_t entrySize = 0;
  std::uint32_t count = 0;
  std::int32_t flags = 0;
  std::span<const std::uint8_t> entries;
  // Entry i, or an empty span when it does not lie inside the record.
  std::span<const std::uint8_t> Entry(std::uint32_t i) const;
};

// Walks the list from its start for the record with this id. A record of
// another id is skipped by its size; a size of 20 or less there, or any
// record that runs past the end of the list, ends the walk (not found). The
// own record with a size of 20 or less is found, without entries.
std::optional<LayerParaRecordView> FindLayerParaRecord(const void* list, std::int32_t length,
                                                       std::uint32_t id);

// The rule of every layer's SetParas, first half: takes the layer's own
// record (id) from the list. When it is found with a size above 20 and
// flags not negative, take(i, entry) runs for i = 0 .. min(count,
// indexCount) - 1, but only where indexIdle(i) says the index is not in use
// (connected or connecting indexes keep their parameters) and only for
// entries of at least minEntrySize bytes. Result: the record's size when it
// was found, else 0. Runs on the caller's thread under its device lock.
trl::Result TakeLayerParas(const void* list, std::int32_t length, std::uint32_t id,
                           std::uint32_t indexCount, std::uint32_t minEntrySize,
                           const std::function<bool(std::uint32_t index)>& indexIdle,
                           const std::function<void(std::uint32_t index,
                                                    std::span<const std::uint8_t> entry)>& take);

// Second half: the layer's result is its own result plus the result of
// below->SetParas with the same list (own alone when there is no layer
// below). A failure of the layer below is passed up unchanged, so the code
// reaches the caller intact.
trl::Result PassLayerParasDown(trl::Result own, LayerParasSink* below, const void* list,
                               std::int32_t length);

}  // namespace params
