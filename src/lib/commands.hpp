// The native command table and its dispatcher.
#pragma once

#include <optional>
#include <string_view>

#include "framework/command_call.hpp"

namespace vardelle {

enum class Command {
  PutTask,
  GetAllTasks,
  DeleteTask,
  ClearTasks,
  GetSettings,
  PutSettings,
  ClearSettings,
  GetImage,
  GetAllImages,
  GetAllImageIds,
  DeleteImage,
  ClearImages,
  ReadImageDataUrl,
  SetImageDirectory,
  GetDefaultImageDirectory,
  PickImageDirectory,
  PutImageFromDataUrl,
  StoreImageFromDataUrl,
  EnsureBackendService,
};

// The command of exactly this name (case-sensitive, byte for byte), if any.
std::optional<Command> match_command(std::string_view name);

// Handles one call of the page: true when the name is one of the table's
// (the call has then been answered, or handed to a runtime task that will
// answer it), false otherwise (the framework answers "Command <name> not found").
bool dispatch_command(fw::CommandCall& call);

}  // namespace vardelle
