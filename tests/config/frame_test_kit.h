// Recorders of the configuration program's texts and message boxes, and a
// small file writer, for the tests of config/frame.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "config/frame/user_texts.h"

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

inline void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace configtest
