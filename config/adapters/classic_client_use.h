// One use of the classic adapter client: opened (ClassicAdapter_Init) for
// the lifetime of the object and closed (ClassicAdapter_Exit) at its end
// when it was opened, so that no early return leaves it open. The classic
// adapter dialogs hold one around each group of adapter calls.
#pragma once

namespace config {

class ClassicClientUse {
 public:
  ClassicClientUse();
  ~ClassicClientUse();
  ClassicClientUse(const ClassicClientUse&) = delete;
  ClassicClientUse& operator=(const ClassicClientUse&) = delete;
  bool IsOpen() const { return m_Open; }

 private:
  bool m_Open = false;
};

}  // namespace config
