// A description of a lock someone holds on an object; never stored.
#pragma once

#include "Shared/core/omCore.h"

namespace zorb {

class TomLockInfo : public TomRecord<TomLockInfo, "TomLockInfo">,
                    public IOmObjectName,
                    public IomObjectIdentity {
 public:
  TomLockInfo();

  // "<class> <object GUID>".
  std::string GetObjectName() const override;
  TOmProperty* GetObjectId() const override { return fLockId; }
  // Resets the description for reuse: a new lock GUID, no object, no holder, now.
  void Clear();

  TomGuidProperty* LockId() const { return fLockId; }
  TomGuidProperty* LockedObjectId() const { return fLockedObjectId; }
  TomStringProperty* LockedObjectClass() const { return fLockedObjectClass; }
  TomStringProperty* LockedBy() const { return fLockedBy; }
  TomDateTimeProperty* LockedOn() const { return fLockedOn; }

 private:
  TomGuidProperty* fLockId;
  TomGuidProperty* fLockedObjectId;
  TomStringProperty* fLockedObjectClass;
  TomStringProperty* fLockedBy;
  TomDateTimeProperty* fLockedOn;
};

}  // namespace zorb
