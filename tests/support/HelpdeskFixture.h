// Helpdesk databases for tests and benchmarks, built from the product's schema
// script Server/zorbdb/schema/helpdesk.sql (its tables and indexes; no views,
// no version number).
#pragma once

#include <string>
#include <vector>

namespace zorb::test {

// Creates the database file aPath and every helpdesk table in it (no views).
// Raises std::runtime_error with SQLite's message when the script fails, for
// example when aPath already holds one of the tables; the file then keeps no
// table of the script.
void CreateHelpdeskDatabase(const std::string& aPath);

// Straight to the file, beside whatever program serves it. Each opens the
// file read-write (a reader after a killed writer rolls its journal back)
// and raises std::runtime_error with SQLite's message.
//
// Runs aSQL, one or more statements; the file is created when missing.
void Sql(const std::string& aPath, const std::string& aSQL);
// The first column of every row of aSQL, as text ("" for NULL).
std::vector<std::string> Column(const std::string& aPath, const std::string& aSQL);
// The first row's value; "(no row)" when there is none.
std::string Scalar(const std::string& aPath, const std::string& aSQL);

}  // namespace zorb::test
