// The input walk that the layer fuzz targets share: after the target's set-up
// bytes, records of a length byte and that many bytes, each record's first
// byte picking the call it makes on the layer (0xF0 and up the target's
// operations, anything else bytes from below).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace fuzz {

// One record of the input, at least one byte.
struct Record {
  const std::uint8_t* bytes;
  std::size_t size;
  // The record's byte at, or 0 past its end.
  std::uint8_t At(std::size_t at) const { return at < size ? bytes[at] : 0; }
};

// How the records are cut from the input.
struct RecordForm {
  // A length byte of this value is followed by a 2-byte little-endian length,
  // at most longest (0: every length is one byte).
  std::size_t longMark = 0;
  std::size_t longest = 0;
  // A record that runs past the input's end: taken as far as it goes (true),
  // or the input ends before it (false).
  bool clipLast = false;
};

using Op = std::function<void(const Record&)>;

struct LayerOps {
  static constexpr std::uint8_t kFirstOp = 0xF0;

  RecordForm form;
  // Records whose first byte is below kFirstOp: bytes from the layer below.
  Op below;
  // ops[k] for the first byte kFirstOp + k. A first byte without an entry
  // goes below too when opsElseBelow is set, else it does nothing.
  std::array<Op, 16> ops;
  bool opsElseBelow = true;
  // Run around every record, when set (the target's checks).
  Op before;
  Op after;

  // Walks data[0, size): the records after the set-up bytes.
  void Run(const std::uint8_t* data, std::size_t size) const {
    for (std::size_t at = 0; at < size;) {
      std::size_t head = 1;
      std::size_t want = data[at];
      if (form.longMark != 0 && want == form.longMark && size - at >= 3) {
        head = 3;
        want = static_cast<std::size_t>(data[at + 1] | data[at + 2] << 8);
        if (want > form.longest) want = form.longest;
      }
      std::size_t n = want;
      if (at + head + n > size) {
        if (!form.clipLast) return;
        n = size - at - head;
      }
      const Record r{data + at + head, n};
      at += head + n;
      if (n == 0) {
        if (!form.clipLast) return;
        continue;
      }
      if (before) before(r);
      Pick(r);
      if (after) after(r);
    }
  }

 private:
  void Pick(const Record& r) const {
    if (r.bytes[0] >= kFirstOp) {
      const Op& op = ops[r.bytes[0] - kFirstOp];
      if (op) {
        op(r);
        return;
      }
      if (!opsElseBelow) return;
    }
    if (below) below(r);
  }
};

}  // namespace fuzz
