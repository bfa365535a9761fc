#include "bench/support/UserListRatios.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/SysTypes.h"
#include "Server/zorbdb/dmDBOServer.h"
#include "Server/zorbdb/models/u_omdbUser.h"
#include "Server/zorbdb/u_ServerModel.h"
#include "bench/support/HeapCounter.h"
#include "bench/support/UserRow.h"
#ifdef ZORB_HAVE_SOCI
#include "bench/support/SociUsers.h"
#endif

namespace zorb::bench {
namespace {

constexpr int kUsers = 100000;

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
void FillUsers(sqlite3* aHandle) {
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
  for (int i = 0; i < kUsers; ++i) {
    const std::string n = std::to_string(i);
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
    const int textColumns[] = {1, 2, 3, 5, 6, 8, 9, 10, 13, 14, 15, 16, 17, 18, 24};
    for (int t = 0; t < 15; ++t) {
      sqlite3_bind_text(stmt, textColumns[t], texts[t].c_str(), -1, SQLITE_TRANSIENT);
    }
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

std::string ColumnText(sqlite3_stmt* aStmt, int aColumn) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(aStmt, aColumn));
  return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(aStmt, aColumn)))
              : std::string();
}

std::vector<UserRow> LoadRaw(sqlite3* aHandle) {
  std::vector<UserRow> rows;
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(aHandle, "select * from USERS", -1, &stmt, nullptr);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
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
  long long Bytes;
  long long Blocks;
};

template <class TLoad>
Sample Measure(TLoad aLoad) {
  const THeapCount before = HeapCount();
  const Clock::time_point start = Clock::now();
  auto result = aLoad();
  const Clock::time_point loaded = Clock::now();
  const THeapCount held = HeapCount();
  long long rows = 0;
  if constexpr (requires { result->Count(); }) {
    rows = result->Count();
  } else {
    rows = static_cast<long long>(result.size());
  }
  const Clock::time_point freeing = Clock::now();
  { auto dropped = std::move(result); }
  const Clock::time_point freed = Clock::now();
  return {Milliseconds(loaded - start), Milliseconds(freed - freeing), rows,
          held.Bytes - before.Bytes, held.Blocks - before.Blocks};
}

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
  double MedianTotal() const {
    std::vector<double> v;
    for (const Sample& s : Samples)
      v.push_back(s.LoadMs + s.FreeMs);
    return Median(v);
  }
};

}  // namespace

bool RunUserListRatios(int aRuns) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("zorb-userbench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "users.db3").string();
  {
    sqlite3* handle = nullptr;
    sqlite3_open(path.c_str(), &handle);
    sqlite3_exec(handle, ReadText(ZORB_FIXTURES_DIR "/helpdesk.sql").c_str(), nullptr, nullptr,
                 nullptr);
    FillUsers(handle);
    sqlite3_close(handle);
  }
  TServerModel::GetSingleton().SetDatabaseName(path);
  TDBOServer& engine = TDBOServer::GetSingleton();
  sqlite3* raw = nullptr;
  sqlite3_open(path.c_str(), &raw);
#ifdef ZORB_HAVE_SOCI
  TSociUsers soci(path);
#endif

  std::vector<Contender> contenders;
  contenders.push_back(
      {"raw sqlite3 into struct", [raw] { return Measure([raw] { return LoadRaw(raw); }); }, {}});
  contenders.push_back({"engine into TomDBUser", [] { return Measure(LoadEngine); }, {}});
#ifdef ZORB_HAVE_SOCI
  contenders.push_back({"SOCI rowset into struct",
                        [&soci] { return Measure([&soci] { return soci.Load(); }); },
                        {}});
#endif
  (void)engine;
  for (int run = 0; run < aRuns; ++run) {
    for (Contender& c : contenders) {
      c.Samples.push_back(c.Run());
    }
  }
  bool same = true;
  for (const Contender& c : contenders) {
    same = same && c.Samples.front().Rows == kUsers;
  }

  const Contender& base = contenders.front();
  std::printf("\nList query of %d users (medians of %d interleaved runs, ms)\n", kUsers, aRuns);
  std::printf("%-26s %10s %8s %14s %8s %12s %12s\n", "contender", "query", "ratio", "query+destroy",
              "ratio", "bytes/row", "blocks/row");
  for (const Contender& c : contenders) {
    const Sample& s = c.Samples.back();
    std::printf("%-26s %10.1f %7.2fx %14.1f %7.2fx %12.0f %12.2f\n", c.Name, c.MedianLoad(),
                c.MedianLoad() / base.MedianLoad(), c.MedianTotal(),
                c.MedianTotal() / base.MedianTotal(), static_cast<double>(s.Bytes) / kUsers,
                static_cast<double>(s.Blocks) / kUsers);
  }
  std::printf("memory ratio (engine/struct bytes per row): %.2fx\n",
              static_cast<double>(contenders[1].Samples.back().Bytes) /
                  static_cast<double>(base.Samples.back().Bytes));
  sqlite3_close(raw);
  TDBOServer::FreeSingleton();
  TServerModel::FreeSingleton();
  std::filesystem::remove_all(dir);
  return same;
}

}  // namespace zorb::bench
