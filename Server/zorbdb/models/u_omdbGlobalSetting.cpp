/*
 * Defines the GLOBALSETTINGS columns and builds a setting that carries a new GUID, version 1, the
 * current user's stamp and the current time before its name and value are filled in.
 */
#include "Server/zorbdb/models/u_omdbGlobalSetting.h"

#include "Platform/DateUtils.h"

namespace zorb {

namespace {

const TOmPropertyDef kSettingInt{"SETTING_INT", "", {pfReadOnly, pfPrimaryKey}};
const TOmPropertyDef kSettingId{"SETTING_ID", "", {pfRecordGuid}};
const TOmPropertyDef kSettingName{"SETTING_NAME", "Name", {}};
const TOmPropertyDef kSettingValue{"SETTING_VALUE", "Value", {}};
const TOmPropertyDef kSettingFlags{"SETTING_FLAGS", "", {}};
const TOmPropertyDef kSettingVersion{"SETTING_VERSION", "Version", {pfVersion}};
const TOmPropertyDef kModifiedBy{"MODIFIED_BY", "Modified By", {pfModifiedBy}};
const TOmPropertyDef kModifiedOn{"MODIFIED_ON", "Modified On", {pfModifiedOn}};

const TomClassRegistration<TomdbGlobalSetting> gRegistration;

}  // namespace

TomdbGlobalSetting::TomdbGlobalSetting() {
  fSettingInt = new TomIntegerProperty(this, &kSettingInt);
  fSettingId = new TomGuidProperty(this, &kSettingId, NewRecordGuid());
  fSettingName = new TomStringProperty(this, &kSettingName);
  fSettingValue = new TomStringProperty(this, &kSettingValue);
  fSettingFlags = new TomIntegerProperty(this, &kSettingFlags);
  // Versions start at 1, so this start value has to be given explicitly.
  fSettingVersion = new TomIntegerProperty(this, &kSettingVersion, 1);
  fModifiedBy = new TomStringProperty(this, &kModifiedBy, CurrentUserStamp());
  // Taken at construction: a setting built at 10:00 and given its value at 10:05 shows 10:00 until
  // ModifiedOn is set again.
  fModifiedOn = new TomDateTimeProperty(this, &kModifiedOn, Now());
}

}  // namespace zorb
