// What the configuration program asks of the OPC server's utility library
// "GantreUtil": a default configuration file, alias files from a project and
// the one-way encoding of the web and tunnel passwords. The OPC data and the
// OPC dialogs call it; GantreUtilLibrary binds the real one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace config {

class OpcUtility {
 public:
  virtual ~OpcUtility() = default;
  // Writes a default "gantre.xml" at the path; true when written.
  virtual bool WriteDefaults2XML(const char* path) = 0;
  virtual bool AliasFileFromS7Project2(const char* projectPath, const char* program,
                                       const char* aliasPath, char option1, char option2,
                                       std::int32_t* errors, std::int32_t* warnings,
                                       std::int32_t* tags) = 0;
  // 0: the field holds the encoded form of the plain password.
  virtual std::int32_t EncodeWebPassword(const char* plain, char* field, std::size_t size) = 0;
  virtual std::int32_t EncodeTunnelPassword(const char* plain, char* field, std::size_t size) = 0;
};

}  // namespace config
