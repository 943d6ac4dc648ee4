// The English resource library and the properties DLL's own resources as
// built: every text through LoadResString, the registry texts per interface
// type, the set of ids, the language, the version blocks, the icon, the
// manifest and the headers of the dialog templates.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "expected_resources.h"
#include "properties/pages/module_state.h"
#include "props_test_support.h"

namespace {

using namespace props_test;
using props::g_Module;

// Language identifier with primary language 0x09 (English) in the low ten bits and sublanguage 2
// (United Kingdom) above them: 2 << 10 is 0x0800, plus 0x09 gives 0x0809.
constexpr WORD kEnglishUk = 0x0809;

// Takes no module argument, so g_Module.resourceLibrary has to be set before the call. The
// conversion to UTF-8 lets the result be compared with the expected texts byte for byte.
std::string Text(UINT id) { return AnsiToUtf8(props::LoadResString(id)); }

// The library installed as resource library of the module state.
class PropsLibrary : public ::testing::Test {
 protected:
  // The assertion comes first: when the library didn't load, gtest skips the test body and no null
  // handle reaches g_Module. Assigning a fresh ModuleState drops whatever an earlier test left in
  // the other fields.
  void SetUp() override {
    ASSERT_NE(library_.get(), nullptr);
    g_Module = props::ModuleState{};
    g_Module.resourceLibrary = library_.get();
  }
  // Runs before library_ is destroyed with the fixture object, so the global state doesn't keep a
  // handle longer than its owner lives.
  void TearDown() override { g_Module = props::ModuleState{}; }

  // gtest builds a new fixture object per test, so each test gets its own DataFile for the
  // library.
  DataFile library_{BinFolder() + "QZPlexonB.dll"};
};

TEST_F(PropsLibrary, EveryUserTextExactly) {
  for (const ExpectedText& expected : kUserTexts) {
    EXPECT_EQ(Text(expected.id), expected.text) << "text " << expected.id;
  }
}

TEST_F(PropsLibrary, RegistryTextsOfTheAdapterTypes) {
  const char* const* blocks[] = {kRegistryTextsType1, kRegistryTextsType2, kRegistryTextsType3};
  for (int type = 1; type <= 3; ++type) {
    for (int offset = 0; offset < kRegistryBlockSize; ++offset) {
      // Blocks start 50 ids apart, beginning at 1000 for type 1. Type 3 with offset 13 gives 1000
      // + 50 * 2 + 13 = 1113.
      UINT id = 1000 + 50 * (type - 1) + offset;
      EXPECT_EQ(Text(id), blocks[type - 1][offset]) << "text " << id;
    }
  }
}

// The types 4, 5, 8 and 9 register with texts of their own: distinct device
// ids (which the PG/PC interface writes back into each logical device),
// aliases, descriptions and default logical devices for the networks each
// type serves; the types 6 and 7 are never registered.
TEST_F(PropsLibrary, RegistryTextsOfTheOtherTypes) {
  // The three flags follow the network order used for the offsets further down: ppi is network 0,
  // mpi 1 and profibus 2.
  struct Type {
    int type;
    const char* deviceId;
    bool ppi, mpi, profibus;
  };
  const Type types[] = {{4, "*SIEQZ04", false, true, true},
                        {5, "*SIEQZ05", true, true, true},
                        {8, "*SIEQZ08", false, true, true},
                        {9, "*SIEQZ09", false, true, false}};
  auto at = [](int type, int offset) { return Text(1000 + 50 * (type - 1) + offset); };
  // Seeded with the texts of types 1 to 3, so that a later insert fails on a clash with those
  // types as well as on one among types 4, 5, 8 and 9.
  std::set<std::string> ids, aliases, names;
  for (int type = 1; type <= 3; ++type) {
    ids.insert(at(type, 0));
    aliases.insert(at(type, 2));
    for (int offset = 13; offset <= 15; ++offset) {
      names.insert(at(type, offset));
    }
  }
  for (const Type& t : types) {
    SCOPED_TRACE("type " + std::to_string(t.type));
    EXPECT_EQ(at(t.type, 0), t.deviceId);
    EXPECT_EQ(at(t.type, 10), t.deviceId);
    // insert().second is false when the value is already in the set, which turns the insertion
    // into the uniqueness check.
    EXPECT_TRUE(ids.insert(at(t.type, 0)).second);
    EXPECT_TRUE(aliases.insert(at(t.type, 2)).second);
    // These offsets need a real text: "?" marks an entry that is present but has no value, while a
    // text starting with "Error:" is the fallback for an id that is missing.
    for (int offset : {1, 3, 4, 11, 12}) {
      EXPECT_NE(at(t.type, offset), "?") << offset;
      EXPECT_EQ(at(t.type, offset).rfind("Error:", 0), std::string::npos) << offset;
    }
    const bool serves[] = {t.ppi, t.mpi, t.profibus};
    for (int net = 0; net < 3; ++net) {
      // The default device name sits at 13 + net and the two descriptions open a group of seven at
      // 16 + 7 * net. For profibus (net 2) that means offsets 15, 30 and 31.
      std::string name = at(t.type, 13 + net);
      std::string german = at(t.type, 16 + 7 * net);
      std::string english = at(t.type, 17 + 7 * net);
      if (serves[net]) {
        EXPECT_NE(name, "?");
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_NE(german, "?");
        EXPECT_NE(english, "?");
      } else {
        EXPECT_EQ(name, "?");
        EXPECT_EQ(german, "?");
        EXPECT_EQ(english, "?");
      }
      // The other five entries of the group stay at "?" even for a network that is served. They
      // are offsets 18 to 22, 25 to 29 and 32 to 36, so together with the descriptions the three
      // groups cover 16 to 36 without a gap.
      for (int further = 18; further <= 22; ++further) {
        EXPECT_EQ(at(t.type, further + 7 * net), "?");
      }
    }
    for (int offset = 5; offset <= 9; ++offset) {
      EXPECT_EQ(at(t.type, offset), "?");
    }
  }
  // Type 6 has no entry at offsets 13 and 14, so these are left out here and checked for the
  // fallback text after the loop: 1000 + 50 * 5 + 13 = 1263, and 1264 after it.
  for (int offset = 0; offset < kRegistryBlockSize; ++offset) {
    if (offset != 13 && offset != 14) {
      EXPECT_EQ(at(6, offset), "?") << offset;
    }
    EXPECT_EQ(at(7, offset), "?") << offset;
  }
  EXPECT_EQ(at(6, 13), "Error: 1263");
  EXPECT_EQ(at(6, 14), "Error: 1264");
}

TEST_F(PropsLibrary, ModelNamesOfThePro) {
  std::set<std::string> models;
  for (UINT id = 600; id <= 609; ++id) {
    std::string model = Text(id);
    // A missing id has to be ruled out separately, because the fallback text contains the id and
    // would therefore pass the uniqueness check.
    EXPECT_EQ(model.rfind("Error:", 0), std::string::npos) << id;
    EXPECT_TRUE(models.insert(model).second) << model;
  }
}

// Every text id the library carries, read from its string blocks.
std::set<unsigned> CarriedIds(HMODULE module) {
  std::set<unsigned> ids;
  // Type 6 is RT_STRING. The callback must be a lambda without captures to convert to a function
  // pointer, so the result set travels through the LONG_PTR parameter.
  EnumResourceNamesA(
      module, MAKEINTRESOURCEA(6),
      [](HMODULE m, LPCSTR, LPSTR name, LONG_PTR param) -> BOOL {
        auto* out = reinterpret_cast<std::set<unsigned>*>(param);
        // String blocks are named by number, so the name pointer holds the block number itself and
        // is not dereferenced.
        unsigned block = static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(name));
        HRSRC info = FindResourceA(m, name, MAKEINTRESOURCEA(6));
        const auto* data = static_cast<const WORD*>(LockResource(LoadResource(m, info)));
        DWORD words = SizeofResource(m, info) / sizeof(WORD);
        DWORD at = 0;
        // A block holds 16 entries, each a length word followed by that many UTF-16 units with no
        // terminator. Length 0 means that the id has no text. Blocks count from 1: entry 13 of
        // block 19 is id 18 * 16 + 13 = 301.
        for (unsigned i = 0; i < 16 && at < words; ++i) {
          WORD length = data[at++];
          if (length > 0) {
            out->insert((block - 1) * 16 + i);
          }
          // Skips the characters to reach the next length word; an empty entry moves on by its
          // length word alone.
          at += length;
        }
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&ids));
  return ids;
}

TEST_F(PropsLibrary, NoTextBeyondTheKnownIds) {
  // Compared as a whole set, so the test fails on an extra id in the library as well as on a
  // missing one.
  std::set<unsigned> expected;
  for (const ExpectedText& text : kUserTexts) {
    expected.insert(text.id);
  }
  for (unsigned id = 600; id <= 609; ++id) {
    expected.insert(id);
  }
  for (int type = 1; type <= 9; ++type) {
    for (int offset = 0; offset < kRegistryBlockSize; ++offset) {
      if (!(type == 6 && (offset == 13 || offset == 14))) {
        expected.insert(1000 + 50 * (type - 1) + offset);
      }
    }
  }
  EXPECT_EQ(CarriedIds(library_.get()), expected);
}

TEST_F(PropsLibrary, AMissingIdGivesTheFallbackText) {
  // Several of these lie just past a range in use: 610 follows the model names, 1037 follows
  // offset 36 of type 1, and 1450 is where a tenth type would start. 0 and 65535 are the ends of
  // the 16-bit id range.
  for (UINT id : {0u, 300u, 363u, 366u, 369u, 408u, 423u, 499u, 565u, 610u, 1037u, 1263u, 1450u, 65535u}) {
    EXPECT_EQ(props::LoadResString(id), "Error: " + std::to_string(id));
  }
}

// All resources of a module with their languages.
std::vector<std::pair<std::string, WORD>> ResourceLanguages(HMODULE module) {
  struct Walk {
    HMODULE module;
    std::vector<std::pair<std::string, WORD>> found;
  } walk{module, {}};
  // Three nested enumerations go from types to names to languages. Each level hands the same Walk
  // pointer down in its parameter, and the innermost one appends the entry. The calls return only
  // when the enumeration is over, so a local Walk is enough.
  EnumResourceTypesA(
      module,
      [](HMODULE m, LPSTR type, LONG_PTR param) -> BOOL {
        EnumResourceNamesA(
            m, type,
            [](HMODULE m2, LPCSTR type2, LPSTR name, LONG_PTR param2) -> BOOL {
              EnumResourceLanguagesA(
                  m2, type2, name,
                  [](HMODULE, LPCSTR t, LPCSTR n, WORD language, LONG_PTR param3) -> BOOL {
                    auto* w = reinterpret_cast<Walk*>(param3);
                    // A type or name is either a small integer stored in the pointer or a real
                    // string; treating the integer as a string would read an invalid address. Icon
                    // group 100 is labelled "14/100".
                    std::string label = IS_INTRESOURCE(t) ? std::to_string(reinterpret_cast<ULONG_PTR>(t)) : t;
                    label += "/";
                    label += IS_INTRESOURCE(n) ? std::to_string(reinterpret_cast<ULONG_PTR>(n)) : n;
                    // One entry per language, so a resource present in two languages appears twice
                    // and the foreign one is reported by its label.
                    w->found.emplace_back(label, language);
                    return TRUE;
                  },
                  param2);
              return TRUE;
            },
            param);
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&walk));
  return walk.found;
}

TEST_F(PropsLibrary, EveryResourceInEnglishUnitedKingdom) {
  auto resources = ResourceLanguages(library_.get());
  // Guards the loop below, which would pass without checking anything if the enumeration found no
  // resources.
  EXPECT_GT(resources.size(), 40u);
  for (const auto& [name, language] : resources) {
    EXPECT_EQ(language, kEnglishUk) << name;
  }
}

TEST_F(PropsLibrary, IconAndManifest) {
  // Type 14 is RT_GROUP_ICON. Its header consists of three words, reserved, type and count, so
  // header[2] is the number of images.
  HRSRC group = FindResourceA(library_.get(), MAKEINTRESOURCEA(100), MAKEINTRESOURCEA(14));
  ASSERT_NE(group, nullptr);
  const auto* header = static_cast<const WORD*>(LockResource(LoadResource(library_.get(), group)));
  EXPECT_EQ(header[2], 1) << "one icon in group 100";

  HRSRC manifest = FindResourceA(library_.get(), MAKEINTRESOURCEA(2), MAKEINTRESOURCEA(24));
  ASSERT_NE(manifest, nullptr);
  // Resource data carries no terminating null, so the length comes from SizeofResource.
  std::string text(static_cast<const char*>(LockResource(LoadResource(library_.get(), manifest))),
                   SizeofResource(library_.get(), manifest));
  EXPECT_NE(text.find("requestedExecutionLevel level=\"asInvoker\""), std::string::npos);
}

struct Version {
  // Each half packs two numbers, the higher one in the upper word: 0x00030005 is 3.5, and a low
  // half of 0x00000001 adds .0.1, giving 3.5.0.1.
  DWORD fileMs, fileLs, productMs, productLs;
  std::map<std::string, std::string> strings;
  std::string translation;
};

Version ReadVersion(const std::string& path) {
  // Zeroed at the start and returned like that when the file has no readable version data, so the
  // caller's comparisons fail instead of the read crashing.
  Version version{};
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
  std::vector<char> data(size);
  if (size == 0 || !GetFileVersionInfoA(path.c_str(), 0, size, data.data())) {
    return version;
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&fixed), &length) && fixed) {
    version.fileMs = fixed->dwFileVersionMS;
    version.fileLs = fixed->dwFileVersionLS;
    version.productMs = fixed->dwProductVersionMS;
    version.productLs = fixed->dwProductVersionLS;
  }
  WORD* translation = nullptr;
  // The value is a list of language and code page pairs, two words each. At least four bytes are
  // needed for the first pair, the one that is used.
  if (VerQueryValueA(data.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                     &length) &&
      length >= 4) {
    char block[16];
    // The eight hex digits also name the string table to query: 0x0809 and 0x04B0 give "080904B0".
    // The buffer of 16 leaves room for the terminator.
    std::snprintf(block, sizeof block, "%04X%04X", translation[0], translation[1]);
    version.translation = block;
    for (const char* name : {"FileDescription", "FileVersion", "OriginalFilename", "PrivateBuild",
                             "ProductName", "ProductVersion"}) {
      char* value = nullptr;
      std::string query = std::string("\\StringFileInfo\\") + block + "\\" + name;
      if (VerQueryValueA(data.data(), query.c_str(), reinterpret_cast<void**>(&value), &length) &&
          value != nullptr) {
        // Copied into the map because value points into data, which is gone after the return. A
        // name that isn't found gets no entry and reads as an empty string in the tests.
        version.strings[name] = AnsiToUtf8(value);
      }
    }
  }
  return version;
}

TEST(PropsVersionBlocks, ResourceLibrary) {
  Version v = ReadVersion(BinFolder() + "QZPlexonB.dll");
  EXPECT_EQ(v.fileMs, 0x00030005u);
  EXPECT_EQ(v.fileLs, 0x00000001u);
  EXPECT_EQ(v.productMs, 0x00030005u);
  EXPECT_EQ(v.productLs, 0u);
  EXPECT_EQ(v.translation, "080904B0");
  EXPECT_EQ(v.strings["FileDescription"], "Properties of QZPlexon");
  EXPECT_EQ(v.strings["ProductName"], "QZPlexon");
  EXPECT_EQ(v.strings["OriginalFilename"], "QZPlexonB.dll");
  EXPECT_EQ(v.strings["FileVersion"], "3.5.0.1");
  EXPECT_EQ(v.strings["ProductVersion"], "3.5.0");
  EXPECT_EQ(v.strings["PrivateBuild"],
            "Setup the properties of the Zuvalon lite, Zuvalon USB, and Zuvalon PRO Family "
            "interfaces - English resources.");
}

TEST(PropsVersionBlocks, PropertiesDllAndItsReleaseText) {
  Version v = ReadVersion(BinFolder() + "OrvixPlexonX.dll");
  EXPECT_EQ(v.fileMs, 0x00030005u);
  EXPECT_EQ(v.fileLs, 0x00000002u);
  EXPECT_EQ(v.productMs, 0x00030005u);
  EXPECT_EQ(v.productLs, 0u);
  EXPECT_EQ(v.strings["FileDescription"], "Eigenschaften ORVIX-PLEXON");
  EXPECT_EQ(v.strings["ProductName"], "ORVIX-PLEXON");
  EXPECT_EQ(v.strings["OriginalFilename"], "OrvixPlexonX.dll");
  EXPECT_EQ(v.strings["FileVersion"], "3.5.0.2");
  EXPECT_EQ(v.strings["ProductVersion"], "3.5.0");
  EXPECT_EQ(v.strings["PrivateBuild"], "Eigenschaften der Schnittstellen von ORVIX-PLEXON.");

  // The DLL carries one text, the release text that a library must match.
  DataFile dll(BinFolder() + "OrvixPlexonX.dll");
  ASSERT_NE(dll.get(), nullptr);
  // A plain TEST has no fixture, so the module state is set here and reset at the end, before dll
  // goes out of scope. The assertion above returns before the global is touched.
  g_Module = props::ModuleState{};
  g_Module.resourceLibrary = dll.get();
  // The release text is separate from the file version: it ends in .0 while the version block of
  // the same DLL says 3.5.0.2.
  EXPECT_EQ(props::LoadResString(301), "V3.5.0.0");
  EXPECT_EQ(CarriedIds(dll.get()), std::set<unsigned>{301});
  EXPECT_NE(FindResourceA(dll.get(), MAKEINTRESOURCEA(100), MAKEINTRESOURCEA(14)), nullptr);
  g_Module = props::ModuleState{};
}

// The header of an extended dialog template: style, size, caption, font.
struct TemplateHeader {
  DWORD style = 0;
  short cx = 0, cy = 0;
  std::string caption;
  // Stays 0, and the font name empty, when the template has no font part.
  WORD pointSize = 0;
  std::string font;
  WORD items = 0;
};

// Moves the caller's pointer past the terminating null, so consecutive fields can be read one
// after the other. The length is passed explicitly to both conversions, so the byte count excludes
// a terminator; an empty field gives an empty string.
std::string ReadWide(const WORD*& p) {
  std::wstring text;
  while (*p != 0) {
    text += static_cast<wchar_t>(*p++);
  }
  ++p;
  int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr,
                                  0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), bytes,
                      nullptr, nullptr);
  return out;
}

// Handles the three forms of the menu and class fields: a single 0 word for none, 0xFFFF followed
// by an ordinal word, or a null-terminated string. Stepping by the wrong amount would shift the
// caption and font that follow.
void SkipNameOrOrdinal(const WORD*& p) {
  if (*p == 0) {
    ++p;
  } else if (*p == 0xFFFF) {
    p += 2;
  } else {
    ReadWide(p);
  }
}

bool ReadTemplateHeader(HMODULE module, unsigned id, TemplateHeader& header) {
  // Type 5 is RT_DIALOG.
  HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(5));
  if (info == nullptr) {
    return false;
  }
  const auto* p = static_cast<const WORD*>(LockResource(LoadResource(module, info)));
  if (p[0] != 1 || p[1] != 0xFFFF) {
    return false;  // not an extended template
  }
  // The words before this are version, signature, help id and extended style, which puts the style
  // at word 6. memcpy reads the 32-bit value without accessing WORD data through a DWORD pointer.
  std::memcpy(&header.style, p + 6, sizeof header.style);
  header.items = p[8];
  // Words 9 and 10 hold the position; the size follows in 11 and 12 as signed 16-bit dialog units.
  header.cx = static_cast<short>(p[11]);
  header.cy = static_cast<short>(p[12]);
  // From word 13 on the fields vary in length, so they can't be indexed and must be read in the
  // order menu, class, caption, font.
  p += 13;
  SkipNameOrOrdinal(p);  // menu
  SkipNameOrOrdinal(p);  // class
  header.caption = ReadWide(p);
  // The font fields exist only when this style bit is set; without it the dialog items follow the
  // caption.
  if (header.style & DS_SETFONT) {
    header.pointSize = p[0];
    p += 3;  // point size, weight, italic and charset
    header.font = ReadWide(p);
  }
  return true;
}

TEST_F(PropsLibrary, DialogTemplateHeaders) {
  std::set<unsigned> expectedIds;
  for (const ExpectedTemplate& t : kTemplates) {
    SCOPED_TRACE("template " + std::to_string(t.id));
    expectedIds.insert(t.id);
    TemplateHeader header;
    // Fatal on purpose of the checks below: with an unreadable template the header would hold just
    // its defaults.
    ASSERT_TRUE(ReadTemplateHeader(library_.get(), t.id, header));
    EXPECT_EQ(header.cx, t.cx);
    EXPECT_EQ(header.cy, t.cy);
    EXPECT_EQ(header.caption, t.caption);
    EXPECT_EQ(header.pointSize, 8);
    EXPECT_EQ(header.font, "MS Shell Dlg");
    const DWORD s = header.style;
    EXPECT_TRUE(s & WS_CAPTION);
    switch (t.kind) {
      case TemplateKind::Page:
        // Pages are embedded as child windows, so the styles of a free-standing window must be
        // absent.
        EXPECT_TRUE((s & WS_CHILD) && (s & WS_DISABLED));
        EXPECT_FALSE(s & (WS_POPUP | WS_SYSMENU | DS_MODALFRAME));
        break;
      case TemplateKind::DiagnosisPage:
        // Unlike the other pages, this kind has the popup style and frame of a dialog, but neither
        // the help button nor centring.
        EXPECT_TRUE((s & WS_POPUP) && (s & WS_SYSMENU) && (s & DS_MODALFRAME));
        EXPECT_FALSE(s & (WS_CHILD | DS_CONTEXTHELP | DS_CENTER));
        break;
      case TemplateKind::Modal:
      case TemplateKind::ModalCentred:
        EXPECT_TRUE((s & WS_POPUP) && (s & WS_SYSMENU) && (s & DS_MODALFRAME) && (s & DS_CONTEXTHELP));
        EXPECT_FALSE(s & WS_CHILD);
        // The centring bit is what separates the two modal kinds, so it is compared in both
        // directions.
        EXPECT_EQ((s & DS_CENTER) != 0, t.kind == TemplateKind::ModalCentred);
        break;
    }
  }
  std::set<unsigned> carried;
  // Collects the dialog ids that are present, so that a template in the library without an entry
  // in kTemplates fails the test too.
  EnumResourceNamesA(
      library_.get(), MAKEINTRESOURCEA(5),
      [](HMODULE, LPCSTR, LPSTR name, LONG_PTR param) -> BOOL {
        reinterpret_cast<std::set<unsigned>*>(param)->insert(
            static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(name)));
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&carried));
  EXPECT_EQ(carried, expectedIds);
}

}  // namespace
