#include "properties/pages/window_text.h"

#include <algorithm>

namespace props {

std::string WindowText(HWND window) {
  if (window == nullptr) return std::string();
  // The length asked of the control first, so that no text is too long for
  // the buffer; it may be more than is copied (never less).
  const int length = GetWindowTextLengthA(window);
  if (length <= 0) return std::string();
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  const int copied = GetWindowTextA(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::clamp(copied, 0, length)));
  return text;
}

std::string EditFieldText(HWND dialog, int id) { return WindowText(GetDlgItem(dialog, id)); }

}  // namespace props
