/*
 * Loads a shared library that lies beside the program and forwards calls to its entry points. Bind
 * looks up the functions and keeps the handle, Unbind releases it and clears the pointers, and the
 * destructor does the same at the end. Each forwarding call tests its own pointer first, so
 * calling before Bind or after Unbind gives a failure result and not a crash. The two password
 * calls share Encode, which guards the output field.
 */
#include "config/model/gantre_util_library.h"

#include <cstring>
#include <filesystem>

#include "platform/narrow_text.h"

namespace config {
namespace {
constexpr std::int32_t kEncodeFailed = -1;
}  // namespace

GantreUtilLibrary::~GantreUtilLibrary() { Unbind(); }

bool GantreUtilLibrary::Bind(const std::string& programPath) {
  // Drops an earlier binding first, so a second Bind does not leak its handle.
  Unbind();
  const std::filesystem::path folder = platform::PathFromNarrow(programPath).parent_path();
  platform::LibHandle lib = platform::LoadLibraryByPath(
      platform::NarrowPath(folder / platform::SharedLibraryFileName(kGantreUtilBaseName)));
  if (lib == nullptr) return false;
  const platform::Binding table[] = {
      platform::Bind("GantreU_WriteDefaults2XML", m_WriteDefaults),
      platform::Bind("GantreU_AliasFileFromS7Project2", m_AliasFile),
      platform::Bind("GantreU_EncodeWebPassword", m_EncodeWeb),
      platform::Bind("GantreU_EncodeTunnelPassword", m_EncodeTunnel),
  };
  if (!platform::BindAll(lib, table)) {
    platform::FreeLibraryHandle(lib);
    return false;
  }
  // Set only after BindAll succeeded, so IsBound stays false on both failure paths.
  m_Library = lib;
  return true;
}

void GantreUtilLibrary::Unbind() {
  if (m_Library != nullptr) platform::FreeLibraryHandle(m_Library);
  m_Library = nullptr;
  // The pointers lead into the library just released; the null tests in the calls rely on their
  // being cleared.
  m_WriteDefaults = nullptr;
  m_AliasFile = nullptr;
  m_EncodeWeb = nullptr;
  m_EncodeTunnel = nullptr;
}

bool GantreUtilLibrary::WriteDefaults2XML(const char* path) {
  // Here nonzero from the library means success, whereas the encoders report success with 0.
  return m_WriteDefaults != nullptr && path != nullptr && m_WriteDefaults(path) != 0;
}

bool GantreUtilLibrary::AliasFileFromS7Project2(const char* projectPath, const char* program,
                                                const char* aliasPath, char option1,
                                                char option2, std::int32_t* errors,
                                                std::int32_t* warnings, std::int32_t* tags) {
  if (m_AliasFile == nullptr) return false;
  // The literal 0 fills the entry's reserved parameter.
  return m_AliasFile(projectPath, program, aliasPath, option1, option2, 0, errors, warnings,
                     tags) != 0;
}

// The field receives only what the encoder wrote, ended within its size;
// a failed encoding leaves it empty.
std::int32_t GantreUtilLibrary::Encode(FnEncode fn, const char* plain, char* field,
                                       std::size_t size) {
  // Size 0 must be refused here, because size - 1 would wrap and the terminator would be written
  // far outside the field.
  if (fn == nullptr || plain == nullptr || field == nullptr || size == 0) return kEncodeFailed;
  const std::int32_t r = fn(plain, field, static_cast<std::int32_t>(size));
  field[size - 1] = '\0';
  // Clears the whole field, so no partial encoding remains behind the terminator.
  if (r != 0) std::memset(field, 0, size);
  return r;
}

std::int32_t GantreUtilLibrary::EncodeWebPassword(const char* plain, char* field,
                                                  std::size_t size) {
  return Encode(m_EncodeWeb, plain, field, size);
}

std::int32_t GantreUtilLibrary::EncodeTunnelPassword(const char* plain, char* field,
                                                     std::size_t size) {
  return Encode(m_EncodeTunnel, plain, field, size);
}

}  // namespace config
