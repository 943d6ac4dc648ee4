/*
 * Looks up and changes named values in a section of a TinyXML tree. The three typed getters share
 * FindXmlParameter, which picks the entry by element kind and name, and then turn its text into a
 * string, number or flag. WriteXMLParameter walks the entries itself, because it also has to fill
 * those without a value, which the search passes over. Changes stay in the tree in memory; saving
 * the document is left to the caller.
 */
#include "properties/records/xml_params.h"

#include <tinyxml.h>

#include <cstring>

#include "base/trace.h"
#include "properties/records/set_init_data.h"
#include "properties/records/text_values.h"

namespace records {

namespace {

constexpr std::uint32_t kTrcDev = 1;
constexpr std::uint32_t kTrcMod = 1;
constexpr std::uint32_t kTrcProgress = 1;
constexpr std::uint32_t kTrcError = 2;

constexpr char kName[] = "Name";
constexpr char kValue[] = "Value";
constexpr char kNoValue[] = "-";

bool NameMatches(const TiXmlElement* entry, const char* name) {
  const TiXmlElement* n = entry->FirstChildElement(kName);
  return n != nullptr && EqualIgnoringAsciiCase(n->GetText(), name);
}

}  // namespace

// The returned text belongs to the tree, so it holds only until that Value is changed or removed.
const char* FindXmlParameter(const TiXmlElement* section, const char* kind, const char* name) {
  if (section == nullptr || kind == nullptr || name == nullptr) return nullptr;
  const bool textKind = std::strcmp(kind, kParameter) == 0;
  for (const TiXmlElement* e = section->FirstChildElement(kind); e != nullptr;
       e = e->NextSiblingElement(kind)) {
    if (!NameMatches(e, name)) continue;
    const TiXmlElement* v = e->FirstChildElement(kValue);
    const char* text = v != nullptr ? v->GetText() : nullptr;
    // An entry without text does not end the search: with an empty "Baud" first and a second
    // "Baud" of 5, the result is 5.
    if (text == nullptr) continue;
    if (textKind && std::strcmp(text, kNoValue) == 0) return nullptr;
    return text;
  }
  return nullptr;
}

char* GetXmlParameter(const TiXmlElement* section, const char* name, char* out, std::size_t capacity) {
  if (out == nullptr || capacity == 0) return out;
  if (const char* text = FindXmlParameter(section, kParameter, name)) CopyText(out, capacity, text);
  return out;
}

// The default covers only a missing value: text that is present goes to LeadingDecimal whatever it
// holds, and "-" has no special meaning here.
std::int32_t GetXmlParameterInt(const TiXmlElement* section, const char* name, std::int32_t def) {
  const char* text = FindXmlParameter(section, kParameterInt, name);
  return text != nullptr ? LeadingDecimal(text) : def;
}

std::int32_t GetXmlParameterBool(const TiXmlElement* section, const char* name, std::int32_t def) {
  const char* text = FindXmlParameter(section, kParameterBool, name);
  if (text == nullptr) return def;
  if (EqualIgnoringAsciiCase(text, "true")) return 1;
  if (EqualIgnoringAsciiCase(text, "false")) return 0;
  return def;
}

bool WriteXMLParameter(TiXmlElement* section, const char* kind, const char* name, const char* value) {
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress,
                   "WriteXMLParameter: pXmlParaRoot=%08X lpszParaTag=%s lpszName=%s lpszValue=%s",
                   static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(section)), kind, name, value);
  if (section == nullptr) return false;
  // The first matching entry is filled even when it has no text yet, so a later search meets the
  // new value there before a duplicate further on.
  for (TiXmlElement* e = section->FirstChildElement(kind); e != nullptr; e = e->NextSiblingElement(kind)) {
    if (!NameMatches(e, name)) continue;
    TiXmlElement* v = e->FirstChildElement(kValue);
    if (v == nullptr) {
      // InsertEndChild stores a copy, so the local node may go out of scope. If it fails, the next
      // matching entry is tried.
      TiXmlElement fresh(kValue);
      fresh.InsertEndChild(TiXmlText(value));
      if (e->InsertEndChild(fresh) == nullptr) continue;
    } else if (v->GetText() != nullptr) {
      // GetText returns text only when the first child is a text node, so FirstChild is that node
      // here.
      v->FirstChild()->SetValue(value);
    } else if (v->InsertEndChild(TiXmlText(value)) == nullptr) {
      continue;
    }
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "WriteXMLParameter: Mit %d beendet", 1);
    return true;
  }

  TiXmlElement entry(kind);
  TiXmlNode* added = section->InsertEndChild(entry);
  if (added == nullptr) {
    trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                     "WriteXMLParameter: FEHLER Erzeugen des Tag %s fehlgeschlagen!", kind);
    return false;
  }
  // The children must go to the copy that is now in the section, not to the local entry it was
  // made from.
  const std::pair<const char*, const char*> children[] = {{kName, name}, {kValue, value}};
  for (const auto& [tag, text] : children) {
    TiXmlElement child(tag);
    child.InsertEndChild(TiXmlText(text));
    // A child that fails is only traced; the entry itself is already in the section, so the result
    // stays true.
    if (added->InsertEndChild(child) == nullptr) {
      trace::TrcPrintf(kTrcDev, kTrcMod, kTrcError,
                       "WriteXMLParameter: FEHLER Erzeugen des Wertes %s fehlgeschlagen!", text);
    }
  }
  trace::TrcPrintf(kTrcDev, kTrcMod, kTrcProgress, "WriteXMLParameter: Mit %d beendet", 1);
  return true;
}

}  // namespace records
