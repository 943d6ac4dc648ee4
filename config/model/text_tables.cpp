/*
 * Pairs fixed codes with translated texts and answers lookups in both directions. LoadTextTables
 * runs first: it copies the constant key rows through the translator into the member tables, adds
 * some rows only when the program options ask for them, and reads the modems and access points
 * through the function pointers it is given. The lookups then work on the member tables alone, so
 * they find nothing before the load. Filters such as BusProfilesFor and CpuFamiliesFor narrow the
 * loaded rows further by bit masks, in which a code or device type stands for the bit of its
 * number modulo 32.
 */
#include "config/model/text_tables.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "config/model/program_options.h"
#include "params/para_types.h"
#include "platform/module.h"

namespace config {
namespace {

// Holds the translation key, not the text; Fill looks the text up at load time, so the language
// must be set before that.
struct KeyRow {
  std::int32_t code;
  const char* key;
};

constexpr KeyRow kComBaud[] = {{9600, "com_baud_009600"},
                               {19200, "com_baud_019200"},
                               {38400, "com_baud_038400"},
                               {57600, "com_baud_057600"},
                               {115200, "com_baud_115200"}};

constexpr KeyRow kBusBaud[] = {
    {9600, "dp_baud_00009600"},       {19200, "dp_baud_00019200"},
    {31250, "dp_baud_00031250"},      {45450, "dp_baud_00045450"},
    {93750, "dp_baud_00093750"},      {187500, "dp_baud_00187500"},
    {375000, "dp_baud_00375000"},     {500000, "dp_baud_00500000"},
    {1500000, "dp_baud_01500000"},    {3000000, "dp_baud_03000000"},
    {6000000, "dp_baud_06000000"},    {12000000, "dp_baud_12000000"}};

// The codes are the letters' character values, so 'N' is stored as 78.
constexpr KeyRow kParity[] = {{'N', "com_parity_none"}, {'E', "com_parity_even"},
                              {'O', "com_parity_odd"}};
// Rows are found by code, so their order here only sets the order of the choice list.
constexpr KeyRow kHandshake[] = {{1, "com_handshake_hardware"},
                                 {2, "com_handshake_software"},
                                 {0, "com_handshake_none"}};
constexpr KeyRow kDialType[] = {{0, "mdm_dialtype_standard"}, {'T', "mdm_dialtype_tone"},
                                {'P', "mdm_dialtype_pulse"}};
// '3' and '4' are the characters, with values 51 and 52, not the numbers 3 and 4; the standard row
// is the number 0.
constexpr KeyRow kDialTone[] = {{0, "mdm_wait_dialtone_standard"},
                                {'3', "mdm_wait_dialtone_no"},
                                {'4', "mdm_wait_dialtone_yes"}};
constexpr KeyRow kConnTypeEx[] = {{0, "connex_hmi"}, {1, "connex_es"}, {2, "connex_sonst"},
                                  {3, "connex_kv"}};
constexpr KeyRow kIecInterface[] = {{0, "iec_interface_arti"}, {1, "iec_interface_gateway2"},
                                    {2, "iec_interface_gateway3"}};

// Bus-profile device-type masks: MPI, DP, standard and universal for every
// bus interface type; user and PPI not for the serial adapter.
constexpr std::uint32_t Bits(std::initializer_list<int> types) {
  // Type n sets bit n, so {1, 3} gives 2 + 8 = 10. A type outside 0 to 31 would not compile in the
  // constants below, since such a shift is no constant expression.
  std::uint32_t m = 0;
  for (int t : types) m |= 1u << t;
  return m;
}
constexpr std::uint32_t kBusTypesNoSerial =
    Bits({params::kS7Zv, params::kS7ZvPro, params::kS7ZvUsb, params::kS7Softing, params::kS7Cif,
          params::kS7Zv50, params::kS7Cifx});
constexpr std::uint32_t kAllBusTypes = kBusTypesNoSerial | Bits({params::kS7MpiSer});
constexpr std::int32_t kProfilePpi = 5;

struct ProfileRow {
  std::int32_t profile;
  const char* key;
  std::uint32_t mask;
};
// The key is replaced by its text on loading, while profile and mask are taken over as they are.
// BusProfilesFor keeps this row order.
constexpr ProfileRow kBusProfiles[] = {{0, "profil_mpi", kAllBusTypes},
                                       {1, "profil_dp", kAllBusTypes},
                                       {2, "profil_std", kAllBusTypes},
                                       {3, "profil_fms", kAllBusTypes},
                                       {4, "profil_user", kBusTypesNoSerial},
                                       {kProfilePpi, "profil_ppi", kBusTypesNoSerial}};

// Used both when the rows are loaded and when ConnTypesFor filters them, so the two places agree
// on the codes.
constexpr std::int32_t kConnProj = 3;
constexpr std::int32_t kConnRoute = 4;
constexpr std::int32_t kCpuS7200 = 1;
constexpr std::int32_t kCpuS71200 = 2;
constexpr std::int32_t kCpuLogo = 3;
// Compared as a whole mask value, not as a bit: CpuFamiliesFor then takes the rows by the code
// range below.
constexpr std::uint32_t kTiaFamilyMask = 64;
constexpr std::int32_t kFirstTiaFamily = 20;
constexpr std::int32_t kLastTiaFamily = 40;

// The device types the program can offer, in the order of the choice list.
// The last three have no DevType name, so the setting cannot name them.
constexpr KeyRow kDeviceTypeCandidates[] = {
    {params::kS7MpiSer, "devtype_s7_mpi"},
    {params::kS7TsAt, "devtype_s7_mpi_ts"},
    {params::kS7TsTapi, "devtype_s7_mpi_ts_tapi"},
    {params::kS7Zv, "devtype_s7_zv"},
    {params::kS7Zv50, "devtype_s7_zv50"},
    {params::kS7ZvPro, "devtype_s7_zvpro"},
    {params::kS7ZvUsb, "devtype_s7_zvusb"},
    {params::kS7Cif, "devtype_s7_pb_cif"},
    {params::kS7Cifx, "devtype_s7_pb_cifx"},
    {params::kS7Softing, "devtype_s7_pb_softing"},
    {params::kS7Tcpip, "devtype_s7_tcpip"},
    {params::kS7TcpipTia, "devtype_s7_tcpip_tia"},
    {params::kS7ConnIe, "devtype_s7_connie"},
    {params::kS7Pccp, "devtype_s7_pccp"},
    {params::kS7Ppi, "devtype_s7_ppi"},
    {params::kS7RedConn, "devtype_s7_redconn"},
    {params::kS5As511, "devtype_s5_as511"},
    {params::kS5Tcpip, "devtype_s5_tcpip"},
    {params::kRfc1006, "devtype_rfc_1006"},
    {params::kRk, "devtype_rk512"},
    {22, "devtype_iec_codesys"},
    {23, "devtype_iec_ads"},
    {24, "devtype_opc"}};
// LoadDeviceTypeTable indexes its marks and this table with the same counter up to
// kDeviceTypeRows, so a new candidate needs the constant in the header raised too.
static_assert(std::size(kDeviceTypeCandidates) == kDeviceTypeRows);

constexpr std::int32_t kAccessPointBufferSize = 4096;
constexpr std::int32_t kModemBufferSize = 2048;
// LoadAccessPoints leaves out access points whose protocol lies outside this range.
constexpr std::int32_t kFirstListedProtocol = 1;
constexpr std::int32_t kLastListedProtocol = 4;

template <std::size_t N>
void Fill(TextTable& table, const KeyRow (&rows)[N], const Translator& texts) {
  // Clearing first lets a second load replace the rows instead of doubling them.
  table.Clear();
  for (const KeyRow& r : rows) table.Add(r.code, texts.Translate(r.key));
}

// The NUL-ended strings of a buffer, up to the first empty one or the end of
// the bytes given; a last string without its NUL is cut at the end.
std::vector<std::string> SplitStrings(const char* buffer, std::size_t bytes) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < bytes && buffer[pos] != '\0') {
    // The search is limited to the bytes that remain. For "AB", NUL, "CD", NUL, NUL the loop takes
    // "AB" at 0 and "CD" at 3, then stops at 6 on the empty string. A last string without its NUL
    // moves pos past bytes, which also ends the loop.
    const void* end = std::memchr(buffer + pos, '\0', bytes - pos);
    const std::size_t len =
        end == nullptr ? bytes - pos : static_cast<const char*>(end) - (buffer + pos);
    out.emplace_back(buffer + pos, len);
    pos += len + 1;
  }
  return out;
}

// Case is ignored for letters of their own, not for the trail byte of a
// double-byte character.
bool EqualNoCase(const std::string& a, const std::string& b) {
  return platform::LowerPathLetters(a) == platform::LowerPathLetters(b);
}

}  // namespace

// An empty result can also come from a row whose text is empty, such as code 0 of the bus rates;
// HasCode tells the two apart.
std::string TextTable::TextOfCode(std::int32_t code) const {
  for (const TextTableEntry& r : m_Rows)
    if (r.code == code) return r.text;
  return {};
}

// The comparison is exact, including case. If two codes share one translation, the text leads back
// to the earlier row only.
std::int32_t TextTable::CodeOfText(const std::string& text, std::int32_t notFound) const {
  for (const TextTableEntry& r : m_Rows)
    if (r.text == text) return r.code;
  return notFound;
}

bool TextTable::HasCode(std::int32_t code) const {
  return std::any_of(m_Rows.begin(), m_Rows.end(),
                     [code](const TextTableEntry& r) { return r.code == code; });
}

// Copies the texts in row order, so index i of the result belongs to row i of the table.
std::vector<std::string> TextTable::Texts() const {
  std::vector<std::string> out;
  for (const TextTableEntry& r : m_Rows) out.push_back(r.text);
  return out;
}

void TextTables::LoadTextTables(const ProgramOptions& options, const Translator& texts,
                                AccessPointNamesFn names, AccessPointProtocolFn protocol,
                                TapiModemNamesFn modems) {
  // Kept for BusProfilesFor, which is called later without the options.
  m_UseS7200 = options.IsUseS7200();
  LoadDeviceTypeTable(options.GetDeviceListOption(), texts);
  Fill(m_ComBaud, kComBaud, texts);
  Fill(m_BusBaud, kBusBaud, texts);
  m_BusBaud.Add(0, {});  // the thirteenth slot stays empty
  Fill(m_Parity, kParity, texts);
  Fill(m_Handshake, kHandshake, texts);
  Fill(m_DialType, kDialType, texts);
  // The code 0 row and the digit rows do not clash, because the digits are stored as characters:
  // '0' is 48, and '3' gives code 51 with the key "mdm_answer_3".
  m_AutoAnswer.Clear();
  m_AutoAnswer.Add(0, texts.Translate("mdm_answer_standard"));
  for (char digit = '0'; digit <= '9'; ++digit)
    m_AutoAnswer.Add(digit, texts.Translate(std::string("mdm_answer_") + digit));
  Fill(m_DialTone, kDialTone, texts);
  // BusProfilesFor hands out pointers into this vector, so a new load invalidates those obtained
  // before.
  m_BusProfiles.clear();
  for (const ProfileRow& r : kBusProfiles)
    m_BusProfiles.push_back({texts.Translate(r.key), r.profile, r.mask});
  m_ConnType.Clear();
  m_ConnType.Add(0, texts.Translate("conn_pg"));
  m_ConnType.Add(1, texts.Translate("conn_op"));
  m_ConnType.Add(2, texts.Translate("conn_sonst"));
  // These two rows exist only if the options allow them; ConnTypesFor can hide them but cannot
  // bring back a row left out here.
  if (options.IsUseProjConn()) m_ConnType.Add(kConnProj, texts.Translate("conn_proj"));
  if (options.IsUseRouting()) m_ConnType.Add(kConnRoute, texts.Translate("conn_route"));
  Fill(m_ConnTypeEx, kConnTypeEx, texts);
  m_CpuFamily.Clear();
  m_CpuFamily.Add(0, texts.Translate("cpu_family_s7_300_400"));
  if (options.IsUseS7200()) m_CpuFamily.Add(kCpuS7200, texts.Translate("cpu_family_s7_200"));
  if (options.IsUseS71200()) m_CpuFamily.Add(kCpuS71200, texts.Translate("cpu_family_s7_1200"));
  if (options.IsUseS7LOGO()) m_CpuFamily.Add(kCpuLogo, texts.Translate("cpu_family_s7_logo"));
  // The TIA families are added whatever the options say; CpuFamiliesFor decides by its mask
  // whether they are offered.
  m_CpuFamily.Add(40, texts.Translate("cpu_family_s7_auto_tia"));
  m_CpuFamily.Add(20, texts.Translate("cpu_family_s7_1200_tia"));
  m_CpuFamily.Add(21, texts.Translate("cpu_family_s7_1200v4_tia"));
  m_CpuFamily.Add(30, texts.Translate("cpu_family_s7_1500_tia"));
  LoadModems(modems);
  LoadAccessPoints(names, protocol);
  Fill(m_IecInterface, kIecInterface, texts);
  // Must follow the Fill above, as it copies that table's texts; the copy lets IecInterfaceTexts
  // return a reference.
  m_IecTexts = m_IecInterface.Texts();
  m_Yes = texts.Translate("ja");
  m_No = texts.Translate("nein");
}

// Works in two passes: the setting's names only set marks, then the marked candidates are added in
// table order. The order of the names therefore has no effect, and a name given twice yields one
// row.
void TextTables::LoadDeviceTypeTable(const std::string& deviceList, const Translator& texts) {
  bool marked[kDeviceTypeRows] = {};
  std::string rest = deviceList;
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    // Without a comma find gives npos, so substr takes all that is left. "A,B" gives "A", then
    // "B", and the empty rest ends the loop. Blanks around a name are passed on with it.
    const std::string item = rest.substr(0, comma);
    rest = comma == std::string::npos ? std::string() : rest.substr(comma + 1);
    const std::int32_t code = Tarlin_Xml_DevTypeCode(item.c_str());
    if (code == kDeviceTypeNone) continue;
    for (int i = 0; i < kDeviceTypeRows; ++i)
      if (kDeviceTypeCandidates[i].code == code) marked[i] = true;
  }
  m_DeviceTypes.Clear();
  // This row must stay first: DeviceTypeText shows row 0 for a code that is not offered.
  m_DeviceTypes.Add(kDeviceTypeNotSupported, texts.Translate("devtype_not_supported"));
  m_DeviceTypes.Add(kDeviceTypeNone, texts.Translate("devtype_not_active"));
  for (int i = 0; i < kDeviceTypeRows; ++i)
    if (marked[i])
      m_DeviceTypes.Add(kDeviceTypeCandidates[i].code, texts.Translate(kDeviceTypeCandidates[i].key));
}

// The result is a device type code, not a yes or no, and can be used directly as the type to show.
std::int32_t TextTables::IsKnownDeviceType(std::int32_t code) const {
  return m_DeviceTypes.HasCode(code) ? code : kDeviceTypeNotSupported;
}

// The count is checked because the table has no row 0 before the first load; the text is then
// empty.
std::string TextTables::DeviceTypeText(std::int32_t code) const {
  if (m_DeviceTypes.HasCode(code)) return m_DeviceTypes.TextOfCode(code);
  return m_DeviceTypes.Count() > 0 ? m_DeviceTypes.Rows()[0].text : std::string();
}

// An unknown text gives -1, the same value as kDeviceTypeNone, so the caller cannot tell it from
// the "not active" row.
std::int32_t TextTables::FindDeviceTypeByText(const std::string& text) const {
  return m_DeviceTypes.CodeOfText(text);
}

void TextTables::LoadAccessPoints(AccessPointNamesFn names, AccessPointProtocolFn protocol) {
  // Cleared before the checks, so a missing function or a failed call leaves an empty list rather
  // than the previous one.
  m_AccessPoints.clear();
  if (names == nullptr || protocol == nullptr) return;
  // One byte beyond what the entry may fill keeps the last string ended.
  std::vector<char> buffer(kAccessPointBufferSize + 1, '\0');
  if (names(buffer.data(), kAccessPointBufferSize) < 0) return;
  for (const std::string& entry : SplitStrings(buffer.data(), kAccessPointBufferSize)) {
    // An entry is a name, optionally followed by a tab and a description; without a tab the whole
    // entry is the name. "A", tab, "B" is displayed as "A => B", and "A" alone as "A".
    const std::size_t tab = entry.find('\t');
    AccessPoint ap;
    ap.name = entry.substr(0, tab);
    if (tab != std::string::npos) ap.description = entry.substr(tab + 1);
    ap.protocol = protocol(ap.name.c_str());
    if (ap.protocol < kFirstListedProtocol || ap.protocol > kLastListedProtocol) continue;
    ap.display = ap.description.empty() ? ap.name : ap.name + " => " + ap.description;
    m_AccessPoints.push_back(std::move(ap));
  }
}

// The result is an index into AccessPoints() and holds until the next load. A null name is
// searched as an empty one.
int TextTables::FindAccessPoint(const char* name) const {
  const std::string wanted = name == nullptr ? std::string() : std::string(name);
  for (std::size_t i = 0; i < m_AccessPoints.size(); ++i)
    if (EqualNoCase(m_AccessPoints[i].name, wanted)) return static_cast<int>(i);
  return -1;
}

// Can still return -1, namely when the default access point is not in the list either.
int TextTables::FindAccessPointOrDefault(const char* name) const {
  const int i = FindAccessPoint(name);
  return i >= 0 ? i : FindAccessPoint(kDefaultAccessPoint);
}

// Listed protocols run from 1 to 4, so -1 clearly means that neither the name nor the default was
// found.
std::int32_t TextTables::FindAccessPointProtocol(const char* name) const {
  const int i = FindAccessPointOrDefault(name);
  return i >= 0 ? m_AccessPoints[static_cast<std::size_t>(i)].protocol : -1;
}

void TextTables::LoadModems(TapiModemNamesFn modems) {
  m_Modems.clear();
  if (modems == nullptr) return;
  std::vector<char> buffer(kModemBufferSize, '\0');
  const std::int32_t filled = modems(buffer.data(), kModemBufferSize);
  if (filled <= 0) return;
  // The returned value is taken as the number of bytes filled; the cap keeps the split inside the
  // buffer if it exceeds 2048.
  const std::size_t bytes = std::min<std::size_t>(static_cast<std::size_t>(filled), buffer.size());
  m_Modems = SplitStrings(buffer.data(), bytes);
}

std::string TextTables::BusProfileText(std::int32_t profile) const {
  for (const BusProfileEntry& e : m_BusProfiles)
    if (e.profile == profile) return e.text;
  return {};
}

// -1 stands for no match, since 0 is a real profile.
std::int32_t TextTables::BusProfileFromText(const std::string& text) const {
  for (const BusProfileEntry& e : m_BusProfiles)
    if (e.text == text) return e.profile;
  return -1;
}

std::vector<const BusProfileEntry*> TextTables::BusProfilesFor(std::int32_t deviceType) const {
  std::vector<const BusProfileEntry*> out;
  // The modulo keeps the shift within 32 bits for any code: type 35 tests bit 3, and -1, converted
  // to unsigned, tests bit 31.
  const std::uint32_t bit = 1u << (static_cast<std::uint32_t>(deviceType) % 32u);
  for (const BusProfileEntry& e : m_BusProfiles) {
    if ((e.deviceTypeMask & bit) == 0) continue;
    // The PPI row needs both its mask bit and the S7-200 option read at load time.
    if (e.profile == kProfilePpi && !m_UseS7200) continue;
    out.push_back(&e);
  }
  return out;
}

std::vector<TextTableEntry> TextTables::ConnTypesFor(bool projConn, bool routing) const {
  std::vector<TextTableEntry> out;
  for (const TextTableEntry& r : m_ConnType.Rows()) {
    // Rows with other codes pass without a condition, so the basic types are in every result.
    if (r.code == kConnProj && !projConn) continue;
    if (r.code == kConnRoute && !routing) continue;
    out.push_back(r);
  }
  return out;
}

std::vector<TextTableEntry> TextTables::CpuFamiliesFor(std::uint32_t mask) const {
  std::vector<TextTableEntry> out;
  for (const TextTableEntry& r : m_CpuFamily.Rows()) {
    // Mask 3 selects codes 0 and 1; code 40 answers to bit 8, as 40 % 32 = 8.
    const bool inMask = (mask & (1u << (static_cast<std::uint32_t>(r.code) % 32u))) != 0;
    // Mask 64 is bit 6, which no loaded family code maps to, so it yields the TIA rows alone. Mask
    // 65 is not equal to 64 and yields only code 0.
    const bool tia =
        mask == kTiaFamilyMask && r.code >= kFirstTiaFamily && r.code <= kLastTiaFamily;
    if (inMask || tia) out.push_back(r);
  }
  return out;
}

// Falls back to 0, the "conn_pg" row. Project and routing codes also become 0 when the options
// kept their rows out of the table.
std::int32_t TextTables::IsKnownConnType(std::int32_t code) const {
  return m_ConnType.HasCode(code) ? code : 0;
}

std::int32_t TextTables::IsKnownConnTypeEx(std::int32_t code) const {
  return m_ConnTypeEx.HasCode(code) ? code : 0;
}

}  // namespace config
