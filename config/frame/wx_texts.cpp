/*
 * Turns catalogue keys into window texts and converts between wxString, UTF-8, the platform's
 * narrow encoding and Windows-1252. Translations pass through WindowTranslator as UTF-8 and become
 * wxString last. The translator is one shared pointer, so texts fetched before SetWindowTranslator
 * show their keys.
 */
#include "config/frame/wx_texts.h"

#include <wx/strconv.h>

#include <cstring>

#include "config/model/format_check.h"
#include "params/device_slots.h"
#include "platform/narrow_text.h"

namespace config {
namespace {

class KeyTranslator : public Translator {
 public:
  std::string Translate(const std::string& key) const override { return key; }
};

const KeyTranslator g_Keys;
const Translator* g_Texts = nullptr;

wxCSConv& CodePage() {
  static wxCSConv conv(wxFONTENCODING_CP1252);
  return conv;
}

}  // namespace

// Keeps only the pointer: the translator must outlive its use here. Null returns to showing keys.
void SetWindowTranslator(const Translator* texts) { g_Texts = texts; }

const Translator& WindowTranslator() { return g_Texts != nullptr ? *g_Texts : g_Keys; }

// The explicit std::string selects the other overload; a null key becomes an empty one.
wxString Tr(const char* key) { return Tr(std::string(key != nullptr ? key : "")); }

wxString Tr(const std::string& key) { return FromUtf8(WindowTranslator().Translate(key)); }

wxString TrFormat(const char* key, int value) {
  const std::string k(key != nullptr ? key : "");
  return FromUtf8(FormatTranslated(WindowTranslator().Translate(k), k, "d", value));
}

wxString TrFormat(const char* key, const wxString& text) {
  // t is a named string so that t.c_str() stays valid during the formatting.
  const std::string k(key != nullptr ? key : ""), t = ToUtf8(text);
  return FromUtf8(FormatTranslated(WindowTranslator().Translate(k), k, "s", t.c_str()));
}

wxString FromUtf8(const std::string& text) { return wxString::FromUTF8(text.data(), text.size()); }

std::string ToUtf8(const wxString& text) {
  const wxScopedCharBuffer utf8 = text.utf8_str();
  return std::string(utf8.data(), utf8.length());
}

wxString FromNarrow(const std::string& text) { return FromUtf8(platform::NarrowToUtf8(text)); }

bool ToNarrow(const wxString& text, std::string& out) {
  return platform::Utf8ToNarrow(ToUtf8(text), out);
}

wxString FromCodePage(const char* text, std::size_t size) {
  if (text == nullptr) return wxString();
  // Stops at the first zero byte or at size, so a field filled to its last byte needs no
  // terminator.
  const std::size_t n = strnlen(text, size);
  return wxString(text, CodePage(), n);
}

namespace {
// The converted bytes may be a password's: gone before the buffer is freed.
void WipeBuffer(wxCharBuffer& buffer) {
  if (buffer.data() != nullptr && buffer.length() > 0) Paras_Wipe(buffer.data(), buffer.length());
}
}  // namespace

// Text that fits is converted in one go. Otherwise "A→B" becomes "A?B", one byte per character; an
// empty text skips the loop and returns empty.
std::string ToCodePage(const wxString& text) {
  wxCharBuffer bytes = text.mb_str(CodePage());
  if (bytes.data() != nullptr && bytes.length() > 0) {
    std::string out(bytes.data(), bytes.length());
    WipeBuffer(bytes);
    return out;
  }
  // A character the code page lacks fails the whole text: convert one by
  // one and put "?" in its place.
  std::string out;
  // Room for every byte in advance: growing would leave partial copies of the text in freed
  // memory.
  out.reserve(text.length());
  for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
    wxCharBuffer one = wxString(*it).mb_str(CodePage());
    out += (one.data() != nullptr && one.length() == 1) ? one.data()[0] : '?';
    WipeBuffer(one);
  }
  return out;
}

bool FitsCodePage(const wxString& text) {
  // An empty text also converts to zero bytes, which below means failure.
  if (text.empty()) return true;
  wxCharBuffer bytes = text.mb_str(CodePage());
  const bool fits = bytes.data() != nullptr && bytes.length() > 0;
  WipeBuffer(bytes);
  return fits;
}

}  // namespace config
