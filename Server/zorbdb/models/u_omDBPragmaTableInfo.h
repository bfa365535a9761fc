// One column of a table as SQLite's table_info pragma describes it. Every
// property is read-only, so the engine never writes such an object.
#pragma once

#include "Shared/core/omCore.h"

namespace zorb {

class TomDBPragmaTableInfo : public TomRecord<TomDBPragmaTableInfo, "TomDBPragmaTableInfo">,
                             public IomDBObject {
 public:
  TomDBPragmaTableInfo();

  TOmProperty* GetPrimaryInt() const override { return fcid; }

  TomIntegerProperty* cid() const { return fcid; }
  TomStringProperty* fieldname() const { return ffieldname; }
  TomStringProperty* fieldType() const { return ffieldType; }
  TomBooleanProperty* fieldNotNull() const { return ffieldNotNull; }
  TomStringProperty* DefaultValue() const { return fDefaultValue; }
  TomBooleanProperty* IsPrimarykey() const { return fIsPrimarykey; }

 private:
  TomIntegerProperty* fcid;
  TomStringProperty* ffieldname;
  TomStringProperty* ffieldType;
  TomBooleanProperty* ffieldNotNull;
  TomStringProperty* fDefaultValue;
  TomBooleanProperty* fIsPrimarykey;
};

}  // namespace zorb
