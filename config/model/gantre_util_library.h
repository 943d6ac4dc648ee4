// The OPC server's utility library "GantreUtil", bound by full path from the
// program's folder in OPC configuration mode; all four entries or none. The
// OPC data and the OPC dialogs reach it through OpcUtility.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/model/opc_utility.h"
#include "platform/dynlib.h"

namespace config {

inline constexpr const char* kGantreUtilBaseName = "GantreUtil";

class GantreUtilLibrary : public OpcUtility {
 public:
  GantreUtilLibrary() = default;
  ~GantreUtilLibrary() override;
  GantreUtilLibrary(const GantreUtilLibrary&) = delete;
  GantreUtilLibrary& operator=(const GantreUtilLibrary&) = delete;

  // Loads the library from the program's folder and binds its four entries;
  // false (nothing kept) when it is missing or lacks one.
  bool Bind(const std::string& programPath);
  void Unbind();
  bool IsBound() const { return m_Library != nullptr; }

  // Unbound, every call fails.
  bool WriteDefaults2XML(const char* path) override;
  bool AliasFileFromS7Project2(const char* projectPath, const char* program,
                               const char* aliasPath, char option1, char option2,
                               std::int32_t* errors, std::int32_t* warnings,
                               std::int32_t* tags) override;
  std::int32_t EncodeWebPassword(const char* plain, char* field, std::size_t size) override;
  std::int32_t EncodeTunnelPassword(const char* plain, char* field, std::size_t size) override;

 private:
  // The library's C calling convention.
  using FnWriteDefaults = std::int32_t (*)(const char* path);
  using FnAliasFile = std::int32_t (*)(const char* project, const char* program,
                                       const char* alias, char option1, char option2,
                                       std::int32_t reserved, std::int32_t* errors,
                                       std::int32_t* warnings, std::int32_t* tags);
  using FnEncode = std::int32_t (*)(const char* plain, char* field, std::int32_t size);

  std::int32_t Encode(FnEncode fn, const char* plain, char* field, std::size_t size);

  platform::LibHandle m_Library = nullptr;
  FnWriteDefaults m_WriteDefaults = nullptr;
  FnAliasFile m_AliasFile = nullptr;
  FnEncode m_EncodeWeb = nullptr;
  FnEncode m_EncodeTunnel = nullptr;
};

}  // namespace config
