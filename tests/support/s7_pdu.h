// Test helper: builds an S7 PDU the way an engineering tool sends it, for the
// job, device and SCP tests that exchange PDUs with the stand-in PLC.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace testkit {

// An S7 PDU: 32, type, 00 00, reference, parameter and data lengths, both parts.
inline std::vector<std::uint8_t> Pdu(std::uint8_t type, std::uint16_t ref,
                                     const std::vector<std::uint8_t>& param,
                                     const std::vector<std::uint8_t>& data) {
  std::vector<std::uint8_t> p{0x32, type, 0x00, 0x00, static_cast<std::uint8_t>(ref >> 8),
                              static_cast<std::uint8_t>(ref)};
  p.push_back(static_cast<std::uint8_t>(param.size() >> 8));
  p.push_back(static_cast<std::uint8_t>(param.size()));
  p.push_back(static_cast<std::uint8_t>(data.size() >> 8));
  p.push_back(static_cast<std::uint8_t>(data.size()));
  p.insert(p.end(), param.begin(), param.end());
  p.insert(p.end(), data.begin(), data.end());
  return p;
}

// An S7 write to MB0 of `total` bytes in all, with the reference's low byte
// in every data byte (a PLC without writes answers it with an error PDU:
// an answer all the same).
inline std::vector<std::uint8_t> WritePdu(std::uint16_t ref, std::size_t total) {
  const std::size_t payload = total - 10 - 14 - 4;
  std::vector<std::uint8_t> data{0x00, 0x04, static_cast<std::uint8_t>((payload * 8) >> 8),
                                 static_cast<std::uint8_t>(payload * 8)};
  data.resize(4 + payload, static_cast<std::uint8_t>(ref));
  return Pdu(1, ref,
             {0x05, 0x01, 0x12, 0x0A, 0x10, 0x02, static_cast<std::uint8_t>(payload >> 8),
              static_cast<std::uint8_t>(payload), 0x00, 0x01, 0x84, 0x00, 0x00, 0x00},
             data);
}

}  // namespace testkit
