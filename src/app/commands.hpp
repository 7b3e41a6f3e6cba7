// The native command table and its dispatcher.
#pragma once

#include <span>
#include <string_view>

#include "framework/command_call.hpp"

namespace vardelle {

// Where a command runs: inline, one at a time in arrival order with the
// other inline commands, or as a task on the runtime (the two commands that
// can wait a long time: the folder picker and the backend start).
enum class Runs { Inline, Async };

struct CommandEntry {
  std::string_view name;
  // Reads the arguments, runs the worker and replies (an asynchronous one may
  // take the call over and reply later).
  void (*run)(fw::CommandCall& call);
  Runs runs;
};

// The commands the page may call by name, in the table's order: the task,
// settings and image commands of the store, the image folder's and the
// backend start (put_task first, ensure_backend_service last), with the paged
// task list and the read of tasks by id after get_all_tasks, the deletion and
// the change of many tasks at once after delete_task, the paged image list
// after get_all_image_ids, the deletion of many images at once after
// delete_image, and the image stores that take bytes, store again and read a
// backend job's image after the data-URL stores.
std::span<const CommandEntry> command_table();

// The entry of exactly this name (case-sensitive, byte for byte), or null.
const CommandEntry* match_command(std::string_view name);

// Handles one call of the page: true when the name is one of the table's
// (the call has then been answered, or handed to a runtime task that will
// answer it), false otherwise (the framework answers "Command <name> not found").
bool dispatch_command(fw::CommandCall& call);

}  // namespace vardelle
