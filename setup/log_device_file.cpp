/*
 * Judges a logical-device file by the DLL path in its Unit parameter. The XML is parsed, files of
 * excluded device ids are dropped, and the Unit is split into folder and file name. Whether that
 * folder exists on the machine and whether the name looks like a stack DLL then give the decision.
 * A file that cannot be read, or that is not clear, stays Undecided, so the caller can go on to
 * the next one.
 */
#include "setup/log_device_file.h"

#include <array>
#include <pugixml.hpp>

#include "setup/wide_text.h"

namespace setup {

namespace {

constexpr char kRootQuery[] = "/LogDevice";
constexpr char kUnitQuery[] =
    "/LogDevice/Busparameter/LocalSettings/Parameter[Name[text()=\"Unit\"]]/Value";
constexpr char kDeviceIdAttribute[] = "DeviceID";

// Device ids of the package's own interface types and of three other
// interface makers: their files say nothing about the engineering software.
constexpr std::array<std::wstring_view, 4> kExcludedIdPrefixes = {L"*siekv", L"*siebh",
                                                                  L"*sieqz", L"*sieso"};

// A Unit this short names no DLL with a folder.
constexpr std::size_t kShortestUnit = 7;
constexpr std::size_t kShortestStackDllName = 7;

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

// Splits "c:\bin\s7abc.dll" into "c:", "\bin\", "s7abc" and ".dll"; the folder keeps its last
// separator and the extension its dot. The parts are filled even when one is too long and the
// result is false.
bool SplitPath(std::wstring_view path, PathParts& parts) {
  parts = PathParts{};
  std::wstring_view rest = path;
  if (rest.size() >= 2 && rest[1] == L':') {
    parts.drive = rest.substr(0, 2);
    rest.remove_prefix(2);
  }
  std::size_t fileStart = 0;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (IsSeparator(rest[i])) fileStart = i + 1;
  }
  parts.folder = rest.substr(0, fileStart);
  const std::wstring_view file = rest.substr(fileStart);
  // Searched in the file name only, so a dot in a folder name starts no extension.
  const std::size_t dot = file.rfind(L'.');
  parts.name = file.substr(0, dot);
  if (dot != std::wstring_view::npos) parts.extension = file.substr(dot);
  return parts.drive.size() < kDriveRoom && parts.folder.size() < kFolderRoom &&
         parts.name.size() < kNameRoom && parts.extension.size() < kExtensionRoom;
}

// Expects lower-case text, as the comparisons are with lower-case literals. "s7x.dll" is just long
// enough.
bool IsStackDllName(std::wstring_view fileName) {
  return fileName.size() >= kShortestStackDllName && EndsWith(fileName, L".dll") &&
         (StartsWith(fileName, L"s7") || StartsWith(fileName, L"siemens"));
}

Decision JudgeLogDeviceXml(SetupSystem& system, std::string_view content) {
  pugi::xml_document doc;
  if (!doc.load_buffer(content.data(), content.size())) return Decision::Undecided;

  const pugi::xpath_node_set roots = doc.select_nodes(kRootQuery);
  // pugixml also accepts several top-level elements, so a single LogDevice root has to be checked
  // for here.
  if (roots.size() != 1) return Decision::Undecided;
  const std::wstring id =
      LowerAsciiLetters(pugi::as_wide(roots.first().node().attribute(kDeviceIdAttribute).value()));
  if (id.empty()) return Decision::Undecided;
  for (std::wstring_view excluded : kExcludedIdPrefixes) {
    if (StartsWith(id, excluded)) return Decision::Undecided;
  }

  const pugi::xpath_node_set units = doc.select_nodes(kUnitQuery);
  // Two Unit parameters would leave open which one counts, so the file then decides nothing.
  if (units.size() != 1) return Decision::Undecided;
  const std::wstring unit = LowerAsciiLetters(pugi::as_wide(units.first().node().text().get()));
  if (unit.size() < kShortestUnit || StartsWith(unit, L"{") || EndsWith(unit, L"}")) {
    return Decision::Undecided;
  }

  PathParts parts;
  if (!SplitPath(unit, parts)) return Decision::Undecided;
  const std::wstring folder = parts.drive + parts.folder;
  const std::wstring file = parts.name + parts.extension;
  if (folder.empty() && file.empty()) return Decision::Undecided;
  // An existing folder decides either way: with a stack DLL name the full path is in use, with
  // another name it is not needed.
  if (!folder.empty() && system.IsFolder(folder)) {
    return IsStackDllName(file) ? Decision::FullPath : Decision::NoFullPath;
  }
  // Without a folder, or with one that does not exist, only a stack DLL name decides: a plain
  // "s7abc.dll" gives NoFullPath, "other.dll" leaves the question open.
  return IsStackDllName(file) ? Decision::NoFullPath : Decision::Undecided;
}

Decision JudgeLogDeviceFile(SetupSystem& system, const std::wstring& path) {
  std::string content;
  if (!system.ReadFile(path, content)) return Decision::Undecided;
  return JudgeLogDeviceXml(system, content);
}

}  // namespace setup
