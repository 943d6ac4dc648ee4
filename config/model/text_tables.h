// The configuration program's translated tables: codes with their texts for
// every choice list, the device types offered, the PG/PC access points and
// the TAPI modems. Built once at start after the language is set; the panels,
// pages and entry dialogs look codes and texts up here.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "config/model/user_texts.h"

namespace config {

class ProgramOptions;

struct TextTableEntry {
  std::int32_t code = 0;
  std::string text;
};

// Rows in table order; lookups search every row held.
class TextTable {
 public:
  void Clear() { m_Rows.clear(); }
  void Add(std::int32_t code, std::string text) { m_Rows.push_back({code, std::move(text)}); }
  int Count() const { return static_cast<int>(m_Rows.size()); }
  const std::vector<TextTableEntry>& Rows() const { return m_Rows; }
  // The first row's text with that code; empty when absent.
  std::string TextOfCode(std::int32_t code) const;
  // The first row whose whole text equals the text; notFound when none.
  std::int32_t CodeOfText(const std::string& text, std::int32_t notFound = -1) const;
  bool HasCode(std::int32_t code) const;
  std::vector<std::string> Texts() const;

 private:
  std::vector<TextTableEntry> m_Rows;
};

struct BusProfileEntry {
  std::string text;
  std::int32_t profile = 0;
  std::uint32_t deviceTypeMask = 0;  // bit n: offered for device type n
};

// The entries of the library function table that list the access points.
using AccessPointNamesFn = std::int32_t (*)(char* buffer, std::int32_t size);
using AccessPointProtocolFn = std::int32_t (*)(const char* name);
// The store's TAPI line names (NUL-ended names one after the other); the
// start passes the store's TRL_GetTapiModemNames.
using TapiModemNamesFn = std::int32_t (*)(char* buffer, std::int32_t size);

struct AccessPoint {
  std::int32_t protocol = 0;
  std::string name;
  std::string description;
  std::string display;  // name " => " description, or the name alone
};

inline constexpr std::int32_t kDeviceTypeNotSupported = -2;
inline constexpr std::int32_t kDeviceTypeNone = -1;
inline constexpr int kDeviceTypeRows = 23;
inline constexpr const char* kDefaultAccessPoint = "Z7OROZAD";

class TextTables {
 public:
  // Builds every table in the start-up order. Either library entry may be
  // null: the access point list, or the modem list, then stays empty.
  void LoadTextTables(const ProgramOptions& options, const Translator& texts,
                      AccessPointNamesFn names, AccessPointProtocolFn protocol,
                      TapiModemNamesFn modems);

  // Device types: rows 0 and 1 fixed, then the types that the DeviceList
  // setting names, in the fixed candidate order.
  void LoadDeviceTypeTable(const std::string& deviceList, const Translator& texts);
  const TextTable& DeviceTypes() const { return m_DeviceTypes; }
  int DeviceTypeCount() const { return m_DeviceTypes.Count(); }
  // The code when offered, else -2 (so -1 stays -1).
  std::int32_t IsKnownDeviceType(std::int32_t code) const;
  // The type's text; the "not supported" text when the code is not offered.
  std::string DeviceTypeText(std::int32_t code) const;
  std::int32_t FindDeviceTypeByText(const std::string& text) const;

  void LoadAccessPoints(AccessPointNamesFn names, AccessPointProtocolFn protocol);
  const std::vector<AccessPoint>& AccessPoints() const { return m_AccessPoints; }
  int FindAccessPoint(const char* name) const;  // case ignored; -1 when absent
  int FindAccessPointOrDefault(const char* name) const;
  std::int32_t FindAccessPointProtocol(const char* name) const;

  void LoadModems(TapiModemNamesFn modems);
  const std::vector<std::string>& Modems() const { return m_Modems; }

  const TextTable& ComBaud() const { return m_ComBaud; }
  const TextTable& BusBaud() const { return m_BusBaud; }
  const TextTable& Parity() const { return m_Parity; }
  const TextTable& Handshake() const { return m_Handshake; }
  const TextTable& DialType() const { return m_DialType; }
  const TextTable& AutoAnswer() const { return m_AutoAnswer; }
  const TextTable& DialTone() const { return m_DialTone; }
  const std::vector<BusProfileEntry>& BusProfiles() const { return m_BusProfiles; }
  const TextTable& ConnType() const { return m_ConnType; }
  const TextTable& ConnTypeEx() const { return m_ConnTypeEx; }
  const TextTable& CpuFamily() const { return m_CpuFamily; }
  const TextTable& IecInterface() const { return m_IecInterface; }
  const std::vector<std::string>& IecInterfaceTexts() const { return m_IecTexts; }
  const std::string& YesText() const { return m_Yes; }
  const std::string& NoText() const { return m_No; }

  std::string BusProfileText(std::int32_t profile) const;
  std::int32_t BusProfileFromText(const std::string& text) const;
  // The bus profiles offered for a device type (bit type % 32 of the mask;
  // PPI only with the S7-200 family).
  std::vector<const BusProfileEntry*> BusProfilesFor(std::int32_t deviceType) const;
  // Connection-type rows in table order, "project" and "routing" only when
  // asked for.
  std::vector<TextTableEntry> ConnTypesFor(bool projConn, bool routing) const;
  // CPU-family rows whose bit (code % 32) is in the mask; a mask of exactly
  // 64 gives the TIA families (codes 20 to 40).
  std::vector<TextTableEntry> CpuFamiliesFor(std::uint32_t mask) const;
  // The code when the table holds it, else 0.
  std::int32_t IsKnownConnType(std::int32_t code) const;
  std::int32_t IsKnownConnTypeEx(std::int32_t code) const;

 private:
  bool m_UseS7200 = true;
  TextTable m_DeviceTypes;
  std::vector<AccessPoint> m_AccessPoints;
  std::vector<std::string> m_Modems;
  TextTable m_ComBaud, m_BusBaud, m_Parity, m_Handshake, m_DialType, m_AutoAnswer, m_DialTone;
  std::vector<BusProfileEntry> m_BusProfiles;
  TextTable m_ConnType, m_ConnTypeEx, m_CpuFamily, m_IecInterface;
  std::vector<std::string> m_IecTexts;
  std::string m_Yes, m_No;
};

}  // namespace config
