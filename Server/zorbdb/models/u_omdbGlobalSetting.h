// One named, versioned setting: a row of GLOBALSETTINGS.
#pragma once

#include "Shared/core/omCore.h"

namespace zorb {

// Gives typed access to one GLOBALSETTINGS row. The constructor creates a property per column with
// the record as owner; the fields below are plain pointers to them, so callers must not delete
// what the getters return or keep it beyond the record.
class TomdbGlobalSetting : public TomRecord<TomdbGlobalSetting, "TomdbGlobalSetting">,
                           public IomObjectIdentity,
                           public IOmDbTable,
                           public IomDBObject {
 public:
  TomdbGlobalSetting();

  // The GUID identifies the setting as an object and is set at construction; the integer from
  // GetPrimaryInt is the key column of the row.
  TOmProperty* GetObjectId() const override { return fSettingId; }
  std::string GetTableName() const override { return "GLOBALSETTINGS"; }
  TOmProperty* GetPrimaryInt() const override { return fSettingInt; }

  TomIntegerProperty* SettingInt() const { return fSettingInt; }
  TomGuidProperty* SettingId() const { return fSettingId; }
  TomStringProperty* SettingName() const { return fSettingName; }
  TomStringProperty* SettingValue() const { return fSettingValue; }
  TomIntegerProperty* SettingFlags() const { return fSettingFlags; }
  TomIntegerProperty* SettingVersion() const { return fSettingVersion; }
  TomStringProperty* ModifiedBy() const { return fModifiedBy; }
  TomDateTimeProperty* ModifiedOn() const { return fModifiedOn; }

 private:
  TomIntegerProperty* fSettingInt;
  TomGuidProperty* fSettingId;
  TomStringProperty* fSettingName;
  TomStringProperty* fSettingValue;
  TomIntegerProperty* fSettingFlags;
  TomIntegerProperty* fSettingVersion;
  TomStringProperty* fModifiedBy;
  TomDateTimeProperty* fModifiedOn;
};

}  // namespace zorb
