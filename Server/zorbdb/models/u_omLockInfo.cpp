/*
 * Builds, names and resets the description of a lock. The constructor stamps a new lock GUID and
 * the current time, and Clear stamps both again while it empties the object, its class and the
 * holder.
 */
#include "Server/zorbdb/models/u_omLockInfo.h"

#include "Platform/DateUtils.h"

namespace zorb {

namespace {

const TOmPropertyDef kLockId{"LOCK_ID", "", {pfRecordGuid}};
const TOmPropertyDef kLockedObjectId{"LOCKED_OBJECT_ID", "", {}};
const TOmPropertyDef kLockedObjectClass{"LOCKED_OBJECT_CLASS", "", {}};
const TOmPropertyDef kLockedBy{"LOCKED_BY", "", {}};
const TOmPropertyDef kLockedOn{"LOCKED_ON", "", {}};

const TomClassRegistration<TomLockInfo> gRegistration;

}  // namespace

TomLockInfo::TomLockInfo() {
  fLockId = new TomGuidProperty(this, &kLockId, NewRecordGuid());
  fLockedObjectId = new TomGuidProperty(this, &kLockedObjectId, "");
  fLockedObjectClass = new TomStringProperty(this, &kLockedObjectClass);
  fLockedBy = new TomStringProperty(this, &kLockedBy);
  fLockedOn = new TomDateTimeProperty(this, &kLockedOn, Now());
}

// The blank is there in every case, even when Clear has emptied the class.
std::string TomLockInfo::GetObjectName() const {
  return fLockedObjectClass->ToString() + " " + fLockedObjectId->ToString();
}

// Changes the values of the existing properties, so pointers obtained earlier from the getters
// stay usable.
void TomLockInfo::Clear() {
  fLockId->SetValue(NewRecordGuid());
  fLockedObjectId->SetValue(TGUID{});
  fLockedObjectClass->SetValue("");
  fLockedBy->SetValue("");
  fLockedOn->SetValue(Now());
}

}  // namespace zorb
