/*
 * Maps the result columns recdate, total, type and Is_user to typed properties, which the
 * constructor creates with the row object as owner and without start values; recdate alone is
 * marked as nullable.
 */
#include "Server/zorbdb/models/u_omDBPragmaCalendarCount.h"

namespace zorb {

namespace {

const TOmPropertyDef kRecDate{"recdate", "", {pfReadOnly, pfNullable}};
const TOmPropertyDef kTotal{"total", "", {pfReadOnly}};
const TOmPropertyDef kType{"type", "", {pfReadOnly}};
const TOmPropertyDef kIsUser{"Is_user", "", {pfReadOnly}};

const TomClassRegistration<TomDBPragmaCalendarCount> gRegistration;

}  // namespace

TomDBPragmaCalendarCount::TomDBPragmaCalendarCount() {
  fRecDate = new TomDateProperty(this, &kRecDate);
  fTotal = new TomIntegerProperty(this, &kTotal);
  fItemType = new TomIntegerProperty(this, &kType);
  fIsUser = new TomBooleanProperty(this, &kIsUser);
}

}  // namespace zorb
