/*
 * Fills the CONTACTS table on the PostgreSQL server itself, with values computed from a row
 * counter.
 */
#include "bench/support/PgContacts.h"

#include <string>

namespace zorb::bench {

void InsertPgContacts(TDBConnection& aConnection, int aCount) {
  // The counter in hexadecimal makes each GUID unique: row 255 gets
  // {000000FF-0000-4000-8000-0000000000FF}. An aCount of 0 gives an empty series and inserts
  // nothing.
  TDBCommand(aConnection)
      .Execute(
          "INSERT INTO CONTACTS (CONTACT_ID, CONTACT_NAME, COMPANY_NAME, FIRSTNAME, "
          "LASTNAME, CITY, EMAIL, PHONE, CREATED_BY, CREATED_ON, MODIFIED_ON) "
          "SELECT format('{%s-0000-4000-8000-%s}', lpad(upper(to_hex(i)), 8, '0'), "
          "lpad(upper(to_hex(i)), 12, '0')), 'Contact person ' || i, "
          "'Company ' || (i % 97), 'First' || i, 'Last' || i, 'Springfield', "
          "'contact' || i || '@example.org', '+1 555 ' || lpad(i::text, 6, '0'), "
          "i % 20 + 1, '2020-05-01 10:11:12.345', '2021-06-02 13:14:15.678' "
          "FROM generate_series(1, " +
          std::to_string(aCount) + ") AS i; ANALYZE CONTACTS;");
}

}  // namespace zorb::bench
