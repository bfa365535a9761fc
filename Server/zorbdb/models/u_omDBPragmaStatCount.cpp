/*
 * Describes the NAME and COUNT columns of a counter row and builds a text and an integer property
 * for them.
 */
#include "Server/zorbdb/models/u_omDBPragmaStatCount.h"

namespace zorb {

namespace {

const TOmPropertyDef kName{"NAME", "", {pfReadOnly}};
const TOmPropertyDef kCount{"COUNT", "", {pfReadOnly}};

const TomClassRegistration<TomDBPragmaStatCount> gRegistration;

}  // namespace

TomDBPragmaStatCount::TomDBPragmaStatCount() {
  fName = new TomStringProperty(this, &kName);
  fCount = new TomIntegerProperty(this, &kCount);
}

}  // namespace zorb
