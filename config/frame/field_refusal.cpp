/*
 * Decides whether what a field shows may be stored and, if not, tells the user why and puts the
 * focus there. The check functions convert the text, ask the model's checks and end a failure in
 * RefuseField, whose false they return to their caller. Two pieces of shared state steer this: a
 * count that silences refusals, and the texts remembered after loading, which let an untouched
 * number pass though it lies outside its range. RememberLoadedTexts therefore has to run after the
 * fields are filled. Neither state is locked, so all of this belongs to the GUI thread.
 */
#include "config/frame/field_refusal.h"

#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include <string>
#include <utility>
#include <vector>

#include "config/frame/control_functions.h"
#include "config/frame/wdlg_base.h"
#include "config/model/format_check.h"
#include "config/model/text_parsers.h"
#include "config/frame/wx_texts.h"

namespace config {
namespace {

// The casts match the ll formats whatever type std::int64_t is. In hex a negative limit would show
// as its 64-bit pattern, -1 as sixteen F digits.
wxString RangeText(std::int64_t v, bool hex) {
  return hex ? wxString::Format("%llX", static_cast<unsigned long long>(v))
             : wxString::Format("%lld", static_cast<long long>(v));
}

// A count and not a flag, so that nested QuietRefusals work: messages return when the last one is
// gone.
int g_QuietRefusals = 0;

// Any number a record field holds, signed or not, read whole.
constexpr NumberRange kAnyNumber{-(1LL << 40), 1LL << 40};

// The texts the windows loaded into their fields; a field's entry goes with
// the field (its weak reference turns null).
std::vector<std::pair<wxWeakRef<wxTextCtrl>, wxString>>& LoadedTexts() {
  // Created at first use. Entries of destroyed fields stay, with a null reference, until the next
  // RememberLoadedText removes them.
  static std::vector<std::pair<wxWeakRef<wxTextCtrl>, wxString>> texts;
  return texts;
}

// The text the field's window loaded into it; null when none.
const wxString* LoadedTextOf(const wxTextCtrl* field) {
  // The field must not be null, as it would match the entry of a destroyed field. The returned
  // pointer leads into the vector and holds only until the next RememberLoadedText.
  for (const auto& [ref, text] : LoadedTexts())
    if (ref.get() == field) return &text;
  return nullptr;
}

// Goes down through nested panels, so fields at any depth are found; the window itself is not
// tested.
void CollectTextFields(wxWindow* window, std::vector<wxTextCtrl*>& out) {
  for (wxWindow* child : window->GetChildren()) {
    if (auto* text = dynamic_cast<wxTextCtrl*>(child)) out.push_back(text);
    CollectTextFields(child, out);
  }
}

}  // namespace

void RememberLoadedText(wxTextCtrl* field) {
  if (field == nullptr) return;
  auto& texts = LoadedTexts();
  // Drops the field's earlier entry along with the dead ones, so a field has at most one entry and
  // a reload replaces its text.
  std::erase_if(texts, [field](const auto& entry) {
    return entry.first.get() == nullptr || entry.first.get() == field;
  });
  // Takes the text as the control returns it, not as it was set, so that the later comparison is
  // between like and like.
  texts.emplace_back(field, field->GetValue());
}

void RememberLoadedTexts(wxWindow* window) {
  if (window == nullptr) return;
  std::vector<wxTextCtrl*> fields;
  CollectTextFields(window, fields);
  // A password's text is never copied.
  for (wxTextCtrl* field : fields)
    if (!field->HasFlag(wxTE_PASSWORD)) RememberLoadedText(field);
}

// False for a field that was never remembered, password fields included. A text that was changed
// and then typed back counts as loaded again.
bool ShowsLoadedText(const wxTextCtrl* field) {
  const wxString* loaded = field != nullptr ? LoadedTextOf(field) : nullptr;
  return loaded != nullptr && field->GetValue() == *loaded;
}

// Being unchanged is not enough: the text must also read as a number, so an empty or unreadable
// loaded text still goes to the ordinary check. On success the number is handed out through value.
bool ShowsLoadedNumber(const wxTextCtrl* field, std::int64_t* value) {
  return ShowsLoadedText(field) &&
         CheckNumberText(ToUtf8(field->GetValue()), kAnyNumber, NumberReading::Whole, false,
                         value) == FieldStatus::Ok;
}

bool ShowsLoadedHexNumber(const wxTextCtrl* field) {
  return ShowsLoadedText(field) &&
         CheckHexText(ToUtf8(field->GetValue()), kAnyNumber) == FieldStatus::Ok;
}

// The letters after the key give the kind of each argument: three texts here, a text and an int in
// TooLongText. The local strings keep the pointers alive during the call.
wxString OutOfRangeText(const wxString& label, const wxString& low, const wxString& high) {
  const std::string l = ToUtf8(label), lo = ToUtf8(low), hi = ToUtf8(high);
  return FromUtf8(FormatTranslated(ToUtf8(Tr("wert_ausserhalb_bereich")), "wert_ausserhalb_bereich",
                                   "sss", l.c_str(), lo.c_str(), hi.c_str()));
}

wxString CodePageCharsText(const wxString& label) { return TrFormat("text_zeichen_ungueltig", label); }

wxString TooLongText(const wxString& label, std::size_t maxChars) {
  const std::string l = ToUtf8(label);
  return FromUtf8(FormatTranslated(ToUtf8(Tr("text_zu_lang")), "text_zu_lang", "sd", l.c_str(),
                                   static_cast<int>(maxChars)));
}

// Picks the message for the exact fault. The last two cases have no text of their own and fall to
// the general one after the switch, as would a value the switch does not list.
wxString HostAddressText(const wxString& label, base::AddressFault fault) {
  switch (fault) {
    case base::AddressFault::kOtherAddressForm: return TrFormat("ip_adresse_andere_form", label);
    case base::AddressFault::kEmptyLabel: return TrFormat("hostname_leerer_teil", label);
    case base::AddressFault::kDigitsOnlyLastLabel: return TrFormat("hostname_letzter_teil_ziffern", label);
    case base::AddressFault::kHyphenAtLabelEdge: return TrFormat("hostname_bindestrich_am_rand", label);
    case base::AddressFault::kNameTooLong: return TrFormat("hostname_zu_lang", label);
    case base::AddressFault::kNotAnIpAddress: return TrFormat("ip_adresse_adapter_ungueltig", label);
    case base::AddressFault::kUnspecifiedAddress: return TrFormat("ip_adresse_null", label);
    case base::AddressFault::kAllOnesAddress: return TrFormat("ip_adresse_alle_netze", label);
    case base::AddressFault::kNetworkAddress: return TrFormat("ip_adresse_netzadresse", label);
    case base::AddressFault::kSubnetBroadcast: return TrFormat("ip_adresse_subnetz_broadcast", label);
    case base::AddressFault::kMaskNotContiguous: return TrFormat("subnetzmaske_luecke", label);
    case base::AddressFault::kMaskLeavesNoHost: return TrFormat("subnetzmaske_ohne_hostteil", label);
    case base::AddressFault::kNone:
    case base::AddressFault::kNotAnAddress: break;
  }
  return TrFormat("ip_adresse_oder_name_ungueltig", label);
}

// The spaces go first, or they would hide the colon: "Port: " becomes "Port:" and then "Port". One
// colon at most is removed.
wxString FieldLabelText(const wxWindow* label) {
  if (label == nullptr) return wxString();
  wxString text = label->GetLabel();
  text.Trim();
  if (text.EndsWith(":")) text.RemoveLast();
  return text;
}

QuietRefusals::QuietRefusals() { ++g_QuietRefusals; }
QuietRefusals::~QuietRefusals() { --g_QuietRefusals; }

// Returns false in every case, so a caller can return the call itself. While refusals are quiet
// the result is the same, but neither message nor focus change happens. The box is modal, so the
// focus is set once it is closed.
bool RefuseField(wxWindow* dialog, wxWindow* field, const wxString& message) {
  if (g_QuietRefusals > 0) return false;
  ShowErrorMessage(message, dialog);
  if (field != nullptr) field->SetFocus();
  return false;
}

bool RefuseFieldRange(wxWindow* dialog, wxWindow* field, const wxString& label, const wxString& lo,
                      const wxString& hi) {
  return RefuseField(dialog, field, OutOfRangeText(label, lo, hi));
}

bool RefuseFieldRange(wxWindow* dialog, wxWindow* field, const wxString& label,
                      NumberRange range) {
  return RefuseFieldRange(dialog, field, label, RangeText(range.min, false),
                          RangeText(range.max, false));
}

// With a range of 1 to 100, a loaded 250 passes while untouched, but is refused when typed over
// another value. The loaded number is read whole, whatever reading asks for. A null field passes
// and leaves value unset, so callers should initialize it.
bool CheckNumberField(wxWindow* dialog, wxTextCtrl* field, const wxString& label,
                      NumberRange range, NumberReading reading, bool emptyFits,
                      std::int64_t* value) {
  if (field == nullptr || ShowsLoadedNumber(field, value)) return true;
  if (CheckNumberText(ToUtf8(field->GetValue()), range, reading, emptyFits, value) ==
      FieldStatus::Ok)
    return true;
  return RefuseFieldRange(dialog, field, label, range);
}

// The message gives the limits in hex, as the field does: 0 to 255 reads 0 to FF.
bool CheckHexNumberField(wxWindow* dialog, wxTextCtrl* field, const wxString& label,
                         NumberRange range, bool emptyFits) {
  if (field == nullptr || ShowsLoadedHexNumber(field) ||
      CheckHexText(ToUtf8(field->GetValue()), range, emptyFits) == FieldStatus::Ok)
    return true;
  return RefuseFieldRange(dialog, field, label, RangeText(range.min, true),
                          RangeText(range.max, true));
}

// The length that counts is that of the code-page text, not of the wide text in the control.
bool CheckLengthField(wxWindow* dialog, wxTextCtrl* field, const wxString& label,
                      std::size_t maxChars) {
  if (field == nullptr ||
      CheckTextLength(ToCodePage(field->GetValue()), maxChars) == FieldStatus::Ok)
    return true;
  return RefuseField(dialog, field, TooLongText(label, maxChars));
}

// Takes the text apart from the field, which serves here only for the focus. The characters are
// checked before the length, since the length of a text that does not convert would mean nothing.
bool CheckCodePageText(wxWindow* dialog, wxWindow* field, const wxString& text,
                       const wxString& label, std::size_t maxChars) {
  if (!FitsCodePage(text)) return RefuseField(dialog, field, CodePageCharsText(label));
  if (CheckTextLength(ToCodePage(text), maxChars) == FieldStatus::Ok) return true;
  return RefuseField(dialog, field, TooLongText(label, maxChars));
}

// Goes by the order in which the children were created, not by their position: after "Port:", a
// field, "Rack:" and a second field, the second one gets "Rack". A field created before its label
// would get the wrong name or none.
wxString LabelBefore(const wxWindow* field) {
  const wxWindow* parent = field != nullptr ? field->GetParent() : nullptr;
  if (parent == nullptr) return wxString();
  const wxStaticText* label = nullptr;
  for (const wxWindow* w : parent->GetChildren()) {
    if (w == field) break;
    if (const auto* text = dynamic_cast<const wxStaticText*>(w)) label = text;
  }
  return FieldLabelText(label);
}

namespace {

// Refuses a panel's field: the message over the panel (only the store's
// first one: the next comes after this field is mended), and the panel
// notes it for the main window.
bool RefusePanelField(wxTextCtrl* field, const wxString& message) {
  // The panel can be several parents up. If there is none, each refusal is shown, over the top
  // window.
  wDlgBase* panel = nullptr;
  for (wxWindow* w = field->GetParent(); w != nullptr && panel == nullptr; w = w->GetParent())
    panel = dynamic_cast<wDlgBase*>(w);
  // Asked before NoteRefusal, or the first refusal would already count as a later one and stay
  // silent. The panel is told even when no message appears.
  if (panel == nullptr || !panel->StoreRefused()) RefuseField(panel, field, message);
  if (panel != nullptr) panel->NoteRefusal();
  return false;
}

wxString IpAddressText(const wxString& label) { return TrFormat("ip_adresse_ungueltig", label); }

}  // namespace

bool StorePanelNumber(wxTextCtrl* field, std::int32_t* out, NumberRange range,
                      NumberReading reading) {
  // Unlike in the check functions a null field is false here, as nothing could be stored. The
  // output is also an input: it must still hold the value the panel loaded.
  if (field == nullptr || out == nullptr) return false;
  // The block's own value as the load showed it stays: a value outside the
  // range that a file holds is not refused while untouched.
  if (ToUtf8(field->GetValue()) == std::to_string(*out)) return true;
  // Checked in 64 bits and then narrowed, so the range passed in has to lie within 32 bits. With 0
  // to 255 and a loaded 300, "300" has already passed above, while "0300" comes here and is
  // refused.
  std::int64_t value = 0;
  if (CheckNumberText(ToUtf8(field->GetValue()), range, reading, false, &value) !=
      FieldStatus::Ok) {
    return RefusePanelField(field, OutOfRangeText(LabelBefore(field), RangeText(range.min, false),
                                                  RangeText(range.max, false)));
  }
  *out = static_cast<std::int32_t>(value);
  return true;
}

// Only a check: the parsed bytes are dropped, and the store reads the field again.
bool CheckPanelIpAddress(wxTextCtrl* field) {
  std::uint8_t bytes[4] = {};
  if (field == nullptr || GetCtrlIpAddress(field, &bytes)) return true;
  return RefusePanelField(field, IpAddressText(LabelBefore(field)));
}

bool CheckPanelHostAddress(wxTextCtrl* field) {
  if (field == nullptr) return true;
  std::string stored;
  // The normalized text is not used here; the fault is, since it chooses the message. The text is
  // converted as in GetCtrlHostAddress, so both judge the same bytes.
  const base::AddressFault fault = base::CheckHostAddress(ToCodePage(field->GetValue()), stored);
  if (fault == base::AddressFault::kNone) return true;
  return RefusePanelField(field, HostAddressText(LabelBefore(field), fault));
}

// Shows no message, so it can also be asked quietly. A null field is false, and the output is
// optional and written only on success.
bool ReadAdapterAddress(const wxTextCtrl* field, std::uint32_t* networkOrder) {
  std::uint32_t address = 0;
  if (field == nullptr || base::CheckIpAddress(ToUtf8(field->GetValue()), address) != base::AddressFault::kNone)
    return false;
  if (networkOrder != nullptr) *networkOrder = address;
  return true;
}

// Each failure gives the same message, whatever fault was found. A null field is refused too, with
// the message but no focus.
bool CheckAdapterAddressField(wxWindow* dialog, wxTextCtrl* field, const wxString& label,
                              std::uint32_t* networkOrder) {
  if (ReadAdapterAddress(field, networkOrder)) return true;
  return RefuseField(dialog, field, HostAddressText(label, base::AddressFault::kNotAnIpAddress));
}

bool CheckIpAddressField(wxWindow* dialog, wxTextCtrl* field, const wxString& label) {
  // A hidden field passes, since the user could not mend it. IsShown looks at the field's own
  // state, not at that of its parents.
  if (field == nullptr || !field->IsShown()) return true;
  std::uint8_t bytes[4] = {};
  if (GetCtrlIpAddress(field, &bytes)) return true;
  return RefuseField(dialog, field, IpAddressText(label));
}

}  // namespace config
