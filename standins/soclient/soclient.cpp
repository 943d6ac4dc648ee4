// Stand-in for the OPC server's demo client "SOClient.exe": appends each of
// its arguments, one a line, to the file named by $SOCLIENT_RECORD and ends.
// Tests of the demo client start read it back.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* path = std::getenv("SOCLIENT_RECORD");
  if (path == nullptr) return 1;
  std::FILE* f = std::fopen(path, "ab");
  if (f == nullptr) return 1;
  for (int i = 1; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
  std::fprintf(f, "--end--\n");
  std::fclose(f);
  return 0;
}
