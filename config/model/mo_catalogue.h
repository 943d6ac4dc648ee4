// The configuration program's language catalogues: "<base>_<cc>.mo" files
// in the program's folder, read by our own loader (no system locale or
// search path involved). Start-up loads the current language's catalogue;
// every window translates its keys through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "config/model/user_texts.h"

namespace config {

class MoCatalogue : public Translator {
 public:
  // Reads a GNU message catalogue; false (catalogue empty) when the file is
  // missing or not a well-formed catalogue.
  bool LoadFile(const std::string& path);
  bool LoadBytes(const std::uint8_t* data, std::size_t size);
  void Clear() { m_Texts.clear(); }

  // The translation, or the key itself when it has none.
  std::string Translate(const std::string& key) const override;
  bool HasTranslation(const std::string& key) const;
  std::size_t Size() const { return m_Texts.size(); }
  std::vector<std::string> Keys() const;

 private:
  std::unordered_map<std::string, std::string> m_Texts;
};

// "<dir><base>_<code>.mo"; dir ends with "/".
std::string CatalogueFilePath(const std::string& dir, const std::string& baseName,
                              const std::string& code);
// The two-letter codes of the "<base>_??.mo" files in dir, sorted.
std::vector<std::string> FindCatalogueCodes(const std::string& dir, const std::string& baseName);

}  // namespace config
