// The German and English catalogues beside the program hold a text for every
// translation key the program uses: the keys the text tables ask for and
// every key literal in the program's sources.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "config/model/mo_catalogue.h"
#include "config/model/program_options.h"
#include "config/model/text_tables.h"
#include "platform/known_folders.h"
#include "tests/config/frame_test_kit.h"
#include "tests/support/scratch_root.h"
#include "tests/support/test_paths.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kProgramBase = "ZuvalonPro_Config";

class RecordingTranslator : public config::Translator {
 public:
  std::string Translate(const std::string& key) const override {
    keys.insert(key);
    return key;
  }
  mutable std::set<std::string> keys;
};

class CatalogueKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = platform::GetKnownFolder(platform::KnownFolder::ModuleFolder) + "/";
    ASSERT_TRUE(de_.LoadFile(config::CatalogueFilePath(dir, kProgramBase, "de")));
    ASSERT_TRUE(en_.LoadFile(config::CatalogueFilePath(dir, kProgramBase, "en")));
  }

  void ExpectBothTexts(const std::set<std::string>& keys) {
    for (const auto& key : keys) {
      EXPECT_TRUE(de_.HasTranslation(key)) << "no German text for \"" << key << "\"";
      EXPECT_TRUE(en_.HasTranslation(key)) << "no English text for \"" << key << "\"";
    }
  }

  config::MoCatalogue de_, en_;
};

TEST_F(CatalogueKeysTest, BothCataloguesHoldTheSameKeys) {
  EXPECT_GT(de_.Size(), 300u);
  EXPECT_EQ(de_.Keys(), en_.Keys());
  EXPECT_EQ(de_.Translate("abbrechen"), "Abbrechen");
  EXPECT_EQ(en_.Translate("abbrechen"), "Cancel");
}

// A German text that is the English one word for word is a text left
// untranslated, unless each of its words is one German uses as it stands:
// names and the trade's words.
TEST_F(CatalogueKeysTest, GermanTextsAreNotLeftInEnglish) {
  static const std::set<std::string> kSameInGerman = {
      "Debug",   "Ethernet", "Firmware", "Gateway",   "Handshake",     "Hardware",
      "Hex",     "Import",   "Industrial", "Information", "International", "Modem",
      "Name",    "National", "Port",     "Rack",      "Routing",       "Slot",
      "Softing", "Software", "Standard", "Status",    "Test",          "Trace",
      "Version", "Web",      "Zuvalon",  "compact"};
  // Words of letters, capitalised or small; names such as "cifX" and the
  // controls' own names ("m_btEdit") are not prose.
  const std::regex word(R"(\b[A-Za-z][a-z]+\b)");
  for (const std::string& key : de_.Keys()) {
    const std::string text = de_.Translate(key);
    if (text != en_.Translate(key)) continue;
    for (std::sregex_iterator it(text.begin(), text.end(), word), end; it != end; ++it) {
      if (it->length() < 3) continue;
      EXPECT_EQ(kSameInGerman.count(it->str()), 1u)
          << "\"" << key << "\": \"" << text << "\" is English in German (" << it->str() << ")";
    }
  }
}

TEST_F(CatalogueKeysTest, EveryKeyOfTheTextTables) {
  testkit::ScratchRoot root("catkeys");
  root.PointKnownFolders();
  // Every device type named, so that every candidate's key is asked for.
  configtest::WriteFile(root.path() / "Cfg.xml",
                        "<Cfg><Settings><DeviceList>S7_MPI_SER,S7_TS_AT,S7_TS_TAPI,S7_ZV,S7_ZV50,"
                        "S7_ZVPRO,S7_ZVUSB,S7_CIF,S7_CIFX,S7_SOFTING,S7_TCPIP,S7_TCPIP_TIA,"
                        "S7CONN_IE,S7_PCCP,S7_PPI,S7_RED_CONN,S5_AS511,S5_TCPIP,RFC_1006,RK"
                        "</DeviceList></Settings></Cfg>");
  RecordingTranslator texts;
  configtest::RecordingMessages messages;
  config::ProgramOptions options(root.str(), "Cfg", false, texts, messages);
  ASSERT_TRUE(options.CheckProgramConfigFile());
  config::TextTables tables;
  tables.LoadTextTables(options, texts, nullptr, nullptr, nullptr);
  EXPECT_GT(texts.keys.size(), 80u);
  ExpectBothTexts(texts.keys);
}

TEST_F(CatalogueKeysTest, EveryKeyLiteralOfTheSources) {
  // Keys appear as Tr("..."), TrFormat("...") and Translate("..."), and as
  // the label of a labelled row of a window's control table (kind, window
  // name, label key).
  const std::regex use(R"re(\b(?:Tr|TrFormat|Translate)\("([^"]+)")re");
  const std::regex row(
      R"re(\bK::(?:Group|Label|Check|Radio|RadioFirst|Button),\s*(?:"[^"]*"|nullptr),\s*"([^"]+)")re");
  std::set<std::string> keys;
  for (const auto& entry : fs::recursive_directory_iterator(testpaths::kConfigSourceDir)) {
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".h") continue;
    std::ifstream in(entry.path());
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    for (const std::regex* pattern : {&use, &row})
      for (std::sregex_iterator it(text.begin(), text.end(), *pattern), end; it != end; ++it)
        keys.insert((*it)[1]);
  }
  EXPECT_GT(keys.size(), 5u);
  ExpectBothTexts(keys);
}

}  // namespace
