// The internet remote-maintenance controls of the adapter panels (PRO and
// both classic kinds): the check box, the port text and, on the PRO panel,
// the local address text; their load, store and enabling under the program
// option UseTSInet, the port the properties button reads on, and the web
// button's browser start. Each adapter panel owns one TsInetGroup.
#pragma once

#include <cstdint>
#include <string>

#include "config/frame/kept_value.h"
#include "config/model/panel_rules.h"
#include "params/adapter_blocks.h"
#include "params/layer_para_record.h"

class wxCheckBox;
class wxString;
class wxTextCtrl;
class wxWindow;

namespace config {

class ProgramData;

// The group's controls; the local address pair exists on the PRO panel only.
struct TsInetCtrls {
  wxCheckBox* box = nullptr;
  wxWindow* portLabel = nullptr;
  wxTextCtrl* port = nullptr;
  wxWindow* localLabel = nullptr;  // optional
  wxTextCtrl* local = nullptr;     // optional
};

// A dotted address text as a block's address word (first octet in the
// lowest byte); 0 for a text that is not an address. The reading of every
// local IP address field (config::ParseIpAddress, as the connection
// entries' own address): four decimal numbers from 0 to 255, blanks allowed
// around the text and around each number, an empty text no local address.
// It differs from the rule for a typed address (base/address_rule.h) in
// those blanks and the empty text only, on purpose: the local address is
// stored as its four bytes, never as a text that the communication library
// reads again, so a text the field takes cannot reach another address than
// the one the next load shows ("010" is 10 here, as shown); the forms the
// rule refuses because the library would read them as another address
// ("10.1", "0x0A000001", "10.0.0.1 x") are refused here too.
std::uint32_t CtrlIpWord(wxTextCtrl* ctrl);
// An address in network byte order as a block's address word.
std::uint32_t IpWordOf(std::uint32_t networkOrder);

class TsInetGroup {
 public:
  void Attach(ProgramData& data, const TsInetCtrls& ctrls);

  // With UseTSInet on: the box from Flags bit value 4, the port text ("" for
  // 0) and, with a local address text, OwnAddress when Flags has bit value 8
  // and the address is neither 0 nor all ones (else ""). Off: untouched.
  void Load(std::uint32_t flags, std::uint16_t portNr, std::uint32_t ownAddress);
  // With UseTSInet on: bit value 4 from the box, PortNr from the port text
  // (0 when it is not a port number), and with a local address text
  // OwnAddress (0 when not an address) and bit value 8 for an address that
  // is neither 0 nor all ones. Until the user edits the local address text,
  // OwnAddress and bit value 8 keep what the load found (an address without
  // the bit, or the bit with no address, shows as an empty text). Off: all
  // three keep their values. ownAddress may be null for the classic panels.
  void Store(std::uint32_t& flags, std::uint16_t& portNr, std::uint32_t* ownAddress) const;
  // Before the store: a local address the user changed must be an address
  // (or empty), else it is refused over the panel and not stored.
  bool CheckLocalAddress() const;

  // Without UseTSInet the box is disabled and `on` counts as false; the
  // port and local address labels and texts are enabled exactly when on.
  void EnableTsInetGroup(bool on);
  // The box clicked.
  void OnTsInet();

  bool Ticked() const;
  // The port the properties button reads on: with the box ticked (whatever
  // UseTSInet says) the port text when it is a port number, else the default.
  std::uint16_t PropertiesPort(std::uint16_t defaultPort) const;

 private:
  // Whether the program option UseTSInet is on.
  bool UseTsInet() const;

  ProgramData* m_Data = nullptr;
  TsInetCtrls m_Ctrls;
  // The loaded OwnAddress; overridden once the user edits the local text.
  KeptValue m_OwnAddress;
  std::uint32_t m_OwnAddressFlag = 0;  // bit value 8 as loaded
};

// The web button: "http://" followed by the adapter's host text handed to
// the system's default handler (the browser), with the hourglass cursor on
// the panel meanwhile. A text the communication library reads as a dotted
// address goes as the address it reaches ("192.168.001.010" as 192.168.1.8,
// "10.1" as 10.0.0.1), so that the browser reaches the same adapter; a host
// name goes as it stands. The result is not checked.
void OpenAdapterWeb(wxWindow* panel, const std::string& hostText);

}  // namespace config
