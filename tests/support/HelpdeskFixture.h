// Helpdesk databases for tests and benchmarks, built from the product's schema
// script Server/zorbdb/schema/helpdesk.sql (its tables and indexes; no views,
// no version number).
#pragma once

#include <string>

namespace zorb::test {

// Creates the database file aPath and every helpdesk table in it (no views).
// Raises std::runtime_error with SQLite's message when the script fails, for
// example when aPath already holds one of the tables; the file then keeps no
// table of the script.
void CreateHelpdeskDatabase(const std::string& aPath);

}  // namespace zorb::test
