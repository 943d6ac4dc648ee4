// The English resource library's texts as the page services' texts, for the
// portable tests of what the pages show (natively no resource library
// exists). The table is generated from the library's string tables.
#pragma once

#include <cstdint>
#include <string>

#include "properties/records/page_services.h"
#include "res_texts.inc"

namespace page_texts {

inline std::string EnglishText(std::uint32_t id) {
  for (const auto& t : kResTexts) {
    if (t.id == id) return t.text;
  }
  return "Error: " + std::to_string(id);
}

// Installs the English texts; the other services stay empty.
inline void UseEnglishTexts() {
  records::PageServices services;
  services.loadResString = EnglishText;
  records::SetPageServices(std::move(services));
}

}  // namespace page_texts
