// The value forms of the device configuration file: reading and writing
// numbers, texts, byte lists and IPv4 addresses as child elements of a
// section, and the string helpers around them. Used by every parameter
// type's XML read and write and by the device file code; the callers hold
// the XML lock.
#pragma once

#include <cstddef>
#include <cstdint>

class TiXmlElement;

// White space: blank, tab, line feed, vertical tab, form feed, carriage return.
const char* Tarlin_Xml_SkipBlanks(const char* s);
bool Tarlin_Xml_IsEmpty(const char* s);  // null or ""
bool Tarlin_Xml_IsNotEmpty(const char* s);
// Copies src without its trailing white space into dst (size bytes, always
// terminated); returns dst.
char* Tarlin_Xml_TrimRightCopy(char* dst, std::size_t size, const char* src);
// Trims white space of both ends in place; returns s.
char* Tarlin_Xml_Trim(char* s);
// Compares over the shorter string's length; equal there, the longer one
// counts as greater only when its rest holds more than white space.
int Tarlin_Xml_CompareWord(const char* a, const char* b, bool ignoreCase);
// Tarlin_Xml_CompareWord after leading white space of both strings.
int Tarlin_Xml_CompareTrimmed(const char* a, const char* b, bool ignoreCase);

// Readers. An element counts only when its first child is a text node; of
// several of the same name the first with text is used. Each returns the
// element it read, or null.
// FindText zeroes the buffer, then copies the text bounded by size
// (terminated); the buffer stays zero when there is none.
const TiXmlElement* Tarlin_Xml_FindText(const TiXmlElement* element, const char* name,
                                        char* buffer, std::size_t size);
// FindText, then trimmed on both ends.
const TiXmlElement* Tarlin_Xml_GetString(const TiXmlElement* element, const char* name,
                                         char* buffer, std::size_t size);
// Numbers: signed 32-bit with automatic base (0x hex, leading 0 octal),
// leading white space skipped, only white space after it; the result is cut
// to the field's width. out is written only on success.
const TiXmlElement* Tarlin_Xml_GetLong(const TiXmlElement* element, const char* name,
                                       std::int32_t* out);
const TiXmlElement* Tarlin_Xml_GetInt(const TiXmlElement* element, const char* name,
                                      std::int32_t* out);
const TiXmlElement* Tarlin_Xml_GetShort(const TiXmlElement* element, const char* name,
                                        std::uint16_t* out);
const TiXmlElement* Tarlin_Xml_GetByte(const TiXmlElement* element, const char* name,
                                       std::uint8_t* out);
// Byte list: numbers (automatic base) separated by commas, blanks around
// them allowed; *count in: capacity, out: numbers read (0 when the element is
// missing). Null when the element is missing or a character other than a
// comma or the end follows a number (count then holds the numbers before).
const TiXmlElement* Tarlin_Xml_GetByteList(const TiXmlElement* element, const char* name,
                                           std::uint8_t* bytes, int* count);

// A number of a file as every reader of the package's files reads one: the
// whole text, white space around it allowed, a sign and automatic base (0x
// hexadecimal, leading 0 octal); a value beyond [min, max] becomes the
// nearer bound, the same on every system. False (value untouched) when the
// text is no number or something else follows it.
bool Tarlin_Xml_ReadNumber(const char* text, std::int64_t min, std::int64_t max,
                           std::int64_t* value);

// Writers, each returning the element written or null.
TiXmlElement* Tarlin_Xml_AddElement(TiXmlElement* element, const char* name);
// Updates the first child of that name (its text, or all its children
// replaced by one text) or appends one.
TiXmlElement* Tarlin_Xml_SetString(TiXmlElement* element, const char* name, const char* text);
TiXmlElement* Tarlin_Xml_SetNumber(TiXmlElement* element, const char* name, std::int32_t value);
TiXmlElement* Tarlin_Xml_SetByteList(TiXmlElement* element, const char* name,
                                     const std::uint8_t* bytes, int count);

// IPv4 addresses ("own address" keys). Parse converts as inet_addr does
// (one to four parts, each decimal, octal or hex) into network byte order;
// 0xFFFFFFFF (255.255.255.255) when the text is no address. They are written
// by base::DottedAddressText.
std::uint32_t Tarlin_Xml_ParseIpv4(const char* text);
