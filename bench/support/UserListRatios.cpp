/*
 * Compares the engine with hand-written SQLite code, and with SOCI where it is built in, on one
 * temporary users database. RunUserListRatios creates and fills the file, points the engine at it
 * and opens a second, raw connection. Measure then times each way of loading all users and
 * destroying the result, with the heap it held, and PrintListTable reports this for two heap
 * settings. PrintWriteTable follows with inserts, updates and deletes of single users. Contenders
 * run interleaved and medians are printed, so that a slow moment of the machine does not fall on
 * one of them alone.
 */
#include "bench/support/UserListRatios.h"

#include <malloc.h>
#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "Platform/SysTypes.h"
#include "Server/zorbdb/dmDBOServer.h"
#include "Server/zorbdb/models/u_omdbUser.h"
#include "Server/zorbdb/u_ServerModel.h"
#include "bench/support/HeapCounter.h"
#include "bench/support/UserRow.h"
#include "support/TestSupport.h"
#ifdef ZORB_HAVE_SOCI
#include "bench/support/SociUsers.h"
#endif

namespace zorb::bench {
namespace {

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration aDuration) {
  return std::chrono::duration<double, std::milli>(aDuration).count();
}

std::string ReadText(const std::string& aPath) {
  std::ifstream in(aPath);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Users as a helpdesk has them: a 64-digit password hash, 44 characters of
// rights, names, mail addresses and signatures longer than a short string.
void FillUsers(sqlite3* aHandle, int aUsers) {
  // Without this transaction each insert would be a commit of its own.
  sqlite3_exec(aHandle, "begin", nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(aHandle,
                     "insert into USERS (USER_ID, OPERID, OPPASS, DEPARTMENT_INT, OPNAME, OPSITE, "
                     "OPON, OPSESSION, OP_CM_USERID, OP_CM_PASSWORD, SUPERVISOR, SUPER_USER, "
                     "OPTITLE, OPEMAIL, OPEXT, IPADDRESS, EMAILIDENTITY, EMAILSIGNATURE, "
                     "DEFAULT_SIGNATURE_INT, DEFAULT_TEMPLATE_INT, USERACTIVE, USER_TEMPLATE_INT, "
                     "DEFAULT_RATE_INT, SECURITY_FLAGS) values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
                     "?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, "
                     "?24)",
                     -1, &stmt, nullptr);
  for (int i = 0; i < aUsers; ++i) {
    const std::string n = std::to_string(i);
    // The entries stand in the order of textColumns below, not of the parameters. The hash is 56
    // letters and an eight-digit number, 64 characters together.
    const std::string texts[] = {
        GuidToText(NewRecordGuid()),
        "user" + n,
        std::string(56, 'A') + std::to_string(10000000 + i),
        "Firstname Lastname " + n,
        "Site " + std::to_string(i % 7),
        "",
        "cm" + n,
        "",
        "Support Engineer",
        "user" + n + "@helpdesk.example.com",
        std::to_string(1000 + i % 9000),
        "10.0." + std::to_string(i % 250) + "." + std::to_string(i % 200),
        "Helpdesk " + n,
        "Kind regards,\r\nFirstname Lastname " + n + "\r\nHelpdesk",
        "/////////////////////////////////////////w==",
    };
    // Entry t goes to the parameter named here: texts[3], the full name, goes to ?5, OPNAME. The
    // gaps, such as 4 and 7, are the nine number columns bound below, so each row sets all 24
    // parameters anew.
    const int textColumns[] = {1, 2, 3, 5, 6, 8, 9, 10, 13, 14, 15, 16, 17, 18, 24};
    for (int t = 0; t < 15; ++t) {
      sqlite3_bind_text(stmt, textColumns[t], texts[t].c_str(), -1, SQLITE_TRANSIENT);
    }
    // The remainders spread the values: departments 1 to 10 in turn, every third user logged on,
    // every eleventh a supervisor, every 97th a super user.
    sqlite3_bind_int(stmt, 4, 1 + i % 10);
    sqlite3_bind_int(stmt, 7, i % 3 == 0);
    sqlite3_bind_int(stmt, 11, i % 11 == 0);
    sqlite3_bind_int(stmt, 12, i % 97 == 0);
    sqlite3_bind_int(stmt, 19, i % 5);
    sqlite3_bind_int(stmt, 20, i % 4);
    sqlite3_bind_int(stmt, 21, 1);
    sqlite3_bind_int(stmt, 22, 0);
    sqlite3_bind_int(stmt, 23, 2);
    sqlite3_step(stmt);
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_exec(aHandle, "commit", nullptr, nullptr, nullptr);
}

// The text is fetched before its length, so that sqlite3_column_bytes counts the bytes of the
// UTF-8 form just returned. A null column gives an empty string, as in the SOCI conversion.
std::string ColumnText(sqlite3_stmt* aStmt, int aColumn) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(aStmt, aColumn));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(aStmt, aColumn)))
              : std::string();
}

// The baseline: the least work that turns the table into structs. Columns are read by position,
// with the key at 0 and the others following in the table's order, so a change to the column order
// of USERS must be repeated here.
std::vector<UserRow> LoadRaw(sqlite3* aHandle) {
  std::vector<UserRow> rows;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(aHandle, "select * from USERS", -1, &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    // The row is built in place in the vector, which spares a copy of its strings.
    UserRow& r = rows.emplace_back();
    r.UserInt = sqlite3_column_int(stmt, 0);
    r.UserId = StringToGUID(ColumnText(stmt, 1));
    r.OperId = ColumnText(stmt, 2);
    r.OpPass = ColumnText(stmt, 3);
    r.DeptsInt = sqlite3_column_int(stmt, 4);
    r.OpName = ColumnText(stmt, 5);
    r.OpSite = ColumnText(stmt, 6);
    r.OpOn = sqlite3_column_int(stmt, 7) != 0;
    r.OpSession = ColumnText(stmt, 8);
    r.OpCmUserId = ColumnText(stmt, 9);
    r.OpCmPassword = ColumnText(stmt, 10);
    r.IsSupervisor = sqlite3_column_int(stmt, 11) != 0;
    r.IsSuperUser = sqlite3_column_int(stmt, 12) != 0;
    r.OpTitle = ColumnText(stmt, 13);
    r.OpEmail = ColumnText(stmt, 14);
    r.OpExt = ColumnText(stmt, 15);
    r.OpIpAddress = ColumnText(stmt, 16);
    r.EmailIdentity = ColumnText(stmt, 17);
    r.EmailSignature = ColumnText(stmt, 18);
    r.DefaultSignatureInt = sqlite3_column_int(stmt, 19);
    r.DefaultTemplateInt = sqlite3_column_int(stmt, 20);
    r.UserActive = sqlite3_column_int(stmt, 21) != 0;
    r.UserTemplateInt = sqlite3_column_int(stmt, 22);
    r.DefaultRateInt = sqlite3_column_int(stmt, 23);
    r.SecurityFlags = ColumnText(stmt, 24);
  }
  sqlite3_finalize(stmt);
  return rows;
}

// The set is returned by pointer, unlike the vectors of the other loaders; Measure tells the two
// apart by this.
std::unique_ptr<TomObjectSet> LoadEngine() {
  auto set = std::make_unique<TomObjectSet>(TomDBUser::ClassInfo());
  TDBOServer::GetSingleton().Query(set.get(), nullptr, {}, -1);
  return set;
}

// Time to load, time to destroy the result, and what the result held.
struct Sample {
  double LoadMs;
  double FreeMs;
  long long Rows;
  // Bytes and Blocks are the growth of the heap across the load, so they count what the result
  // still holds and not what was freed on the way. The spare capacity of a vector is included.
  long long Bytes;
  long long Blocks;
};

template <class TLoad>
Sample Measure(TLoad aLoad) {
  // The heap is read outside the two timed spans, and only differences are reported, so memory
  // that was in use before does not count.
  const THeapCount before = HeapCount();
  const Clock::time_point start = Clock::now();
  auto result = aLoad();
  const Clock::time_point loaded = Clock::now();
  const THeapCount held = HeapCount();
  long long rows = 0;
  // Chosen at compile time: a result with Count() behind a pointer is an engine set, anything else
  // is a vector.
  if constexpr (requires { result->Count(); }) {
    rows = result->Count();
  } else {
    rows = static_cast<long long>(result.size());
  }
  // The result is moved into a variable of an inner block, so that it is destroyed at the closing
  // brace, between the two clock readings, and not at the end of the function.
  const Clock::time_point freeing = Clock::now();
  { auto dropped = std::move(result); }
  const Clock::time_point freed = Clock::now();
  return {Milliseconds(loaded - start), Milliseconds(freed - freeing), rows,
          held.Bytes - before.Bytes, held.Blocks - before.Blocks};
}

// Sorts its own copy. With an even number of values it takes the upper of the middle two: of four
// values, the third smallest. The list must not be empty.
double Median(std::vector<double> aValues) {
  std::sort(aValues.begin(), aValues.end());
  return aValues[aValues.size() / 2];
}

struct Contender {
  const char* Name;
  std::function<Sample()> Run;
  std::vector<Sample> Samples;

  double MedianLoad() const {
    std::vector<double> v;
    for (const Sample& s : Samples)
      v.push_back(s.LoadMs);
    return Median(v);
  }
  // Adds the two times within each run before taking the median, which can differ from the sum of
  // the medians. Loads of 10, 20 and 30 with frees of 9, 1 and 2 give totals of 19, 21 and 32, so
  // 21 and not 22.
  double MedianTotal() const {
    std::vector<double> v;
    for (const Sample& s : Samples)
      v.push_back(s.LoadMs + s.FreeMs);
    return Median(v);
  }
};

}  // namespace

namespace {

// Runs the contenders interleaved in the heap mode the process is in and prints
// their table; false if one read another number of users.
bool PrintListTable(const char* aMode, std::vector<Contender> aContenders, int aRuns, int aUsers) {
  // The contenders came in by value, so the samples gathered here stay in this call and the two
  // heap settings do not mix.
  for (int run = 0; run < aRuns; ++run) {
    for (Contender& c : aContenders) {
      c.Samples.push_back(c.Run());
    }
  }
  bool same = true;
  for (const Contender& c : aContenders) {
    // One sample per contender is enough, as the table does not change between the runs. aRuns
    // must be at least 1 for there to be a sample.
    same = same && c.Samples.front().Rows == aUsers;
  }

  // The first contender is the yardstick: its ratios print as 1.00 and the others are multiples of
  // it.
  const Contender& base = aContenders.front();
  std::printf("\nList query of %d users, %s (medians of %d interleaved runs, ms)\n", aUsers, aMode,
              aRuns);
  std::printf("%-26s %10s %8s %14s %8s %12s %12s\n", "contender", "query", "ratio", "query+destroy",
              "ratio", "bytes/row", "blocks/row");
  for (const Contender& c : aContenders) {
    // Memory is taken from the last run and not from a median.
    const Sample& s = c.Samples.back();
    std::printf("%-26s %10.1f %7.2fx %14.1f %7.2fx %12.0f %12.2f\n", c.Name, c.MedianLoad(),
                c.MedianLoad() / base.MedianLoad(), c.MedianTotal(),
                c.MedianTotal() / base.MedianTotal(), static_cast<double>(s.Bytes) / aUsers,
                static_cast<double>(s.Blocks) / aUsers);
  }
  // Relies on the order in which the contenders were added: the struct loader first, the engine
  // second.
  std::printf("memory per object (engine/struct bytes per row): %.2fx\n",
              static_cast<double>(aContenders[1].Samples.back().Bytes) /
                  static_cast<double>(base.Samples.back().Bytes));
  return same;
}

// ---- Writes: one statement per object, as a client saves them ----

constexpr int kWrites = 200;

// Processor time of the whole process, all threads together. Waiting for the disk adds to the wall
// time but not to this, which is why the write table shows both.
double CpuMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct TWriteSample {
  double WallMs;
  double CpuMs;
};

template <class TWork>
TWriteSample TimeWrites(TWork aWork) {
  const double cpu = CpuMilliseconds();
  const Clock::time_point start = Clock::now();
  aWork();
  // A braced list is evaluated from left to right, so the wall clock is read first and the
  // processor time encloses the same work.
  return {Milliseconds(Clock::now() - start), CpuMilliseconds() - cpu};
}

// The columns the engine writes for a user, in its order.
const char* const kUserColumns =
    "USER_ID, OPERID, OPPASS, DEPARTMENT_INT, OPNAME, OPSITE, OPON, OPSESSION, OP_CM_USERID, "
    "OP_CM_PASSWORD, SUPERVISOR, SUPER_USER, OPTITLE, OPEMAIL, OPEXT, IPADDRESS, EMAILIDENTITY, "
    "EMAILSIGNATURE, DEFAULT_SIGNATURE_INT, DEFAULT_TEMPLATE_INT, USERACTIVE, USER_TEMPLATE_INT, "
    "DEFAULT_RATE_INT, SECURITY_FLAGS";

// Sets just four fields and leaves the others at the object's defaults. A change here must be made
// in BindUser too, or the two sides would write different rows.
void FillUserObject(TomDBUser& aUser, int aRow) {
  aUser.OperId()->SetValue("writer" + std::to_string(aRow));
  aUser.OpName()->SetValue("Written User " + std::to_string(aRow));
  aUser.OpEmail()->SetValue("writer" + std::to_string(aRow) + "@helpdesk.example.com");
  aUser.DeptsInt()->SetValue(1 + aRow % 10);
}

// Binds the same values as FillUserObject and a new object's defaults.
void BindUser(sqlite3_stmt* aStmt, int aRow) {
  const std::string guid = GuidToText(NewRecordGuid());
  const std::string operId = "writer" + std::to_string(aRow);
  const std::string name = "Written User " + std::to_string(aRow);
  const std::string mail = operId + "@helpdesk.example.com";
  // The statement keeps its bindings from the row before, so all 24 are first set to empty text
  // and then overwritten where a value differs. SQLITE_STATIC is enough for a literal, which
  // outlives the statement.
  for (int column = 1; column <= 24; ++column)
    sqlite3_bind_text(aStmt, column, "", 0, SQLITE_STATIC);
  // The strings end with this function, before the statement runs, so SQLite has to copy them.
  sqlite3_bind_text(aStmt, 1, guid.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(aStmt, 2, operId.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_int(aStmt, 4, 1 + aRow % 10);
  sqlite3_bind_text(aStmt, 5, name.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_text(aStmt, 14, mail.c_str(), -1, SQLITE_TRANSIENT);
  // These columns hold numbers and flags, and get 0 in place of the empty text. Column 21,
  // USERACTIVE, is the one flag that is set.
  for (int column : {7, 11, 12, 19, 20, 22, 23})
    sqlite3_bind_int(aStmt, column, 0);
  sqlite3_bind_int(aStmt, 21, 1);
}

struct TWriteContender {
  const char* Name;
  std::function<TWriteSample()> Run;
  std::vector<TWriteSample> Samples;

  // aField selects the wall or the processor time, so one method serves both. The free function
  // needs the bench:: prefix because this method hides its name.
  double Median(double TWriteSample::*aField) const {
    std::vector<double> v;
    for (const TWriteSample& s : Samples)
      v.push_back(s.*aField);
    return bench::Median(v);
  }
};

// Engine and raw statements on USERS, kWrites objects per sample: inserts,
// then updates and deletes of the rows just inserted.
void PrintWriteTable(sqlite3* aRaw, int aRuns) {
  TDBOServer& engine = TDBOServer::GetSingleton();
  // Gives ?1, ?2 and so on up to ?24. The count must match the columns in kUserColumns and the
  // loop in BindUser.
  const std::string placeholders = [] {
    std::string text;
    for (int i = 1; i <= 24; ++i)
      text += (i > 1 ? ", ?" : "?") + std::to_string(i);
    return text;
  }();
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(
      aRaw,
      ("insert into USERS (" + std::string(kUserColumns) + ") values (" + placeholders + ")")
          .c_str(),
      -1, &insert, nullptr);
  std::string assignments;
  {
    // Cuts kUserColumns at the commas and numbers the names, giving USER_ID=?1, OPERID=?2 and so
    // on. The numbers agree with those of the insert, so BindUser fills both statements; the key
    // follows as ?25.
    std::string columns = kUserColumns;
    int i = 1;
    for (std::size_t start = 0; start < columns.size(); ++i) {
      std::size_t end = columns.find(", ", start);
      // The last name has no comma after it and runs to the end of the text; start then lies past
      // the end and the loop stops.
      if (end == std::string::npos)
        end = columns.size();
      assignments +=
          (i > 1 ? ", " : "") + columns.substr(start, end - start) + "=?" + std::to_string(i);
      start = end + 2;
    }
  }
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(aRaw, ("update USERS set " + assignments + " where USER_INT=?25").c_str(), -1,
                     &update, nullptr);
  sqlite3_stmt* remove = nullptr;
  sqlite3_prepare_v2(aRaw, "delete from USERS where USER_INT=?1", -1, &remove, nullptr);

  // These two lists tie the three pairs together: the inserts fill them, the updates go through
  // them and the deletes empty them. Each run therefore starts with empty lists and leaves USERS
  // at the size it had before.
  std::vector<std::unique_ptr<TomDBUser>> engineRows;
  std::vector<sqlite3_int64> rawRows;
  auto step = [](sqlite3_stmt* aStmt) {
    sqlite3_step(aStmt);
    sqlite3_reset(aStmt);
  };
  std::vector<TWriteContender> inserts{{"insert: engine Update",
                                        [&] {
                                          // The time includes creating and filling the objects, as
                                          // the raw side's time includes binding its values.
                                          return TimeWrites([&] {
                                            for (int i = 0; i < kWrites; ++i) {
                                              auto user = std::make_unique<TomDBUser>();
                                              FillUserObject(*user, i);
                                              engine.Update(user.get());
                                              engineRows.push_back(std::move(user));
                                            }
                                          });
                                        },
                                        {}},
                                       {"insert: raw prepared",
                                        [&] {
                                          return TimeWrites([&] {
                                            for (int i = 0; i < kWrites; ++i) {
                                              BindUser(insert, i);
                                              step(insert);
                                              // The rowid serves as the USER_INT key in the raw
                                              // update and delete.
                                              rawRows.push_back(sqlite3_last_insert_rowid(aRaw));
                                            }
                                          });
                                        },
                                        {}}};
  std::vector<TWriteContender> updates{{"update: engine Update",
                                        [&] {
                                          return TimeWrites([&] {
                                            for (auto& user : engineRows) {
                                              user->OpTitle()->SetValue("Updated");
                                              engine.Update(user.get());
                                            }
                                          });
                                        },
                                        {}},
                                       {"update: raw prepared",
                                        [&] {
                                          return TimeWrites([&] {
                                            int i = 0;
                                            for (sqlite3_int64 key : rawRows) {
                                              BindUser(update, i++);
                                              // BindUser covers parameters 1 to 24 only, so the
                                              // key is bound separately.
                                              sqlite3_bind_int64(update, 25, key);
                                              step(update);
                                            }
                                          });
                                        },
                                        {}}};
  std::vector<TWriteContender> deletes{{"delete: engine Delete",
                                        [&] {
                                          return TimeWrites([&] {
                                            for (auto& user : engineRows)
                                              engine.Delete(user.get());
                                            // Destroying the objects is part of the timed work.
                                            engineRows.clear();
                                          });
                                        },
                                        {}},
                                       {"delete: raw prepared",
                                        [&] {
                                          return TimeWrites([&] {
                                            for (sqlite3_int64 key : rawRows) {
                                              sqlite3_bind_int64(remove, 1, key);
                                              step(remove);
                                            }
                                            rawRows.clear();
                                          });
                                        },
                                        {}}};
  for (int run = 0; run < aRuns; ++run) {
    // Each pair alternates which one goes first.
    for (auto* pair : {&inserts, &updates, &deletes}) {
      // Run 0 starts with the engine and run 1 with the raw statements, so neither gains each time
      // from what the other left in the caches. The order of the pairs is fixed, because updates
      // and deletes need the rows inserted in the same run.
      const int first = run % 2;
      (*pair)[first].Samples.push_back((*pair)[first].Run());
      (*pair)[1 - first].Samples.push_back((*pair)[1 - first].Run());
    }
  }
  // The caller closes the connection next, and sqlite3_close refuses while a statement is still
  // open.
  sqlite3_finalize(insert);
  sqlite3_finalize(update);
  sqlite3_finalize(remove);

  std::printf(
      "\nWrites of %d users one statement each, synchronous=FULL on both "
      "(medians of %d interleaved runs, ms)\n",
      kWrites, aRuns);
  std::printf("%-26s %10s %8s %10s %8s\n", "contender", "wall", "ratio", "cpu", "ratio");
  for (auto* pair : {&inserts, &updates, &deletes}) {
    // Here the raw statements, second in each pair, are the yardstick, so the engine's line shows
    // how many times their cost it takes.
    const TWriteContender& base = (*pair)[1];
    for (const TWriteContender& c : *pair) {
      std::printf("%-26s %10.1f %7.2fx %10.1f %7.2fx\n", c.Name, c.Median(&TWriteSample::WallMs),
                  c.Median(&TWriteSample::WallMs) / base.Median(&TWriteSample::WallMs),
                  c.Median(&TWriteSample::CpuMs),
                  c.Median(&TWriteSample::CpuMs) / base.Median(&TWriteSample::CpuMs));
    }
  }
}

}  // namespace

bool RunUserListRatios(int aRuns, int aUsers) {
  const test::TempDir dir;
  const std::string path = dir.File("users.db3");
  {
    sqlite3* handle = nullptr;
    const int opened = sqlite3_open(path.c_str(), &handle);
    // The guard takes the handle before the check, as SQLite returns one even on failure. It
    // closes this connection at the end of the block, before the engine opens the file.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> guard(handle, sqlite3_close);
    if (opened != SQLITE_OK || sqlite3_exec(handle, ReadText(ZORB_SCHEMA_FILE).c_str(), nullptr,
                                            nullptr, nullptr) != SQLITE_OK) {
      throw std::runtime_error("Cannot create " + path + ": " + sqlite3_errmsg(handle));
    }
    FillUsers(handle, aUsers);
  }
  // The engine opens the file named now, not one an earlier engine of the
  // program registered.
  ConnectionManager().DeleteConnectionDef(TDBOServer::kConnectionDefName);
  TServerModel::GetSingleton().SetDatabaseName(path);
  // Called once here so that whatever the first call sets up does not fall into the first measured
  // load.
  TDBOServer::GetSingleton();
  sqlite3* raw = nullptr;
  if (sqlite3_open(path.c_str(), &raw) != SQLITE_OK) {
    // A failed open still returns a handle, which has to be closed.
    sqlite3_close(raw);
    throw std::runtime_error("Cannot open " + path);
  }
  bool same = true;
  {
    // The block ends the SOCI session, held by its contender, before the write tests start. The
    // order of the first two entries matters, as PrintListTable finds them by position.
    std::vector<Contender> contenders;
    contenders.push_back(
        {"raw sqlite3 into struct", [raw] { return Measure([raw] { return LoadRaw(raw); }); }, {}});
    contenders.push_back({"engine into TomDBUser", [] { return Measure(LoadEngine); }, {}});
#ifdef ZORB_HAVE_SOCI
    // Shared because std::function needs a callable that can be copied, and TSociUsers cannot be.
    auto soci = std::make_shared<TSociUsers>(path);
    contenders.push_back({"SOCI rowset into struct",
                          [soci] { return Measure([&soci] { return soci->Load(); }); },
                          {}});
#endif
    same = PrintListTable("glibc's default heap", contenders, aRuns, aUsers);
    // The heap kept instead of handed back to the system after each result:
    // the benchmark's own setting for the second table, never the library's.
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    // mallopt acts on the whole process and nothing here sets it back, so the table for the
    // default heap has to come first. The write tests below run with the kept heap as well.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    // The call stands before the && so that the second table is printed even when the first one
    // returned false.
    same = PrintListTable("kept heap (no trimming, no mmap below 32 MiB)", contenders, aRuns,
                          aUsers) &&
           same;
  }
  PrintWriteTable(raw, aRuns);
  sqlite3_close(raw);
  // The engine goes before the connection definition it was opened with. Removing the definition
  // keeps a later engine in this process from opening this temporary file.
  TDBOServer::FreeSingleton();
  TServerModel::FreeSingleton();
  ConnectionManager().DeleteConnectionDef(TDBOServer::kConnectionDefName);
  return same;
}

}  // namespace zorb::bench
