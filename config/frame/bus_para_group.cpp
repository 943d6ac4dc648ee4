/*
 * Moves bus settings between a parameter block and the controls a panel hands over. Attach comes
 * first, then FillLists, then a load, because the methods work on the pointers in m_Ctrls and a
 * value can be selected only in a filled list. Kept values remember what was loaded, and Profile,
 * Baud and Hsa combine them with what the controls show now. The timing set m_userBusPara has no
 * control of its own here: it passes between the block, the bus parameter dialog and the panel.
 */
#include "config/frame/bus_para_group.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/spinctrl.h>

#include <algorithm>

#include "config/frame/choice_lists.h"
#include "config/frame/control_functions.h"
#include "config/model/text_parsers.h"
#include "config/frame/wx_texts.h"
#include "config/frame/wdlg_buspara.h"
#include "config/model/bus_panel_rules.h"

namespace config {

BusParaGroup::BusParaGroup(std::int32_t deviceType, BusBaudList baudList)
    : m_DeviceType(deviceType), m_BaudList(baudList) {}

// Copies the pointers, not the controls, so the controls must exist for as long as the group is
// used.
void BusParaGroup::Attach(const BusGroupCtrls& ctrls) { m_Ctrls = ctrls; }

// A PerProfile rate list stays unfilled here; FillBaud fills it once a profile is known.
void BusParaGroup::FillLists() {
  FillStationAddressCombo(m_Ctrls.hsa);
  if (m_Ctrls.profile != nullptr) FillBusProfileCombo(m_Ctrls.profile, m_DeviceType);
  if (m_Ctrls.baud == nullptr) return;
  if (m_BaudList == BusBaudList::MpiFixed) FillMpiMaxBaudCombo(m_Ctrls.baud);
  if (m_BaudList == BusBaudList::PpiFixed) FillBusBaudCombo(m_Ctrls.baud, kProfilePpi);
}

// Does nothing for the fixed lists, so callers need not ask which kind they have. A refill drops
// the selection, and the caller has to select a rate again.
void BusParaGroup::FillBaud(std::int32_t profile) {
  if (m_BaudList == BusBaudList::PerProfile && m_Ctrls.baud != nullptr)
    FillBusBaudCombo(m_Ctrls.baud, profile);
}

std::int32_t BusParaGroup::ReadProfile() const {
  return ReadChoice(m_Ctrls.profile, &GetSelectedBusProfile);
}

std::int32_t BusParaGroup::ReadBaud() const { return ReadChoice(m_Ctrls.baud, &GetSelectedBusBaud); }

// Gives kNoCode without a list, without a selected row or when the row gives no number.
std::int32_t BusParaGroup::ReadHsa() const {
  std::int32_t n = kNoCode;
  if (m_Ctrls.hsa == nullptr || m_Ctrls.hsa->GetSelection() == wxNOT_FOUND ||
      !GetComboNumber(m_Ctrls.hsa, &n))
    return kNoCode;
  return n;
}

std::int32_t BusParaGroup::ReadPgAdr() const {
  std::int32_t v = 0;
  GetSpinValue(m_Ctrls.pgAdr, &v);
  return v;
}

std::int32_t BusParaGroup::ReadGroupOff() const {
  std::int32_t v = 0;
  GetCheckBox(m_Ctrls.groupOff, &v);
  return v;
}

std::int32_t BusParaGroup::Profile() const { return m_Profile.Take(ReadProfile()); }
std::int32_t BusParaGroup::Baud() const { return m_Baud.Take(ReadBaud()); }
// Without a readable number this returns the stored HSA directly instead of asking Take.
std::int32_t BusParaGroup::Hsa() const {
  const std::int32_t hsa = ReadHsa();
  return hsa == kNoCode ? m_Hsa.Stored() : hsa;
}

void BusParaGroup::LoadStation(std::int32_t hsa, std::int32_t pgAdr, std::int32_t baud) {
  WatchChanges(m_Ctrls.pgAdr, m_PgAdr);
  WatchChanges(m_Ctrls.hsa, m_Hsa);
  // A negative stored HSA would turn the spin range upside down.
  SetSpinValue(m_Ctrls.pgAdr, pgAdr, 0, std::max(hsa, 0));
  // Loaded gets the stored number and the control's reading, so it must follow the setting of the
  // control. With HSA 31 and PG address 40 the range is 0 to 31, and the two may differ.
  m_PgAdr.Loaded(pgAdr, ReadPgAdr());
  // Cleared first, so that an HSA the list lacks does not leave the row of an earlier load
  // selected.
  if (m_Ctrls.hsa != nullptr) m_Ctrls.hsa->SetSelection(wxNOT_FOUND);
  SelectComboNumber(m_Ctrls.hsa, hsa);
  m_Hsa.Loaded(hsa, ReadHsa());
  LoadChoice(m_Ctrls.baud, m_Baud, baud, &SelectBusBaud, &GetSelectedBusBaud);
}

void BusParaGroup::StoreStation(std::int32_t& hsa, std::int32_t& pgAdr, std::int32_t& baud) const {
  pgAdr = m_PgAdr.Take(ReadPgAdr());
  // A list without a number leaves the field as it is, unless the values
  // last shown (a load or a take-over) brought one the list lacks.
  const std::int32_t chosen = ReadHsa();
  if (chosen != kNoCode || m_Hsa.Unchanged(chosen)) hsa = m_Hsa.Take(chosen);
  baud = m_Baud.Take(ReadBaud());
}

void BusParaGroup::TakeOver(std::int32_t hsa, std::int32_t pgAdr, std::int32_t baud,
                            std::int32_t profile) {
  // The rates of the new profile must be in the list before LoadStation selects one of them.
  FillBaud(profile);
  LoadStation(hsa, pgAdr, baud);
  LoadChoice(m_Ctrls.profile, m_Profile, profile, &SelectBusProfile, &GetSelectedBusProfile);
}

void BusParaGroup::Load(const params::BusHead& bus) {
  m_userBusPara = HeldSetFromBlock(bus, m_userBusPara);
  FillBaud(bus.Profil);
  if (m_Ctrls.groupOff != nullptr) LoadCheck(m_Ctrls.groupOff, m_GroupOff, bus.AutoDetect);
  LoadStation(bus.HSA, bus.PGAdr, bus.MPIBaud);
  LoadChoice(m_Ctrls.profile, m_Profile, bus.Profil, &SelectBusProfile, &GetSelectedBusProfile);
  SetCheckBox(m_Ctrls.advancedPpi, (bus.BusFlags & params::kBusFlagAdvancedPPI) != 0 ? 1 : 0);
  // The group-off box is already loaded here, so its state can be read back. The profile comes
  // from the block, as a panel may have no profile list.
  EnableBusGroup(ReadGroupOff() != 0, bus.Profil);
}

void BusParaGroup::Store(params::BusHead& bus, bool storeTiming) const {
  if (m_Ctrls.groupOff != nullptr) bus.AutoDetect = StoreCheck(m_Ctrls.groupOff, m_GroupOff);
  StoreStation(bus.HSA, bus.PGAdr, bus.MPIBaud);
  if (m_Ctrls.profile != nullptr) bus.Profil = Profile();
  // Changes this one bit and leaves the other bus flags as the block had them.
  if (m_Ctrls.advancedPpi != nullptr) {
    if (m_Ctrls.advancedPpi->GetValue())
      bus.BusFlags |= params::kBusFlagAdvancedPPI;
    else
      bus.BusFlags &= ~params::kBusFlagAdvancedPPI;
  }
  // Comes after the profile is stored, because the timing depends on bus.Profil. Without a profile
  // list that is the block's own value.
  if (storeTiming) StoreHeldTiming(bus, bus.Profil, m_userBusPara);
}

void BusParaGroup::OnProfile() {
  if (m_Ctrls.profile == nullptr) return;
  const std::int32_t profile = ReadProfile();
  // The rate must be read before FillBaud, which empties a PerProfile list and its selection.
  // CheckBusBaud then gets the old rate together with the new profile.
  const std::int32_t rate = Baud();
  FillBaud(profile);
  if (m_BaudList == BusBaudList::PerProfile) SelectBusBaud(m_Ctrls.baud, CheckBusBaud(rate, profile));
  if (m_Ctrls.advancedPpi != nullptr)
    m_Ctrls.advancedPpi->Enable(ReadGroupOff() == 0 && profile == kProfilePpi);
}

void BusParaGroup::OnHsa() {
  const std::int32_t hsa = ReadHsa();
  if (hsa == kNoCode || m_Ctrls.pgAdr == nullptr) return;
  // Lowers the PG address along with the range: address 20 with a new HSA of 15 becomes 15 in the
  // range 0 to 15.
  SetSpinValue(m_Ctrls.pgAdr, std::min(ReadPgAdr(), hsa), 0, hsa);
}

void BusParaGroup::OnGroupOff() { EnableBusGroup(ReadGroupOff() != 0, ReadProfile()); }

void BusParaGroup::EnableBusGroup(bool groupOff, std::int32_t profile) {
  for (wxWindow* w : m_Ctrls.together)
    if (w != nullptr) w->Enable(!groupOff);
  // Advanced PPI needs two conditions, so it is handled apart from the controls in `together`.
  if (m_Ctrls.advancedPpi != nullptr) m_Ctrls.advancedPpi->Enable(!groupOff && profile == kProfilePpi);
}

bus::BusParamSet BusParaGroup::StartSet() const {
  return BusDialogStartSet(Profile(), Baud(), Hsa(), m_userBusPara);
}

void BusParaGroup::OnBusPara(ProgramData& data, wxWindow* parent) {
  wDlgBuspara dialog(data, parent, wDlgBuspara::kOpenerId, Tr("erweiterte_busparameter_einstellung"));
  dialog.m_profile = Profile();
  dialog.m_busPara = StartSet();
  // The edited set is taken over on OK alone, and it reaches a block only when Store is called
  // with storeTiming.
  if (dialog.ShowModal() == wDlgBuspara::kResultOk) m_userBusPara = dialog.m_busPara;
}

}  // namespace config
