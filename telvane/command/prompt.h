#pragma once
// How a command speaks to the user, the same for every command and every front end: the desktop
// program shows modal message boxes, telvane-cli writes lines and asks on the terminal.
#include <string_view>

namespace telvane {

class IPrompt {
 public:
  virtual ~IPrompt() = default;
  // A modal message with one OK button; returns when the user has seen it.
  virtual void showMessage(std::string_view text) = 0;
  // A modal question with OK and Cancel (a warning); true for OK, false for Cancel or close.
  virtual bool confirm(std::string_view text) = 0;
};

}  // namespace telvane
