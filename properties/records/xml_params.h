// Parameter entries of the logical-device XML files: elements "Parameter",
// "ParameterInt" and "ParameterBool", each with a "Name" and a "Value"
// child. Used by the XML persistence of the records.
#pragma once

#include <cstddef>
#include <cstdint>

class TiXmlElement;

namespace records {

inline constexpr char kParameter[] = "Parameter";
inline constexpr char kParameterInt[] = "ParameterInt";
inline constexpr char kParameterBool[] = "ParameterBool";

// The Value text of the first entry of that kind in the section whose Name
// matches (case ignored) and whose Value has text; null when there is none.
// In "Parameter" entries a Value of "-" means no value and ends the search.
const char* FindXmlParameter(const TiXmlElement* section, const char* kind, const char* name);

// A "Parameter" value cut to capacity - 1 characters into out; out stays as
// it was when there is none. Returns out.
char* GetXmlParameter(const TiXmlElement* section, const char* name, char* out, std::size_t capacity);
// A "ParameterInt" value read as a decimal, else the default.
std::int32_t GetXmlParameterInt(const TiXmlElement* section, const char* name, std::int32_t def);
// A "ParameterBool" value: "true" 1, "false" 0 (case ignored), anything
// else or nothing the default.
std::int32_t GetXmlParameterBool(const TiXmlElement* section, const char* name, std::int32_t def);

// Sets the value of the first entry of that kind whose Name matches, or
// appends a new entry. False only when no entry could be added.
bool WriteXMLParameter(TiXmlElement* section, const char* kind, const char* name, const char* value);

}  // namespace records
