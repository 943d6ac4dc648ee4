// The modem line names of the configuration program's store against a
// scripted TAPI of our own (put in place of the system's library): which
// lines are listed, their names, how the names fill the caller's buffer, the
// capabilities read with growing buffers and its bounds; and once against
// the system's own TAPI (missing natively, wine's tapi32 under wine).
#include "params/tapi_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "params/param_store.h"
#include "platform/tapi.h"

namespace {

namespace tapi = platform::tapi;

constexpr std::uint32_t kData = tapi::kLineMediaModeDataModem;
constexpr std::uint32_t kVoice = 0x04;  // interactive voice
constexpr std::uint32_t kMakeCall = tapi::kLineFeatureMakeCall;
constexpr std::uint32_t kFixedPart = sizeof(tapi::LineDevCaps);
constexpr std::uint32_t kNegotiated = 0x20000;

// One answer of lineGetDevCapsA before the line's record is filled.
struct Step {
  std::int32_t result;
  std::uint32_t needed;
};

struct ScriptLine {
  std::string name;
  std::uint32_t mediaModes = kData | kVoice;
  std::uint32_t features = kMakeCall;
  std::int32_t negotiate = 0;
  bool nameless = false;
  std::vector<Step> steps;  // answered first, one a call
  // Set: the record's line name size, offset and used size as given.
  bool rawName = false;
  std::uint32_t nameSize = 0, nameOffset = 0, usedSize = 0;
};

struct Script {
  std::int32_t initResult = 0;
  bool setsCount = true;  // false: leaves the count as it was (as wine's does)
  std::vector<ScriptLine> lines;
  bool missingEntry = false;

  // What the enumerator did.
  int opens = 0, closesLibrary = 0, shutdowns = 0, lineCloses = 0;
  std::string appName;
  std::uint32_t versionIn = 0;
  tapi::LineInitializeExParams params{};
  std::vector<std::uint32_t> negotiateRange;  // low, high of each call
  std::vector<std::vector<std::uint32_t>> offered;  // per line, the total size of each call
  std::vector<std::uint32_t> capsVersion;          // the API version given to each call
  std::vector<std::uint32_t> extVersion;
};

Script* g_Script = nullptr;
int g_LineApp = 0;  // its address is the line application handle

std::int32_t PLATFORM_STDCALL ScriptInitialize(tapi::LineApp* app, void*, void*, const char* name,
                                               std::uint32_t* numDevs, std::uint32_t* version,
                                               tapi::LineInitializeExParams* params) {
  g_Script->appName = name;
  g_Script->versionIn = *version;
  g_Script->params = *params;
  if (g_Script->initResult != 0) return g_Script->initResult;
  *app = &g_LineApp;
  if (g_Script->setsCount) *numDevs = static_cast<std::uint32_t>(g_Script->lines.size());
  *version = kNegotiated;
  return 0;
}

std::int32_t PLATFORM_STDCALL ScriptNegotiate(tapi::LineApp app, std::uint32_t id, std::uint32_t low,
                                              std::uint32_t high, std::uint32_t* version,
                                              tapi::LineExtensionId* ext) {
  EXPECT_EQ(app, &g_LineApp);
  g_Script->negotiateRange.push_back(low);
  g_Script->negotiateRange.push_back(high);
  const ScriptLine& line = g_Script->lines.at(id);
  if (line.negotiate != 0) return line.negotiate;
  *version = kNegotiated;
  ext->id[0] = id;
  return 0;
}

std::int32_t PLATFORM_STDCALL ScriptGetDevCaps(tapi::LineApp, std::uint32_t id, std::uint32_t version,
                                               std::uint32_t extVersion, tapi::LineDevCaps* caps) {
  const std::uint32_t total = caps->totalSize;
  auto& offered = g_Script->offered.at(id);
  offered.push_back(total);
  g_Script->capsVersion.push_back(version);
  g_Script->extVersion.push_back(extVersion);
  const ScriptLine& line = g_Script->lines.at(id);
  auto* bytes = reinterpret_cast<std::uint8_t*>(caps);
  if (offered.size() <= line.steps.size()) {
    const Step& step = line.steps[offered.size() - 1];
    caps->neededSize = step.needed;
    caps->usedSize = kFixedPart;
    return step.result;
  }
  const std::uint32_t needed = kFixedPart + static_cast<std::uint32_t>(line.name.size()) + 1;
  EXPECT_GE(total, needed) << "the script's lines fit in the buffer offered";
  caps->neededSize = caps->usedSize = needed;
  caps->permanentLineId = 1000 + id;
  caps->mediaModes = line.mediaModes;
  caps->lineFeatures = line.features;
  std::memcpy(bytes + kFixedPart, line.name.c_str(), line.name.size() + 1);
  caps->lineNameOffset = kFixedPart;
  caps->lineNameSize = line.nameless ? 0 : static_cast<std::uint32_t>(line.name.size()) + 1;
  if (line.rawName) {
    caps->lineNameSize = line.nameSize;
    caps->lineNameOffset = line.nameOffset;
    caps->usedSize = line.usedSize;
  }
  return 0;
}

std::int32_t PLATFORM_STDCALL ScriptClose(tapi::Line) {
  ++g_Script->lineCloses;
  return 0;
}

std::int32_t PLATFORM_STDCALL ScriptShutdown(tapi::LineApp app) {
  EXPECT_EQ(app, &g_LineApp);
  ++g_Script->shutdowns;
  return 0;
}

int g_Library = 0;

platform::LibHandle ScriptOpen() {
  ++g_Script->opens;
  return &g_Library;
}

void* ScriptFind(platform::LibHandle lib, const char* name) {
  EXPECT_EQ(lib, &g_Library);
  const std::string n = name;
  if (n == "lineInitializeExA") return reinterpret_cast<void*>(&ScriptInitialize);
  if (n == "lineNegotiateAPIVersion") return reinterpret_cast<void*>(&ScriptNegotiate);
  if (n == "lineGetDevCapsA") return reinterpret_cast<void*>(&ScriptGetDevCaps);
  if (n == "lineClose") return reinterpret_cast<void*>(&ScriptClose);
  if (n == "lineShutdown" && !g_Script->missingEntry) return reinterpret_cast<void*>(&ScriptShutdown);
  return nullptr;
}

void ScriptCloseLibrary(platform::LibHandle lib) {
  EXPECT_EQ(lib, &g_Library);
  ++g_Script->closesLibrary;
}

const tapi::TapiLibraryProvider kScriptedTapi{&ScriptOpen, &ScriptFind, &ScriptCloseLibrary};

class TapiModemNames : public ::testing::Test {
 protected:
  void SetUp() override {
    g_Script = &m_Script;
    tapi::SetTapiLibraryProviderForTest(&kScriptedTapi);
  }
  void TearDown() override {
    tapi::SetTapiLibraryProviderForTest(nullptr);
    g_Script = nullptr;
  }
  ScriptLine& Add(const std::string& name) {
    m_Script.lines.push_back(ScriptLine{});
    m_Script.lines.back().name = name;
    m_Script.offered.emplace_back();
    return m_Script.lines.back();
  }
  // Calls with a buffer of len bytes, filled beforehand so that the zero
  // fill shows.
  std::int32_t Names(std::int32_t len) {
    m_Buffer.assign(static_cast<std::size_t>(len), '\xCC');
    return TRL_GetTapiModemNames(m_Buffer.data(), len);
  }
  // The buffer as the text the result gives, NULs shown as '|'; the rest
  // must be zero.
  std::string Text(std::int32_t result) const {
    std::string out;
    for (std::int32_t i = 0; i < result; ++i) out += m_Buffer[static_cast<std::size_t>(i)] == '\0' ? '|' : m_Buffer[static_cast<std::size_t>(i)];
    for (std::size_t i = static_cast<std::size_t>(result < 0 ? 0 : result); i < m_Buffer.size(); ++i)
      EXPECT_EQ(m_Buffer[i], '\0') << "byte " << i;
    return out;
  }

  Script m_Script;
  std::vector<char> m_Buffer;
};

TEST_F(TapiModemNames, UsableModemLinesInDeviceOrder) {
  Add("Modem A");
  Add("Voice only").mediaModes = kVoice;
  Add("No calls").features = 0x01 | 0x02;
  Add("Modem B");
  Add("Negotiation fails").negotiate = static_cast<std::int32_t>(0x8000002C);
  Add("nameless").nameless = true;
  Add("Data only").mediaModes = kData;
  const std::int32_t r = Names(200);
  EXPECT_EQ(Text(r), "Modem A|Modem B|Unkown name|Data only|");

  EXPECT_EQ(m_Script.appName, "TAPI-Module for ORVIX-Tarlin40");
  EXPECT_EQ(m_Script.versionIn, 0x20001u);
  const std::uint32_t recordSize = sizeof(void*) == 8 ? 28 : 24;
  EXPECT_EQ(m_Script.params.totalSize, recordSize);
  EXPECT_EQ(m_Script.params.neededSize, recordSize);
  EXPECT_EQ(m_Script.params.usedSize, recordSize);
  EXPECT_EQ(m_Script.params.options, 2u) << "an event";
  for (std::size_t i = 0; i < m_Script.negotiateRange.size(); i += 2) {
    EXPECT_EQ(m_Script.negotiateRange[i], 0x10004u);
    EXPECT_EQ(m_Script.negotiateRange[i + 1], 0x20001u);
  }
  EXPECT_EQ(m_Script.negotiateRange.size(), 14u) << "every line is examined";
  EXPECT_TRUE(m_Script.offered[4].empty()) << "no capabilities after a failed negotiation";
  for (std::uint32_t v : m_Script.capsVersion) EXPECT_EQ(v, kNegotiated);
  for (std::uint32_t v : m_Script.extVersion) EXPECT_EQ(v, 0u);
  EXPECT_EQ(m_Script.shutdowns, 1);
  EXPECT_EQ(m_Script.lineCloses, 0) << "no line was opened";
  EXPECT_EQ(m_Script.opens, 1);
  EXPECT_EQ(m_Script.closesLibrary, 1);
}

TEST_F(TapiModemNames, FortyLinesAllExaminedAndListed) {
  std::string want;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "Line " + std::to_string(100 + i);
    Add(name);
    want += name + "|";
  }
  const std::int32_t r = Names(400);
  EXPECT_EQ(r, 40 * 9);
  EXPECT_EQ(Text(r), want);
}

TEST_F(TapiModemNames, TheWalkStopsAtTheFirstNameThatDoesNotFit) {
  Add("Alpha");
  Add("Bravo-long-name");
  Add("C");
  struct Case {
    std::int32_t len;
    const char* text;
  };
  // A name needs its length + 1 bytes, and one byte beyond stays zero.
  const Case cases[] = {{1, ""}, {5, ""}, {6, "Alpha|"}, {7, "Alpha|"}, {21, "Alpha|"},
                        {22, "Alpha|Bravo-long-name|"}, {23, "Alpha|Bravo-long-name|"},
                        {24, "Alpha|Bravo-long-name|C|"}};
  for (const Case& c : cases) {
    const std::int32_t r = Names(c.len);
    EXPECT_EQ(Text(r), c.text) << c.len;
  }
}

TEST_F(TapiModemNames, CapabilitiesReadWithASecondAndAThirdLargerBuffer) {
  Add("Grows").steps = {{tapi::kLineErrStructureTooSmall, 1500}, {0, 3000}};
  Add("Plain");
  const std::int32_t r = Names(100);
  EXPECT_EQ(Text(r), "Grows|Plain|");
  EXPECT_EQ(m_Script.offered[0], (std::vector<std::uint32_t>{1024, 1500, 3000}));
  EXPECT_EQ(m_Script.offered[1], (std::vector<std::uint32_t>{1024}));
}

// A TAPI that asks for no more room than it was given, or for more than any
// line needs, leaves the line unlisted after one call instead of looping.
TEST_F(TapiModemNames, AskingForRoomEndsUnlistedWhenItDoesNotGrowOrPassesTheCap) {
  Add("Same size").steps = {{tapi::kLineErrStructureTooSmall, 1024}};
  Add("Smaller").steps = {{tapi::kLineErrStructureTooSmall, 100}};
  Add("Huge").steps = {{0, 0x7FFFFFFF}};
  Add("Past the cap").steps = {{tapi::kLineErrStructureTooSmall, 2000}, {tapi::kLineErrStructureTooSmall, 2u * 1024 * 1024}};
  Add("Other error").steps = {{static_cast<std::int32_t>(0x80000048), 5000}};
  Add("Fine");
  const std::int32_t r = Names(100);
  EXPECT_EQ(Text(r), "Fine|");
  EXPECT_EQ(m_Script.offered[0].size(), 1u);
  EXPECT_EQ(m_Script.offered[1].size(), 1u);
  EXPECT_EQ(m_Script.offered[2].size(), 1u);
  EXPECT_EQ(m_Script.offered[3], (std::vector<std::uint32_t>{1024, 2000}));
  EXPECT_EQ(m_Script.offered[4].size(), 1u);
}

// A line name is taken only from bytes TAPI filled, with or without its
// NUL; otherwise the line is "Unkown name".
TEST_F(TapiModemNames, LineNamesOnlyFromTheBytesTapiFilled) {
  auto raw = [&](const std::string& name, std::uint32_t size, std::uint32_t offset, std::uint32_t used) {
    ScriptLine& l = Add(name);
    l.rawName = true;
    l.nameSize = size;
    l.nameOffset = offset;
    l.usedSize = used;
  };
  raw("Modem-without-NUL", 5, kFixedPart, kFixedPart + 18);            // "Modem"
  raw("Beyond used", 12, kFixedPart, kFixedPart + 11);                 // one byte past what TAPI filled
  raw("Past the buffer", 16, 1020, 4000);                              // used claims more than the buffer
  raw("Wrapping", 32, 0xFFFFFFF0u, kFixedPart + 9);                    // offset + size wraps around
  raw("Empty", 1, kFixedPart + 5, kFixedPart + 6);                     // the NUL behind "Empty"
  raw("Exact", 5, kFixedPart, kFixedPart + 5);                         // ends at the last byte filled
  const std::int32_t r = Names(200);
  EXPECT_EQ(Text(r), "Modem|Unkown name|Unkown name|Unkown name|Unkown name|Exact|");
}

TEST_F(TapiModemNames, NoLinesWhenTapiFailsOrReportsNone) {
  Add("Modem");
  m_Script.initResult = static_cast<std::int32_t>(0x80000030);
  EXPECT_EQ(Text(Names(50)), "");
  EXPECT_EQ(m_Script.shutdowns, 0) << "no line application to shut down";
  EXPECT_EQ(m_Script.closesLibrary, 1);

  // Success with the count left as it was: the count cleared first keeps the
  // answer at none.
  m_Script = Script{};
  Add("Modem");
  m_Script.setsCount = false;
  EXPECT_EQ(Text(Names(50)), "");
  EXPECT_TRUE(m_Script.negotiateRange.empty());
  EXPECT_EQ(m_Script.shutdowns, 1);

  // A library without one of the entries counts as no TAPI.
  m_Script = Script{};
  Add("Modem");
  m_Script.missingEntry = true;
  EXPECT_EQ(Text(Names(50)), "");
  EXPECT_TRUE(m_Script.appName.empty());
  EXPECT_EQ(m_Script.closesLibrary, 1);
}

TEST_F(TapiModemNames, BadArguments) {
  Add("Modem");
  char one = 'x';
  EXPECT_EQ(TRL_GetTapiModemNames(nullptr, 10), static_cast<std::int32_t>(trl::TRL_ERR_BAD_PARAM));
  EXPECT_EQ(TRL_GetTapiModemNames(&one, 0), static_cast<std::int32_t>(trl::TRL_ERR_BAD_PARAM));
  EXPECT_EQ(TRL_GetTapiModemNames(&one, -1), static_cast<std::int32_t>(trl::TRL_ERR_BAD_PARAM));
  EXPECT_EQ(one, 'x');
  EXPECT_EQ(m_Script.opens, 0);
}

// The system's own TAPI: missing natively; under wine its tapi32 (bound
// from the system folder) answers success and leaves the line count as it
// was, so there are no lines either.
TEST(TapiSystem, NoModemLinesAndTheBufferZeroed) {
  const std::string libraryName = platform::SharedLibraryFileName("x");
  const bool windows = libraryName.size() > 4 && libraryName.substr(libraryName.size() - 4) == ".dll";
  tapi::TapiTable table;
  EXPECT_EQ(tapi::LoadTapiTable(table), windows) << "tapi32 and its five entries on Windows only";
  EXPECT_EQ(table.lineShutdown != nullptr, windows);
  tapi::ReleaseTapiTable(table);
  EXPECT_EQ(table.library, nullptr);

  std::vector<char> buffer(64, '\xCC');
  EXPECT_EQ(TRL_GetTapiModemNames(buffer.data(), 64), 0);
  EXPECT_EQ(buffer, std::vector<char>(64, '\0'));
}

}  // namespace
