// Where the device configuration files live: the parameter path that
// TRL_SetParaPath sets, the default folder below the common documents, the
// module's folder, and the search that turns a device file name into a full
// path. Used by the device file code and the store's start-up; the
// configuration program and the communication DLL set the path.
#pragma once

#include <string>

#include "base/result_codes.h"

// Sets the parameter path: an absolute folder (drive, or a leading slash or
// backslash), stored with the platform's separator. TRL_ERR_BAD_PARAM for a
// null, relative or over-long (above 259 characters) path, which keeps the
// old one. Takes the XML lock; TRL_ERR_NOT_INITIALISED before the store's
// start-up.
trl::Result TRL_SetParaPath(const char* dirName);

// The full path of a device file name: an absolute name as it is; else,
// with a parameter path set, the name in it; without one, the name beside
// the module when that file exists, else in the default parameter folder.
// Callers hold the XML lock.
std::string Path_ResolveDeviceFile(const std::string& name);
// Join a name to the parameter path (else the default folder) or to the
// module folder; true when the result names an existing file.
bool Path_InParaPath(const std::string& name, std::string& out);
bool Path_InModuleFolder(const std::string& name, std::string& out);

// The parameter path, else the default parameter folder.
std::string Path_ParaPath();
// <common documents>/KORVALINDE/ORVIX-Tarlin; empty when the platform gives
// no common documents folder.
std::string Path_DefaultParaPath();
std::string Path_CommonDocumentsFolder(const char* company = nullptr,
                                       const char* product = nullptr);
// The folder of the module the store runs in (set by the start-up).
std::string Path_ModuleFolder();

bool Path_IsAbsolute(const std::string& path);
bool Path_IsFile(const std::string& path);
// Exists and is a folder; one trailing separator is ignored.
bool Path_IsFolder(const std::string& path);
// Creates the folder and every missing parent; an existing folder counts as
// failure, so callers test Path_IsFolder first.
bool Path_CreateFolders(const std::string& path);
// Everything before the path's last separator (empty when it has none).
std::string Path_FolderOf(const std::string& path);

// Start-up and clean-up of the path state (store_startup.cpp).
void Path_SetModulePath(const std::string& modulePath);
void Path_Reset();
