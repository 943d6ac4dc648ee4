// What the English resource library must carry: its texts and dialog
// templates, as the tests of the library and of the dialogs check them.
// Texts are UTF-8 here; the library's texts are compared after conversion.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <cstddef>
#include <iterator>

namespace props_test {

// Texts are found by id, not by index, as the table has gaps, such as 363 to 369. The ids 501 to
// 564 follow the hexadecimal code in their text: id = 500 + (code - 0x300), so E=310 is 500 + 16 =
// 516 and E=340 is 500 + 64 = 564. Id 500 carries the pattern that prints a code.
struct ExpectedText {
  unsigned id;
  const char* text;
};

// Bound of the three registry arrays below. One text too many does not compile, but one too few
// leaves a null pointer at the end without an error, so count the entries after an edit.
inline constexpr int kRegistryBlockSize = 37;

// User texts 301-564, as the library must carry them.
inline const ExpectedText kUserTexts[] = {
    {301, "V3.5.0.0"},
    {302, "At least V4.72 of COMCTL32.dll is necessary!"},
    {303, "Could not get the version of COMCTL32.dll!"},
    {304, "9,6 Kbps"},
    {305, "19,2 Kbps"},
    {306, "45,45 Kbps"},
    {307, "93,75 Kbps"},
    {308, "187,5 Kbps"},
    {309, "500 Kbps"},
    {310, "1,5 Mbps"},
    {311, "3 Mbps"},
    {312, "6 Mbps"},
    {313, "12 Mbps"},
    {314, "15"},
    {315, "31"},
    {316, "63"},
    {317, "126"},
    {318, "PPI"},
    {319, "MPI"},
    {320, "DP"},
    {321, "Standard"},
    {322, "Universal (DP/FMS)"},
    {323, "User defined"},
    {324, "MAC address"},
    {325, "Type"},
    {326, "Name"},
    {327, "Serial number"},
    {328, "IP address"},
    {329, "%s: this subnet mask leaves no address for a device (at most 255.255.255.252)."},
    {330, "%s: neither an IP address (a.b.c.d, parts 0 to 255) nor a host name (letters, digits, hyphens, underscores and dots)."},
    {331, "%s: the communication library would read this text as an IP address in another form (such as a hexadecimal number). Type the address as a.b.c.d (parts 0 to 255)."},
    {332, "%s: the host name has an empty part (two dots in a row, or a dot at its start)."},
    {333, "%s: the last part of a host name must not be digits only. An IP address has four parts a.b.c.d (0 to 255)."},
    {334, "%s: a part of a host name must not begin or end with a hyphen."},
    {335, "%s: the host name is too long (at most 253 characters, at most 63 between two dots)."},
    {336, "%s: invalid IP address. Expected a.b.c.d (parts 0 to 255)."},
    {337, "%s: the address is too long for this field (at most %u characters)."},
    {338, "%s: 0.0.0.0 stands for no address; a device needs an address of its own."},
    {339, "%s: 255.255.255.255 is the broadcast address of every network, no address of one device."},
    {340, "%s: every bit of the host part (the bits outside the subnet mask) is 0: this is the subnet's own address, no device's."},
    {341, "%s: every bit of the host part (the bits outside the subnet mask) is 1: this is the subnet's broadcast address, no device's."},
    {342, "Zuvalon lite firmware (*.e11)"},
    {343, "File"},
    {344, "Version"},
    {345, "Quendrix\\QZPLEXON"},
    {346, "The name contains invalid characters. Only 0-9, a-z, A-Z are allowed."},
    {347, "Input contains invalid characters"},
    {348, "%s: the ones of a subnet mask must come first, without a gap (such as 255.255.255.0)."},
    {349, "Error %d while reading its record."},
    {350, "Question"},
    {351, "Parameters successfully transmitted.\nTo apply the new parameters it is necessary to restart the Zuvalon lite. Do it now?"},
    {352, "The settings of the logical device \"%s\" cannot be opened."},
    {353, "Its file is missing or is no readable XML (empty, cut or damaged)."},
    {354, "Its file names no interface type of this library (DeviceID missing or unknown)."},
    {355, "Its CP_TYPE is missing or unknown."},
    {356, "A section of its file is missing (Ndi, Busparameter, LocalSettings or NetworkSettings)."},
    {357, "It has no device number: the key TS_ADR is missing or holds no number from 0 to 255."},
    {358, "The data folder of the PG/PC interface is not known (Simatic_OAM_DATA)."},
    {359, "Its registry key cannot be opened, or its Type is missing."},
    {360, "Message"},
    {361, "Parameter in the Zuvalon PRO Family successfully written."},
    {362, "The new password was saved successfully in the Zuvalon PRO Family."},
    {370, "Error"},
    {371, "Cannot read data from Zuvalon lite!"},
    {372, "An error occured while changing the IP address.\nPlease replug the Zuvalon lite and try again."},
    {373, "Unknown error!"},
    {374, "No answer from the adaptor of the Zuvalon PRO Family!"},
    {375, "Init error when accessing the Zuvalon PRO Family, please retry!"},
    {376, "Wrong password!\nFrom firmware V1.40 a blank password is not allowed."},
    {377, "This command is not allowed on TCP!"},
    {378, "Function not possible at the moment!\nThe Zuvalon PRO Family is resetting!"},
    {379, "Wrong serial number in data structure!"},
    {380, "Wrong length in data structure!"},
    {381, "Wrong password!"},
    {382, "The permissible time to the parameter setting has passed!\nPlease, switch the Zuvalon PRO Family tensionless for a moment and then try it once more.\nYou can alternatively use the web interface to the parameter setting."},
    {383, "The Zuvalon PRO Family cannot parametrized at the moment!"},
    {384, "The Zuvalon PRO Family cannot parametrized at the moment, while flashing!"},
    {385, "The entries for the new password are not equal!"},
    {386, "Faulty IP address!\nMustn't be all bits 0 or 1 in the host share of the IP address."},
    {387, "An error occured while reading the bus members from the Zuvalon PRO Family.\n%s"},
    {388, "An error occured while reading the bus members from the Zuvalon USB.\n%s"},
    {389, "An error occured while reading the bus parameters from the Zuvalon PRO Family.\n%s"},
    {390, "An error occured while reading the bus parameters from the Zuvalon USB.\n%s"},
    {391, "Diagnosis not possible!\nError %d while reading the station data!"},
    {392, "Diagnosis not possible!\nNo station selected!"},
    {393, "Diagnosis not possible!\nError while loading the diagnostic functions."},
    {394, "This type of device is configurable only via the web interface!"},
    {395, "The value is out of range.\nPlease enter a value from %u to %u."},
    {400, "Address"},
    {401, "Station type"},
    {402, "MLFB number"},
    {403, "Station passive"},
    {404, "Station active ready"},
    {405, "Station active"},
    {406, "???"},
    {407, "Station address"},
    {410, "Own address"},
    {411, "Transmission rate"},
    {412, "Highest Station Address"},
    {413, "Min Tsdr"},
    {414, "Max Tsdr"},
    {415, "Tset"},
    {416, "Tqui"},
    {417, "Tslot"},
    {418, "Gap factor"},
    {419, "Retry Limit"},
    {420, "Ttr"},
    {421, "bps"},
    {422, "tBit"},
    {500, "Unknown error E=%X"},
    {501, "Cannot initialize internal interface of Zuvalon PRO Family/USB!\nE=301"},
    {502, "The data word does not exist, the data block is too short!\nE=302"},
    {503, "The block size exceeds! Please correct the count.\nE=303"},
    {504, "Unknown error E=304"},
    {505, "Unknown error E=305"},
    {506, "Unknown error E=306"},
    {507, "Unknown error E=307"},
    {508, "Unknown error E=308"},
    {509, "Unknown error E=309"},
    {510, "Unknown error E=30A"},
    {511, "Unknown error E=30B"},
    {512, "Unknown error E=30C"},
    {513, "Unknown error E=30D"},
    {514, "Unknown error E=30E"},
    {515, "Unknown error E=30F"},
    {516, "Very probably the bus settings do not match the device. Please check!\nE=310"},
    {517, "Hardware error, possibly the local interface is defect!\nE=311"},
    {518, "Wrong configuration of the driver!\nE=312"},
    {519, "Wrong baudrate or wrong address (own address > HSA)!\nE=313"},
    {520, "The HSA is wrong!\nE=314"},
    {521, "The adjusted own address is used on the bus!\nE=315"},
    {522, "The interface is in use!\nE=316"},
    {523, "The interrupt is not available!\nE=317"},
    {524, "The interrupt is in use!\nE=318"},
    {525, "System error!\nE=319"},
    {526, "A connection error is occured, possibly no other nodes on the bus!\nE=31A"},
    {527, "The bus is errornous!\nE=31B"},
    {528, "The bus is errornous!\nE=31C"},
    {529, "System error!\nE=31D"},
    {530, "The automatic reconnaissance of the net-related parameters does not work!\nNo bus member sends busparameter telegrams.\nE=31E"},
    {531, "System error!\nE=31F"},
    {532, "Hardware error, the internal communication driver was not found!\nE=320"},
    {533, "Hardware error, der internal communication driver does not support the requested function!\nE=321"},
    {534, "Unknown error E=322"},
    {535, "Unknown error E=323"},
    {536, "Unknown error E=324"},
    {537, "Unknown error E=325"},
    {538, "Unknown error E=326"},
    {539, "Unknown error E=327"},
    {540, "Unknown error E=328"},
    {541, "Unknown error E=329"},
    {542, "Unknown error E=32A"},
    {543, "Unknown error E=32B"},
    {544, "Unknown error E=32C"},
    {545, "Unknown error E=32D"},
    {546, "Unknown error E=32E"},
    {547, "Unknown error E=32F"},
    {548, "Version conflict!\nE=330"},
    {549, "COM Error, no interrupt!\nE=331"},
    {550, "No response, the communication to the adaptor is faulty!\nE=332"},
    {551, "COM Error, the interface is not configured!\nE=333"},
    {552, "COM Error, the interface is not available!\nE=334"},
    {553, "Unknown error E=335"},
    {554, "Unknown error E=336"},
    {555, "Unknown error E=337"},
    {556, "Unknown error E=338"},
    {557, "Unknown error E=339"},
    {558, "Unknown error E=33A"},
    {559, "Unknown error E=33B"},
    {560, "Unknown error E=33C"},
    {561, "Unknown error E=33D"},
    {562, "Unknown error E=33E"},
    {563, "Unknown error E=33F"},
    {564, "System error!\nE=340"},
};

// Registry texts of the interface types 1 to 3, offsets 0 to 36.
inline const char* const kRegistryTextsType1[kRegistryBlockSize] = {
    "*SIEQZ01",
    "QZPlexon01",
    "Zuvalon-PLEXON lite",
    "Zuvalon-PLEXON lite für PPI/MPI/PROFIBUS-Netz über TCP/IP",
    "Zuvalon-PLEXON lite for PPI/MPI/PROFIBUS networks via TCP/IP",
    "?",
    "?",
    "?",
    "?",
    "?",
    "*SIEQZ01",
    "QZPlexon01",
    "QZPlexon01",
    "Zuvalon lite(PPI)",
    "Zuvalon lite(MPI)",
    "Zuvalon lite(PROFIBUS)",
    "Parametrierung Ihres Zuvalon lite für ein PPI-Netz",
    "Assigning User Parameters to a Zuvalon lite for a PPI network",
    "?",
    "?",
    "?",
    "?",
    "?",
    "Parametrierung Ihres Zuvalon lite für ein MPI-Netz",
    "Assigning User Parameters to a Zuvalon lite for a MPI network",
    "?",
    "?",
    "?",
    "?",
    "?",
    "Parametrierung Ihres Zuvalon lite für ein PROFIBUS-Netz",
    "Assigning User Parameters to a Zuvalon lite for a PROFIBUS network",
    "?",
    "?",
    "?",
    "?",
    "?",
};
// Same layout as type 1. Offsets 3, 16, 23 and 30 each start a group of seven: German, English,
// then five "?" entries; offsets 13 to 15 are the PPI, MPI and PROFIBUS names. A text must keep
// its offset, so a "?" may not be dropped. The umlauts stand here as plain characters, so the
// compiler has to keep them as UTF-8.
inline const char* const kRegistryTextsType2[kRegistryBlockSize] = {
    "*SIEQZ02",
    "QZPlexon02",
    "Zuvalon-PLEXON PRO Family",
    "Zuvalon-PLEXON PRO Family für PPI/MPI/PROFIBUS-Netz über TCP/IP",
    "Zuvalon-PLEXON PRO Family for PPI/MPI/PROFIBUS networks via TCP/IP",
    "?",
    "?",
    "?",
    "?",
    "?",
    "*SIEQZ02",
    "QZPlexon02",
    "QZPlexon02",
    "Zuvalon PRO Family(PPI)",
    "Zuvalon PRO Family(MPI)",
    "Zuvalon PRO Family(PROFIBUS)",
    "Parametrierung Ihres Zuvalon PRO Family für ein PPI-Netz",
    "Assigning User Parameters to a Zuvalon PRO Family for a PPI network",
    "?",
    "?",
    "?",
    "?",
    "?",
    "Parametrierung Ihres Zuvalon PRO Family für ein MPI-Netz",
    "Assigning User Parameters to a Zuvalon PRO Family for a MPI network",
    "?",
    "?",
    "?",
    "?",
    "?",
    "Parametrierung Ihres Zuvalon PRO Family für ein PROFIBUS-Netz",
    "Assigning User Parameters to a Zuvalon PRO Family for a PROFIBUS network",
    "?",
    "?",
    "?",
    "?",
    "?",
};
// Same offsets as the two arrays above; the texts at 3 and 4 name USB as the way to the network
// instead of TCP/IP.
inline const char* const kRegistryTextsType3[kRegistryBlockSize] = {
    "*SIEQZ03",
    "QZPlexon03",
    "Zuvalon-PLEXON USB",
    "Zuvalon-PLEXON USB für PPI/MPI/PROFIBUS-Netz über USB",
    "Zuvalon-PLEXON USB for PPI/MPI/PROFIBUS networks via USB",
    "?",
    "?",
    "?",
    "?",
    "?",
    "*SIEQZ03",
    "QZPlexon03",
    "QZPlexon03",
    "Zuvalon USB(PPI)",
    "Zuvalon USB(MPI)",
    "Zuvalon USB(PROFIBUS)",
    "Parametrierung Ihres Zuvalon USB für ein PPI-Netz",
    "Assigning User Parameters to a Zuvalon USB for a PPI network",
    "?",
    "?",
    "?",
    "?",
    "?",
    "Parametrierung Ihres Zuvalon USB für ein MPI-Netz",
    "Assigning User Parameters to a Zuvalon USB for a MPI network",
    "?",
    "?",
    "?",
    "?",
    "?",
    "Parametrierung Ihres Zuvalon USB für ein PROFIBUS-Netz",
    "Assigning User Parameters to a Zuvalon USB for a PROFIBUS network",
    "?",
    "?",
    "?",
    "?",
    "?",
};

// Dialog templates.
enum class TemplateKind { Page, DiagnosisPage, Modal, ModalCentred };

// The kind decides two things in the dialog test: the window class that ClassName expects and the
// style checks that CheckControl makes for that class. A new kind needs a case in ClassName, or
// its controls are compared with an empty class name. Edit, Label, Progress and IpAddress have no
// case of their own in the style switch of CheckControl.
enum class ControlKind {
  Check, Radio, Push, DefPush, Edit, Combo, List, ListView, Label, UpDown, Progress, IpAddress
};

// Initial states and edit styles.
inline constexpr unsigned kDigits = 1;
// The flags are single bits, joined with |. This one, kDigits, kPassword and kRight are compared
// for edit fields only; on another kind they have no effect.
inline constexpr unsigned kReadOnly = 2;
inline constexpr unsigned kPassword = 4;
// Compared for every control, whatever its kind. Without this flag the control must carry
// WS_VISIBLE.
inline constexpr unsigned kHidden = 8;
// Compared for every control as well. A row without it demands that the control starts enabled.
inline constexpr unsigned kDisabled = 16;
// Stands for ES_RIGHT, which the number fields of template 260 carry.
inline constexpr unsigned kRight = 32;

// An aggregate filled by position. The defaults let a row end after its text, but a row without
// flags is still a full statement: visible, enabled and, for an edit field, neither digits only,
// read-only, password nor right-aligned.
struct ExpectedControl {
  // Unique within one template only; IDOK, IDCANCEL and IDHELP return in many of them.
  int id;
  ControlKind kind;
  const char* text;  // nullptr: not checked
  unsigned flags = 0;
  DWORD styleBits = 0;  // further style bits that must be set
};

// Holds pointers into the tables below and no copies. Copies of a row, such as the test parameter,
// share these arrays, which live as long as the program. Rows are filled by position, so a new
// field in the middle shifts the values of every row.
struct ExpectedTemplate {
  unsigned id;
  TemplateKind kind;
  // CreateWithEveryControl does not read the size, so a wrong value here does not make that test
  // fail.
  short cx, cy;
  // Compared for each template, without the nullptr exception that the text of a control has; it
  // must point to a string.
  const char* caption;
  // The order of the controls is free, since each one is looked up by its id.
  const ExpectedControl* controls;
  std::size_t controlCount;
  // May be nullptr when labelCount is 0, because the search loop then never runs.
  const char* const* labels;  // texts of the controls without id
  std::size_t labelCount;
};

// LVS_REPORT is 1 in a two-bit type field, the other three are separate flags. The check of
// styleBits alone would also accept LVS_LIST, which is 3 and contains the 1; the comparison with
// LVS_TYPEMASK in CheckControl rules that out.
inline constexpr DWORD kReportList = LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER;

using K = ControlKind;

// The caption "&Profile:" is listed here and not among the labels because it has an id of its own;
// CollectLabels would not pick it up. Both 2009 and 2010 must exist although they start hidden and
// disabled, since a hidden control is still found by GetDlgItem.
inline const ExpectedControl kBus200[] = {
    {2000, K::Check, "&Use bus parameters from Zuvalon lite"},
    {2001, K::Check, "PG/PC is the &only master on the bus"},
    {2002, K::Edit, nullptr, kDigits},
    {2003, K::Combo, nullptr},
    {2004, K::Combo, nullptr},
    {2005, K::Combo, nullptr},
    {2006, K::Label, "&Profile:"},
    {2007, K::Combo, nullptr},
    {2008, K::Push, "&Bus parameters..."},
    {2009, K::Check, "Advanced &PPI", kHidden | kDisabled},
    {2010, K::Check, "&Multi master network", kHidden | kDisabled},
};
// Unlike 2009 on template 200, the check box 2028 is hidden but not disabled, and the test insists
// on this difference: its WS_DISABLED bit must be clear.
inline const ExpectedControl kBus201[] = {
    {2020, K::Check, "Automatic transmission rate &detection"},
    {2021, K::Edit, nullptr, kDigits},
    {2022, K::Combo, nullptr},
    {2023, K::Combo, nullptr},
    {2024, K::Combo, nullptr},
    {2025, K::Label, "&Profile:"},
    {2026, K::Combo, nullptr},
    {2027, K::Push, "&Bus parameters..."},
    {2028, K::Check, "Advanced &PPI", kHidden},
    {2029, K::Check, "&Multi master network", kHidden | kDisabled},
};
// The controls of template 201 with ids 20 higher: 2020 becomes 2040 and 2029 becomes 2049. Kinds,
// texts and states are the same, so a change to one table usually concerns the other.
inline const ExpectedControl kBus202[] = {
    {2040, K::Check, "Automatic transmission rate &detection"},
    {2041, K::Edit, nullptr, kDigits},
    {2042, K::Combo, nullptr},
    {2043, K::Combo, nullptr},
    {2044, K::Combo, nullptr},
    {2045, K::Label, "&Profile:"},
    {2046, K::Combo, nullptr},
    {2047, K::Push, "&Bus parameters..."},
    {2048, K::Check, "Advanced &PPI", kHidden},
    {2049, K::Check, "&Multi master network", kHidden | kDisabled},
};
// Follows the order of template 201 from 2101 on, with ids 80 higher; only the first check box has
// another text.
inline const ExpectedControl kBus213[] = {
    {2100, K::Check, "PG/PC is the &only master on the bus"},
    {2101, K::Edit, nullptr, kDigits},
    {2102, K::Combo, nullptr},
    {2103, K::Combo, nullptr},
    {2104, K::Combo, nullptr},
    {2105, K::Label, "&Profile:"},
    {2106, K::Combo, nullptr},
    {2107, K::Push, "&Bus parameters..."},
    {2108, K::Check, "Advanced &PPI", kHidden},
    {2109, K::Check, "&Multi master network", kHidden | kDisabled},
};
// Shared by the templates 200, 201, 202 and 213, so a change here applies to all four. The & of a
// shortcut key is part of a window's text and has to be written out, as GetWindowTextA returns it
// too.
inline const char* const kBusLabels[] = {"Station parameters", "&Address:", "&Timeout (s):",
                                         "Network parameters", "Transmission &rate:",
                                         "Highest &Station Address:"};

// The list must have LBS_NOTIFY, without which a list box sends its dialog no selection or
// double-click messages. The three buttons carry no kDisabled, so the template has to create them
// enabled.
inline const ExpectedControl kStations210[] = {
    {2120, K::Edit, nullptr, kReadOnly},
    {2121, K::List, nullptr},
    {2122, K::Push, "&New"},
    {2123, K::Push, "&Edit"},
    {2124, K::Push, "&Delete"},
};
// The controls of template 210 with ids 20 higher, from 2120 to 2140 and so on.
inline const ExpectedControl kStations211[] = {
    {2140, K::Edit, nullptr, kReadOnly},
    {2141, K::List, nullptr},
    {2142, K::Push, "&New"},
    {2143, K::Push, "&Edit"},
    {2144, K::Push, "&Delete"},
};
// Shared by the templates 210 and 211.
inline const char* const kStationsLabels[] = {"Used station:", "&Stations:"};

// The address field must start disabled. Which of the two radio buttons is selected is not
// compared; CheckControl looks at their type, text and state bits only.
inline const ExpectedControl kSoftPlc212[] = {
    {2080, K::Radio, "&Use Tramvexel on this PC"},
    {2081, K::Radio, "Use Tramvexel on &PC with address:"},
    {2082, K::Edit, nullptr, kDisabled},
};
// An array even for a single control, because std::size in ZUV_CONTROLS needs one; here it yields
// 1.
inline const ExpectedControl kBoard214[] = {{2110, K::Combo, nullptr}};
inline const char* const kBoardLabels[] = {"Board number:"};
// Goes with ZUV_NO_LABELS, as does template 218. That does not forbid labels: the test looks only
// for expected ones and passes over others.
inline const ExpectedControl kLibDevice217[] = {{2187, K::Combo, nullptr}};
inline const ExpectedControl kSerial218[] = {{2188, K::Combo, nullptr}, {2189, K::Combo, nullptr}};

// \xC2\xAE is the registered sign in UTF-8, the form TextOf returns. A hexadecimal escape runs on
// as long as hexadecimal digits follow; the space after AE ends it, whereas a letter from A to F
// in that place would be drawn into the number. The list view sorts its rows and is not held to
// single selection, so it does not use kReportList.
inline const ExpectedControl kOptions220[] = {
    {2200, K::Radio, "Use &SIMATIC\xC2\xAE Manager setting"},
    {2201, K::Radio, "&German"},
    {2202, K::Radio, "&English"},
    {2203, K::ListView, nullptr, 0, LVS_REPORT | LVS_SORTASCENDING | LVS_NOSORTHEADER},
};
inline const char* const kOptionsLabels[] = {"Language of the display elements", "&Versions:"};

// The read button and the check box start enabled, and the list must have all four styles of
// kReportList.
inline const ExpectedControl kDiag250[] = {
    {2300, K::ListView, nullptr, 0, kReportList},
    {2301, K::Push, "&Read"},
    {2302, K::Check, "Read &MLFB number"},
};
// This list has no column header, so kReportList with its LVS_NOSORTHEADER does not fit and the
// styles are spelled out.
inline const ExpectedControl kDiag251[] = {
    {2310, K::Push, "&Read"},
    {2311, K::ListView, nullptr, 0, LVS_REPORT | LVS_SINGLESEL | LVS_NOCOLUMNHEADER},
};

// Only 2421 starts disabled; OK is enabled from the start, unlike in template 240. IDOK and
// IDCANCEL are the standard ids that the dialog manager also uses for the Enter and Escape keys.
inline const ExpectedControl kStation230[] = {
    {2420, K::Edit, nullptr},
    {2421, K::Push, "&Parametrize Zuvalon lite...", kDisabled},
    {2422, K::Edit, nullptr},
    {IDOK, K::DefPush, "&OK"},
    {IDCANCEL, K::Push, "&Cancel"},
    {2423, K::Push, "&Search Zuvalon lite..."},
    {IDHELP, K::Push, "&Help"},
};
// For 2433 the flags are 1 | 16 = 17: the field must have ES_NUMBER and WS_DISABLED, while
// read-only, password and right alignment must be absent. OK starts disabled here, and as a
// default button it still has to show BS_DEFPUSHBUTTON.
inline const ExpectedControl kStation240[] = {
    {2430, K::Edit, nullptr},
    {2431, K::Push, "&Parametrize Zuvalon...", kDisabled},
    {2432, K::Check, "&Internet teleservice"},
    {2433, K::Edit, nullptr, kDigits | kDisabled},
    {2434, K::Edit, nullptr},
    {IDOK, K::DefPush, "&OK", kDisabled},
    {IDCANCEL, K::Push, "&Cancel"},
    {2435, K::Push, "&Search Zuvalon PRO Family..."},
    {IDHELP, K::Push, "&Help"},
};
inline const char* const kStation230Labels[] = {"&Address:", "&Name:"};
// The list of template 230 with "Port:" added. The position is free, since each label is searched
// among all those collected.
inline const char* const kStation240Labels[] = {"&Address:", "Port:", "&Name:"};

// The default button is 2501 and not IDOK, so Enter arrives under that id. The texts "C&lose" and
// "Close + &Get" differ in their shortcut keys and are compared exactly.
inline const ExpectedControl kSearch231[] = {
    {2500, K::ListView, nullptr, 0, kReportList},
    {2501, K::DefPush, "C&lose"},
    {2502, K::Push, "Close + &Get"},
    {2503, K::Push, "&New search"},
    {2504, K::Push, "&Properties..."},
    {IDHELP, K::Push, "&Help"},
};
// The controls of template 231 with ids 100 higher, 2500 to 2600 up to 2504 to 2604, with the same
// texts and styles.
inline const ExpectedControl kSearch241[] = {
    {2600, K::ListView, nullptr, 0, kReportList},
    {2601, K::DefPush, "C&lose"},
    {2602, K::Push, "Close + &Get"},
    {2603, K::Push, "&New search"},
    {2604, K::Push, "&Properties..."},
    {IDHELP, K::Push, "&Help"},
};

// The number 2525 is not used in this table. The edit field 2529 and the up-down control 2530 must
// stay neighbours, because CheckControl expects the buddy at id - 1; UDS_SETBUDDYINT makes the
// arrows write their position into that field. The progress bar exists from the start but hidden.
inline const ExpectedControl kLite232[] = {
    {2520, K::Edit, nullptr, kReadOnly},
    {2521, K::Push, "Select firmware file..."},
    {2522, K::Edit, nullptr, kReadOnly},
    {2523, K::Push, "Load firmware"},
    {2524, K::Edit, nullptr, kReadOnly},
    {2526, K::Edit, nullptr},
    {2527, K::Edit, nullptr},
    {2528, K::Edit, nullptr},
    {2529, K::Edit, nullptr},
    {2530, K::UpDown, nullptr, 0, UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_SETBUDDYINT},
    {2531, K::Combo, nullptr},
    {2532, K::Combo, nullptr},
    {2533, K::Combo, nullptr},
    {2534, K::Push, "&Bus parameters..."},
    {IDCLOSE, K::DefPush, "C&lose"},
    {2535, K::Push, "&Save in Zuvalon lite"},
    {2536, K::Progress, nullptr, kHidden, PBS_SMOOTH},
    {IDHELP, K::Push, "&Help"},
};
// Here "&Profile:" belongs to the labels, because in this template it has no id, unlike on the bus
// parameter pages. The shortcut in "Highest S&tation Address:" also sits on another letter than in
// kBusLabels, so the two lists cannot share the text.
inline const char* const kLite232Labels[] = {
    "Firmware",        "Firmware file:", "File version:",           "Zuvalon lite version:",
    "IP address properties", "&IP address:", "Subnet &mask:",      "&Gateway:",
    "Zuvalon lite properties", "&Own address:", "Transmission &rate:", "Highest S&tation Address:",
    "&Profile:"};

// The first field must be read-only and the second must not be; both directions are tested.
inline const ExpectedControl kChangeIp233[] = {
    {2560, K::Edit, nullptr, kReadOnly},
    {2561, K::Edit, nullptr},
    {2562, K::DefPush, "C&lose"},
    {2563, K::Push, "&Apply"},
    {IDHELP, K::Push, "&Help"},
};
inline const char* const kChangeIp233Labels[] = {"&Old IP address:", "&New IP address:"};

// Three editable fields, 2622 to 2624, are followed by three read-only ones, 2625 to 2627. The
// timeout field 2621 takes digits only and starts enabled.
inline const ExpectedControl kPro242[] = {
    {2620, K::Check, "Get IP &address automatically (DHCP)"},
    {2621, K::Edit, nullptr, kDigits},
    {2622, K::Edit, nullptr},
    {2623, K::Edit, nullptr},
    {2624, K::Edit, nullptr},
    {2625, K::Edit, nullptr, kReadOnly},
    {2626, K::Edit, nullptr, kReadOnly},
    {2627, K::Edit, nullptr, kReadOnly},
    {2628, K::Edit, nullptr},
    {2629, K::Check, "&Web interface active"},
    {2630, K::Push, "Change &password..."},
    {IDCLOSE, K::DefPush, "&Close"},
    {2631, K::Push, "&Save in Zuvalon"},
    {IDHELP, K::Push, "&Help"},
};
// The address, mask and gateway captions appear once each, although the table has an editable and
// a read-only field for three values.
inline const char* const kPro242Labels[] = {
    "IP address properties", "&DHCP Timeout (s):", "Static entries:", "Current settings:",
    "&IP address:", "Subnet &mask:", "&Gateway:", "Zuvalon PRO Family properties", "&Name:"};

// "OK" has no shortcut key here, while template 230 has "&OK"; as texts are compared exactly, the
// two cannot be exchanged.
inline const ExpectedControl kPassword243[] = {
    {2640, K::Edit, nullptr, kPassword},
    {IDOK, K::DefPush, "OK"},
    {IDCANCEL, K::Push, "&Cancel"},
    {IDHELP, K::Push, "&Help"},
};
// One label, not two: the compiler joins neighbouring string literals. A comma between them would
// make two entries, and neither would equal the text of the dialog.
inline const char* const kPassword243Labels[] = {
    "Enter the password which protects the settings of the Zuvalon PRO Family.\nWithout the "
    "correct password you cannot transfer the settings to the Zuvalon PRO Family."};
// Each of the three fields must have ES_PASSWORD, so that none shows what is typed.
inline const ExpectedControl kPassword244[] = {
    {2660, K::Edit, nullptr, kPassword},
    {2661, K::Edit, nullptr, kPassword},
    {2662, K::Edit, nullptr, kPassword},
    {IDOK, K::DefPush, "OK"},
    {IDCANCEL, K::Push, "&Cancel"},
    {IDHELP, K::Push, "&Help"},
};
inline const char* const kPassword244Labels[] = {"&Old password:", "&New password:",
                                                 "New password (again):"};

// States what the finished dialog shows, which is not always what its template says, as with
// IDCLOSE below. The flags of the eight fields are 1 | 32 = 33, digits only and right-aligned.
inline const ExpectedControl kBusParams260[] = {
    {2400, K::Edit, nullptr, kDigits | kRight},
    {2401, K::Edit, nullptr, kDigits | kRight},
    {2402, K::Edit, nullptr, kDigits | kRight},
    {2403, K::Edit, nullptr, kDigits | kRight},
    {2404, K::Edit, nullptr, kDigits | kRight},
    {2405, K::Edit, nullptr, kDigits | kRight},
    {2406, K::Edit, nullptr, kDigits | kRight},
    {2407, K::Edit, nullptr, kDigits | kRight},
    // The template makes both default buttons; of a template's default
    // buttons the dialog manager keeps the last one.
    {IDCLOSE, K::Push, "C&lose"},
    {IDOK, K::DefPush, "&OK"},
    {IDCANCEL, K::Push, "&Cancel"},
    {IDHELP, K::Push, "&Help"},
};
// Eight captions for the eight fields, then the unit "tBit" six times, so two fields have none.
// Each entry uses up one label of the dialog; leaving out a repetition would weaken the test.
inline const char* const kBusParams260Labels[] = {
    "&Tslot:", "Ma&x Tsdr:", "&Min Tsdr:", "T&set:", "Tq&ui:", "&Gap factor:", "R&etry limit:",
    "Tt&r:", "tBit", "tBit", "tBit", "tBit", "tBit", "tBit"};

// OK is expected as a plain push button here and in the templates 246 and 247, so a
// BS_DEFPUSHBUTTON style on it fails the test.
inline const ExpectedControl kMap245[] = {
    {2680, K::Edit, nullptr},
    {2681, K::Radio, "&Direct map"},
    {2682, K::Radio, "Change net address"},
    {2683, K::List, nullptr},
    {2684, K::Push, "&New"},
    {2685, K::Push, "C&hange"},
    {2686, K::Push, "&Delete"},
    {IDOK, K::Push, "&OK"},
    {IDCANCEL, K::Push, "&Cancel"},
    {IDHELP, K::Push, "&Help"},
};
inline const char* const kMap245Labels[] = {"Name:", "&Mappings:"};
// The IP address control comes from ICC_INTERNET_CLASSES, which the test fixture registers before
// the first dialog. Of the two edit fields only 2702 is limited to digits; 2701 must accept other
// characters too.
inline const ExpectedControl kMap246[] = {
    {2700, K::IpAddress, nullptr},
    {2701, K::Edit, nullptr},
    {2702, K::Edit, nullptr, kDigits},
    {IDOK, K::Push, "&OK"},
    {IDCANCEL, K::Push, "&Cancel"},
    {IDHELP, K::Push, "&Help"},
};
// "=>" is a label like the others and must be in the dialog as text.
inline const char* const kMap246Labels[] = {"&Configured IP address:", "=>", "Destination address:",
                                            "Destination port:"};
// Three IP address controls and no edit field of its own in the table. Caption and size equal
// those of template 246, so only the id tells the two apart in kTemplates.
inline const ExpectedControl kMap247[] = {
    {2720, K::IpAddress, nullptr},
    {2721, K::IpAddress, nullptr},
    {2722, K::IpAddress, nullptr},
    {IDOK, K::Push, "&OK"},
    {IDCANCEL, K::Push, "&Cancel"},
    {IDHELP, K::Push, "&Help"},
};
inline const char* const kMap247Labels[] = {"Configured net address:", "Net mask:", "=>",
                                            "Destination net address:"};

// Expands to two initialisers, the pointer and the count: ZUV_CONTROLS(kBoard214) gives kBoard214,
// 1. It serves the label lists as well. The argument must be a real array; for a pointer std::size
// does not compile. Both macros are undefined after the table, so they do not reach the files that
// include this header.
#define ZUV_CONTROLS(a) a, std::size(a)
#define ZUV_NO_LABELS nullptr, 0

// Each row becomes one test case, named after its id, so an id may appear only once. Row 200, for
// example, leads to 11 control checks from kBus200 and 6 label searches from kBusLabels. The kind
// matters to the test too: a Page is created as a child of the sheet window, the other kinds
// without an owner.
inline const ExpectedTemplate kTemplates[] = {
    {200, TemplateKind::Page, 240, 178, "Bus parameter", ZUV_CONTROLS(kBus200), ZUV_CONTROLS(kBusLabels)},
    {201, TemplateKind::Page, 240, 178, "Bus parameter", ZUV_CONTROLS(kBus201), ZUV_CONTROLS(kBusLabels)},
    {202, TemplateKind::Page, 240, 178, "Bus parameter", ZUV_CONTROLS(kBus202), ZUV_CONTROLS(kBusLabels)},
    {210, TemplateKind::Page, 240, 178, "Local connection", ZUV_CONTROLS(kStations210), ZUV_CONTROLS(kStationsLabels)},
    {211, TemplateKind::Page, 240, 178, "Local connection", ZUV_CONTROLS(kStations211), ZUV_CONTROLS(kStationsLabels)},
    {212, TemplateKind::Page, 240, 178, "Local connection", ZUV_CONTROLS(kSoftPlc212), ZUV_NO_LABELS},
    {213, TemplateKind::Page, 240, 178, "Bus parameter", ZUV_CONTROLS(kBus213), ZUV_CONTROLS(kBusLabels)},
    {214, TemplateKind::Page, 240, 178, "Local connection", ZUV_CONTROLS(kBoard214), ZUV_CONTROLS(kBoardLabels)},
    {217, TemplateKind::Page, 240, 178, "Local connection", ZUV_CONTROLS(kLibDevice217), ZUV_NO_LABELS},
    {218, TemplateKind::Page, 240, 178, "Local connection", ZUV_CONTROLS(kSerial218), ZUV_NO_LABELS},
    {220, TemplateKind::Page, 240, 178, "Options", ZUV_CONTROLS(kOptions220), ZUV_CONTROLS(kOptionsLabels)},
    {230, TemplateKind::ModalCentred, 270, 86, "Station", ZUV_CONTROLS(kStation230), ZUV_CONTROLS(kStation230Labels)},
    {231, TemplateKind::ModalCentred, 401, 210, "Connected Zuvalon lite in local network", ZUV_CONTROLS(kSearch231), ZUV_NO_LABELS},
    {232, TemplateKind::Modal, 419, 269, "Zuvalon lite properties", ZUV_CONTROLS(kLite232), ZUV_CONTROLS(kLite232Labels)},
    {233, TemplateKind::Modal, 200, 74, "Change IP address", ZUV_CONTROLS(kChangeIp233), ZUV_CONTROLS(kChangeIp233Labels)},
    {240, TemplateKind::ModalCentred, 290, 100, "Station", ZUV_CONTROLS(kStation240), ZUV_CONTROLS(kStation240Labels)},
    {241, TemplateKind::ModalCentred, 401, 210, "Connected Zuvalon PRO Family in local network", ZUV_CONTROLS(kSearch241), ZUV_NO_LABELS},
    {242, TemplateKind::Modal, 300, 198, "Zuvalon PRO Family properties", ZUV_CONTROLS(kPro242), ZUV_CONTROLS(kPro242Labels)},
    {243, TemplateKind::Modal, 200, 100, "Password", ZUV_CONTROLS(kPassword243), ZUV_CONTROLS(kPassword243Labels)},
    {244, TemplateKind::Modal, 200, 95, "Change password", ZUV_CONTROLS(kPassword244), ZUV_CONTROLS(kPassword244Labels)},
    {245, TemplateKind::Modal, 240, 200, "Station", ZUV_CONTROLS(kMap245), ZUV_CONTROLS(kMap245Labels)},
    {246, TemplateKind::Modal, 280, 81, "Change mapping", ZUV_CONTROLS(kMap246), ZUV_CONTROLS(kMap246Labels)},
    {247, TemplateKind::Modal, 280, 81, "Change mapping", ZUV_CONTROLS(kMap247), ZUV_CONTROLS(kMap247Labels)},
    {250, TemplateKind::DiagnosisPage, 240, 178, "Bus members", ZUV_CONTROLS(kDiag250), ZUV_NO_LABELS},
    {251, TemplateKind::DiagnosisPage, 240, 178, "Bus parameter", ZUV_CONTROLS(kDiag251), ZUV_NO_LABELS},
    {260, TemplateKind::ModalCentred, 194, 150, "Bus parameters", ZUV_CONTROLS(kBusParams260), ZUV_CONTROLS(kBusParams260Labels)},
};

#undef ZUV_CONTROLS
#undef ZUV_NO_LABELS

}  // namespace props_test
