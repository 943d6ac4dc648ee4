#include "properties/pages/working_copies.h"

#include <cstddef>

#include "properties/records/working_records.h"

namespace props {

namespace {

// The bus record slot of each bus type: its type number less one, but the
// serial type, whose number is beyond the slots, takes the unused slot of
// the station/mapping type.
struct CopySlot {
  std::uint32_t type;
  std::size_t busIndex;
};
constexpr CopySlot kSlots[] = {
    {records::kTypeZV, records::kTypeZV - 1},       {records::kTypeZVPro, records::kTypeZVPro - 1},
    {records::kTypeZVUsb, records::kTypeZVUsb - 1}, {records::kTypePrB, records::kTypePrB - 1},
    {records::kTypeTRL, records::kTypeTRL - 1},     {records::kTypeSaia, records::kTypeTSIE - 1},
};

}  // namespace

records::SetInitData* SettingsCopy(std::uint32_t type) {
  if (type == records::kTypeTvx) return &records::WorkingSoftPlcRecord();
  for (const CopySlot& slot : kSlots) {
    if (slot.type == type) return records::WorkingBusRecord(slot.busIndex);
  }
  return nullptr;
}

}  // namespace props
