#include "database/open_database.hpp"

#include <system_error>

#include "framework/path_resolver.hpp"
#include "lib/os_error.hpp"

namespace vardelle {

const std::string_view kSchemaBatch =
    "\n"
    "        PRAGMA foreign_keys = ON;\n"
    "        CREATE TABLE IF NOT EXISTS schema_migrations (\n"
    "          version INTEGER PRIMARY KEY,\n"
    "          applied_at TEXT NOT NULL\n"
    "        );\n"
    "        CREATE TABLE IF NOT EXISTS app_settings (\n"
    "          key TEXT PRIMARY KEY,\n"
    "          value_json TEXT NOT NULL,\n"
    "          updated_at INTEGER NOT NULL\n"
    "        );\n"
    "        CREATE TABLE IF NOT EXISTS images (\n"
    "          id TEXT PRIMARY KEY,\n"
    "          file_path TEXT NOT NULL,\n"
    "          source TEXT NOT NULL,\n"
    "          width INTEGER,\n"
    "          height INTEGER,\n"
    "          mime_type TEXT NOT NULL,\n"
    "          created_at INTEGER NOT NULL\n"
    "        );\n"
    "        CREATE TABLE IF NOT EXISTS image_thumbnails (\n"
    "          id TEXT PRIMARY KEY,\n"
    "          file_path TEXT NOT NULL,\n"
    "          width INTEGER,\n"
    "          height INTEGER,\n"
    "          thumbnail_version INTEGER NOT NULL,\n"
    "          created_at INTEGER NOT NULL,\n"
    "          FOREIGN KEY(id) REFERENCES images(id) ON DELETE CASCADE\n"
    "        );\n"
    "        CREATE TABLE IF NOT EXISTS tasks (\n"
    "          id TEXT PRIMARY KEY,\n"
    "          task_json TEXT NOT NULL,\n"
    "          created_at INTEGER NOT NULL,\n"
    "          finished_at INTEGER,\n"
    "          status TEXT NOT NULL\n"
    "        );\n"
    "        ";

const std::string_view kDurableCommits = "PRAGMA synchronous = EXTRA;";

std::expected<Connection, DbError> open_database_in(
    const std::expected<std::filesystem::path, std::string>& folder) {
  // The resolver's message becomes a PathUnavailable error before anything touches the disk.
  if (!folder) return std::unexpected(DbError{DbError::Kind::PathUnavailable, folder.error()});

  std::error_code ec;
  // An existing folder is not an error; ec is set only when creation actually fails.
  std::filesystem::create_directories(*folder, ec);
  if (ec) {
    return std::unexpected(DbError{DbError::Kind::Io, os_error_text(ec)});
  }

  auto connection = Connection::open(*folder / kDatabaseFileName);
  // Connection::open's DbError passes through unchanged.
  if (!connection) return connection;
  // Both batches run on every open, so a connection handed out has always passed the schema and
  // the durability setting.
  if (auto schema = connection->execute_batch(kSchemaBatch); !schema) return std::unexpected(schema.error());
  if (auto durable = connection->execute_batch(kDurableCommits); !durable)
    return std::unexpected(durable.error());
  return connection;
}

std::expected<Connection, DbError> open_database(const fw::ShellHandle& handle) {
  return open_database_in(handle.path().app_data_dir());
}

std::int64_t unix_ms_at(std::chrono::system_clock::time_point moment) {
  const auto since_epoch = moment.time_since_epoch();
  // Moments before 1970 clamp to 0 instead of giving a negative time, e.g. one millisecond before
  // the epoch gives 0.
  if (since_epoch < std::chrono::system_clock::duration::zero()) return 0;
  // Truncation of a non-negative duration: whole seconds * 1000 + sub-second ms.
  return std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count();
}

// Reads the system clock, which can move backwards, so two successive calls need not increase.
std::int64_t now_unix_ms() { return unix_ms_at(std::chrono::system_clock::now()); }

}  // namespace vardelle
