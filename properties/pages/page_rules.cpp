/*
 * Converts between stored settings and what the pages show, formats versions and dates, joins
 * paths and supplies the help tables. Selections and languages out of range fall back to 0, while
 * the path functions return false and leave their output alone. Nothing is remembered between
 * calls except the help tables, which are built at the first request and then handed out by
 * reference.
 */
#include "properties/pages/page_rules.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <utility>

#include "platform/module.h"

namespace props {

namespace {

constexpr std::size_t kPortPrefixChars = 3;  // "COM"
constexpr std::uint32_t kMillisPerSecond = 1000;
constexpr std::uint32_t kLanguageFollow = 0;
constexpr std::uint32_t kLanguageLast = 2;

using Range = std::pair<std::uint32_t, std::uint32_t>;

// Ranges include both ends. Each id gives the pair {id, 0x20000 + id}, so {2200, 2203} yields four
// pairs, the first being 2200 and 133272, and then the two zeros at which WinHelp stops reading.
std::vector<std::uint32_t> Table(std::initializer_list<Range> ranges,
                                 std::initializer_list<std::pair<std::uint32_t, std::uint32_t>> special = {}) {
  std::vector<std::uint32_t> t;
  for (const Range& r : ranges) {
    for (std::uint32_t id = r.first; id <= r.second; ++id) {
      t.push_back(id);
      t.push_back(kControlContextBase + id);
    }
  }
  for (const auto& s : special) {
    t.push_back(s.first);
    t.push_back(s.second);
  }
  t.push_back(0);
  t.push_back(0);
  return t;
}

std::map<HelpTableId, std::vector<std::uint32_t>> MakeTables() {
  // Left out of the ranges below, so that 2530 appears once only, paired with 131072 + 2529 =
  // 133601.
  constexpr std::uint32_t kUpDown = 2530;
  constexpr std::uint32_t kOwnAddress = 2529;
  return {
      {HelpTableId::kBusZV, Table({{2000, 2010}, {2121, 2124}})},
      {HelpTableId::kBusZVPro, Table({{2020, 2029}, {2140, 2144}})},
      {HelpTableId::kBusZVUsb, Table({{2040, 2049}})},
      {HelpTableId::kBoard, Table({{2100, 2110}})},
      {HelpTableId::kSoftPlc, Table({{2080, 2082}})},
      {HelpTableId::kLibDevice, Table({{2187, 2187}})},
      {HelpTableId::kSerial, Table({{2188, 2189}})},
      {HelpTableId::kOptions, Table({{2200, 2203}})},
      {HelpTableId::kDiagnosis, Table({{2300, 2302}, {2311, 2311}, {2310, 2310}})},
      {HelpTableId::kStationZV, Table({{2420, 2423}})},
      {HelpTableId::kSearchZV, Table({{2500, 2504}})},
      // The up-down control shows the help of its buddy, the own-address edit.
      {HelpTableId::kPropertiesZV,
       Table({{2520, 2524}, {2526, 2529}, {2531, 2535}}, {{kUpDown, kControlContextBase + kOwnAddress}})},
      {HelpTableId::kChangeIp, Table({{2560, 2563}})},
      {HelpTableId::kStationZVPro, Table({{2430, 2435}})},
      {HelpTableId::kSearchZVPro, Table({{2600, 2604}})},
      {HelpTableId::kProperties, Table({{2620, 2631}, {2660, 2662}, {2640, 2640}})},
      {HelpTableId::kBusParams, Table({{2400, 2407}})},
  };
}

}  // namespace

// The configured port is taken without asking `exists`, and `taken` is not called for it. With
// boardNo 0 and a device at COM3 the mask is 1 + 4 = 5 and the count 2. A boardNo of 32 or more
// matches no port.
PortSet ValidComPorts(std::uint32_t boardNo, const std::function<bool(int port)>& exists,
                      const std::function<void(int port)>& taken) {
  PortSet set;
  for (int n = 1; n <= kMaxComPort; ++n) {
    bool take = static_cast<std::uint32_t>(n) == boardNo + 1;
    if (!take && exists && exists(n)) {
      take = true;
      if (taken) taken(n);
    }
    if (take) {
      set.mask |= 1u << (n - 1);
      ++set.count;
    }
  }
  return set;
}

std::uint32_t BoardNoOfPortText(const std::string& text) {
  if (text.size() <= kPortPrefixChars) return 0;
  // The first three characters are skipped, not checked: "COM12" is read as 12 and gives 11.
  const long n = std::strtol(text.c_str() + kPortPrefixChars, nullptr, 10);
  return n <= 0 ? 0 : static_cast<std::uint32_t>(n - 1);
}

// Rounds up to the next choice: 15000 selects entry 1, which TimeoutOfSelection turns into 30000.
// The loop leaves out the last entry because it takes everything above 30000, even 200000.
int TimeoutSelection(std::uint32_t timeoutMs) {
  if (timeoutMs == 0) return -1;
  for (int i = 0; i < kTimeoutChoices - 1; ++i) {
    if (timeoutMs <= static_cast<std::uint32_t>(kTimeoutSeconds[i]) * kMillisPerSecond) return i;
  }
  return kTimeoutChoices - 1;
}

std::uint32_t TimeoutOfSelection(int index) {
  if (index < 0 || index >= kTimeoutChoices) return 0;
  return static_cast<std::uint32_t>(kTimeoutSeconds[index]) * kMillisPerSecond;
}

std::uint32_t PositionOfSelection(int index, int entries) {
  return index < 0 || index >= entries ? 0 : static_cast<std::uint32_t>(index);
}

std::string FileVersionText(std::uint32_t versionMs, std::uint32_t versionLs) {
  char text[64];
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", static_cast<int>(versionMs >> 16),
                static_cast<int>(versionMs & 0xFFFF), static_cast<int>(versionLs >> 16),
                static_cast<int>(versionLs & 0xFFFF));
  return text;
}

std::string WriteTimeText(int day, int month, int year, int hour, int minute, int second) {
  char text[64];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d  %02d:%02d:%02d", day, month, year, hour, minute, second);
  return text;
}

ListedAs ListingOf(const std::string& fileName) {
  // Only the last dot counts, so "a.dll.bak" is not listed.
  const std::size_t dot = fileName.rfind('.');
  if (dot == std::string::npos) return ListedAs::kNotListed;
  std::string ext = fileName.substr(dot);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // plain char can hold for non-ASCII letters.
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == ".dll") return ListedAs::kFileVersion;
  if (ext == ".hlp" || ext == ".cnt") return ListedAs::kWriteTime;
  return ListedAs::kNotListed;
}

bool JoinPath(const std::string& a, const std::string& b, std::string& out) {
  // The 1 is the terminator: 259 characters fit, 260 do not. No separator is added, so `a` must
  // bring its own backslash when it is a folder.
  if (a.size() + b.size() + 1 > kMaxPathChars) return false;
  out = a + b;
  return true;
}

bool EngineeringBinFolder(const std::string& value, std::string& out) {
  // The empty case must go first, as size() - 1 would wrap around below. "C:\S7\" has its last
  // backslash at 5, the last index, and gets "bin\"; "C:\S7" gets "\bin\".
  if (value.empty() || value.size() >= kMaxPathChars) return false;
  const bool endsInBackslash = platform::FindLastPathChar(value, "\\") == value.size() - 1;
  return JoinPath(value, endsInBackslash ? "bin\\" : "\\bin\\", out);
}

std::uint32_t DisplayLanguageShown(std::uint32_t language) {
  return language <= kLanguageLast ? language : kLanguageFollow;
}

const std::vector<std::uint32_t>& HelpTable(HelpTableId id) {
  static const std::map<HelpTableId, std::vector<std::uint32_t>> tables = MakeTables();
  // at() throws for an id that has no entry, so a new HelpTableId needs a line in MakeTables.
  return tables.at(id);
}

}  // namespace props
