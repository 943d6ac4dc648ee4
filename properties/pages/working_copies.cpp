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
    {wire::kTypeZV, wire::kTypeZV - 1},       {wire::kTypeZVPro, wire::kTypeZVPro - 1},
    {wire::kTypeZVUsb, wire::kTypeZVUsb - 1}, {wire::kTypePrB, wire::kTypePrB - 1},
    {wire::kTypeTRL, wire::kTypeTRL - 1},     {wire::kTypeSaia, wire::kTypeTSIE - 1},
};

}  // namespace

wire::SetInitData* SettingsCopy(std::uint32_t type) {
  if (type == wire::kTypeTvx) return &records::WorkingSoftPlcRecord();
  for (const CopySlot& slot : kSlots) {
    if (slot.type == type) return records::WorkingBusRecord(slot.busIndex);
  }
  return nullptr;
}

}  // namespace props
