// databaseCheck: a bounded structural check of an SQLite library database when it is opened, so that
// a file with damaged b-tree pages is refused with a clear message instead of yielding garbage rows.
// It runs SQLite's PRAGMA quick_check under a time budget (a progress handler interrupts it), so a
// very large library costs at most the budget; a check cut short counts as passed.
// Thread safety: uses only the connection it is given, like any statement on it.
#pragma once

#include <sqlite3.h>

#include <string>

// Result of QuickCheckDatabase.
enum class DatabaseCheck {
  kOK,           // quick_check found nothing wrong
  kDamaged,      // quick_check reported damage (or the database could not be read for it)
  kNotFinished,  // the budget ran out first: nothing is known
};

// Time a check may take before it is cut short.
constexpr int kDatabaseCheckBudgetMs = 3000;

// Runs PRAGMA quick_check on `db` for at most budgetMs milliseconds. For kDamaged, *detail (optional)
// receives SQLite's first findings (a few lines) or its error message.
DatabaseCheck QuickCheckDatabase(sqlite3* db, int budgetMs, std::string* detail);
