// DbError, the error of the database layer, with its display text.
#pragma once

#include <string>

namespace vardelle {

struct DbError {
  enum class Kind { Database, Io, Json, PathUnavailable };
  Kind kind = Kind::Database;
  std::string text;     // the message after the kind's prefix
  int sqlite_code = 0;  // extended result code for Kind::Database
};

std::string display_db_error(const DbError& error);

}  // namespace vardelle
