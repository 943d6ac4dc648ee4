/*
 * Ties each device slot to one XML document and moves parameter blocks between that document and
 * the disk. A load resets the slot, opens the file and has every type read its section; a save
 * first brings the document up to date from disk, then replaces the sections and writes the whole
 * file. The slot's fileTime and the document's name together tell whether the document matches a
 * file: fileTime is a real file time, kFileTimeNone, or kFileTimeMemory for changes held only in
 * memory. Operations that change the slot take the device lock before the XML lock.
 */
#include "params/device_file.h"

#include <tinyxml.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <new>
#include <system_error>

#include "base/device_table.h"
#include "base/trace.h"
#include "base/whole_file.h"
#include "base/xml_nesting.h"
#include "params/device_slots.h"
#include "params/para_path.h"
#include "params/param_store.h"
#include "params/xml_values.h"
#include "platform/module.h"
#include "platform/narrow_text.h"

using params::DeviceSlot;
using params::Slot;

namespace {

constexpr const char* kRootElement = "Tarlin";
constexpr const char* kDeviceElement = "Device";
constexpr const char* kDevTypeElement = "DevType";
constexpr const char* kOptimizeElement = "Optimize";
constexpr std::uint32_t kOpenTraceModules = 0x403F8000;
constexpr std::uint32_t kOpenTraceLevel = 0x80000;

// A negative number turns into one far above the table.
bool ValidDevNr(std::int32_t devNr) {
  return base::IsValidDevNr(static_cast<std::uint32_t>(devNr));
}

// The device's document, created when missing; null when memory runs out.
TiXmlDocument* Document(std::int32_t devNr) {
  DeviceSlot& slot = Slot(devNr);
  if (!slot.document) slot.document.reset(new (std::nothrow) TiXmlDocument);
  return slot.document.get();
}

// Everything after the last folder separator of a path.
std::string FileNameOf(const std::string& path) {
  // i stays one ahead of the character looked at, so the unsigned counter can end at 0: in
  // "a/b.xml" the separator is found at i = 2, and substr(2) is "b.xml". A path that ends in a
  // separator gives an empty name.
  for (std::size_t i = path.size(); i > 0; --i)
    if (path[i - 1] == '/' || path[i - 1] == platform::PathSeparator()) return path.substr(i);
  return path;
}

// Loads the file into the document: emptied first and named after the path,
// and empty again after a failed load.
bool LoadInto(TiXmlDocument& doc, const std::string& path) {
  doc.Clear();
  doc.ClearError();
  doc.SetValue(path.c_str());
  // The parser descends the call stack once per element: a file nested
  // deeper than any device file would take the caller's stack with it.
  const bool ok = xmlscan::FileNestingWithin(path) && doc.LoadFile(path.c_str());
  doc.SetValue(path.c_str());
  if (!ok) {
    // A parse that fails half way may leave part of a tree behind. The name set above survives,
    // since Clear removes only the children.
    doc.Clear();
    doc.ClearError();
  }
  return ok;
}


}  // namespace

std::string Tarlin_Xml_DefaultFileName(std::int32_t devNr) {
  char name[32];
  // Pads to four digits: device 7 gives Tarlin40CfgDev0007.xml.
  std::snprintf(name, sizeof name, "Tarlin40CfgDev%04d.xml", static_cast<int>(devNr));
  return name;
}

std::string Tarlin_Xml_DeviceFileName(std::int32_t devNr) {
  const DeviceSlot& slot = Slot(devNr);
  const std::string def = Tarlin_Xml_DefaultFileName(devNr);
  // The document's name counts only while it stands for a file; after Tarlin_Xml_MarkChanged it is
  // empty and the default name applies.
  if (slot.fileTime != params::kFileTimeNone && slot.document &&
      !slot.document->ValueStr().empty()) {
    const std::string& name = slot.document->ValueStr();
    // A file with the default name is returned without its folder, so the resolver picks the
    // folder anew; a file with another name keeps its full path.
    return FileNameOf(name) == def ? def : name;
  }
  return def;
}

std::string Tarlin_Xml_ResolvedDeviceFile(std::int32_t devNr) {
  return Path_ResolveDeviceFile(Tarlin_Xml_DeviceFileName(devNr));
}

std::int64_t Tarlin_Xml_FileTime(const std::string& path) {
  // With the error code the call does not throw for a missing file, which is reported as 0.
  std::error_code ec;
  const auto t = std::filesystem::last_write_time(platform::PathFromNarrow(path), ec);
  if (ec) return 0;
  const auto sys = std::chrono::file_clock::to_sys(t);
  const std::int64_t ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count();
  // 0 and -1 are the store's own states; no real file carries them.
  return ns > 0 ? ns : 1;
}

bool Tarlin_Xml_EnsureFolder(std::int32_t devNr, const std::string& path) {
  // In any other state the folder is not looked at; only a slot without a loaded file or memory
  // changes may need it created.
  if (Slot(devNr).fileTime != params::kFileTimeNone) return true;
  const std::string folder = Path_FolderOf(path);
  if (folder.empty() || Path_IsFolder(folder)) return true;
  return Path_CreateFolders(folder);
}

TiXmlElement* Tarlin_Xml_DeviceElement(std::int32_t devNr) {
  TiXmlDocument* doc = Slot(devNr).document.get();
  if (doc == nullptr) return nullptr;
  TiXmlElement* root = doc->FirstChildElement(kRootElement);
  return root == nullptr ? nullptr : root->FirstChildElement(kDeviceElement);
}

TiXmlElement* Tarlin_Xml_GetOrCreateDeviceElement(std::int32_t devNr) {
  if (TiXmlElement* device = Tarlin_Xml_DeviceElement(devNr)) return device;
  TiXmlDocument* doc = Document(devNr);
  if (doc == nullptr) return nullptr;
  bool hasDeclaration = false;
  for (const TiXmlNode* n = doc->FirstChild(); n != nullptr; n = n->NextSibling())
    hasDeclaration = hasDeclaration || n->ToDeclaration() != nullptr;
  if (!hasDeclaration) {
    const TiXmlDeclaration declaration("1.0", "ISO-8859-1", "yes");
    // XML allows the declaration only at the very start, so it goes before whatever the document
    // already holds.
    TiXmlNode* added = doc->FirstChild() != nullptr
                           ? doc->InsertBeforeChild(doc->FirstChild(), declaration)
                           : doc->InsertEndChild(declaration);
    if (added == nullptr) return nullptr;
  }
  TiXmlNode* root = doc->FirstChildElement(kRootElement);
  // InsertEndChild stores a copy and returns it, so passing a temporary is fine. An existing root
  // is kept with its other content and only gains the Device element.
  if (root == nullptr) root = doc->InsertEndChild(TiXmlElement(kRootElement));
  if (root == nullptr) return nullptr;
  TiXmlNode* device = root->InsertEndChild(TiXmlElement(kDeviceElement));
  return device == nullptr ? nullptr : device->ToElement();
}

trl::Result Tarlin_Xml_MarkChanged(std::int32_t devNr) {
  TiXmlDocument* doc = Document(devNr);
  if (doc == nullptr) return trl::TRL_ERR_NO_MEMORY;
  // The empty name makes the path comparison in Tarlin_Xml_OpenCfgFile fail, so the document no
  // longer passes for an unchanged file.
  doc->SetValue("");
  Slot(devNr).fileTime = params::kFileTimeMemory;
  return trl::TRL40_SUCCESS;
}

trl::Result Tarlin_Xml_WriteDevType(std::int32_t devNr) {
  TiXmlElement* device = Tarlin_Xml_GetOrCreateDeviceElement(devNr);
  if (device == nullptr) return trl::TRL_ERR_XML_WRITE;
  if (Tarlin_Xml_SetString(device, kDevTypeElement, Tarlin_Xml_DevTypeName(Slot(devNr).devType)) ==
      nullptr)
    return trl::TRL_ERR_XML_WRITE;
  return trl::TRL40_SUCCESS;
}

trl::Result Tarlin_Xml_OpenDeviceFile(std::int32_t devNr) {
  return Tarlin_Xml_OpenCfgFile(devNr, Tarlin_Xml_ResolvedDeviceFile(devNr));
}

trl::Result Tarlin_Xml_OpenCfgFile(std::int32_t devNr, const std::string& path) {
  DeviceSlot& slot = Slot(devNr);
  if (!slot.document) {
    // Creating the document first ends the recursion: when an empty path leads through
    // Tarlin_Xml_OpenDeviceFile back here, the document exists and this branch is not entered
    // again.
    if (Document(devNr) == nullptr) return trl::TRL_ERR_NO_MEMORY;
    if (path.empty()) return Tarlin_Xml_OpenDeviceFile(devNr);
  }
  if (path.empty()) return trl::TRL40_SUCCESS;
  const std::int64_t t = Tarlin_Xml_FileTime(path);
  // The document is kept when it came from the same path and the file is not newer: loaded at time
  // 500, a file time of 500 changes nothing, while 600 causes a reload.
  if (path == slot.document->ValueStr() && t <= slot.fileTime) return trl::TRL40_SUCCESS;

  if constexpr (params::kCommBuild) {
    if (trace::DeviceLineWanted(static_cast<std::uint32_t>(devNr), kOpenTraceModules, kOpenTraceLevel))
      trace::TrcPrintf(trace::DeviceMask(static_cast<std::uint32_t>(devNr)), kOpenTraceModules,
                       kOpenTraceLevel, "Tarlin_Xml_OpenCfgFile(DevNr=%d, XmlFile=%s)",
                       static_cast<int>(devNr), path.c_str());
  }
  if (!LoadInto(*slot.document, path)) {
    // A real file time is at least 1 and so later than this state, which makes the next open read
    // the file again.
    slot.fileTime = params::kFileTimeNone;
    return trl::TRL_ERR_XML_READ;
  }
  // The time was taken before the load, so a file rewritten in the meantime shows a later time at
  // the next open and is read again.
  slot.fileTime = t;
  return trl::TRL40_SUCCESS;
}

namespace {

trl::Result LoadFrom(std::int32_t devNr, const std::string& path) {
  base::DeviceLockGuard deviceLock(static_cast<std::uint32_t>(devNr));
  params::XmlLockGuard xml;
  const std::string resolved = Path_ResolveDeviceFile(path);
  DeviceSlot& slot = Slot(devNr);
  // Cleared before the file is opened, so a failed load leaves the device without a type instead
  // of with its previous one.
  slot.devType = params::kNoDevType;
  slot.callerChange = false;
  for (std::int32_t code = 0; code < params::kParaTypeCount; ++code) Paras_LoadByType(devNr, code);

  // This may keep the document already held when the file is unchanged; the blocks are then filled
  // again from it.
  const trl::Result opened = Tarlin_Xml_OpenCfgFile(devNr, resolved);
  if (opened != trl::TRL40_SUCCESS) return opened;

  const TiXmlElement* device = Tarlin_Xml_DeviceElement(devNr);
  char text[260];
  if (device == nullptr || Tarlin_Xml_GetString(device, kDevTypeElement, text, sizeof text) == nullptr)
    return trl::TRL_ERR_XML_READ;
  // A type name that is not known does not stop the load; Tarlin_Xml_DeviceFileFault recognises it
  // by a code below 0.
  slot.devType = Tarlin_Xml_DevTypeCode(text);
  // Stands when the file has no Optimize element.
  slot.optimize = 1;
  Tarlin_Xml_GetLong(device, kOptimizeElement, &slot.optimize);

  // The results are dropped, so one type that cannot be read does not fail the load of the others.
  for (std::int32_t code = 0; code < params::kParaTypeCount; ++code) TRL_ReadParas(devNr, code);
  return trl::TRL40_SUCCESS;
}

}  // namespace

trl::Result LoadDevice(std::int32_t devNr, const std::string& path) {
  if (!ValidDevNr(devNr)) return trl::TRL_ERR_BAD_DEVNR;
  if (!params::DeviceSlotsExist()) return trl::TRL_ERR_NOT_INITIALISED;
  return params::NoThrow([&] { return LoadFrom(devNr, path); });
}

trl::Result ReadDevice(std::int32_t devNr) {
  if (!ValidDevNr(devNr)) return trl::TRL_ERR_BAD_DEVNR;
  if (!params::DeviceSlotsExist()) return trl::TRL_ERR_NOT_INITIALISED;
  // The device lock before the XML lock, as every API operation takes them,
  // so a direct call never deadlocks against a concurrent API call.
  return params::NoThrow([&] {
    // LoadDevice takes both locks once more inside this scope, so they must allow the same thread
    // to enter twice.
    base::DeviceLockGuard device(static_cast<std::uint32_t>(devNr));
    params::XmlLockGuard xml;
    return LoadDevice(devNr, Tarlin_Xml_ResolvedDeviceFile(devNr));
  });
}

#if ZUV_PARAS_COMM_BUILD

bool Tarlin_Xml_RejoinFile(std::int32_t devNr) {
  if (!ValidDevNr(devNr) || !params::DeviceSlotsExist()) return false;
  base::DeviceLockGuard device(static_cast<std::uint32_t>(devNr));
  params::XmlLockGuard xml;
  DeviceSlot& slot = Slot(devNr);
  // The memory copy is given up only when the device has no stack, is in memory mode and holds no
  // change made by a caller.
  if (base::DeviceStack(static_cast<std::uint32_t>(devNr)) != nullptr ||
      slot.fileTime != params::kFileTimeMemory || slot.callerChange)
    return false;
  // A missing file gives nothing newer: the memory copy stays.
  if (Tarlin_Xml_FileTime(Tarlin_Xml_ResolvedDeviceFile(devNr)) == 0) return false;
  // This only marks the slot; the file is read when the device is next opened.
  slot.fileTime = params::kFileTimeNone;
  return true;
}

std::string Tarlin_Xml_DeviceFileFault(std::int32_t devNr) {
  if (!ValidDevNr(devNr) || !params::DeviceSlotsExist()) return "device number outside the table";
  try {
    base::DeviceLockGuard device(static_cast<std::uint32_t>(devNr));
    params::XmlLockGuard xml;
    const std::string path = Tarlin_Xml_ResolvedDeviceFile(devNr);
    if (Tarlin_Xml_FileTime(path) == 0) return path + " is missing";
    // A separate document takes the trial load, so the slot's own document and state stay as they
    // are. The checks follow the order of a load, and the first that fails gives the text; an
    // empty text means no fault was found.
    TiXmlDocument doc;
    if (!xmlscan::FileNestingWithin(path)) return path + " is not readable: nested too deep";
    if (!doc.LoadFile(path.c_str())) {
      char where[64] = "";
      // The position is added only when the parser has one; a file that could not be opened has no
      // row.
      if (doc.ErrorRow() > 0)
        std::snprintf(where, sizeof where, " (line %d, column %d)", doc.ErrorRow(), doc.ErrorCol());
      return path + " is not readable: " + doc.ErrorDesc() + where;
    }
    const TiXmlElement* root = doc.FirstChildElement(kRootElement);
    const TiXmlElement* element = root == nullptr ? nullptr : root->FirstChildElement(kDeviceElement);
    if (element == nullptr) return path + " has no Device element in a Tarlin element";
    char text[260];
    if (Tarlin_Xml_GetString(element, kDevTypeElement, text, sizeof text) == nullptr)
      return path + " has no DevType";
    if (Tarlin_Xml_DevTypeCode(text) < 0) return path + " has the unknown DevType '" + text + "'";
    return "";
  } catch (...) {
    return "not read: no memory";
  }
}

#endif

#if !ZUV_PARAS_COMM_BUILD

bool Tarlin_Xml_SetFileMode(std::int32_t devNr, bool file) {
  if (!ValidDevNr(devNr) || !params::DeviceSlotsExist()) return false;
  base::DeviceLockGuard device(static_cast<std::uint32_t>(devNr));
  params::XmlLockGuard xml;
  DeviceSlot& slot = Slot(devNr);
  // Returned so that a caller can hand it back later to restore the mode.
  const bool wasFileMode = slot.fileTime != params::kFileTimeMemory;
  // Going back to file mode does not restore the earlier file time, so the next open reads the
  // file again.
  slot.fileTime = file ? params::kFileTimeNone : params::kFileTimeMemory;
  return wasFileMode;
}

namespace {

trl::Result SaveDevice(std::int32_t devNr, const std::string& resolved) {
  // The file's other content (elements the store does not own, Optimize) is
  // taken as it is on disk now; the blocks in memory are not touched.
  Tarlin_Xml_OpenCfgFile(devNr, resolved);
  // Has to follow the open: after a successful load fileTime is a real time and the folder is
  // known to exist, so only a failed open leads to creating it.
  if (!Tarlin_Xml_EnsureFolder(devNr, resolved)) return trl::TRL_ERR_XML_WRITE;
  if (Tarlin_Xml_GetOrCreateDeviceElement(devNr) == nullptr) return trl::TRL_ERR_XML_WRITE;
  if (Tarlin_Xml_WriteDevType(devNr) != trl::TRL40_SUCCESS) return trl::TRL_ERR_XML_WRITE;

  // Every section must be written: one that fails makes the whole save fail,
  // and since a section is only replaced once it is complete, the document
  // holds no half-written section either.
  for (std::int32_t code = 0; code < params::kParaTypeCount; ++code) {
    // A code that belongs to no type has nothing to write and is passed over; every other error
    // ends the save before the file is touched.
    const trl::Result r = TRL_WriteParas(devNr, code);
    if (r != trl::TRL40_SUCCESS && r != trl::TRL_ERR_BAD_PARATYPE) return trl::TRL_ERR_XML_WRITE;
  }

  TiXmlDocument* doc = Slot(devNr).document.get();
  if (doc == nullptr || !Tarlin_Xml_SaveWhole(*doc, resolved)) return trl::TRL_ERR_XML_WRITE;
  // Name and time are set together, and only after the file is written, so the next open finds the
  // same path with no newer time and keeps this document. The time is read back from the file
  // because the comparison is made against that value.
  doc->SetValue(resolved.c_str());
  Slot(devNr).fileTime = Tarlin_Xml_FileTime(resolved);
  Slot(devNr).callerChange = false;
  return trl::TRL40_SUCCESS;
}

}  // namespace

trl::Result WriteParasFromFile(std::int32_t devNr, const std::string& path) {
  if (!ValidDevNr(devNr)) return trl::TRL_ERR_BAD_DEVNR;
  if (!params::DeviceSlotsExist()) return trl::TRL_ERR_NOT_INITIALISED;
  base::DeviceLockGuard device(static_cast<std::uint32_t>(devNr));
  params::XmlLockGuard xml;
  // Noted before the save, because the open inside it replaces fileTime.
  const bool memoryMode = Slot(devNr).fileTime == params::kFileTimeMemory;
  const trl::Result r = params::NoThrow([&] { return SaveDevice(devNr, Path_ResolveDeviceFile(path)); });
  // The reload inside the save put the device in step with the file; after
  // a failed save the blocks in memory are still the only copy of the
  // changes, so a device in memory mode stays there and no fetch replaces
  // them with the file's content.
  if (r != trl::TRL40_SUCCESS && memoryMode) Slot(devNr).fileTime = params::kFileTimeMemory;
  return r;
}

trl::Result WriteDevice(std::int32_t devNr) {
  if (!ValidDevNr(devNr)) return trl::TRL_ERR_BAD_DEVNR;
  if (!params::DeviceSlotsExist()) return trl::TRL_ERR_NOT_INITIALISED;
  return params::NoThrow([&] {
    // The file name depends on the slot's document, so the locks are held from resolving it until
    // the save is done.
    base::DeviceLockGuard device(static_cast<std::uint32_t>(devNr));
    params::XmlLockGuard xml;
    return WriteParasFromFile(devNr, Tarlin_Xml_ResolvedDeviceFile(devNr));
  });
}

#endif

#if !ZUV_PARAS_COMM_BUILD
bool Tarlin_Xml_SaveWhole(const TiXmlDocument& doc, const std::string& path, platform::NewFileAccess access) {
  TiXmlPrinter printer;
  // The whole text is built in memory first; if that fails, the file on disk is not touched.
  return doc.Accept(&printer) && base::WriteFileWhole(path, printer.Str(), access);
}
#endif
