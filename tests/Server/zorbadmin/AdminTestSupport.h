// Running zorbadmin as a process on real database files, and reading its
// three output forms back.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "support/HelpdeskFixture.h"
#include "support/TestSupport.h"

namespace zorb::test {

using TRows = std::vector<std::vector<std::string>>;  // the header row first

// Runs zorbadmin with aArgs in aDir; every argument "@db" becomes the path of
// aDir/helpdesk.db3, and "@db" inside an argument likewise.
ProcessResult RunAdmin(const TempDir& aDir, std::vector<std::string> aArgs,
                       const std::string& aStdIn = "");

// aDir/helpdesk.db3 with every helpdesk table and the views.
std::string MakeHelpdesk(const TempDir& aDir);

// The rows of zorbadmin's text table: the columns are where the dashes under
// the header are, the values trimmed.
TRows ParseTextTable(const std::string& aText);
// RFC 4180 records, CR LF between them.
TRows ParseCsv(const std::string& aText);
// A JSON array of objects, each value in the notation the text form uses
// (null "", numbers as written, true/false), the keys of the first object as
// the header. Fails the test when the keys differ between objects.
TRows ParseJson(const std::string& aText);

// Runs aArgs three times (text, csv, json) and expects the same rows from
// each, returning them.
TRows SameRowsInEveryFormat(const TempDir& aDir, const std::vector<std::string>& aArgs);

}  // namespace zorb::test
