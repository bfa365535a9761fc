/*
 * Maps the columns of a table_info row to typed properties, built by the constructor on file-level
 * definitions.
 */
#include "Server/zorbdb/models/u_omDBPragmaTableInfo.h"

namespace zorb {

namespace {

// SQLite numbers the columns from 0, so 0 is the valid key of a table's first column.
const TOmPropertyDef kCid{"CID", "", {pfReadOnly, pfPrimaryKey}};
const TOmPropertyDef kName{"NAME", "", {pfReadOnly}};
const TOmPropertyDef kType{"TYPE", "", {pfReadOnly}};
const TOmPropertyDef kNotNull{"NOTNULL", "", {pfReadOnly}};
const TOmPropertyDef kDefaultValue{"DFLT_VALUE", "", {pfReadOnly}};
// SQLite gives 0 for a column outside the primary key.
const TOmPropertyDef kPk{"PK", "", {pfReadOnly}};

const TomClassRegistration<TomDBPragmaTableInfo> gRegistration;

}  // namespace

TomDBPragmaTableInfo::TomDBPragmaTableInfo() {
  fcid = new TomIntegerProperty(this, &kCid);
  ffieldname = new TomStringProperty(this, &kName);
  ffieldType = new TomStringProperty(this, &kType);
  ffieldNotNull = new TomBooleanProperty(this, &kNotNull);
  fDefaultValue = new TomStringProperty(this, &kDefaultValue);
  fIsPrimarykey = new TomBooleanProperty(this, &kPk);
}

}  // namespace zorb
