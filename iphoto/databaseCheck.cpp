#include "iphoto/databaseCheck.h"

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// Interrupts the statement once the deadline has passed.
int PastDeadline(void* deadline) { return Clock::now() >= *static_cast<Clock::time_point*>(deadline); }

constexpr int kProgressSteps = 1000;  // virtual machine steps between two looks at the clock
constexpr int kMaxFindings = 5;       // quick_check rows kept in the detail

}  // namespace

DatabaseCheck QuickCheckDatabase(sqlite3* db, int budgetMs, std::string* detail) {
  if (detail) detail->clear();
  if (!db) return DatabaseCheck::kDamaged;
  Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(budgetMs);
  sqlite3_progress_handler(db, kProgressSteps, PastDeadline, &deadline);
  sqlite3_stmt* statement = nullptr;
  DatabaseCheck result = DatabaseCheck::kOK;
  std::string findings;
  int rows = 0;
  int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(5)", -1, &statement, nullptr);
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      const std::string line = text ? reinterpret_cast<const char*>(text) : "";
      if (line == "ok") continue;
      result = DatabaseCheck::kDamaged;
      if (rows++ < kMaxFindings) findings += (findings.empty() ? "" : "; ") + line;
    }
  }
  if (rc == SQLITE_INTERRUPT) {
    result = result == DatabaseCheck::kDamaged ? result : DatabaseCheck::kNotFinished;
  } else if (rc != SQLITE_DONE) {
    result = DatabaseCheck::kDamaged;
    if (findings.empty()) findings = sqlite3_errmsg(db);
  }
  sqlite3_finalize(statement);
  sqlite3_progress_handler(db, 0, nullptr, nullptr);
  for (char& c : findings)
    if (c == '\n') c = ' ';  // quick_check puts several findings in one row, one per line
  if (detail && result == DatabaseCheck::kDamaged) *detail = findings;
  return result;
}
