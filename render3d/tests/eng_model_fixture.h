// Shared by the tile engine's tests: message boxes seen in this process, and
// fatal paths run as death tests whose box reaches the parent on stderr.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/tests/box_capture.h"
#include "platform/win_msgbox.h"
#include "platform/win_user.h"

// The leak check stays off in children that end on a fatal error.
extern bool gentest_in_child;

namespace engtest {

// In a death test's child: every box goes to stderr as "caption|text".
inline int box_to_stderr(const char* text, const char* caption, unsigned) {
  std::fprintf(stderr, "%s|%s\n", caption ? caption : "", text ? text : "");
  std::fflush(stderr);
  return IDOK;
}

inline void child_setup() {
  gentest_in_child = true;
  pf_set_message_box_capture(&box_to_stderr);
}

// A regular expression that matches the text literally.
inline std::string literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

// The engine's fatal box for the message, as the child prints it.
inline std::string fatal_box(const std::string& message) { return literal("Error|Error: " + message); }

// Takes every posted message off the queue; whether one was WM_CLOSE.
// Bounded: an open window keeps posting its paint messages.
inline bool close_was_posted() {
  bool close = false;
  MSG msg;
  for (int i = 0; i < 100 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); i++)
    if (msg.message == WM_CLOSE) close = true;
  return close;
}

}  // namespace engtest
