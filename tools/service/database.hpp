#pragma once
// A thin owner of one SQLite connection: parameters are always bound, never spliced into SQL.
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "service_result.hpp"

struct sqlite3;

namespace quenlari::service {

using Value = std::variant<std::nullptr_t, std::int64_t, std::string>;
using Row = std::vector<Value>;

std::int64_t as_int(const Value& value);  // 0 for NULL or text
std::string as_text(const Value& value);  // empty for NULL or an integer
bool is_null(const Value& value);

class Database {
 public:
  enum class Missing { create, fail };
  // Opens (creating when missing, unless told to fail) with WAL journaling, foreign keys and a
  // busy timeout, so the administrator commands can work on the file while the server runs.
  static Result<Database> open(const std::filesystem::path& file, Missing missing = Missing::create);

  // Statements run one after another, without parameters (schema set-up).
  Result<void> script(std::string_view sql);
  // One statement with bound parameters; returns the number of changed rows.
  Result<std::int64_t> execute(std::string_view sql, std::initializer_list<Value> params = {});
  Result<std::vector<Row>> query(std::string_view sql, std::initializer_list<Value> params = {});

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  explicit Database(sqlite3* db) : db_(db) {}
  std::unique_ptr<sqlite3, Closer> db_;
};

// BEGIN IMMEDIATE … COMMIT; rolled back when left without commit().
class Transaction {
 public:
  static Result<Transaction> begin(Database& db);
  Result<void> commit();
  Transaction(Transaction&& other) noexcept : db_(other.db_) { other.db_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

 private:
  explicit Transaction(Database* db) : db_(db) {}
  Database* db_;
};

}  // namespace quenlari::service
