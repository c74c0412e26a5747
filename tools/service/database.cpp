#include "database.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

namespace quenlari::service {

namespace {

constexpr int kBusyTimeoutMs = 10000;

struct StatementCloser {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementCloser>;

Result<Statement> prepare(sqlite3* db, std::string_view sql, std::initializer_list<Value> params) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
    return failure(fmt::format("SQL error: {}", sqlite3_errmsg(db)));
  }
  Statement statement(raw);
  int index = 1;
  for (const auto& param : params) {
    int rc = SQLITE_OK;
    if (const auto* number = std::get_if<std::int64_t>(&param)) {
      rc = sqlite3_bind_int64(raw, index, *number);
    } else if (const auto* text = std::get_if<std::string>(&param)) {
      rc = sqlite3_bind_text(raw, index, text->data(), static_cast<int>(text->size()), SQLITE_TRANSIENT);
    } else {
      rc = sqlite3_bind_null(raw, index);
    }
    if (rc != SQLITE_OK) return failure(fmt::format("SQL bind error: {}", sqlite3_errmsg(db)));
    ++index;
  }
  return statement;
}

}  // namespace

std::int64_t as_int(const Value& value) {
  const auto* number = std::get_if<std::int64_t>(&value);
  return number ? *number : 0;
}

std::string as_text(const Value& value) {
  const auto* text = std::get_if<std::string>(&value);
  return text ? *text : std::string();
}

bool is_null(const Value& value) { return std::holds_alternative<std::nullptr_t>(value); }

void Database::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

Result<Database> Database::open(const std::filesystem::path& file, Missing missing) {
  sqlite3* raw = nullptr;
  const int create = missing == Missing::create ? SQLITE_OPEN_CREATE : 0;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | create | SQLITE_OPEN_FULLMUTEX, nullptr);
  Database db(raw);
  if (rc != SQLITE_OK) {
    return failure(fmt::format("cannot open {}: {}", file.string(), raw ? sqlite3_errmsg(raw) : "out of memory"));
  }
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  // FULL: an acknowledged request survives a power cut (NORMAL in WAL mode may lose the last ones).
  if (auto done = db.script("PRAGMA journal_mode=WAL; PRAGMA foreign_keys=ON; PRAGMA synchronous=FULL;"); !done) {
    return failure(done.error());
  }
  return db;
}

Result<void> Database::script(std::string_view sql) {
  const std::string text(sql);
  char* message = nullptr;
  if (sqlite3_exec(db_.get(), text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string reason = message ? message : sqlite3_errmsg(db_.get());
    sqlite3_free(message);
    return failure(fmt::format("SQL error: {}", reason));
  }
  return {};
}

Result<std::int64_t> Database::execute(std::string_view sql, std::initializer_list<Value> params) {
  auto statement = prepare(db_.get(), sql, params);
  if (!statement) return failure(statement.error());
  const int rc = sqlite3_step(statement->get());
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) return failure(fmt::format("SQL error: {}", sqlite3_errmsg(db_.get())));
  return sqlite3_changes64(db_.get());
}

Result<std::vector<Row>> Database::query(std::string_view sql, std::initializer_list<Value> params) {
  auto statement = prepare(db_.get(), sql, params);
  if (!statement) return failure(statement.error());
  std::vector<Row> rows;
  while (true) {
    const int rc = sqlite3_step(statement->get());
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return failure(fmt::format("SQL error: {}", sqlite3_errmsg(db_.get())));
    const int columns = sqlite3_column_count(statement->get());
    Row row;
    row.reserve(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      switch (sqlite3_column_type(statement->get(), c)) {
        case SQLITE_NULL:
          row.emplace_back(nullptr);
          break;
        case SQLITE_INTEGER:
          row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(statement->get(), c)));
          break;
        default: {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement->get(), c));
          const int size = sqlite3_column_bytes(statement->get(), c);
          row.emplace_back(std::string(text ? text : "", static_cast<std::size_t>(size)));
        }
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

Result<Transaction> Transaction::begin(Database& db) {
  if (auto done = db.script("BEGIN IMMEDIATE"); !done) return failure(done.error());
  return Transaction(&db);
}

Result<void> Transaction::commit() {
  Database* db = db_;
  db_ = nullptr;
  auto done = db->script("COMMIT");
  if (!done) (void)db->script("ROLLBACK");
  return done;
}

Transaction::~Transaction() {
  if (db_ != nullptr) (void)db_->script("ROLLBACK");
}

}  // namespace quenlari::service
