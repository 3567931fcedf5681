// The application's error display: every handler of the window is entered through RunGuarded, so a failure
// ends the handler, is shown in a message box, and the program goes on. No exception ever reaches Qt.
#pragma once

#include <exception>
#include <new>
#include <string>

class QWidget;

namespace quillmar {

// The message as the box shows it: a full stop is added when the message is not empty and its last byte
// compares greater than "." (every message ending in a letter, a digit or a non-ASCII character).
std::string FailureBoxText(const std::string& message);

// Releases the mouse grab, then shows a modal box: the error icon, the application title as caption, one
// OK button and FailureBoxText(message); returns when the user closes it.
void ShowFailure(QWidget* parent, const std::string& message);

// Runs handler; a failure it raises is shown by ShowFailure instead of leaving this call.
template <class Handler>
void RunGuarded(QWidget* parent, Handler&& handler) noexcept {
  // The message is taken inside the catch and the box shown outside it, so a failure of the box itself
  // (out of memory) can't escape from a catch handler into Qt.
  std::string message;
  try {
    try {
      handler();
      return;
    } catch (const std::exception& failure) {
      message = failure.what();
    } catch (...) {
      // Not one of ours nor of the standard library: there is no message to show.
    }
    ShowFailure(parent, message);
  } catch (...) {
    // Even the box failed; the handler is over either way and the program goes on.
  }
}

}  // namespace quillmar
