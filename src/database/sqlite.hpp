// Owned SQLite handles: a connection and its prepared statements, each closed
// or finalized when it goes out of scope. Every failure is a DbError carrying
// SQLite's own message.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "database/db_error.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace vardelle {

// A value bound to a positional parameter: NULL, a signed 64-bit integer or a text.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, std::string_view>;

class Statement {
 public:
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Binds ?1, ?2, ... in order; a count other than the statement's fails.
  std::expected<void, DbError> bind(std::initializer_list<SqlValue> values);
  // One step: true when a row is ready, false when the statement is done.
  std::expected<bool, DbError> step();
  // Steps to the end, discarding rows.
  std::expected<void, DbError> run();
  // Back to before the first step, bindings cleared, for another bind and run.
  void reset();

  // Column reads of the current row; a value of another storage type fails.
  std::expected<std::string, DbError> column_text(int index) const;
  std::expected<std::int64_t, DbError> column_int64(int index) const;
  std::expected<std::optional<std::int64_t>, DbError> column_optional_int64(int index) const;
  // How many columns the statement's rows have.
  int column_count() const;

 private:
  DbError column_type_error(int index, std::string_view wanted) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

class Connection {
 public:
  // Opens read-write (creating the file), URI names, no connection mutex,
  // extended result codes; then sets the 5000 ms busy time-out.
  static std::expected<Connection, DbError> open(const std::filesystem::path& file);

  Connection(Connection&& other) noexcept;
  Connection& operator=(Connection&& other) noexcept;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Prepares (sqlite3_prepare_v3, no flags) exactly one statement.
  std::expected<Statement, DbError> prepare(std::string_view sql);
  // Prepares and runs each statement of the text in turn until it is used up.
  std::expected<void, DbError> execute_batch(std::string_view sql);
  // Prepares, binds and runs one statement to completion.
  std::expected<void, DbError> execute(std::string_view sql, std::initializer_list<SqlValue> values = {});

  sqlite3* get() const { return db_; }

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

// A write transaction on a connection: BEGIN IMMEDIATE when it is made (so it
// holds the write lock from the start and never fails to upgrade later), and a
// rollback when it goes out of scope without commit, so that a failure part-way
// leaves the store as it was.
class Transaction {
 public:
  static std::expected<Transaction, DbError> begin(Connection& connection);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();

  std::expected<void, DbError> commit();

 private:
  explicit Transaction(Connection& connection) : connection_(&connection) {}
  Connection* connection_ = nullptr;  // null once committed or rolled back
};

// A Database error from the connection's last failure (SQLite's message and
// extended code), or from the result code alone when there is no connection.
DbError sqlite_error(sqlite3* db, int rc);

}  // namespace vardelle
