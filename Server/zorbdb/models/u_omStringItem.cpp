/*
 * Backs a line of text with two columns: a GUID made anew for each constructed item and a nullable
 * text.
 */
#include "Server/zorbdb/models/u_omStringItem.h"

namespace zorb {

namespace {

const TOmPropertyDef kId{"ID", "", {pfRecordGuid}};
const TOmPropertyDef kItem{"ITEM", "Item", {pfNullable}};

const TomClassRegistration<TomStringItem> gRegistration;

}  // namespace

TomStringItem::TomStringItem() {
  fId = new TomGuidProperty(this, &kId, NewRecordGuid());
  fItem = new TomStringProperty(this, &kItem);
}

}  // namespace zorb
