// Stand-in for the OPC server's utility library "GantreUtil" that the
// configuration program binds in OPC configuration mode (C calling
// convention). It writes a default "gantre.xml" of its own, an alias file
// with one tag a line of the project file, and encodes passwords one way (a
// digest that never holds the clear text). An entry named in the comma list
// of $GANTREUTIL_FAIL fails. Every call is appended to the file named by
// $GANTREUTIL_LOG with its result (a password as its length only).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/env.h"
#include "platform/export.h"

namespace {

bool Fails(const char* name) {
  const auto list = platform::GetEnv("GANTREUTIL_FAIL");
  return list && ("," + *list + ",").find(std::string(",") + name + ",") != std::string::npos;
}

void Log(const std::string& line) {
  const auto path = platform::GetEnv("GANTREUTIL_LOG");
  if (!path || path->empty()) return;
  if (std::FILE* f = std::fopen(path->c_str(), "ab")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

std::int32_t Logged(const std::string& call, std::int32_t result) {
  Log(call + " -> " + std::to_string(result));
  return result;
}

constexpr const char* kDefaults =
    "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\" ?>\n"
    "<Telvar>\n"
    "  <Trace Error=\"All\" Warning=\"All\" Info=\"Nothing\" Debug=\"Nothing\">\n"
    "    <TraceFile Enable=\"false\" MaxSize=\"1000000\" MaxBackups=\"1\"/>\n"
    "  </Trace>\n"
    "  <Settings CreateItemsFromSyntax=\"true\" ProvideDefaultItems=\"true\" "
    "AllowChangeOpState=\"false\" OldArraySymbolSyntax=\"true\" NamespaceDelimiter=\"/\" "
    "DotReplacement=\".\">\n"
    "    <Identity HTTPPort=\"8088\" TunnelIPPort=\"0\" UseSecondIdentity=\"false\"/>\n"
    "    <Server URL=\"opcda://localhost/Telvar.Gantre.DA.1\"/>\n"
    "    <Item ID=\"MB0\"/>\n"
    "  </Settings>\n"
    "  <Devices/>\n"
    "</Telvar>\n";

// FNV-1a over the text with a salt per kind: one way, never the clear text.
std::int32_t Encode(const char* kind, const char* plain, char* field, std::int32_t size) {
  if (plain == nullptr || field == nullptr || size < 1) return 1;
  std::uint64_t h = 1469598103934665603ull;
  for (const char* p = kind; *p != '\0'; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
  for (const char* p = plain; *p != '\0'; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
  const int n = std::snprintf(field, static_cast<std::size_t>(size), "%s:%016llx", kind,
                              static_cast<unsigned long long>(h));
  return n > 0 && n < size ? 0 : 1;
}

}  // namespace

#define GANTRE_API PLATFORM_EXTERN_C PLATFORM_EXPORT

GANTRE_API std::int32_t GantreU_WriteDefaults2XML(const char* path) {
  if (path == nullptr || Fails("GantreU_WriteDefaults2XML")) return 0;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << kDefaults;
  return out.good() ? 1 : 0;
}

GANTRE_API std::int32_t GantreU_AliasFileFromS7Project2(const char* project, const char* program,
                                                        const char* alias, char option1,
                                                        char option2, std::int32_t,
                                                        std::int32_t* errors,
                                                        std::int32_t* warnings,
                                                        std::int32_t* tags) {
  if (project == nullptr || program == nullptr || alias == nullptr) return 0;
  const std::string call = std::string("GantreU_AliasFileFromS7Project2(") + project + ", " +
                           program + ", " + alias + ", " + option1 + ", " + option2 + ")";
  if (Fails("GantreU_AliasFileFromS7Project2")) return Logged(call, 0);
  std::ifstream in(project);
  if (!in) return Logged(call, 0);
  std::ofstream out(alias, std::ios::binary | std::ios::trunc);
  std::int32_t count = 0;
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) {
      out << program << option1 << line << option2 << "\n";
      ++count;
    }
  if (errors != nullptr) *errors = 0;
  if (warnings != nullptr) *warnings = 0;
  if (tags != nullptr) *tags = count;
  return Logged(call, out.good() ? 1 : 0);
}

GANTRE_API std::int32_t GantreU_EncodeWebPassword(const char* plain, char* field, std::int32_t size) {
  const std::string call = "GantreU_EncodeWebPassword(" +
                           std::to_string(plain != nullptr ? std::strlen(plain) : 0) + ")";
  if (Fails("GantreU_EncodeWebPassword")) {
    // A failing encoder may leave anything in the field.
    if (field != nullptr && size > 0) std::snprintf(field, static_cast<std::size_t>(size), "partial");
    return Logged(call, 1);
  }
  return Logged(call, Encode("web", plain, field, size));
}

GANTRE_API std::int32_t GantreU_EncodeTunnelPassword(const char* plain, char* field,
                                                     std::int32_t size) {
  const std::string call = "GantreU_EncodeTunnelPassword(" +
                           std::to_string(plain != nullptr ? std::strlen(plain) : 0) + ")";
  if (Fails("GantreU_EncodeTunnelPassword")) {
    if (field != nullptr && size > 0) std::snprintf(field, static_cast<std::size_t>(size), "partial");
    return Logged(call, 1);
  }
  return Logged(call, Encode("tunnel", plain, field, size));
}
