// Explicit little- and big-endian access to wire formats and fixed records.
// Readers check every access against the bytes actually present; a read past
// the end fails instead of touching memory outside the span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace bytes {

using ConstBytes = std::span<const std::uint8_t>;
using MutableBytes = std::span<std::uint8_t>;

// Unchecked primitives for callers that have already checked the length.
constexpr std::uint16_t LoadLE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
constexpr std::uint32_t LoadLE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
constexpr std::uint16_t LoadBE16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}
constexpr std::uint32_t LoadBE32(const std::uint8_t* p) {
  return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
         (static_cast<std::uint32_t>(p[2]) << 8) | static_cast<std::uint32_t>(p[3]);
}
constexpr void StoreLE16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
constexpr void StoreLE32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
constexpr void StoreBE16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
constexpr void StoreBE32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * (3 - i)));
}

// Checked reads at an offset of a span.
inline std::optional<std::uint8_t> ReadU8(ConstBytes b, std::size_t off) {
  if (off >= b.size()) return std::nullopt;
  return b[off];
}
inline std::optional<std::uint16_t> ReadLE16(ConstBytes b, std::size_t off) {
  if (off > b.size() || b.size() - off < 2) return std::nullopt;
  return LoadLE16(b.data() + off);
}
inline std::optional<std::uint32_t> ReadLE32(ConstBytes b, std::size_t off) {
  if (off > b.size() || b.size() - off < 4) return std::nullopt;
  return LoadLE32(b.data() + off);
}
inline std::optional<std::uint16_t> ReadBE16(ConstBytes b, std::size_t off) {
  if (off > b.size() || b.size() - off < 2) return std::nullopt;
  return LoadBE16(b.data() + off);
}
inline std::optional<std::uint32_t> ReadBE32(ConstBytes b, std::size_t off) {
  if (off > b.size() || b.size() - off < 4) return std::nullopt;
  return LoadBE32(b.data() + off);
}

// Checked writes at an offset; false (and nothing written) when the value
// does not fit.
inline bool WriteU8(MutableBytes b, std::size_t off, std::uint8_t v) {
  if (off >= b.size()) return false;
  b[off] = v;
  return true;
}
inline bool WriteLE16(MutableBytes b, std::size_t off, std::uint16_t v) {
  if (off > b.size() || b.size() - off < 2) return false;
  StoreLE16(b.data() + off, v);
  return true;
}
inline bool WriteLE32(MutableBytes b, std::size_t off, std::uint32_t v) {
  if (off > b.size() || b.size() - off < 4) return false;
  StoreLE32(b.data() + off, v);
  return true;
}
inline bool WriteBE16(MutableBytes b, std::size_t off, std::uint16_t v) {
  if (off > b.size() || b.size() - off < 2) return false;
  StoreBE16(b.data() + off, v);
  return true;
}
inline bool WriteBE32(MutableBytes b, std::size_t off, std::uint32_t v) {
  if (off > b.size() || b.size() - off < 4) return false;
  StoreBE32(b.data() + off, v);
  return true;
}

// A cursor over received bytes: each read advances, and after the first read
// that runs past the end every further read fails too (ok() turns false).
class Reader {
 public:
  explicit Reader(ConstBytes b) : b_(b) {}
  bool ok() const { return ok_; }
  std::size_t offset() const { return off_; }
  std::size_t remaining() const { return ok_ ? b_.size() - off_ : 0; }

  std::uint8_t U8() { return Take(1) ? b_[off_ - 1] : 0; }
  std::uint16_t LE16() { return Take(2) ? LoadLE16(b_.data() + off_ - 2) : 0; }
  std::uint32_t LE32() { return Take(4) ? LoadLE32(b_.data() + off_ - 4) : 0; }
  std::uint16_t BE16() { return Take(2) ? LoadBE16(b_.data() + off_ - 2) : 0; }
  std::uint32_t BE32() { return Take(4) ? LoadBE32(b_.data() + off_ - 4) : 0; }
  // The next n bytes, or an empty span (and ok() false) when fewer remain.
  ConstBytes Bytes(std::size_t n) { return Take(n) ? b_.subspan(off_ - n, n) : ConstBytes{}; }
  bool Skip(std::size_t n) { return Take(n); }

 private:
  bool Take(std::size_t n) {
    if (!ok_ || b_.size() - off_ < n) {
      ok_ = false;
      return false;
    }
    off_ += n;
    return true;
  }
  ConstBytes b_;
  std::size_t off_ = 0;
  bool ok_ = true;
};

}  // namespace bytes
