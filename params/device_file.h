// The XML device configuration file "Tarlin40CfgDev%04d.xml": the document
// each device keeps in memory, loading a device from its file, saving it
// (configuration program only), the reload rule by file time and the
// Device element that every type's section hangs from. Called by the store's
// API and by the configuration program; type sections come from the rows of
// para_types.h.
#pragma once

#include <cstdint>
#include <string>

#include "base/result_codes.h"
#include "base/whole_file.h"
#include "params/store_build.h"

class TiXmlDocument;
class TiXmlElement;

// Enter and leave the XML lock; the arguments name the caller for
// diagnostics and are not used.
void Tarlin_Xml_Lock(const char* file = nullptr, int line = 0, const char* tag = nullptr);
void Tarlin_Xml_Unlock(const char* file = nullptr, int line = 0, const char* tag = nullptr);

// Loads the device from its file. Result 0, or TRL_ERR_XML_READ /
// TRL_ERR_NO_MEMORY; the device then holds type -1 and default blocks.
// Both take the device lock and then the XML lock, in the order of every
// API operation (the functions further below expect the caller to hold
// both). LoadDevice takes an explicit path.
trl::Result ReadDevice(std::int32_t devNr);
trl::Result LoadDevice(std::int32_t devNr, const std::string& path);

#if ZUV_PARAS_COMM_BUILD
// Back to file mode, so that the next fetch reads the device file as it is
// now: for a device without an open stack in memory mode whose memory copy
// holds no caller's change (only what SCP opens stored, with the in-memory
// bit) and whose file exists. Returns whether it went back. Locks as
// ReadDevice.
bool Tarlin_Xml_RejoinFile(std::int32_t devNr);
// What keeps the device's file (as the parameter path search finds it now)
// from giving a device type, for the open's trace: "" when it gives one,
// else the file's path and its fault ("... is missing", "... has no
// DevType"). Reads the file on its own, under the locks of ReadDevice.
std::string Tarlin_Xml_DeviceFileFault(std::int32_t devNr);
#endif

#if !ZUV_PARAS_COMM_BUILD
// Saves the device into its file: takes the file's other content as it is
// now, rewrites every section from the blocks in memory and saves. When any
// section cannot be written nothing is saved (TRL_ERR_XML_WRITE) and the
// document keeps that section as it was. Locks as ReadDevice.
trl::Result WriteDevice(std::int32_t devNr);
trl::Result WriteParasFromFile(std::int32_t devNr, const std::string& path);
// File mode (true: the next fetch may load the file) or memory mode (false).
// Returns whether the device was not in memory mode before.
bool Tarlin_Xml_SetFileMode(std::int32_t devNr, bool file);
// Saves a document whole or not at all (base/whole_file.h): the device
// files and the configuration program's own XML files go through it.
bool Tarlin_Xml_SaveWhole(const TiXmlDocument& doc, const std::string& path,
                          platform::NewFileAccess access = platform::NewFileAccess::Plain);
#endif

// Makes the device's document hold the file at path (reloaded unless it is
// that file, unchanged since it was read or written); an empty path resolves
// the device's own file.
trl::Result Tarlin_Xml_OpenCfgFile(std::int32_t devNr, const std::string& path);
trl::Result Tarlin_Xml_OpenDeviceFile(std::int32_t devNr);
// Memory mode: document created when missing, its name cleared, file time -1.
trl::Result Tarlin_Xml_MarkChanged(std::int32_t devNr);
// Writes the DevType element of the current device type.
trl::Result Tarlin_Xml_WriteDevType(std::int32_t devNr);

// The Device element under Tarlin, or null (readers fail on null).
TiXmlElement* Tarlin_Xml_DeviceElement(std::int32_t devNr);
// The Device element, created with the declaration and the Tarlin root when
// missing; null only when the document cannot be had.
TiXmlElement* Tarlin_Xml_GetOrCreateDeviceElement(std::int32_t devNr);

// The device's file name before the parameter path search: the default name,
// or the full path of a file loaded under another name.
std::string Tarlin_Xml_DeviceFileName(std::int32_t devNr);
// Resolves a file name through the parameter path search.
std::string Tarlin_Xml_ResolvedDeviceFile(std::int32_t devNr);
// Creates the file's folder (with its parents) when the device has never
// read a file; false when that fails.
bool Tarlin_Xml_EnsureFolder(std::int32_t devNr, const std::string& path);
// Modification time of the file, 0 when it does not exist.
std::int64_t Tarlin_Xml_FileTime(const std::string& path);

// "Tarlin40CfgDev%04d.xml"
std::string Tarlin_Xml_DefaultFileName(std::int32_t devNr);
