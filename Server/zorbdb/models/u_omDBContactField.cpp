/*
 * Defines the columns of a CONTACTFIELDS row and builds one property for each when a record is
 * constructed. The definitions are file-level constants because each property is handed the
 * address of its own, so they outlive the records that use them.
 */
#include "Server/zorbdb/models/u_omDBContactField.h"

namespace zorb {

namespace {

const TOmPropertyDef kContactFieldInt{"CONTACTFIELD_INT", "", {pfReadOnly, pfPrimaryKey}};
const TOmPropertyDef kContactFieldId{"CONTACTFIELD_ID", "", {pfRecordGuid}};
const TOmPropertyDef kPrompt{"PROMPT", "", {}};
const TOmPropertyDef kTableName{"TABLE_NAME", "", {}};
const TOmPropertyDef kFieldName{"FIELD_NAME", "", {}};
const TOmPropertyDef kFieldType{"FIELD_TYPE", "", {}};
const TOmPropertyDef kFieldSize{"FIELD_SIZE", "", {pfNullable}};

const TomClassRegistration<TomDBContactField> gRegistration;

}  // namespace

TomDBContactField::TomDBContactField() {
  fContactFieldInt = new TomIntegerProperty(this, &kContactFieldInt);
  // The GUID exists from construction on, whereas the integer key above gets no start value here.
  fContactFieldId = new TomGuidProperty(this, &kContactFieldId, NewRecordGuid());
  fPrompt = new TomStringProperty(this, &kPrompt);
  fTableName = new TomStringProperty(this, &kTableName);
  fFieldName = new TomStringProperty(this, &kFieldName);
  fFieldType = new TomStringProperty(this, &kFieldType);
  // 0 is the start value, so the size stays null.
  fFieldSize = new TomIntegerProperty(this, &kFieldSize, 0);
}

}  // namespace zorb
