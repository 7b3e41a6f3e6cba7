// The dialog plugin: the native folder picker.
#pragma once

#include <optional>
#include <string>

namespace fw {

class DialogPlugin {
 public:
  virtual ~DialogPlugin() = default;
  // Shows the folder picker over the main window and blocks the calling
  // thread (never the UI thread) until the user chooses or cancels.
  // Answers the chosen folder's path, or nothing when cancelled.
  virtual std::optional<std::string> pick_folder() = 0;
};

}  // namespace fw
