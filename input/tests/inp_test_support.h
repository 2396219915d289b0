// Shared set-up of the input tests: the error registry, a capture for every
// message box, the input layer started and active, frames on demand.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/pk_error.h"
#include "input/pk_inp.h"
#include "platform/pf_input_inject.h"
#include "platform/win_msgbox.h"

struct CapturedBox {
  std::string text, caption;
  unsigned style;
};

inline std::vector<CapturedBox>& captured_boxes() {
  static std::vector<CapturedBox> boxes;
  return boxes;
}

inline int capture_box(const char* text, const char* caption, unsigned style) {
  captured_boxes().push_back({text ? text : "", caption ? caption : "", style});
  return IDOK;
}

class InputTest : public ::testing::Test {
 protected:
  // Joysticks attached before the layer starts.
  struct Stick {
    int axes, buttons;
    bool controller = false;
  };
  virtual std::vector<Stick> joysticks() const { return {}; }

  void SetUp() override {
    pk_error_init(nullptr);
    captured_boxes().clear();
    pf_set_message_box_capture(capture_box);
    pf_inject_mouse_swap(false);
    for (const Stick& stick : joysticks()) {
      int handle = pf_inject_joystick_attach(stick.axes, stick.buttons, stick.controller);
      ASSERT_GE(handle, 0) << "virtual joysticks unavailable";
      handles.push_back(handle);
    }
    ASSERT_EQ(pk_inp_init(&record), 1);
    pk_inp_activate(1);
    // Joysticks are acquired on their first read.
    frame();
    frame();
  }

  void TearDown() override {
    pk_inp_deinit();
    pf_inject_joystick_detach_all();
    pf_inject_mouse_swap(false);
    pf_inject_clipboard(nullptr);
    pf_set_message_box_capture(nullptr);
  }

  virtual void frame() { pk_inp_update(); }

  // The codes whose current byte is non-zero, over every table.
  static std::vector<int> codes_down() {
    std::vector<int> down;
    for (int code = 0; code < 540; ++code)
      if (pk_inp_is_down(code)) down.push_back(code);
    return down;
  }

  PK_INP_INIT record{0, 0};

 public:
  std::vector<int> handles;  // of the virtual joysticks, in attachment order
};
