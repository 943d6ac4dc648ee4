// The rules of the bus panels (board, classic adapter and serial PC adapter
// panels) without the toolkit: the held user bus set a load takes and a
// store writes, the set the bus parameter dialog starts from, what each
// board panel offers (board and channel lists, keep-card box or applet
// button), what the classic panels' keep-stored box and automatic detection
// lock, the automatic-detection bits of the block and of the adapter's own
// record, and the bus timing taken over from the adapter. The panels and
// their bus parameter group bind controls to them; tested natively.
#pragma once

#include <cstdint>

#include "base/bus_timing.h"
#include "params/bus_head.h"
#include "params/para_types.h"

namespace config {

// The held user bus set after a load: the block's eight timing values, the
// held bit rate kept (the block has none of its own).
bus::BusParamSet HeldSetFromBlock(const params::BusHead& bus, const bus::BusParamSet& held);
// The eight timing values a store writes: the held set for the user
// profile (4), 0 for every other profile and for none (-1).
void StoreHeldTiming(params::BusHead& bus, std::int32_t profile, const bus::BusParamSet& held);

// What the bus parameter dialog starts from for the chosen profile, rate and
// highest address: the held set in the user profile when its ttr is not 0,
// else the timing table's row of the profile and rate (index 3 for a rate
// without a row), for MPI with the ttr (HSA + 8) x 256 (HSA brought into 0
// to 126); the held set without a profile of the table.
bus::BusParamSet BusDialogStartSet(std::int32_t profile, std::int32_t rate, std::int32_t hsa,
                                   const bus::BusParamSet& held);

// The shape of a board panel: its page title key, the board list "0" to
// boardCount - 1, the channel list (cifX), the keep-card box (the Hilscher
// boards) or the applet button (Softing).
struct BoardPanelShape {
  std::int32_t deviceType;
  const char* pageKey;
  int boardCount;
  bool channel;
  bool keepCard;
  bool appletButton;
};

// The cifX channel list offers "0" to kBoardChannelCount - 1.
inline constexpr int kBoardChannelCount = 6;

inline constexpr BoardPanelShape kBoardPanelShapes[] = {
    {params::kS7Cifx, "cifx", 16, true, true, false},
    {params::kS7Cif, "cif", 4, false, true, false},
    {params::kS7Softing, "softing", 10, false, false, true},
};

// The shape of the board panel of a device type (Softing, CIF or cifX);
// null for a type that is no board.
constexpr const BoardPanelShape* BoardPanelShapeOf(std::int32_t deviceType) {
  for (const BoardPanelShape& shape : kBoardPanelShapes)
    if (shape.deviceType == deviceType) return &shape;
  return nullptr;
}

// What a board panel's keep-card box locks while ticked (the bus values
// kept in the card): the PG address and the whole network group (its box,
// the rate, HSA and profile lists with their labels, the bus parameter
// button; Advanced PPI by its own rule, see AdvancedPpiEnabled), but never
// the board and channel lists, the time-out or the connection type. A
// panel without the box locks nothing.
struct BoardKeepCardLocks {
  bool pgAddress;     // its label and field
  bool networkGroup;  // group box, rate, HSA and profile with labels, bus parameter button
  bool boardLists;    // board and channel lists with their labels
  bool timeout;       // its label and field
  bool connType;      // the connection group
};
BoardKeepCardLocks BoardKeepCardLocksOf(const BoardPanelShape& shape);

// Advanced PPI is offered in the PPI profile only, and not while the bus
// group is locked (automatic detection, keep-stored or keep-card).
bool AdvancedPpiEnabled(bool groupLocked, std::int32_t profile);
// The Advanced PPI bit (value 2) of a block's option bits, and the bits with
// it set or cleared; the other bits stay.
bool BlockAdvancedPpi(std::uint32_t busFlags);
std::uint32_t WithBlockAdvancedPpi(std::uint32_t busFlags, bool on);

// A number list's choice into its field: -1 (no number chosen) leaves the
// field as it is.
void StoreChosenNumber(std::int32_t chosen, std::int32_t& field);

// What the keep-stored box (and, on the variant-50 panel, automatic
// detection) lock on a classic adapter panel: the PG address follows
// keep-stored alone; the station group's second box is automatic detection
// on the variant-50 panel (enabled while keep-stored is not ticked) and the
// single-master box on the first-generation panel (never enabled); the
// network group is locked by keep-stored or by automatic detection
// (variant 50 only; the first-generation panel has no detection).
struct ClassicEnabling {
  bool pgAddress;
  bool secondBox;
  bool busGroupLocked;
};
ClassicEnabling ClassicFlashParasEnabling(bool variant50, bool keep, bool autoDetect);

// The station group's second box: on the variant-50 panel automatic
// detection, ticked from the block's bit 256 and stored back into it; on
// the first-generation panel the single-master box, always ticked (the
// adapter is the bus's only master) and never stored.
bool ClassicSecondBoxTicked(bool variant50, std::uint32_t busFlags);
// The block's option bits after a store with the second box as ticked.
std::uint32_t ClassicSecondBoxStored(bool variant50, std::uint32_t busFlags, bool ticked);

// Advanced PPI after a take-over of the adapter's parameters: the variant-50
// panel locks again as the keep-stored box and the adapter's detection say;
// the first-generation panel offers it for the PPI profile alone, whatever
// its keep-stored box.
bool ClassicTakeOverAdvancedPpi(bool variant50, bool keep, bool adapterAutoDetect,
                                std::int32_t profile);

// Automatic detection in a block's option bits (bit value 256), and the
// option bits with it set or cleared; the other bits stay.
bool BlockAutoDetect(std::uint32_t busFlags);
std::uint32_t WithBlockAutoDetect(std::uint32_t busFlags, bool on);

// Automatic detection as the classic adapter reports it: bit 7 of its bus
// block's baud byte.
bool AdapterAutoDetect(const bus::AdapterBusBlock& block);

// The eight timing values of the adapter's bus block as a bus parameter set
// (bit rate 0), and a set's timing into the block; its words little-endian,
// as the adapter sends and takes them.
bus::BusParamSet AdapterTimingSet(const bus::AdapterBusBlock& block);
void SetAdapterTiming(bus::AdapterBusBlock& block, const bus::BusParamSet& set);

// The held user bus set after a take-over of the adapter's parameters: the
// eight timing values from the adapter's bus block (little-endian, as the
// adapter sends them), the held bit rate kept.
bus::BusParamSet HeldSetFromAdapter(const bus::AdapterBusBlock& block,
                                    const bus::BusParamSet& held);

}  // namespace config
