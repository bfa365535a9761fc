/*
 * Gives each test its own SQLite file with the helpdesk tables and reads results through SQLite's
 * C interface, so that the storage class of a value survives. SetUp opens the one connection that
 * the other methods share, and TearDown closes it. SetUp does not call InstallViews itself; that
 * is a separate step. Rows written by Load, Sql and FillNullColumns come back through Select as a
 * Result, whose rows Named turns into maps for ExpectRow.
 */
#include "Server/zorbdb/ViewsFixture.h"

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <set>

#include "Server/zorbdb/unHelpdeskViewSource.h"
#include "support/HelpdeskFixture.h"

#ifndef ZORB_FIXTURES_DIR
#error "ZORB_FIXTURES_DIR must name the tests/fixtures folder"
#endif

namespace zorb::test {
namespace {

constexpr const char* kConnectionDef = "views_test";

}  // namespace

// googletest calls this for failure messages. The integer 1 prints as 1, the double 1.0 as 1
// (real) and the text as '1', since a stream would print the first two alike.
void PrintTo(const Cell& aCell, std::ostream* aOut) {
  if (const auto* i = std::get_if<std::int64_t>(&aCell.fValue)) {
    *aOut << *i;
  } else if (const auto* d = std::get_if<double>(&aCell.fValue)) {
    *aOut << *d << " (real)";
  } else if (const auto* s = std::get_if<std::string>(&aCell.fValue)) {
    *aOut << '\'' << *s << '\'';
  } else {
    *aOut << "NULL";
  }
}

// A row number out of range throws through at(). If two columns share a name, the later one wins.
NamedRow Result::Named(std::size_t aRow) const {
  NamedRow row;
  for (std::size_t i = 0; i < Columns.size(); ++i) {
    row[Columns[i]] = Rows.at(aRow).at(i);
  }
  return row;
}

void ViewsFixture::SetUp() {
  const std::string path = fDir.File("views.db3");
  CreateHelpdeskDatabase(path);
  // Removes a definition still registered under this name before the new path is added.
  ConnectionManager().DeleteConnectionDef(kConnectionDef);
  // The fixtures write row by row; a test database needs no durability.
  ConnectionManager().AddConnectionDef(kConnectionDef, "SQLite",
                                       {"database=" + path, "Synchronous=Off"});
  fConnection.SetConnectionDefName(kConnectionDef);
  fConnection.Open();
}

void ViewsFixture::TearDown() {
  fConnection.Close();
  ConnectionManager().DeleteConnectionDef(kConnectionDef);
}

void ViewsFixture::Load(const std::string& aName) {
  Sql(ReadFile((std::filesystem::path(ZORB_FIXTURES_DIR) / "views" / aName).string()));
}

void ViewsFixture::InstallViews() {
  TDBCommand(fConnection).Execute(THelpdeskDatabaseViewSource::All_Views());
}

void ViewsFixture::Sql(const std::string& aSQL) {
  TDBCommand(fConnection).Execute(aSQL);
}

Result ViewsFixture::Select(const std::string& aSQL) {
  sqlite3_stmt* raw = nullptr;
  const int prepared = sqlite3_prepare_v2(fConnection.Handle(), aSQL.c_str(), -1, &raw, nullptr);
  // Finalizes the statement on every way out. Only the first statement in aSQL is compiled,
  // because no tail pointer is passed to the prepare call.
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, &sqlite3_finalize);
  if (prepared != SQLITE_OK) {
    ADD_FAILURE() << aSQL << ": " << sqlite3_errmsg(fConnection.Handle());
    return {};
  }
  Result result;
  const int columns = sqlite3_column_count(stmt.get());
  for (int i = 0; i < columns; ++i) {
    result.Columns.emplace_back(sqlite3_column_name(stmt.get(), i));
  }
  int stepped;
  while ((stepped = sqlite3_step(stmt.get())) == SQLITE_ROW) {
    Row row;
    for (int i = 0; i < columns; ++i) {
      // The type is asked before any value is read, since SQLite leaves it undefined after a
      // conversion.
      switch (sqlite3_column_type(stmt.get(), i)) {
        case SQLITE_INTEGER:
          row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(stmt.get(), i)));
          break;
        case SQLITE_FLOAT:
          row.emplace_back(sqlite3_column_double(stmt.get(), i));
          break;
        case SQLITE_NULL:
          row.emplace_back();
          break;
        // Text and BLOB values both end here as strings; the byte count keeps zero bytes inside
        // them.
        default:
          row.emplace_back(
              std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), i)),
                          static_cast<std::size_t>(sqlite3_column_bytes(stmt.get(), i))));
      }
    }
    result.Rows.push_back(std::move(row));
  }
  // The loop also ends on an error. The failure is then recorded, and the rows read so far are
  // still returned.
  if (stepped != SQLITE_DONE) {
    ADD_FAILURE() << aSQL << ": " << sqlite3_errmsg(fConnection.Handle());
  }
  return result;
}

std::vector<std::string> ViewsFixture::ColumnsOf(const std::string& aName) {
  std::vector<std::string> names;
  for (const Row& row : Select("select name from pragma_table_info('" + aName + "')").Rows) {
    names.push_back(std::get<std::string>(row.at(0).Value()));
  }
  return names;
}

std::string ViewsFixture::StoredSql(const std::string& aView) {
  TDBQuery query(fConnection);
  query.Open("select sql from sqlite_master where type = 'view' and name = '" + aView + "'");
  // An ASSERT macro cannot be used in a function that returns a value, so the test goes on and the
  // Eof check below covers an empty result.
  EXPECT_EQ(query.RecordCount(), 1) << aView;
  return query.Eof() ? std::string() : query.Fields(0).AsString();
}

void ViewsFixture::FillNullColumns(const std::string& aTable, const std::string& aKeyColumn,
                                   int aKey, const std::vector<std::string>& aKeep) {
  const std::set<std::string> keep(aKeep.begin(), aKeep.end());
  for (const std::string& column : ColumnsOf(aTable)) {
    // The key column must keep its value because the WHERE clause finds the row by it.
    if (column == aKeyColumn || keep.contains(column)) {
      continue;
    }
    // A NULL in column NAME becomes the text 'NAME'; values already loaded are kept by the IS NULL
    // condition. In an ordinary SQLite table this works for numeric columns too, as text that is
    // no number is stored as text.
    Sql("UPDATE " + aTable + " SET " + column + " = '" + column + "' WHERE " + aKeyColumn + " = " +
        std::to_string(aKey) + " AND " + column + " IS NULL");
  }
}

// A computed value takes precedence over a base column of the same name, and a view column found
// in neither map fails. The second loop catches computed names that the view lacks. Base columns
// that the view leaves out are accepted.
void ExpectRow(const NamedRow& aViewRow, const NamedRow& aBase, const NamedRow& aComputed) {
  for (const auto& [column, value] : aViewRow) {
    SCOPED_TRACE("column " + column);
    if (const auto computed = aComputed.find(column); computed != aComputed.end()) {
      EXPECT_EQ(value, computed->second);
    } else if (const auto base = aBase.find(column); base != aBase.end()) {
      EXPECT_EQ(value, base->second);
    } else {
      ADD_FAILURE() << "no expected value and no base column of that name";
    }
  }
  for (const auto& [column, value] : aComputed) {
    EXPECT_TRUE(aViewRow.contains(column)) << "the view has no column " << column;
  }
}

}  // namespace zorb::test
