// Opening data.sqlite: the application-data folder from the path resolver,
// the connection settings, and the schema batch that every connection runs
// first. Also the store's clock.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "database/db_error.hpp"
#include "database/sqlite.hpp"
#include "framework/shell_handle.hpp"

namespace vardelle {

// The idempotent schema: five tables, created when missing, never altered.
// SQLite keeps each CREATE TABLE text (with its line breaks and indentation)
// in sqlite_master, so this text is part of every database file's content.
extern const std::string_view kSchemaBatch;

inline constexpr std::string_view kDatabaseFileName = "data.sqlite";

// Run on every connection after the schema. With the rollback journal a
// commit is the journal's deletion; at synchronous EXTRA SQLite also syncs the
// folder after it, so a power cut right after a commit cannot bring the
// journal back and undo it.
extern const std::string_view kDurableCommits;

// Opens data.sqlite in the application-data folder (creating the folder and
// its parents), runs the schema batch and makes its commits durable.
std::expected<Connection, DbError> open_database(const fw::ShellHandle& handle);
// The same, for a folder already resolved (or the resolver's failure message).
std::expected<Connection, DbError> open_database_in(
    const std::expected<std::filesystem::path, std::string>& folder);

// Unix time in milliseconds; 0 for any moment before 1970.
std::int64_t now_unix_ms();
std::int64_t unix_ms_at(std::chrono::system_clock::time_point moment);

}  // namespace vardelle
