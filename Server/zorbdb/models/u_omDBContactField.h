// The description of one administrator-defined field: a row of CONTACTFIELDS.
// TABLE_NAME names the table the field belongs to ("CONTACTS" for contacts),
// FIELD_NAME the column, PROMPT its caption and FIELD_TYPE the field type
// name (see TomDBContact); FIELD_SIZE is the text size it was created with.
#pragma once

#include "Shared/core/omCore.h"

namespace zorb {

class TomDBContactField : public TomRecord<TomDBContactField, "TomDBContactField">,
                          public IomObjectIdentity,
                          public IOmDbTable,
                          public IomDBObject {
 public:
  TomDBContactField();

  TOmProperty* GetObjectId() const override { return fContactFieldId; }
  std::string GetTableName() const override { return "CONTACTFIELDS"; }
  TOmProperty* GetPrimaryInt() const override { return fContactFieldInt; }

  TomIntegerProperty* ContactFieldInt() const { return fContactFieldInt; }
  TomGuidProperty* ContactFieldId() const { return fContactFieldId; }
  TomStringProperty* Prompt() const { return fPrompt; }
  TomStringProperty* TableName() const { return fTableName; }
  TomStringProperty* FieldName() const { return fFieldName; }
  TomStringProperty* FieldType() const { return fFieldType; }
  TomIntegerProperty* FieldSize() const { return fFieldSize; }

 private:
  TomIntegerProperty* fContactFieldInt;
  TomGuidProperty* fContactFieldId;
  TomStringProperty* fPrompt;
  TomStringProperty* fTableName;
  TomStringProperty* fFieldName;
  TomStringProperty* fFieldType;
  TomIntegerProperty* fFieldSize;
};

}  // namespace zorb
