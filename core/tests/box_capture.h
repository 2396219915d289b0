// Records every message box shown while it is alive (tests are headless).
#pragma once

#include <string>
#include <vector>

#include "platform/win_msgbox.h"

struct captured_box {
  std::string text;
  std::string caption;  // "(none)" for a null caption
  unsigned style;
};

class box_capture {
 public:
  box_capture() {
    boxes().clear();
    pf_set_message_box_capture(&record);
  }
  ~box_capture() { pf_set_message_box_capture(nullptr); }
  static std::vector<captured_box>& boxes() {
    static std::vector<captured_box> all;
    return all;
  }
  size_t count() const { return boxes().size(); }
  const captured_box& operator[](size_t i) const { return boxes().at(i); }
  void clear() { boxes().clear(); }

 private:
  static int record(const char* text, const char* caption, unsigned style) {
    boxes().push_back({text ? text : "", caption ? caption : "(none)", style});
    return IDOK;
  }
};
