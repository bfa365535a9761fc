/*
 * Creates a helpdesk database and fills it with rows drawn from a seeded generator.
 * GenerateHelpdeskDatabase makes the schema, opens the file through SQLite and runs TGenerator and
 * the view script inside one transaction. TGenerator goes through the tables in a fixed order and
 * hands each row to a TInserter, which holds one prepared INSERT. The random choices all come from
 * the one TRandom that TGenerator owns, so adding, removing or moving a draw changes the values
 * drawn after it.
 */
#include "bench/support/HelpdeskGenerator.h"

#include <sqlite3.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "Platform/DateUtils.h"
#include "Server/zorbdb/unHelpdeskViewSource.h"
#include "support/HelpdeskFixture.h"

namespace zorb::bench {
namespace {

// SplitMix64: small, fast and the same everywhere.
class TRandom {
 public:
  explicit TRandom(std::uint64_t aSeed) : fState(aSeed) {}

  // The state moves on by addition alone and the mixing works on a copy, so the sequence depends
  // on nothing but the seed. Unsigned overflow wraps by definition, so it is the same on each
  // platform.
  std::uint64_t Next() {
    std::uint64_t z = (fState += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // 0 to aCount - 1.
  int Below(int aCount) { return static_cast<int>(Next() % static_cast<std::uint64_t>(aCount)); }
  // 1 to aCount: a key of a table with aCount rows.
  int Key(int aCount) { return 1 + Below(aCount); }
  // Below(100) gives 0 to 99, so Percent(30) is true for 0 to 29, 0 is never true and 100 always
  // is. One draw is used up in each case.
  bool Percent(int aPercent) { return Below(100) < aPercent; }

 private:
  std::uint64_t fState;
};

using TCell = std::variant<std::monostate, std::int64_t, std::string>;

// SQLite keeps the message of the latest call on the connection, so call this directly after the
// one that failed.
[[noreturn]] void Fail(sqlite3* aDb) {
  throw std::runtime_error(sqlite3_errmsg(aDb));
}

void Exec(sqlite3* aDb, const std::string& aSQL) {
  if (sqlite3_exec(aDb, aSQL.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    Fail(aDb);
  }
}

// One prepared INSERT of a fixed column list, run once per row.
class TInserter {
 public:
  // Builds the statement text from the column list: table T with columns A and B gives INSERT INTO
  // T (A, B) VALUES (?, ?). The names go into the SQL as they are, so they must be valid
  // identifiers.
  TInserter(sqlite3* aDb, const std::string& aTable, const std::vector<const char*>& aColumns)
      : fDb(aDb), fColumns(aColumns.size()) {
    std::string sql = "INSERT INTO " + aTable + " (";
    std::string values;
    for (std::size_t i = 0; i < aColumns.size(); ++i) {
      sql += (i ? ", " : "") + std::string(aColumns[i]);
      values += i ? ", ?" : "?";
    }
    sql += ") VALUES (" + values + ")";
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(aDb, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
      Fail(aDb);
    }
    fStmt.reset(raw);
  }

  void Row(const std::vector<TCell>& aCells) {
    // The cells are matched to the columns by position alone, so a missing one would leave its
    // parameter with the value of an earlier row.
    if (aCells.size() != fColumns) {
      throw std::logic_error("generator: wrong number of values");
    }
    for (std::size_t i = 0; i < aCells.size(); ++i) {
      const int at = static_cast<int>(i) + 1;
      if (const auto* n = std::get_if<std::int64_t>(&aCells[i])) {
        sqlite3_bind_int64(fStmt.get(), at, *n);
      } else if (const auto* s = std::get_if<std::string>(&aCells[i])) {
        sqlite3_bind_text(fStmt.get(), at, s->c_str(), static_cast<int>(s->size()),
                          SQLITE_TRANSIENT);
      } else {
        // sqlite3_reset keeps the bindings, so an empty cell must be bound as null or it would
        // repeat the value from the row before.
        sqlite3_bind_null(fStmt.get(), at);
      }
    }
    if (sqlite3_step(fStmt.get()) != SQLITE_DONE) {
      Fail(fDb);
    }
    // Without the reset the next Row could not bind new values to the statement.
    sqlite3_reset(fStmt.get());
  }

 private:
  sqlite3* fDb;
  std::size_t fColumns;
  // Finalized together with the inserter. The inserters are locals of the table methods, so none
  // is left when the connection closes, which sqlite3_close requires.
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> fStmt{nullptr, &sqlite3_finalize};
};

constexpr std::array kFirstNames = {"Ada",    "Alan",    "Grace", "Edsger",   "Barbara",
                                    "Donald", "Frances", "Ken",   "Margaret", "Niklaus"};
constexpr std::array kLastNames = {"Lovelace", "Turing", "Hopper",   "Dijkstra", "Liskov",
                                   "Knuth",    "Allen",  "Thompson", "Hamilton", "Wirth"};
constexpr std::array kCompanies = {"Acme Tools",  "Globex",    "Initech", "Umbrella Labs",
                                   "Stark Parts", "Wayne Ltd", "Hooli",   "Vandelay Import"};
constexpr std::array kProblems = {"cannot log in",        "printer does not print",
                                  "licence key rejected", "report shows no data",
                                  "update fails halfway", "e-mail stuck in outbox",
                                  "screen stays black",   "export file is empty"};

template <std::size_t N>
std::string Pick(TRandom& aRandom, const std::array<const char*, N>& aWords) {
  return aWords[static_cast<std::size_t>(aRandom.Below(static_cast<int>(N)))];
}

class TGenerator {
 public:
  TGenerator(sqlite3* aDb, std::uint64_t aSeed, const THelpdeskVolume& aVolume)
      : fDb(aDb), fRandom(aSeed), fVolume(aVolume) {}

  // The order decides which draws each table gets. Links between tables are never read back: the
  // tables number their rows from 1, so a key drawn from 1 to the table's volume names a row of
  // it, even one not yet written, as with tasks that link to known issues.
  void Run() {
    Departments();
    Users();
    Reference();
    Contacts();
    Inquiries();
    Tasks();
    KnownIssues();
    HotTips();
    Returns();
    EmailMessages();
  }

 private:
  // Every draw below is a statement of its own or an element of a braced
  // list, both evaluated in order, so that a seed gives the same rows
  // whatever the compiler.

  // A date-time in the generated years, to the second.
  TDateTime Moment() {
    // Three years of 365 days give an offset of 0 to 1094 days from the first day.
    const int day = fRandom.Below((kLastGeneratedYear - kFirstGeneratedYear + 1) * 365);
    const int second = fRandom.Below(86400);
    // Second 45296, for example, becomes 12:34:56.
    return fFirstDay + day + EncodeTime(second / 3600, second / 60 % 60, second % 60, 0);
  }
  // aFrom plus up to aDays days and a time of day.
  TDateTime Later(TDateTime aFrom, int aDays) {
    // Below(30) gives 0 to 29 days, and the time of day is added to that of aFrom, so the result
    // lies less than aDays days after aFrom and never before it. aDays must be at least 1.
    const int days = fRandom.Below(aDays);
    const int minute = fRandom.Below(1440);
    return aFrom + days + EncodeTime(minute / 60, minute % 60, 0, 0);
  }
  static std::string Text(TDateTime aValue) { return DateTimeToISOText(aValue); }
  // A date alone, as due dates are often stored.
  static std::string DateText(TDateTime aValue) { return Text(aValue).substr(0, 10); }
  std::int64_t User() { return fRandom.Key(fVolume.Users); }
  std::int64_t Department() { return fRandom.Key(fVolume.Departments); }
  // Owner or assignee type and key: mostly users, some departments.
  std::pair<std::int64_t, std::int64_t> Owner() {
    // Type 0 goes with a user key and type 1 with a department key; the two must be stored
    // together, as the key alone does not tell which table it means.
    return fRandom.Percent(85) ? std::pair<std::int64_t, std::int64_t>{0, User()}
                               : std::pair<std::int64_t, std::int64_t>{1, Department()};
  }
  // One row in ten has bit 16 set on top of a value from 0 to 3, so the result is 0 to 3 or 16 to
  // 19.
  std::int64_t HotFlag() { return fRandom.Percent(10) ? 16 | fRandom.Below(4) : fRandom.Below(4); }
  std::string Person() {
    // The first name is drawn in its own statement because the operands of + have no fixed order
    // of evaluation.
    std::string name = Pick(fRandom, kFirstNames);
    return name + " " + Pick(fRandom, kLastNames);
  }
  // aValue is drawn by the caller before the percentage is, so its draws are spent even when the
  // cell stays null. Changing aPercent therefore changes which cells are empty and nothing else.
  TCell Sometimes(int aPercent, TCell aValue) {
    return fRandom.Percent(aPercent) ? std::move(aValue) : TCell{};
  }

  void Departments() {
    TInserter rows(fDb, "DEPARTMENTS", {"DEPARTMENT_INT", "DEPARTMENT_NAME"});
    for (int i = 1; i <= fVolume.Departments; ++i) {
      rows.Row({std::int64_t{i}, "Department " + std::to_string(i)});
    }
  }

  void Users() {
    TInserter rows(fDb, "USERS",
                   {"USER_INT", "OPERID", "OPNAME", "DEPARTMENT_INT", "OPON", "USERACTIVE"});
    for (int i = 1; i <= fVolume.Users; ++i) {
      // Users take the departments in turn: with 10 departments, user 10 is in department 10 and
      // user 11 in department 1 again. There must be at least one department.
      rows.Row({std::int64_t{i}, "user" + std::to_string(i), Person(),
                std::int64_t{1 + (i - 1) % fVolume.Departments}, std::int64_t{fRandom.Percent(30)},
                std::int64_t{1}});
    }
  }

  void Reference() {
    TInserter priorities(fDb, "PRIORITIES", {"PRIORITY_INT", "PRIORITY_NAME", "IMPORTANCE"});
    for (int i = 1; i <= kPriorities; ++i) {
      priorities.Row({std::int64_t{i}, "Priority " + std::to_string(i), std::int64_t{i * 2}});
    }
    TInserter categories(fDb, "CATEGORIES", {"CATEGORY_INT", "NAME"});
    for (int i = 1; i <= kCategories; ++i) {
      categories.Row({std::int64_t{i}, "Category " + std::to_string(i)});
    }
    TInserter products(fDb, "PRODUCTS", {"PRODUCT_INT", "NAME", "CATEGORY_INT"});
    for (int i = 1; i <= kProducts; ++i) {
      products.Row({std::int64_t{i}, "Product " + std::to_string(i),
                    std::int64_t{fRandom.Key(kCategories)}});
    }
  }

  void Contacts() {
    TInserter rows(fDb, "CONTACTS",
                   {"CONTACT_INT", "CONTACT_NAME", "COMPANY_NAME", "CITY", "EMAIL", "CREATED_BY",
                    "CREATED_ON"});
    for (int i = 1; i <= fVolume.Contacts; ++i) {
      rows.Row({std::int64_t{i}, Person(), Pick(fRandom, kCompanies), "Springfield",
                "contact" + std::to_string(i) + "@example.org", User(), Text(Moment())});
    }
  }

  void Inquiries() {
    TInserter rows(
        fDb, "INQUIRIES",
        {"INQUIRY_INT", "NUMBER", "CONTACT_NAME", "CONTACT_COMPANY", "PRIORITY_INT", "START_DATE",
         "START_USER_INT", "ASSIGNED_TYPE", "ASSIGNED_USERDEPT_INT", "PRODUCT_INT", "DESCRIPTION",
         "STATE_INT", "INQUIRY_STATE", "LAST_MODIFIED_ON", "LAST_MODIFIED_BY", "DUE_DATE",
         "USER_FLAG", "SCHEDULED_DATETIME", "CREATED_ON"});
    for (int i = 1; i <= fVolume.Inquiries; ++i) {
      const TDateTime started = Moment();
      const auto [type, assignee] = Owner();
      const std::int64_t state = fRandom.Below(7);
      TCell scheduled;
      // Inquiries in the other five states keep the empty cell, which TInserter stores as null.
      if (state == 3 || state == 4) {
        scheduled = Text(Later(started + 1, 30));
      }
      // The values stand in the order of the column list above. About half the inquiries get a due
      // date, which is at least one day after the start.
      rows.Row({std::int64_t{i}, "INQ-" + std::to_string(i), Person(), Pick(fRandom, kCompanies),
                std::int64_t{fRandom.Key(kPriorities)}, Text(started), User(), type, assignee,
                std::int64_t{fRandom.Key(kProducts)}, Pick(fRandom, kProblems), state, state,
                Text(Later(started, 30)), User(), Sometimes(50, DateText(Later(started + 1, 14))),
                HotFlag(), scheduled, Text(started)});
    }
  }

  void Tasks() {
    TInserter rows(fDb, "TASKS",
                   {"TASK_INT", "NAME", "USERFLAG", "DUEDATE", "COMPLETE", "LINKTYPE", "LINK_INT",
                    "CREATED_BY", "CREATED_ON", "OWNER_TYPE", "OWNER_INT", "PRIORITY_INT"});
    for (int i = 1; i <= fVolume.Tasks; ++i) {
      const auto [type, owner] = Owner();
      const std::int64_t link = fRandom.Below(4);
      // Link type 1 points to inquiries, 2 to known issues and 3 to contacts. Type 0 also ends up
      // with the contact count, but its key is stored as null below.
      const int linked = link == 1   ? fVolume.Inquiries
                         : link == 2 ? fVolume.KnownIssues
                                     : fVolume.Contacts;
      const TDateTime due = Moment();
      // About four tasks in five get a due date, half of these without a time. The creation time
      // is derived from the same due moment, seven days earlier, even if the due date is left out.
      rows.Row({std::int64_t{i}, "Task " + std::to_string(i), HotFlag(),
                Sometimes(80, fRandom.Percent(50) ? DateText(due) : Text(due)),
                std::int64_t{fRandom.Percent(50)}, link,
                link == 0 ? TCell{} : TCell{std::int64_t{fRandom.Key(linked)}}, User(),
                Text(due - 7), type, owner, std::int64_t{fRandom.Key(kPriorities)}});
    }
  }

  void KnownIssues() {
    TInserter rows(
        fDb, "KNOWN_ISSUES",
        {"ISSUE_INT", "ISSUE_NUMBER", "PRIORITY_INT", "CREATED_BY", "CREATED_ON", "OWNER_INT",
         "OWNER_TYPE", "EST_COMPLETION", "DESCRIPTION", "PRODUCT_INT", "USER_FLAG"});
    for (int i = 1; i <= fVolume.KnownIssues; ++i) {
      const auto [type, owner] = Owner();
      // This table lists the owner's key before its type, the reverse of the other tables, so the
      // two values change places too.
      rows.Row({std::int64_t{i}, "KI-" + std::to_string(i), std::int64_t{fRandom.Key(kPriorities)},
                User(), Text(Moment()), owner, type, Sometimes(70, DateText(Moment())),
                Pick(fRandom, kProblems), std::int64_t{fRandom.Key(kProducts)}, HotFlag()});
    }
  }

  void HotTips() {
    TInserter rows(fDb, "HOTTIPS",
                   {"HOTTIP_INT", "HOTTIP_NAME", "HOTTIP_STATUS", "ATTACHMENTS", "PRODUCT_INT",
                    "OWNER_INT", "CREATED_BY", "CREATED_ON"});
    for (int i = 1; i <= fVolume.HotTips; ++i) {
      rows.Row({std::int64_t{i}, "Tip " + std::to_string(i), std::int64_t{fRandom.Below(4)},
                fRandom.Percent(20) ? "guide.pdf" : "", std::int64_t{fRandom.Key(kProducts)},
                User(), User(), Text(Moment())});
    }
  }

  void Returns() {
    TInserter rows(
        fDb, "RETURNS",
        {"RETURN_INT", "RETURN_NUMBER", "INQUIRY_INT", "CREATED_BY", "CREATED_ON", "AUTHORIZED_BY",
         "CUSTOMER_NAME", "PRODUCT_INT", "COMPLETE", "OWNER_TYPE", "OWNER_INT"});
    for (int i = 1; i <= fVolume.Returns; ++i) {
      const auto [type, owner] = Owner();
      rows.Row({std::int64_t{i}, "RMA-" + std::to_string(i),
                std::int64_t{fRandom.Key(fVolume.Inquiries)}, User(), Text(Moment()),
                Sometimes(50, User()), Person(), std::int64_t{fRandom.Key(kProducts)},
                std::int64_t{fRandom.Percent(50)}, type, owner});
    }
  }

  void EmailMessages() {
    TInserter rows(
        fDb, "EMAIL_MESSAGES",
        {"EMAIL_INT", "MESSAGE_ID", "SUBJECT", "DATE_RECEIVED", "PROCESSED", "SYSTEM_FLAG"});
    for (int i = 1; i <= fVolume.EmailMessages; ++i) {
      rows.Row({std::int64_t{i}, "<" + std::to_string(i) + "@mail.example.org>",
                "Re: " + Pick(fRandom, kProblems), Sometimes(95, Text(Moment())),
                std::int64_t{fRandom.Percent(70)}, HotFlag()});
    }
  }

  static constexpr int kPriorities = 5;
  static constexpr int kCategories = 10;
  static constexpr int kProducts = 50;

  sqlite3* fDb;
  TRandom fRandom;
  THelpdeskVolume fVolume;
  TDateTime fFirstDay = EncodeDate(kFirstGeneratedYear, 1, 1);
};

}  // namespace

void GenerateHelpdeskDatabase(const std::string& aPath, std::uint64_t aSeed,
                              const THelpdeskVolume& aVolume) {
  test::CreateHelpdeskDatabase(aPath);
  sqlite3* raw = nullptr;
  // Without SQLITE_OPEN_CREATE the open fails if the step above made no file.
  const int opened = sqlite3_open_v2(aPath.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  // SQLite hands out a handle even when opening fails, so it gets its owner before the result is
  // checked.
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
  if (opened != SQLITE_OK) {
    // The handle is null only if SQLite had no memory for it; the message then comes from the
    // result code.
    throw std::runtime_error(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened));
  }
  // One transaction saves a commit per row. If anything throws before COMMIT, closing the
  // connection rolls back the rows and views, while the tables made above stay.
  Exec(db.get(), "BEGIN");
  TGenerator(db.get(), aSeed, aVolume).Run();
  Exec(db.get(), THelpdeskDatabaseViewSource::All_Views());
  // No ANALYZE: helpdesk databases in use have no planner statistics either.
  Exec(db.get(), "COMMIT");
}

}  // namespace zorb::bench
