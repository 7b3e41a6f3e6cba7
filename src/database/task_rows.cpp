/*
 * Keeps each task as its whole JSON text plus four columns derived from it, and reads tasks back
 * by parsing that text. Each public function opens its own connection through open_database, so no
 * state is kept between calls. task_columns checks the id and derives the columns;
 * stored_json_text and parse_stored_json turn JSON failures into Json errors. The batch writers
 * hold a Transaction around their loop, so an early return rolls every change back. Each loop
 * reuses one prepared statement per query: bind, step or run, then reset before the next id.
 */
#include "database/task_rows.hpp"

#include <limits>
#include <string_view>
#include <unordered_set>

#include "database/compact_json.hpp"
#include "database/list_pages.hpp"
#include "database/open_database.hpp"

namespace vardelle {

// Parameters ?1 to ?5 are id, JSON text, created_at, finished_at and status, the order that
// put_task and update_tasks bind. A row whose id already exists is rewritten in place from the
// excluded values rather than failing.
const std::string_view kTaskUpsert =
    "INSERT INTO tasks (id, task_json, created_at, finished_at, status)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5)\n"
    "         ON CONFLICT(id) DO UPDATE SET\n"
    "           task_json = excluded.task_json,\n"
    "           created_at = excluded.created_at,\n"
    "           finished_at = excluded.finished_at,\n"
    "           status = excluded.status";

// Only nlohmann's exceptions are caught.
std::expected<nlohmann::json, DbError> parse_stored_json(const std::string& text) {
  try {
    return nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception& e) {
    // Drop the library's "[json.exception.parse_error.101] " tag.
    std::string message = e.what();
    if (!message.empty() && message.front() == '[') {
      // The tag is trimmed only when the message starts with '[' and contains "] ". For
      // "[json.exception.parse_error.101] parse error ...", find returns 31 and erase removes 33
      // characters, leaving "parse error ...".
      if (const auto close = message.find("] "); close != std::string::npos) message.erase(0, close + 2);
    }
    return std::unexpected(DbError{DbError::Kind::Json, std::move(message)});
  }
}

std::expected<std::string, DbError> stored_json_text(const nlohmann::json& value) {
  auto text = write_compact_json(value);
  // The writer's error text becomes the message of a Json DbError.
  if (!text) return std::unexpected(DbError{DbError::Kind::Json, text.error()});
  return std::move(*text);
}

std::optional<std::int64_t> integer_member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  // Unsigned values are checked first because they also count as integers. A value above the int64
  // maximum gives nothing rather than a wrapped negative, so 9223372036854775808 is rejected.
  if (it->is_number_unsigned()) {
    const std::uint64_t value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;  // floats (fraction or exponent, or beyond 64 bits) and non-numbers
}

std::expected<TaskColumns, DbError> task_columns(const nlohmann::json& task) {
  // A non-object, an object without "id", and a non-string id all fail with the same error.
  const auto id = task.is_object() ? task.find("id") : task.end();
  if (!task.is_object() || id == task.end() || !id->is_string()) {
    return std::unexpected(DbError{DbError::Kind::PathUnavailable, "task.id missing"});
  }
  TaskColumns columns;
  columns.id = id->get<std::string>();
  // A missing or non-integer createdAt stores 0, so {"id":"a","createdAt":1.5} gets created_at 0.
  columns.created_at = integer_member(task, "createdAt").value_or(0);
  columns.finished_at = integer_member(task, "finishedAt");
  const auto status = task.find("status");
  // A missing or non-text status is stored as "running".
  columns.status = status != task.end() && status->is_string() ? status->get<std::string>() : "running";
  return columns;
}

std::expected<void, DbError> put_task(const fw::ShellHandle& handle, const nlohmann::json& task) {
  // Checked before the database is opened: a task without an id creates nothing.
  auto columns = task_columns(task);
  if (!columns) return std::unexpected(columns.error());
  auto db = open_database(handle);
  if (!db) return std::unexpected(db.error());
  // Serialising happens after the database is opened, so a Json failure here follows a successful
  // open.
  auto task_json = stored_json_text(task);
  if (!task_json) return std::unexpected(task_json.error());
  // An absent finishedAt binds SQL NULL. The bound views point into columns and task_json, which
  // live until execute returns.
  const SqlValue finished_at = columns->finished_at ? SqlValue(*columns->finished_at) : SqlValue(nullptr);
  return db->execute(kTaskUpsert, {columns->id, *task_json, columns->created_at, finished_at,
                                   std::string_view(columns->status)});
}

std::expected<std::vector<nlohmann::json>, DbError> get_all_tasks(const fw::ShellHandle& handle) {
  auto db = open_database(handle);
  if (!db) return std::unexpected(db.error());
  auto select = db->prepare("SELECT task_json FROM tasks ORDER BY created_at DESC");
  if (!select) return std::unexpected(select.error());
  std::vector<nlohmann::json> tasks;
  // step gives an error, true for a row, or false at the end. Any row that fails to read or parse
  // fails the whole call, and no partial list is returned.
  for (;;) {
    auto row = select->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto text = select->column_text(0);
    if (!text) return std::unexpected(text.error());
    auto task = parse_stored_json(*text);
    if (!task) return std::unexpected(task.error());
    tasks.push_back(std::move(*task));
  }
  return tasks;
}

std::expected<TaskPage, DbError> get_task_page(const fw::ShellHandle& handle,
                                               const std::optional<ListPosition>& after, std::int64_t limit) {
  auto db = open_database(handle);
  if (!db) return std::unexpected(db.error());
  // The paging, ordering and limit are left to read_list_page. The lambda only turns the row's
  // first column into parsed JSON.
  return read_list_page<nlohmann::json>(*db, "task_json", "tasks", after, limit,
                                        [](const Statement& row) -> std::expected<nlohmann::json, DbError> {
                                          auto text = row.column_text(0);
                                          if (!text) return std::unexpected(text.error());
                                          return parse_stored_json(*text);
                                        });
}

std::expected<std::vector<nlohmann::json>, DbError> get_tasks(const fw::ShellHandle& handle,
                                                              std::span<const std::string> ids) {
  auto db = open_database(handle);
  if (!db) return std::unexpected(db.error());
  // A failure below leaves the transaction open; closing the connection rolls it back.
  if (auto begun = db->execute("BEGIN"); !begun) return std::unexpected(begun.error());
  auto select = db->prepare("SELECT task_json FROM tasks WHERE id = ?1");
  if (!select) return std::unexpected(select.error());
  std::vector<nlohmann::json> tasks;
  // The set holds views of the strings in ids, which stay valid for the whole loop. For ids
  // {"a","b","a"}, only a and b are queried.
  std::unordered_set<std::string_view> asked;
  for (const std::string& id : ids) {
    if (!asked.insert(id).second) continue;
    if (auto bound = select->bind({std::string_view(id)}); !bound) return std::unexpected(bound.error());
    auto row = select->step();
    if (!row) return std::unexpected(row.error());
    if (*row) {
      auto text = select->column_text(0);
      if (!text) return std::unexpected(text.error());
      auto task = parse_stored_json(*text);
      if (!task) return std::unexpected(task.error());
      tasks.push_back(std::move(*task));
    }
    // The reset is required before the next bind. It also clears the finished read so the
    // statement can run again.
    select->reset();
  }
  if (auto committed = db->execute("COMMIT"); !committed) return std::unexpected(committed.error());
  return tasks;
}

// An id with no row deletes nothing and still succeeds.
std::expected<void, DbError> delete_task(const fw::ShellHandle& handle, const std::string& id) {
  auto db = open_database(handle);
  if (!db) return std::unexpected(db.error());
  return db->execute("DELETE FROM tasks WHERE id = ?1", {std::string_view(id)});
}

std::expected<void, DbError> delete_tasks(const fw::ShellHandle& handle, std::span<const std::string> ids) {
  auto db = open_database(handle);
  if (!db) return std::unexpected(db.error());
  auto transaction = Transaction::begin(*db);
  if (!transaction) return std::unexpected(transaction.error());
  auto remove = db->prepare("DELETE FROM tasks WHERE id = ?1");
  if (!remove) return std::unexpected(remove.error());
  for (const std::string& id : ids) {
    // Returning here drops the Transaction without commit, which rolls back the ids already
    // deleted.
    if (auto bound = remove->bind({std::string_view(id)}); !bound) return bound;
    if (auto ran = remove->run(); !ran) return ran;
    remove->reset();
  }
  return transaction->commit();
}

std::expected<void, DbError> update_tasks(const fw::ShellHandle& handle, std::span<const std::string> ids,
                                          const nlohmann::json& change) {
  auto db = open_database(handle);
  if (!db) return std::unexpected(db.error());
  auto transaction = Transaction::begin(*db);
  if (!transaction) return std::unexpected(transaction.error());
  auto select = db->prepare("SELECT task_json FROM tasks WHERE id = ?1");
  if (!select) return std::unexpected(select.error());
  auto upsert = db->prepare(kTaskUpsert);
  if (!upsert) return std::unexpected(upsert.error());
  // Each id is merged once, so a repeated id does not apply the change twice.
  std::unordered_set<std::string_view> done;
  for (const std::string& id : ids) {
    if (!done.insert(id).second) continue;
    if (auto bound = select->bind({std::string_view(id)}); !bound) return bound;
    auto row = select->step();
    if (!row) return std::unexpected(row.error());
    // A missing row is skipped, but the select is still reset so the next bind works.
    if (!*row) {
      select->reset();
      continue;
    }
    auto text = select->column_text(0);
    // column_text returned an owned string, so the select is reset at once, before the upsert runs
    // on the same connection.
    select->reset();
    if (!text) return std::unexpected(text.error());
    auto task = parse_stored_json(*text);
    if (!task) return std::unexpected(task.error());
    // A stored value that is not an object cannot take members.
    if (!task->is_object())
      return std::unexpected(DbError{DbError::Kind::PathUnavailable, "task.id missing"});
    // The merge is shallow: each top-level key is replaced whole. Stored
    // {"status":"running","tags":["x"]} with change {"status":"done","tags":[]} becomes status
    // "done" and tags [].
    for (const auto& [key, value] : change.items()) (*task)[key] = value;
    // The columns are derived again from the merged task, so a changed status or finishedAt
    // reaches the row's columns.
    auto columns = task_columns(*task);
    if (!columns) return std::unexpected(columns.error());
    auto task_json = stored_json_text(*task);
    if (!task_json) return std::unexpected(task_json.error());
    const SqlValue finished_at = columns->finished_at ? SqlValue(*columns->finished_at) : SqlValue(nullptr);
    if (auto bound = upsert->bind(
            {columns->id, *task_json, columns->created_at, finished_at, std::string_view(columns->status)});
        !bound)
      return bound;
    if (auto ran = upsert->run(); !ran) return ran;
    upsert->reset();
  }
  return transaction->commit();
}

// A single statement removes every row, so no transaction is needed.
std::expected<void, DbError> clear_tasks(const fw::ShellHandle& handle) {
  auto db = open_database(handle);
  if (!db) return std::unexpected(db.error());
  return db->execute("DELETE FROM tasks");
}

}  // namespace vardelle
