/*
 * Builds and reads the packed little-endian records that carry parameters to a stack's layers. On
 * the building side, a record is appended with its header filled in and its entries zeroed, and a
 * writer then fills each entry field by field, checking bounds. On the reading side, a walk over
 * the raw bytes yields a view clipped to whole entries, which are handed to a layer's callback one
 * index at a time. The layer's result is then added to that of the layer below, which receives the
 * same list.
 */
#include "params/layer_para_record.h"

#include <algorithm>
#include <cstring>

#include "base/byte_order.h"
#include "base/layer_paras_sink.h"

namespace params {

// The first field that does not fit blocks all later ones, even smaller ones that would fit, so
// nothing lands at a shifted offset. The subtraction cannot wrap because m_Offset advances only
// after a successful check.
bool EntryWriter::Room(std::size_t n) {
  if (!m_Ok || m_Entry.size() - m_Offset < n) {
    m_Ok = false;
    return false;
  }
  return true;
}

EntryWriter& EntryWriter::U32(std::uint32_t v) {
  if (Room(4)) {
    bytes::StoreLE32(m_Entry.data() + m_Offset, v);
    m_Offset += 4;
  }
  return *this;
}

EntryWriter& EntryWriter::U16(std::uint16_t v) {
  if (Room(2)) {
    bytes::StoreLE16(m_Entry.data() + m_Offset, v);
    m_Offset += 2;
  }
  return *this;
}

EntryWriter& EntryWriter::U8(std::uint8_t v) {
  if (Room(1)) m_Entry[m_Offset++] = v;
  return *this;
}

EntryWriter& EntryWriter::Zero(std::size_t n) {
  if (Room(n)) {
    std::memset(m_Entry.data() + m_Offset, 0, n);
    m_Offset += n;
  }
  return *this;
}

EntryWriter& EntryWriter::Text(const char* text, std::size_t textCapacity, std::size_t fieldSize) {
  if (fieldSize == 0 || !Room(fieldSize)) return *this;
  std::uint8_t* out = m_Entry.data() + m_Offset;
  std::memset(out, 0, fieldSize);
  if (text != nullptr) {
    // One byte stays reserved for the terminator: a 64-byte field takes at most 63 characters.
    // textCapacity stops the scan in a source array that is filled without a zero.
    const std::size_t limit = std::min(fieldSize - 1, textCapacity);
    std::size_t n = 0;
    while (n < limit && text[n] != '\0') ++n;
    std::memcpy(out, text, n);
  }
  m_Offset += fieldSize;
  return *this;
}

EntryWriter& EntryWriter::Bytes(std::span<const std::uint8_t> b) {
  if (Room(b.size())) {
    if (!b.empty()) std::memcpy(m_Entry.data() + m_Offset, b.data(), b.size());
    m_Offset += b.size();
  }
  return *this;
}

std::span<std::uint8_t> LayerParaList::AddRecord(std::uint32_t id, std::uint32_t entrySize,
                                                 std::uint32_t count) {
  const std::size_t entriesSize = static_cast<std::size_t>(entrySize) * count;
  const std::size_t start = m_Bytes.size();
  // Growing the vector may move its storage, so head is taken only afterwards and spans from
  // earlier calls become invalid. Sixteen entries of 80 bytes add 20 + 1280 = 1300 bytes.
  m_Bytes.resize(start + kLayerParaHeaderSize + entriesSize, 0);
  std::uint8_t* head = m_Bytes.data() + start;
  bytes::StoreLE32(head + 0, static_cast<std::uint32_t>(kLayerParaHeaderSize + entriesSize));
  bytes::StoreLE32(head + 4, id);
  bytes::StoreLE32(head + 8, entrySize);
  bytes::StoreLE32(head + 12, count);
  bytes::StoreLE32(head + 16, 0);
  return {head + kLayerParaHeaderSize, entriesSize};
}

std::span<std::uint8_t> LayerParaList::Entry(std::span<std::uint8_t> entries,
                                             std::uint32_t entrySize, std::uint32_t i) {
  const std::size_t off = static_cast<std::size_t>(entrySize) * i;
  // Testing off first keeps the subtraction from wrapping; an index past the end gives an empty
  // span.
  if (off > entries.size() || entries.size() - off < entrySize) return {};
  return entries.subspan(off, entrySize);
}

std::span<const std::uint8_t> LayerParaRecordView::Entry(std::uint32_t i) const {
  // Multiplied in 64 bits, since both factors can be any 32-bit value.
  const std::uint64_t off = static_cast<std::uint64_t>(entrySize) * i;
  if (entrySize == 0 || off > entries.size() || entries.size() - off < entrySize) return {};
  return entries.subspan(static_cast<std::size_t>(off), entrySize);
}

std::optional<LayerParaRecordView> FindLayerParaRecord(const void* list, std::int32_t length,
                                                       std::uint32_t id) {
  if (list == nullptr || length <= 0) return std::nullopt;
  const bytes::ConstBytes all(static_cast<const std::uint8_t*>(list),
                              static_cast<std::size_t>(length));
  std::size_t pos = 0;
  while (pos < all.size()) {
    // A header that does not fit, or a size running past the list's end,
    // ends the walk: the list is not to be trusted beyond that point.
    if (all.size() - pos < kLayerParaHeaderSize) return std::nullopt;
    const std::uint8_t* head = all.data() + pos;
    const std::uint32_t size = bytes::LoadLE32(head);
    const bool own = bytes::LoadLE32(head + 4) == id;
    if (size > all.size() - pos) return std::nullopt;
    // A size of 20 or less cannot be stepped over; it is found all the same
    // when it is the own record, which then has no entries.
    if (size <= kLayerParaHeaderSize && !own) return std::nullopt;
    // The first record with the id wins; a later duplicate is never reached.
    if (own) {
      LayerParaRecordView view;
      view.size = size;
      view.id = id;
      view.entrySize = bytes::LoadLE32(head + 8);
      view.count = bytes::LoadLE32(head + 12);
      view.flags = static_cast<std::int32_t>(bytes::LoadLE32(head + 16));
      if (size <= kLayerParaHeaderSize) return view;
      // Only whole entries inside the record count, whatever count says.
      const std::size_t room = size - kLayerParaHeaderSize;
      std::size_t whole = 0;
      if (view.entrySize != 0) {
        const std::uint64_t claimed = static_cast<std::uint64_t>(view.entrySize) * view.count;
        whole = static_cast<std::size_t>(std::min<std::uint64_t>(claimed, room));
        // Drops a partial last entry. With entries of 44 bytes, a count of 16 and a size of 120,
        // 704 bytes are claimed but 100 have room, so 88 remain: two entries. view.count still
        // says 16.
        whole -= whole % view.entrySize;
      }
      view.entries = all.subspan(pos + kLayerParaHeaderSize, whole);
      return view;
    }
    pos += size;
  }
  return std::nullopt;
}

trl::Result TakeLayerParas(const void* list, std::int32_t length, std::uint32_t id,
                           std::uint32_t indexCount, std::uint32_t minEntrySize,
                           const std::function<bool(std::uint32_t)>& indexIdle,
                           const std::function<void(std::uint32_t, std::span<const std::uint8_t>)>& take) {
  const std::optional<LayerParaRecordView> record = FindLayerParaRecord(list, length, id);
  if (!record) return 0;
  if (record->size <= kLayerParaHeaderSize || record->flags < 0 || record->entrySize < minEntrySize) {
    // An ignored record still reports its size, so the result tells it apart from a record that
    // was not found.
    return record->size;
  }
  const std::uint32_t n = std::min(record->count, indexCount);
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::span<const std::uint8_t> entry = record->Entry(i);
    // Count may claim more entries than the record holds; after the first empty one all later ones
    // are empty too.
    if (entry.empty()) break;
    // Without an indexIdle function every index counts as idle.
    if (indexIdle && !indexIdle(i)) continue;
    take(i, entry);
  }
  return record->size;
}

trl::Result PassLayerParasDown(trl::Result own, LayerParasSink* below, const void* list,
                               std::int32_t length) {
  if (below == nullptr) return own;
  const trl::Result lower = below->SetParas(list, length);
  if (static_cast<std::int32_t>(lower) < 0) return lower;
  // Sizes add up from the bottom layer: 1300, then 724 and 404 on top, give 2428 for a three-layer
  // stack.
  return own + lower;
}

}  // namespace params
