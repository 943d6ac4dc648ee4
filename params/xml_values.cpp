/*
 * Reads and writes typed values as text in child elements of a TinyXML section. The readers go
 * through FindTextElement and Tarlin_Xml_FindText, which copy the text into a bounded buffer; the
 * number readers then parse that copy and narrow the result to the field. The writers turn their
 * value into text and end in Tarlin_Xml_SetString, which reuses or appends the element. Nothing is
 * kept between calls, and returned element pointers belong to the document.
 */
#include "params/xml_values.h"

#include <tinyxml.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/host_address.h"
#include "base/text_chars.h"

namespace {

using base::IsBlank;

constexpr std::size_t kNumberText = 260;    // numbers are read through this many characters
constexpr std::size_t kByteListText = 520;  // byte lists likewise

bool OnlyBlanks(const char* s) {
  while (*s != '\0' && IsBlank(*s)) ++s;
  return *s == '\0';
}

// The detour through unsigned char is needed because tolower is undefined for negative values,
// which a signed char above 0x7F would give.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Both strings must hold at least n characters, as no terminator is looked for. Characters are
// ordered as unsigned, so the result does not depend on whether char is signed.
int CompareN(const char* a, const char* b, std::size_t n, bool ignoreCase) {
  for (std::size_t i = 0; i < n; ++i) {
    const char x = ignoreCase ? Lower(a[i]) : a[i];
    const char y = ignoreCase ? Lower(b[i]) : b[i];
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
  }
  return 0;
}

// A number with automatic base at s: false when there are no digits. *end
// points behind the number. Values beyond [min, max] saturate, as the 32-bit
// strtol of the Windows builds does for its range, through a reading of 64
// bits on every system, so every build reads a file alike.
bool ParseBounded(const char* s, std::int64_t min, std::int64_t max, std::int64_t* value,
                  const char** end) {
  char* stop = nullptr;
  // Base 0 reads "0x10" as 16 and "010" as 8. Text beyond 64 bits already comes back as the
  // nearest long long, so the bounds below handle it too: with 32-bit limits, "4294967295" becomes
  // 2147483647.
  long long v = std::strtoll(s, &stop, 0);
  if (stop == s) return false;
  if (v > max) v = max;
  if (v < min) v = min;
  *value = v;
  *end = stop;
  return true;
}

// Leaves whatever follows the number to the caller, which the byte list needs to find its commas.
bool ParseNumber(const char* s, std::int32_t* value, const char** end) {
  std::int64_t v = 0;
  if (!ParseBounded(s, INT32_MIN, INT32_MAX, &v, end)) return false;
  *value = static_cast<std::int32_t>(v);
  return true;
}

// The first child element of that name whose first child is a text node.
const TiXmlElement* FindTextElement(const TiXmlElement* element, const char* name,
                                    const char** text) {
  // A null section counts as "not found", so a caller may pass on the result of a failed section
  // lookup.
  if (element == nullptr || name == nullptr) return nullptr;
  for (const TiXmlElement* e = element->FirstChildElement(name); e != nullptr;
       e = e->NextSiblingElement(name)) {
    // An element that is empty or begins with a comment or a child element is passed over: of
    // <A/><A>5</A> the second is taken. The text handed out still belongs to the node, hence the
    // copy in Tarlin_Xml_FindText.
    const TiXmlNode* first = e->FirstChild();
    if (first != nullptr && first->ToText() != nullptr) {
      *text = first->Value();
      return e;
    }
  }
  return nullptr;
}

const TiXmlElement* GetNumber(const TiXmlElement* element, const char* name, std::int32_t* out) {
  char buffer[kNumberText];
  const TiXmlElement* e = Tarlin_Xml_FindText(element, name, buffer, sizeof buffer);
  if (e == nullptr) return nullptr;
  std::int64_t v = 0;
  if (!Tarlin_Xml_ReadNumber(buffer, INT32_MIN, INT32_MAX, &v)) return nullptr;
  *out = static_cast<std::int32_t>(v);
  return e;
}

}  // namespace

bool Tarlin_Xml_ReadNumber(const char* text, std::int64_t min, std::int64_t max,
                           std::int64_t* value) {
  if (text == nullptr || value == nullptr) return false;
  std::int64_t v = 0;
  const char* end = nullptr;
  // Blank text fails for want of digits, and "12 x" fails on its rest, while " 0x10 " gives 16.
  // The value is stored only after both checks.
  if (!ParseBounded(Tarlin_Xml_SkipBlanks(text), min, max, &v, &end) || !OnlyBlanks(end))
    return false;
  *value = v;
  return true;
}

const char* Tarlin_Xml_SkipBlanks(const char* s) {
  if (s == nullptr) return nullptr;
  while (*s != '\0' && IsBlank(*s)) ++s;
  return s;
}

bool Tarlin_Xml_IsEmpty(const char* s) { return s == nullptr || *s == '\0'; }
bool Tarlin_Xml_IsNotEmpty(const char* s) { return !Tarlin_Xml_IsEmpty(s); }

char* Tarlin_Xml_TrimRightCopy(char* dst, std::size_t size, const char* src) {
  if (dst == nullptr || size == 0) return dst;
  // Done before src is read, so dst and src must not be the same buffer.
  dst[0] = '\0';
  if (src == nullptr) return dst;
  std::size_t n = std::strlen(src);
  while (n > 0 && IsBlank(src[n - 1])) --n;
  // The cut comes after the trimming, so a shortened copy can still end in a blank: "ab cd " with
  // size 4 gives "ab ".
  if (n > size - 1) n = size - 1;
  std::memcpy(dst, src, n);
  dst[n] = '\0';
  return dst;
}

char* Tarlin_Xml_Trim(char* s) {
  if (s == nullptr) return s;
  const char* start = Tarlin_Xml_SkipBlanks(s);
  std::size_t n = std::strlen(start);
  while (n > 0 && IsBlank(start[n - 1])) --n;
  // Source and target overlap when leading blanks are dropped, which memcpy does not allow. The
  // text never grows, so it always fits.
  std::memmove(s, start, n);
  s[n] = '\0';
  return s;
}

int Tarlin_Xml_CompareWord(const char* a, const char* b, bool ignoreCase) {
  if (a == nullptr) a = "";
  if (b == nullptr) b = "";
  const std::size_t la = std::strlen(a);
  const std::size_t lb = std::strlen(b);
  const std::size_t n = la < lb ? la : lb;
  const int cmp = CompareN(a, b, n, ignoreCase);
  if (cmp != 0) return cmp;
  const char* rest = (la > lb ? a : b) + n;
  // "ab" equals "ab  ", but against "abc" the rest is "c" and the result is -1. Strings of equal
  // length have an empty rest and never return here.
  if (!OnlyBlanks(rest)) return lb >= la ? -1 : 1;
  return 0;
}

int Tarlin_Xml_CompareTrimmed(const char* a, const char* b, bool ignoreCase) {
  return Tarlin_Xml_CompareWord(a == nullptr ? nullptr : Tarlin_Xml_SkipBlanks(a),
                                b == nullptr ? nullptr : Tarlin_Xml_SkipBlanks(b), ignoreCase);
}

const TiXmlElement* Tarlin_Xml_FindText(const TiXmlElement* element, const char* name,
                                        char* buffer, std::size_t size) {
  // The whole field is cleared, so no byte of an earlier text stays behind
  // the new one.
  if (buffer != nullptr && size > 0) std::memset(buffer, 0, size);
  const char* text = nullptr;
  const TiXmlElement* e = FindTextElement(element, name, &text);
  // A null buffer or zero size turns the call into a test for whether the element is there.
  if (e == nullptr || buffer == nullptr || size == 0) return e;
  std::size_t n = std::strlen(text);
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
  return e;
}

const TiXmlElement* Tarlin_Xml_GetString(const TiXmlElement* element, const char* name,
                                         char* buffer, std::size_t size) {
  const TiXmlElement* e = Tarlin_Xml_FindText(element, name, buffer, size);
  // Trimming follows the cut to size, so leading blanks use up room in the buffer. Without an
  // element the buffer is all zero and trimming leaves it empty.
  if (buffer != nullptr && size > 0) Tarlin_Xml_Trim(buffer);
  return e;
}

const TiXmlElement* Tarlin_Xml_GetLong(const TiXmlElement* element, const char* name,
                                       std::int32_t* out) {
  if (out == nullptr) return nullptr;
  return GetNumber(element, name, out);
}

const TiXmlElement* Tarlin_Xml_GetInt(const TiXmlElement* element, const char* name,
                                      std::int32_t* out) {
  return Tarlin_Xml_GetLong(element, name, out);
}

const TiXmlElement* Tarlin_Xml_GetShort(const TiXmlElement* element, const char* name,
                                        std::uint16_t* out) {
  std::int32_t v = 0;
  if (out == nullptr) return nullptr;
  const TiXmlElement* e = GetNumber(element, name, &v);
  // The number is limited to 32 bits first and then keeps its low 16: -1 gives 65535 and 70000
  // gives 4464. The local v leaves *out untouched on failure.
  if (e != nullptr) *out = static_cast<std::uint16_t>(v);
  return e;
}

const TiXmlElement* Tarlin_Xml_GetByte(const TiXmlElement* element, const char* name,
                                       std::uint8_t* out) {
  std::int32_t v = 0;
  if (out == nullptr) return nullptr;
  const TiXmlElement* e = GetNumber(element, name, &v);
  // Only the low 8 bits are kept, so 300 gives 44.
  if (e != nullptr) *out = static_cast<std::uint8_t>(v);
  return e;
}

const TiXmlElement* Tarlin_Xml_GetByteList(const TiXmlElement* element, const char* name,
                                           std::uint8_t* bytes, int* count) {
  if (count == nullptr) return nullptr;
  // Must be read before *count is reset. Without an array the capacity is 0, and the call only
  // tells whether the element exists.
  const int capacity = bytes == nullptr ? 0 : *count;
  *count = 0;
  char buffer[kByteListText];
  const TiXmlElement* e = Tarlin_Xml_FindText(element, name, buffer, sizeof buffer);
  if (e == nullptr) return nullptr;
  const char* p = buffer;
  int n = 0;
  // Once the array is full the rest is not looked at: "1,2,x" with capacity 2 succeeds with two
  // numbers.
  while (n < capacity) {
    p = Tarlin_Xml_SkipBlanks(p);
    // Also reached after a trailing comma, so "1,2," is accepted as two numbers, while ",1" fails
    // below with a count of 0.
    if (*p == '\0') break;
    std::int32_t v = 0;
    const char* end = nullptr;
    if (!ParseNumber(p, &v, &end)) {
      *count = n;
      return nullptr;
    }
    bytes[n++] = static_cast<std::uint8_t>(v);
    p = Tarlin_Xml_SkipBlanks(end);
    if (*p == ',') {
      ++p;
    } else if (*p != '\0') {
      *count = n;
      return nullptr;
    }
  }
  *count = n;
  return e;
}

TiXmlElement* Tarlin_Xml_AddElement(TiXmlElement* element, const char* name) {
  if (element == nullptr || name == nullptr) return nullptr;
  // TinyXML inserts a copy of the temporary, and the parent owns it. Existing elements of that
  // name are not looked for, so repeated calls add further ones.
  TiXmlNode* added = element->InsertEndChild(TiXmlElement(name));
  return added == nullptr ? nullptr : added->ToElement();
}

TiXmlElement* Tarlin_Xml_SetString(TiXmlElement* element, const char* name, const char* text) {
  if (element == nullptr || name == nullptr) return nullptr;
  if (text == nullptr) text = "";
  // Takes the first element of that name even when it has no text. It begins with a text node
  // afterwards, so the readers find this same element.
  TiXmlElement* e = element->FirstChildElement(name);
  if (e == nullptr) e = Tarlin_Xml_AddElement(element, name);
  if (e == nullptr) return nullptr;
  TiXmlNode* first = e->FirstChild();
  if (first != nullptr && first->ToText() != nullptr) {
    first->SetValue(text);
    return e;
  }
  // Removes a leading comment or child element, since the readers accept text only as the first
  // child. Attributes stay.
  e->Clear();
  if (e->InsertEndChild(TiXmlText(text)) == nullptr) return nullptr;
  return e;
}

TiXmlElement* Tarlin_Xml_SetNumber(TiXmlElement* element, const char* name, std::int32_t value) {
  // The longest value, -2147483648, takes 11 characters and the terminator.
  char text[16];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(value));
  return Tarlin_Xml_SetString(element, name, text);
}

TiXmlElement* Tarlin_Xml_SetByteList(TiXmlElement* element, const char* name,
                                     const std::uint8_t* bytes, int count) {
  std::string text;
  for (int i = 0; bytes != nullptr && i < count; ++i) {
    if (i > 0) text += ',';
    // Plain decimal without leading zeros, because the reader would take these as octal. The bytes
    // 1, 0, 255 become "1,0,255"; a null array or a count of 0 writes an empty text.
    text += std::to_string(static_cast<unsigned>(bytes[i]));
  }
  return Tarlin_Xml_SetString(element, name, text.c_str());
}

std::uint32_t Tarlin_Xml_ParseIpv4(const char* text) {
  std::uint32_t address = 0xFFFFFFFFu;
  base::ReadDottedAddress(text, &address);
  return address;
}

