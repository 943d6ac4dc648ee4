// The bus parameter group that the adapter, board and serial bus panels
// share: the bit-rate, highest-station-address and profile lists, the PG
// address spin control, the Advanced PPI box, the check box whose tick
// disables the group (automatic detection or the board's own values), the
// bus parameter button with the held user bus set, and the load and store
// of these values. A panel owns one, hands it its controls after building
// them and calls it from its handlers, LoadDevice and StoreDevice.
#pragma once

#include <cstdint>
#include <vector>

#include "base/bus_timing.h"
#include "config/frame/kept_value.h"
#include "params/bus_head.h"

class wxButton;
class wxCheckBox;
class wxComboBox;
class wxSpinCtrl;
class wxWindow;

namespace config {

class ProgramData;

// Where the bit-rate list's entries come from.
enum class BusBaudList {
  PerProfile,  // the rates of the selected profile, refilled at load and profile change
  MpiFixed,    // 19200, 187500 and 1500000, whatever the profile
  PpiFixed,    // the PPI profile's rates, filled once
};

// The group's controls; the optional ones may stay null.
struct BusGroupCtrls {
  wxComboBox* baud = nullptr;
  wxComboBox* hsa = nullptr;
  wxSpinCtrl* pgAdr = nullptr;
  wxComboBox* profile = nullptr;     // optional: a panel with one profile has none
  wxCheckBox* advancedPpi = nullptr; // optional
  wxButton* busPara = nullptr;       // optional
  wxCheckBox* groupOff = nullptr;    // optional: ticked, it disables `together`
  // Enabled and disabled with the group (group box, labels, lists, button).
  std::vector<wxWindow*> together;
};

class BusParaGroup {
 public:
  static constexpr std::int32_t kNoCode = -1;
  static constexpr std::int32_t kProfileUser = static_cast<std::int32_t>(bus::kProfileUserDefined);
  static constexpr std::int32_t kProfilePpi = static_cast<std::int32_t>(bus::kProfilePpi);
  static constexpr std::int32_t kProfileMpi = static_cast<std::int32_t>(bus::kProfileMpi);

  BusParaGroup(std::int32_t deviceType, BusBaudList baudList);

  // After the controls are built; then the fixed lists (construction step 7).
  void Attach(const BusGroupCtrls& ctrls);
  void FillLists();

  // A block with the common bus head: the held set (all but its bit rate),
  // the group-off box from the word at AutoDetect/UseFlashParas, the PG
  // address, HSA, rate, profile, the Advanced PPI bit and the enabling.
  void Load(const params::BusHead& bus);
  // The same back; the eight timing values only with storeTiming: the held
  // set for the user profile, else 0. A value its control could not show
  // is written back as it was while the user chose nothing else.
  void Store(params::BusHead& bus, bool storeTiming) const;

  // The values of a block without bus head (HSA, PG address, rate).
  void LoadStation(std::int32_t hsa, std::int32_t pgAdr, std::int32_t baud);
  void StoreStation(std::int32_t& hsa, std::int32_t& pgAdr, std::int32_t& baud) const;
  // Values read from the device itself (an adapter's own parameters), shown
  // as a load shows the block's: a value the lists lack shows no choice and
  // a store writes it as read.
  void TakeOver(std::int32_t hsa, std::int32_t pgAdr, std::int32_t baud, std::int32_t profile);

  // Handlers: a profile chosen, a highest station address chosen, the
  // group-off box clicked, the bus parameter button (the dialog's parent).
  void OnProfile();
  void OnHsa();
  void OnGroupOff();
  void OnBusPara(ProgramData& data, wxWindow* parent);

  // Disables the group while groupOff is set; Advanced PPI only in PPI.
  void EnableBusGroup(bool groupOff, std::int32_t profile);

  // What the bus parameter dialog starts from: the held set in the user
  // profile when its ttr is not 0, else the table row of the profile and
  // rate (MPI: ttr (HSA + 8) x 256); without a profile of the table the
  // held set.
  bus::BusParamSet StartSet() const;

  // The profile, rate and HSA as a store would write them (-1 when none).
  std::int32_t Profile() const;
  std::int32_t Baud() const;
  std::int32_t Hsa() const;

  const bus::BusParamSet& UserBusPara() const { return m_userBusPara; }
  void SetUserBusPara(const bus::BusParamSet& set) { m_userBusPara = set; }

 private:
  void FillBaud(std::int32_t profile);
  std::int32_t ReadProfile() const;
  std::int32_t ReadBaud() const;
  std::int32_t ReadHsa() const;
  std::int32_t ReadPgAdr() const;
  std::int32_t ReadGroupOff() const;

  std::int32_t m_DeviceType;
  BusBaudList m_BaudList;
  BusGroupCtrls m_Ctrls;
  bus::BusParamSet m_userBusPara{};
  KeptValue m_Hsa, m_PgAdr, m_Baud, m_Profile, m_GroupOff;
};

}  // namespace config
