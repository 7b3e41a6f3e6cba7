/*
 * read_setting and write_setting work on a caller's connection and convert between stored text and
 * JSON with parse_stored_json and stored_json_text. get_settings, put_settings and clear_settings
 * each open their own connection with open_database and close it on return. get_settings adds one
 * step after a Json read failure: it copies the unreadable row aside before answering.
 */
#include "database/settings_rows.hpp"

#include "database/open_database.hpp"
#include "database/task_rows.hpp"

namespace vardelle {

// ?1 is the key, ?2 the compact text and ?3 the time; the conflict clause keeps a single row per
// key and overwrites both its value and its time.
const std::string_view kSettingsUpsert =
    "INSERT INTO app_settings (key, value_json, updated_at)\n"
    "         VALUES (?1, ?2, ?3)\n"
    "         ON CONFLICT(key) DO UPDATE SET\n"
    "           value_json = excluded.value_json,\n"
    "           updated_at = excluded.updated_at";

std::expected<std::optional<nlohmann::json>, DbError> read_setting(Connection& db, const std::string& key) {
  auto select = db.prepare("SELECT value_json FROM app_settings WHERE key = ?1");
  if (!select) return std::unexpected(select.error());
  if (auto bound = select->bind({std::string_view(key)}); !bound) return std::unexpected(bound.error());
  auto row = select->step();
  if (!row) return std::unexpected(row.error());
  // A missing key is an empty optional, not an error.
  if (!*row) return std::optional<nlohmann::json>();
  auto text = select->column_text(0);
  if (!text) return std::unexpected(text.error());
  auto value = parse_stored_json(*text);
  if (!value) return std::unexpected(value.error());
  return std::optional<nlohmann::json>(std::move(*value));
}

std::expected<void, DbError> write_setting(Connection& db, const std::string& key,
                                           const nlohmann::json& value) {
  // The time is taken before serialising; if serialising fails, nothing is written.
  const std::int64_t updated_at = now_unix_ms();
  auto value_json = stored_json_text(value);
  if (!value_json) return std::unexpected(value_json.error());
  return db.execute(kSettingsUpsert, {std::string_view(key), std::string_view(*value_json), updated_at});
}

// Example: key "theme" with updated_at 42 is copied to "theme.unreadable.42". INSERT OR IGNORE
// makes a repeated read of the same unreadable row a no-op instead of a key conflict.
const std::string_view kKeepUnreadableSetting =
    "INSERT OR IGNORE INTO app_settings (key, value_json, updated_at)\n"
    "         SELECT key || '.unreadable.' || updated_at, value_json, updated_at\n"
    "         FROM app_settings WHERE key = ?1";

std::expected<std::optional<nlohmann::json>, DbError> get_settings(const fw::ShellHandle& handle,
                                                                   const std::string& key) {
  auto db = open_database(handle);
  if (!db) return std::unexpected(db.error());
  auto value = read_setting(*db, key);
  // Errors of any other kind are returned without copying anything.
  if (!value && value.error().kind == DbError::Kind::Json) {
    // Only a stored text that does not parse fails this way. Where the copy
    // cannot be made, that failure is the answer: the row is not safe to save over.
    if (auto kept = db->execute(kKeepUnreadableSetting, {std::string_view(key)}); !kept) {
      return std::unexpected(kept.error());
    }
  }
  // After a successful copy, the original Json error is still what the caller gets.
  return value;
}

std::expected<void, DbError> put_settings(const fw::ShellHandle& handle, const std::string& key,
                                          const nlohmann::json& value) {
  auto db = open_database(handle);
  if (!db) return std::unexpected(db.error());
  return write_setting(*db, key, value);
}

std::expected<void, DbError> clear_settings(const fw::ShellHandle& handle) {
  auto db = open_database(handle);
  if (!db) return std::unexpected(db.error());
  // Removes every row, including copies kept aside under ".unreadable." keys.
  return db->execute("DELETE FROM app_settings");
}

}  // namespace vardelle
