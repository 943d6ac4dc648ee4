/*
 * Builds small GNU message catalogues in memory and checks how the catalogue reader takes them.
 * MakeMo lays out header, two index tables and strings, and the tests hand its bytes to LoadBytes
 * or write them to files for LoadFile. Damaged variants are made by cutting good bytes or changing
 * single ones, so those offsets depend on MakeMo's layout. A refused load must leave the catalogue
 * empty, after which a lookup returns its key.
 */
#include "config/model/mo_catalogue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/config/frame_test_kit.h"
#include "tests/support/scratch_root.h"

namespace {

// A little-endian GNU catalogue of the pairs, as msgfmt lays it out.
std::vector<std::uint8_t> MakeMo(const std::vector<std::pair<std::string, std::string>>& pairs) {
  std::vector<std::uint8_t> out;
  auto put32 = [&](std::uint32_t v) {
    // Shifting writes the low byte first on a host of any byte order.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  const std::uint32_t n = static_cast<std::uint32_t>(pairs.size());
  // The header takes seven 32-bit words, 28 bytes, and each index entry 8 more. With one pair the
  // tables start at 28 and 36 and the strings at 44.
  const std::uint32_t originals = 28, translations = originals + 8 * n;
  std::uint32_t data = translations + 8 * n;
  put32(0x950412DE);
  put32(0);
  put32(n);
  put32(originals);
  put32(translations);
  put32(0);
  put32(0);
  std::string strings;
  std::vector<std::uint32_t> keyOffsets, textOffsets;
  for (const auto& p : pairs) {
    keyOffsets.push_back(data + static_cast<std::uint32_t>(strings.size()));
    // The terminator moves the next offset on, but the lengths written below leave it out.
    strings += p.first + '\0';
  }
  for (const auto& p : pairs) {
    textOffsets.push_back(data + static_cast<std::uint32_t>(strings.size()));
    strings += p.second + '\0';
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    put32(static_cast<std::uint32_t>(pairs[i].first.size()));
    put32(keyOffsets[i]);
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    put32(static_cast<std::uint32_t>(pairs[i].second.size()));
    put32(textOffsets[i]);
  }
  out.insert(out.end(), strings.begin(), strings.end());
  return out;
}

TEST(MoCatalogueTest, TranslatesAndFallsBackToTheKey) {
  const auto bytes = MakeMo({{"", "Content-Type: text/plain; charset=UTF-8\n"},
                             {"abbrechen", "Abbrechen"},
                             {"geraete", "Ger\xC3\xA4te"}});
  config::MoCatalogue mo;
  ASSERT_TRUE(mo.LoadBytes(bytes.data(), bytes.size()));
  EXPECT_EQ(mo.Size(), 2u);  // the header entry is no translation
  EXPECT_EQ(mo.Translate("geraete"), "Ger\xC3\xA4te");
  EXPECT_EQ(mo.Translate("unknown_key"), "unknown_key");
  EXPECT_FALSE(mo.HasTranslation(""));
}

TEST(MoCatalogueTest, RefusesDamagedCatalogues) {
  const auto good = MakeMo({{"ok", "OK"}});
  config::MoCatalogue mo;
  // Every cut before the last text's end (its terminator may go) fails.
  for (std::size_t cut = 0; cut + 1 < good.size(); ++cut) EXPECT_FALSE(mo.LoadBytes(good.data(), cut)) << cut;
  auto badOffset = good;
  // Byte 40 is the low and byte 43 the high byte of the only translation's offset, which becomes
  // 0x7F0000FF.
  badOffset[28 + 8 + 4] = 0xFF;  // translation offset far beyond the end
  badOffset[28 + 8 + 7] = 0x7F;
  EXPECT_FALSE(mo.LoadBytes(badOffset.data(), badOffset.size()));
  EXPECT_EQ(mo.Size(), 0u);
  auto hugeCount = good;
  // Bytes 8 to 11 hold the count, so 1 becomes 0x7F000001; eight times that no longer fits 32
  // bits.
  hugeCount[11] = 0x7F;
  EXPECT_FALSE(mo.LoadBytes(hugeCount.data(), hugeCount.size()));
  auto badMagic = good;
  badMagic[0] = 0;
  EXPECT_FALSE(mo.LoadBytes(badMagic.data(), badMagic.size()));
}

TEST(MoCatalogueTest, FindsTheProgramsCataloguesByName) {
  testkit::ScratchRoot root("mocat");
  const auto dir = root.path() / "program";
  const auto bytes = MakeMo({{"ok", "OK"}});
  const std::string text(bytes.begin(), bytes.end());
  // Only the first two names count: the others have a three-letter code, another program's name or
  // another extension.
  for (const char* name : {"Prog_de.mo", "Prog_en.mo", "Prog_eng.mo", "Other_fr.mo", "Prog_de.po"})
    configtest::WriteFile(dir / name, text);
  const std::string folder = dir.generic_string() + "/";
  EXPECT_EQ(config::FindCatalogueCodes(folder, "Prog"), (std::vector<std::string>{"de", "en"}));
  EXPECT_EQ(config::CatalogueFilePath(folder, "Prog", "de"), folder + "Prog_de.mo");
  config::MoCatalogue mo;
  EXPECT_TRUE(mo.LoadFile(folder + "Prog_en.mo"));
  EXPECT_EQ(mo.Translate("ok"), "OK");
  EXPECT_FALSE(mo.LoadFile(folder + "Prog_xx.mo"));
  // The failed load has dropped the English texts, so the key comes back.
  EXPECT_EQ(mo.Translate("ok"), "ok");
}

}  // namespace
