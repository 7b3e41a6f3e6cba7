// The settings commands' workers and the two routines that read and write one
// settings value on an open connection (the image commands use them for
// "imageDirectory"). Values are stored whole as compact JSON.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "database/db_error.hpp"
#include "database/sqlite.hpp"
#include "framework/shell_handle.hpp"

namespace vardelle {

// The statement that inserts a settings row or replaces its value and time.
extern const std::string_view kSettingsUpsert;

// The stored value, or nothing when the key has no row.
std::expected<std::optional<nlohmann::json>, DbError> read_setting(Connection& db, const std::string& key);
// Inserts or replaces the key's row, stamped with now_unix_ms.
std::expected<void, DbError> write_setting(Connection& db, const std::string& key,
                                           const nlohmann::json& value);

// Copies a row, text and time unchanged, to the key followed by
// ".unreadable." and the row's time, unless that copy exists already.
extern const std::string_view kKeepUnreadableSetting;

// The stored value, or nothing. A stored text that can never be parsed is
// still a Json error, but is first kept aside (kKeepUnreadableSetting), so
// the next save of the key destroys nothing; when the copy fails, its
// Database error is the answer instead.
std::expected<std::optional<nlohmann::json>, DbError> get_settings(const fw::ShellHandle& handle,
                                                                   const std::string& key);
std::expected<void, DbError> put_settings(const fw::ShellHandle& handle, const std::string& key,
                                          const nlohmann::json& value);
std::expected<void, DbError> clear_settings(const fw::ShellHandle& handle);

}  // namespace vardelle
