// What the configuration program's data code needs of the user interface:
// translated texts and message boxes. The program binds both to its language
// catalogue and its toolkit; tests record them.
#pragma once

#include <string>

namespace config {

// Every user-visible text is a translation key; a key without a translation
// shows as itself.
class Translator {
 public:
  virtual ~Translator() = default;
  virtual std::string Translate(const std::string& key) const = 0;
};

enum class MessageKind { Error, Information, Question };

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // One message box with an OK button.
  virtual void Show(const std::string& text, const std::string& caption, MessageKind kind) = 0;
};

// The caption key of every error box of the program.
inline constexpr const char* kCaptionErrorKey = "msg_caption_error";

}  // namespace config
