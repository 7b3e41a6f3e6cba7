// The task commands' workers. A task is the front end's JSON value, stored
// whole as compact JSON; the store reads only id, createdAt, finishedAt and
// status of it, for the row's own columns.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "database/db_error.hpp"
#include "database/list_pages.hpp"
#include "framework/shell_handle.hpp"

namespace vardelle {

// The statement that inserts a task row or replaces every column but the id.
extern const std::string_view kTaskUpsert;

// The derived columns of a task row.
struct TaskColumns {
  std::string id;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> finished_at;
  std::string status;
};

// A member that is a JSON number written without fraction or exponent and
// fitting a signed 64-bit integer; nothing for anything else.
std::optional<std::int64_t> integer_member(const nlohmann::json& object, const char* key);
// Fails with PathUnavailable "task.id missing" for a task without a text id.
std::expected<TaskColumns, DbError> task_columns(const nlohmann::json& task);

std::expected<void, DbError> put_task(const fw::ShellHandle& handle, const nlohmann::json& task);
// Newest created_at first.
std::expected<std::vector<nlohmann::json>, DbError> get_all_tasks(const fw::ShellHandle& handle);

// A page of the task list, its rows the stored task values (see list_pages.hpp
// for the order).
using TaskPage = ListPage<nlohmann::json>;
// At most `limit` (at least 1) tasks that come after `after` in that order,
// from the list's start without one.
std::expected<TaskPage, DbError> get_task_page(const fw::ShellHandle& handle,
                                               const std::optional<ListPosition>& after, std::int64_t limit);
// The stored tasks of these ids, in the order asked: an id without a row is
// left out, an id asked again is answered at its first place only. One read
// transaction, so every record comes from the same state of the store.
std::expected<std::vector<nlohmann::json>, DbError> get_tasks(const fw::ShellHandle& handle,
                                                              std::span<const std::string> ids);
std::expected<void, DbError> delete_task(const fw::ShellHandle& handle, const std::string& id);
// Deletes the tasks of these ids in one transaction: every one of them, or,
// on a failure, none. An id without a row is passed over.
std::expected<void, DbError> delete_tasks(const fw::ShellHandle& handle, std::span<const std::string> ids);
// Lays `change` (an object, naming no "id") over each stored task of these
// ids, member by member, and stores the result with its columns made anew, in
// one transaction: every one of them, or, on a failure, none. An id without a
// row is passed over.
std::expected<void, DbError> update_tasks(const fw::ShellHandle& handle, std::span<const std::string> ids,
                                          const nlohmann::json& change);
std::expected<void, DbError> clear_tasks(const fw::ShellHandle& handle);

// Parses a stored JSON text; a text that does not parse is a Json error.
std::expected<nlohmann::json, DbError> parse_stored_json(const std::string& text);
// The compact text of a value for a row; what JSON cannot hold is a Json error.
std::expected<std::string, DbError> stored_json_text(const nlohmann::json& value);

}  // namespace vardelle
