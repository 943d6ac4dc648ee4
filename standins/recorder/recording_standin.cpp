// A recording stand-in for programs the installer runs that wine lacks or
// that tests replace: the driver package command ("pnputil.exe") and a
// previous installer's uninstaller. It appends its command line to the file
// that ZUV_RECORD_LOG names and ends with the exit code that
// ZUV_RECORD_RESULT gives (0 when unset).
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main() {
  if (const char* log = std::getenv("ZUV_RECORD_LOG")) {
    if (FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%s\n", GetCommandLineA());
      std::fclose(f);
    }
  }
  const char* result = std::getenv("ZUV_RECORD_RESULT");
  return result != nullptr ? std::atoi(result) : 0;
}
