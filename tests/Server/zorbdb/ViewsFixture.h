// A helpdesk database in a temporary folder with the view script installed,
// data fixtures from tests/fixtures/views/, and query results read back with
// SQLite's own types, so that 0, 0.0, '0' and NULL are told apart.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "Platform/DataAccess.h"
#include "support/TestSupport.h"

namespace zorb::test {

// One value as SQLite returned it.
class Cell {
 public:
  Cell() = default;  // NULL
  Cell(int aValue) : fValue(std::int64_t{aValue}) {}
  Cell(std::int64_t aValue) : fValue(aValue) {}
  Cell(double aValue) : fValue(aValue) {}
  Cell(const char* aValue) : fValue(std::string(aValue)) {}
  Cell(std::string aValue) : fValue(std::move(aValue)) {}
  explicit Cell(TDBValue aValue) : fValue(std::move(aValue)) {}

  const TDBValue& Value() const { return fValue; }
  bool operator==(const Cell&) const = default;
  friend void PrintTo(const Cell& aCell, std::ostream* aOut);

 private:
  TDBValue fValue;
};

inline const Cell Null;

using Row = std::vector<Cell>;
// A row by column name.
using NamedRow = std::map<std::string, Cell>;

struct Result {
  std::vector<std::string> Columns;
  std::vector<Row> Rows;

  NamedRow Named(std::size_t aRow) const;
};

class ViewsFixture : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs the script tests/fixtures/views/<aName>.
  void Load(const std::string& aName);
  // Runs THelpdeskDatabaseViewSource::All_Views as the engine does: one
  // execution of the whole script.
  void InstallViews();
  void Sql(const std::string& aSQL);
  Result Select(const std::string& aSQL);
  // The column names of a table or view, in order.
  std::vector<std::string> ColumnsOf(const std::string& aName);
  // The text of a view as the schema table stores it.
  std::string StoredSql(const std::string& aView);

  // Gives every column of row aKey of aTable that is still NULL its own
  // column name as its value, so that a view column taken from the wrong
  // source column shows. Columns named in aKeep stay as they are.
  void FillNullColumns(const std::string& aTable, const std::string& aKeyColumn, int aKey,
                       const std::vector<std::string>& aKeep = {});

  TempDir fDir;
  TDBConnection fConnection;
};

// Expects aViewRow to hold exactly: for every column named in aComputed that
// value, for every other column the value of the same-named column of aBase.
void ExpectRow(const NamedRow& aViewRow, const NamedRow& aBase, const NamedRow& aComputed);

}  // namespace zorb::test
