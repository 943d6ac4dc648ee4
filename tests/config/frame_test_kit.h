// Recorders of the configuration program's texts and message boxes, an OPC
// utility that always fails and small file helpers, for the tests and fuzz
// targets of config/frame.
#pragma once

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/model/opc_utility.h"
#include "config/model/user_texts.h"

namespace configtest {

// Translates every key to "<key>" so that tests see which key was used.
class BracketTranslator : public config::Translator {
 public:
  std::string Translate(const std::string& key) const override { return "<" + key + ">"; }
};

struct ShownMessage {
  std::string text;
  std::string caption;
  config::MessageKind kind;
};

class RecordingMessages : public config::MessageSink {
 public:
  void Show(const std::string& text, const std::string& caption,
            config::MessageKind kind) override {
    shown.push_back({text, caption, kind});
  }
  std::vector<ShownMessage> shown;
};

// An OPC utility library whose every call fails.
class NullOpcUtility : public config::OpcUtility {
 public:
  bool WriteDefaults2XML(const char*) override { return false; }
  bool AliasFileFromS7Project2(const char*, const char*, const char*, char, char, std::int32_t*,
                               std::int32_t*, std::int32_t*) override {
    return false;
  }
  std::int32_t EncodeWebPassword(const char*, char*, std::size_t) override { return 1; }
  std::int32_t EncodeTunnelPassword(const char*, char*, std::size_t) override { return 1; }
};

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What is wrong with a failed save's message (BracketTranslator's texts),
// empty when it is the key's text, a line with the reason the system gives
// and a line with the file. Natively the reason is the system's text of
// posixError; under Windows, which words it in its own language, a reason
// must be there.
inline std::string WriteFailureMismatch(const std::string& shown, const std::string& key,
                                        int posixError, const std::filesystem::path& file) {
  const std::string head = "<" + key + ">\n";
  const std::string tail = "\n" + file.string();
  if (shown.rfind(head, 0) != 0 || shown.size() < head.size() + tail.size() ||
      shown.compare(shown.size() - tail.size(), tail.size(), tail) != 0)
    return "not the message, a reason and the file: " + shown;
  const std::string reason = shown.substr(head.size(), shown.size() - head.size() - tail.size());
#if defined(_WIN32)
  (void)posixError;
  if (reason.empty() || reason.find('\n') != std::string::npos ||
      reason == "<save_error_reason_unknown>")
    return "no reason of the system: " + shown;
#else
  if (reason != std::strerror(posixError))
    return "not the reason \"" + std::string(std::strerror(posixError)) + "\": " + shown;
#endif
  return {};
}

}  // namespace configtest
