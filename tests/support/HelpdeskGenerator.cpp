#include "support/HelpdeskGenerator.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "Platform/DateUtils.h"
#include "Server/zorbdb/unHelpdeskViewSource.h"
#include "support/HelpdeskFixture.h"

namespace zorb::test {
namespace {

// SplitMix64: small, fast and the same everywhere.
class TRandom {
 public:
  explicit TRandom(std::uint64_t aSeed) : fState(aSeed) {}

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
  bool Percent(int aPercent) { return Below(100) < aPercent; }

 private:
  std::uint64_t fState;
};

using TCell = std::variant<std::monostate, std::int64_t, std::string>;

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
        sqlite3_bind_null(fStmt.get(), at);
      }
    }
    if (sqlite3_step(fStmt.get()) != SQLITE_DONE) {
      Fail(fDb);
    }
    sqlite3_reset(fStmt.get());
  }

 private:
  sqlite3* fDb;
  std::size_t fColumns;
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

// Draws from a fixed list of weights: index i with probability aWeights[i] / sum.
class TWeighted {
 public:
  explicit TWeighted(const std::vector<int>& aWeights) {
    int total = 0;
    for (const int weight : aWeights) {
      total += weight;
      fBounds.push_back(total);
    }
  }
  int Draw(TRandom& aRandom) const {
    const int at = aRandom.Below(fBounds.back());
    return static_cast<int>(std::upper_bound(fBounds.begin(), fBounds.end(), at) - fBounds.begin());
  }

 private:
  std::vector<int> fBounds;  // running sums
};

class TGenerator {
 public:
  TGenerator(sqlite3* aDb, std::uint64_t aSeed, const THelpdeskVolume& aVolume)
      : fDb(aDb), fRandom(aSeed), fVolume(aVolume), fDepartmentSizes(DepartmentSizes(aVolume)) {}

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

  // Department d (from 1) takes a share of the users proportional to 1 / d:
  // a few large departments and a tail of small ones. The first takes what
  // rounding leaves over.
  static std::vector<int> DepartmentSizes(const THelpdeskVolume& aVolume) {
    double harmonic = 0;
    for (int d = 1; d <= aVolume.Departments; ++d) {
      harmonic += 1.0 / d;
    }
    std::vector<int> sizes;
    int given = 0;
    for (int d = 1; d <= aVolume.Departments; ++d) {
      sizes.push_back(static_cast<int>(aVolume.Users / harmonic / d));
      given += sizes.back();
    }
    sizes.front() += aVolume.Users - given;
    return sizes;
  }

  // A day of the generated years, later ones likelier (the helpdesk grew:
  // the density rises linearly, the last year has about twice the average).
  int Day() {
    const double u = static_cast<double>(fRandom.Below(1 << 20)) / (1 << 20);
    return static_cast<int>(fDays * std::sqrt(u));
  }
  // A date-time on such a day, to the second.
  TDateTime Moment() {
    const int day = Day();
    const int second = fRandom.Below(86400);
    return fFirstDay + day + EncodeTime(second / 3600, second / 60 % 60, second % 60, 0);
  }
  // aFrom plus up to aDays days and a time of day.
  TDateTime Later(TDateTime aFrom, int aDays) {
    const int days = fRandom.Below(aDays);
    const int minute = fRandom.Below(1440);
    return aFrom + days + EncodeTime(minute / 60, minute % 60, 0, 0);
  }
  // Whole days from aValue to the end of the generated years: the data's "now".
  int AgeInDays(TDateTime aValue) const { return static_cast<int>(fEnd - aValue); }
  static std::string Text(TDateTime aValue) { return DateTimeToISOText(aValue); }
  // A date alone, as due dates are often stored.
  static std::string DateText(TDateTime aValue) { return Text(aValue).substr(0, 10); }
  // Users and departments as work finds them: busy agents, occasional ones,
  // and large departments more than small ones.
  std::int64_t User() { return 1 + fUsers.Draw(fRandom); }
  std::int64_t Department() { return 1 + fDepartments.Draw(fRandom); }
  // Owner or assignee type and key: mostly users, some departments.
  std::pair<std::int64_t, std::int64_t> Owner() {
    return fRandom.Percent(85) ? std::pair<std::int64_t, std::int64_t>{0, User()}
                               : std::pair<std::int64_t, std::int64_t>{1, Department()};
  }
  std::int64_t HotFlag() { return fRandom.Percent(10) ? 16 | fRandom.Below(4) : fRandom.Below(4); }
  // Done unless recent: work older than aRecentDays is done but for aLeftOpen
  // percent; recent work is done half the time.
  bool Done(TDateTime aWhen, int aRecentDays, int aLeftOpen) {
    return AgeInDays(aWhen) > aRecentDays ? !fRandom.Percent(aLeftOpen) : fRandom.Percent(50);
  }
  std::string Person() {
    std::string name = Pick(fRandom, kFirstNames);
    return name + " " + Pick(fRandom, kLastNames);
  }
  TCell Sometimes(int aPercent, TCell aValue) {
    return fRandom.Percent(aPercent) ? std::move(aValue) : TCell{};
  }

  void Departments() {
    TInserter rows(fDb, "DEPARTMENTS", {"DEPARTMENT_INT", "DEPARTMENT_NAME"});
    for (int i = 1; i <= fVolume.Departments; ++i) {
      rows.Row({std::int64_t{i}, "Department " + std::to_string(i)});
    }
    fDepartments = TWeighted(fDepartmentSizes);
  }

  // Users fill the departments in order (the first users in the largest).
  // One in ten does no helpdesk work, one in eight is a busy agent with
  // several times the work of the others; user 1, the statistics views'
  // default user, is one of those.
  void Users() {
    TInserter rows(fDb, "USERS",
                   {"USER_INT", "OPERID", "OPNAME", "DEPARTMENT_INT", "OPON", "USERACTIVE"});
    std::vector<int> weights;
    int department = 1;
    int leftInDepartment = fDepartmentSizes.front();
    for (int i = 1; i <= fVolume.Users; ++i) {
      while (leftInDepartment == 0) {
        leftInDepartment = fDepartmentSizes[static_cast<std::size_t>(department)];
        ++department;
      }
      --leftInDepartment;
      const bool idle = fRandom.Percent(10);
      const bool busy = fRandom.Percent(12);
      weights.push_back(i == 1 || busy ? 40 : idle ? 0 : 1 + fRandom.Below(10));
      rows.Row({std::int64_t{i}, "user" + std::to_string(i), Person(), std::int64_t{department},
                std::int64_t{fRandom.Percent(30)}, std::int64_t{1}});
    }
    fUsers = TWeighted(weights);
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

  // Inquiries older than two months are finished (state 5 or 6) but for a
  // few forgotten ones; of the recent ones half are still open (0 to 4).
  // Whoever finished an inquiry assigned to a user is mostly that user.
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
      const bool finished = Done(started, 60, 2);
      const std::int64_t finishedState = 5 + fRandom.Below(2);
      const std::int64_t openState = fRandom.Below(5);
      const std::int64_t state = finished ? finishedState : openState;
      TCell scheduled;
      if (state == 3 || state == 4) {
        scheduled = Text(Later(started + 1, 30));
      }
      const TDateTime modified = Later(started, std::clamp(AgeInDays(started), 1, 30));
      const bool byAssignee = type == 0 && fRandom.Percent(70);
      const std::int64_t modifier = byAssignee ? assignee : User();
      rows.Row({std::int64_t{i}, "INQ-" + std::to_string(i), Person(), Pick(fRandom, kCompanies),
                std::int64_t{fRandom.Key(kPriorities)}, Text(started), User(), type, assignee,
                std::int64_t{fRandom.Key(kProducts)}, Pick(fRandom, kProblems), state, state,
                Text(modified), modifier, Sometimes(50, DateText(Later(started + 1, 14))),
                HotFlag(), scheduled, Text(started)});
    }
  }

  // Tasks due more than a month ago are mostly complete; a fifth have no
  // due date.
  void Tasks() {
    TInserter rows(fDb, "TASKS",
                   {"TASK_INT", "NAME", "USERFLAG", "DUEDATE", "COMPLETE", "LINKTYPE", "LINK_INT",
                    "CREATED_BY", "CREATED_ON", "OWNER_TYPE", "OWNER_INT", "PRIORITY_INT"});
    for (int i = 1; i <= fVolume.Tasks; ++i) {
      const auto [type, owner] = Owner();
      const std::int64_t link = fRandom.Below(4);
      const int linked = link == 1   ? fVolume.Inquiries
                         : link == 2 ? fVolume.KnownIssues
                                     : fVolume.Contacts;
      const TDateTime due = Moment();
      rows.Row({std::int64_t{i}, "Task " + std::to_string(i), HotFlag(),
                Sometimes(80, fRandom.Percent(50) ? DateText(due) : Text(due)),
                std::int64_t{Done(due, 30, 5)}, link,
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
      const TDateTime created = Moment();
      rows.Row({std::int64_t{i}, "KI-" + std::to_string(i), std::int64_t{fRandom.Key(kPriorities)},
                User(), Text(created), owner, type, Sometimes(70, DateText(Later(created, 90))),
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
      const TDateTime created = Moment();
      rows.Row({std::int64_t{i}, "RMA-" + std::to_string(i),
                std::int64_t{fRandom.Key(fVolume.Inquiries)}, User(), Text(created),
                Sometimes(50, User()), Person(), std::int64_t{fRandom.Key(kProducts)},
                std::int64_t{Done(created, 60, 3)}, type, owner});
    }
  }

  // Messages are processed within days; a few never arrived complete.
  void EmailMessages() {
    TInserter rows(
        fDb, "EMAIL_MESSAGES",
        {"EMAIL_INT", "MESSAGE_ID", "SUBJECT", "DATE_RECEIVED", "PROCESSED", "SYSTEM_FLAG"});
    for (int i = 1; i <= fVolume.EmailMessages; ++i) {
      const TDateTime received = Moment();
      rows.Row({std::int64_t{i}, "<" + std::to_string(i) + "@mail.example.org>",
                "Re: " + Pick(fRandom, kProblems), Sometimes(95, Text(received)),
                std::int64_t{Done(received, 7, 1)}, HotFlag()});
    }
  }

  static constexpr int kPriorities = 5;
  static constexpr int kCategories = 10;
  static constexpr int kProducts = 50;

  sqlite3* fDb;
  TRandom fRandom;
  THelpdeskVolume fVolume;
  std::vector<int> fDepartmentSizes;
  TWeighted fDepartments{{1}};
  TWeighted fUsers{{1}};
  TDateTime fFirstDay = EncodeDate(kFirstGeneratedYear, 1, 1);
  TDateTime fEnd = EncodeDate(kLastGeneratedYear + 1, 1, 1);
  int fDays = static_cast<int>(fEnd - fFirstDay);
};

}  // namespace

void GenerateHelpdeskDatabase(const std::string& aPath, std::uint64_t aSeed,
                              const THelpdeskVolume& aVolume) {
  test::CreateHelpdeskDatabase(aPath);
  sqlite3* raw = nullptr;
  const int opened = sqlite3_open_v2(aPath.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
  if (opened != SQLITE_OK) {
    throw std::runtime_error(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened));
  }
  Exec(db.get(), "BEGIN");
  TGenerator(db.get(), aSeed, aVolume).Run();
  Exec(db.get(), THelpdeskDatabaseViewSource::All_Views());
  // No ANALYZE: helpdesk databases in use have no planner statistics either.
  Exec(db.get(), "COMMIT");
}

}  // namespace zorb::test
