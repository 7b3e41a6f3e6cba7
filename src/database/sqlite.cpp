/*
 * Wraps the SQLite C API in move-only owners. Connection owns the sqlite3 handle. Statement owns a
 * prepared statement and borrows the handle for error text. Transaction holds a Connection pointer
 * and rolls back unless committed. The usual path is prepare, then bind, then step or run, then
 * typed column reads; those reads refuse a mismatched storage class instead of converting it.
 * Failures become DbError values of kind Database that carry SQLite's extended result code.
 */
#include "database/sqlite.hpp"

#include <sqlite3.h>

#include <utility>

namespace vardelle {
namespace {

// While another connection holds a lock, SQLite retries for up to five seconds before returning
// SQLITE_BUSY.
constexpr int kBusyTimeoutMs = 5000;

const char* storage_type_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "integer";
    case SQLITE_FLOAT:
      return "real";
    case SQLITE_TEXT:
      return "text";
    case SQLITE_BLOB:
      return "blob";
    default:
      // SQLITE_NULL and any unknown type code share the default.
      return "null";
  }
}

}  // namespace

// With a handle, the text and extended code come from that connection's latest error; when opening
// failed without a handle, only the generic text for rc is available.
DbError sqlite_error(sqlite3* db, int rc) {
  const char* message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  const int code = db != nullptr ? sqlite3_extended_errcode(db) : rc;
  return DbError{DbError::Kind::Database, message != nullptr ? message : sqlite3_errstr(rc), code};
}

// --- Statement -----------------------------------------------------------------

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), stmt_(std::exchange(other.stmt_, nullptr)) {}

// The statement already held is finalized before the other's is taken; finalizing a null statement
// does nothing, so a moved-from target is fine.
Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = std::exchange(other.db_, nullptr);
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

std::expected<void, DbError> Statement::bind(std::initializer_list<SqlValue> values) {
  // SQLite counts parameters up to the highest index, so ?1 used twice counts once; the "after"
  // page query has ?1..?3 and takes three values.
  const int expected = sqlite3_bind_parameter_count(stmt_);
  if (static_cast<int>(values.size()) != expected) {
    return std::unexpected(DbError{DbError::Kind::Database,
                                   "wrong number of parameters: " + std::to_string(values.size()) +
                                       " given, the statement has " + std::to_string(expected),
                                   SQLITE_RANGE});
  }
  int position = 1;
  for (const SqlValue& value : values) {
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::nullptr_t>(value)) {
      rc = sqlite3_bind_null(stmt_, position);
    } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
      rc = sqlite3_bind_int64(stmt_, position, *number);
    } else {
      const std::string_view text = std::get<std::string_view>(value);
      // A null data pointer would bind NULL; an empty text stays a text.
      rc = sqlite3_bind_text64(stmt_, position, text.data() != nullptr ? text.data() : "", text.size(),
                               SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) return std::unexpected(sqlite_error(db_, rc));
    ++position;
  }
  return {};
}

std::expected<bool, DbError> Statement::step() {
  const int rc = sqlite3_step(stmt_);
  // true means a row is ready for column reads; false means the statement has finished.
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(sqlite_error(db_, rc));
}

// Steps until the statement finishes and discards any rows, for statements whose results are not
// wanted.
std::expected<void, DbError> Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
  }
}

void Statement::reset() {
  // sqlite3_reset answers the last step's failure again, which that step already reported.
  sqlite3_reset(stmt_);
  // Clearing after the reset leaves every parameter NULL until the next bind.
  sqlite3_clear_bindings(stmt_);
}

DbError Statement::column_type_error(int index, std::string_view wanted) const {
  const char* name = sqlite3_column_name(stmt_, index);
  // Example: "invalid column type null at index 0 (value_json), expected text".
  return DbError{DbError::Kind::Database,
                 std::string("invalid column type ") + storage_type_name(sqlite3_column_type(stmt_, index)) +
                     " at index " + std::to_string(index) + " (" + (name != nullptr ? name : "?") +
                     "), expected " + std::string(wanted),
                 SQLITE_MISMATCH};
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::expected<std::string, DbError> Statement::column_text(int index) const {
  // The storage class is checked first so no conversion happens: an integer column read as text
  // fails instead of becoming digits.
  if (sqlite3_column_type(stmt_, index) != SQLITE_TEXT)
    return std::unexpected(column_type_error(index, "text"));
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  // The size is read after the text pointer, the order in which SQLite reports the converted
  // text's length.
  const int size = sqlite3_column_bytes(stmt_, index);
  // A TEXT value with a null pointer means SQLite could not allocate memory.
  if (text == nullptr) return std::unexpected(sqlite_error(db_, SQLITE_NOMEM));
  return std::string(text, static_cast<std::size_t>(size));
}

std::expected<std::int64_t, DbError> Statement::column_int64(int index) const {
  if (sqlite3_column_type(stmt_, index) != SQLITE_INTEGER) {
    return std::unexpected(column_type_error(index, "integer"));
  }
  return sqlite3_column_int64(stmt_, index);
}

std::expected<std::optional<std::int64_t>, DbError> Statement::column_optional_int64(int index) const {
  const int type = sqlite3_column_type(stmt_, index);
  // NULL is an empty optional; an integer is returned as is; any other storage class is an error.
  if (type == SQLITE_NULL) return std::optional<std::int64_t>();
  if (type != SQLITE_INTEGER) return std::unexpected(column_type_error(index, "integer or null"));
  return std::optional<std::int64_t>(sqlite3_column_int64(stmt_, index));
}

// --- Connection ------------------------------------------------------------------

std::expected<Connection, DbError> Connection::open(const std::filesystem::path& file) {
  sqlite3* db = nullptr;
  // NOMUTEX means one connection must not be used by two threads at once; EXRESCODE makes every
  // result code an extended one.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX |
                    SQLITE_OPEN_EXRESCODE;
  // SQLite takes its file names as UTF-8 on every system.
  const std::u8string name = file.u8string();
  // sqlite3_open_v2 can hand back a handle even when it fails, which is why the failure path below
  // still closes it.
  int rc = sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &db, flags, nullptr);
  // The busy timeout is set only on a handle that opened; its failure is handled like an open
  // failure.
  if (rc == SQLITE_OK) rc = sqlite3_busy_timeout(db, kBusyTimeoutMs);
  if (rc != SQLITE_OK) {
    DbError error = sqlite_error(db, rc);
    sqlite3_close_v2(db);
    return std::unexpected(std::move(error));
  }
  return Connection(db);
}

Connection::Connection(Connection&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    // The connection already held is closed before the other's is taken; close_v2 defers the
    // actual close while statements remain.
    sqlite3_close_v2(db_);
    db_ = std::exchange(other.db_, nullptr);
  }
  return *this;
}

Connection::~Connection() { sqlite3_close_v2(db_); }

std::expected<Statement, DbError> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // Only the first statement in the text is prepared; any text after it is ignored.
  const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), 0, &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return std::unexpected(sqlite_error(db_, rc));
  }
  // SQLite succeeds with no statement when the text is empty or holds only blanks and comments.
  if (stmt == nullptr) {
    return std::unexpected(
        DbError{DbError::Kind::Database, "the statement text holds no statement", SQLITE_MISUSE});
  }
  return Statement(db_, stmt);
}

std::expected<void, DbError> Connection::execute_batch(std::string_view sql) {
  const char* cursor = sql.data();
  const char* const end = sql.data() + sql.size();
  // Prepares and runs one statement at a time, resuming at the tail. There is no enclosing
  // transaction, so statements before a failing one stay applied.
  while (cursor < end) {
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v3(db_, cursor, static_cast<int>(end - cursor), 0, &stmt, &tail);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(stmt);
      return std::unexpected(sqlite_error(db_, rc));
    }
    if (stmt == nullptr) break;  // only blanks or comments were left
    // Wrapping the statement finalizes it on every return, including the early error return.
    Statement statement(db_, stmt);
    if (auto ran = statement.run(); !ran) return ran;
    cursor = tail;
  }
  return {};
}

std::expected<void, DbError> Connection::execute(std::string_view sql,
                                                 std::initializer_list<SqlValue> values) {
  auto statement = prepare(sql);
  if (!statement) return std::unexpected(statement.error());
  if (auto bound = statement->bind(values); !bound) return bound;
  return statement->run();
}

// --- Transaction -----------------------------------------------------------------

std::expected<Transaction, DbError> Transaction::begin(Connection& connection) {
  // IMMEDIATE takes the write lock at the start, waiting under the busy timeout; if that fails, no
  // Transaction exists to roll back.
  if (auto begun = connection.execute("BEGIN IMMEDIATE"); !begun) return std::unexpected(begun.error());
  return Transaction(connection);
}

Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

Transaction::~Transaction() {
  // A Transaction that was never committed rolls back here; errors cannot be reported from a
  // destructor and are dropped.
  if (connection_ != nullptr) (void)connection_->execute("ROLLBACK");
}

std::expected<void, DbError> Transaction::commit() {
  // The pointer is cleared first, so a second commit is a no-op and the destructor never rolls
  // back after this call.
  Connection* connection = std::exchange(connection_, nullptr);
  if (connection == nullptr) return {};
  if (auto committed = connection->execute("COMMIT"); !committed) {
    (void)connection->execute("ROLLBACK");
    return committed;
  }
  return {};
}

}  // namespace vardelle
