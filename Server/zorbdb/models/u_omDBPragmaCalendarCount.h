// One row of the "calendar_counts" pragma: how many items of one type fall on
// one day. Every property is read-only, so the engine never writes such an
// object.
#pragma once

#include "Shared/core/omCore.h"

namespace zorb {

class TomDBPragmaCalendarCount
    : public TomRecord<TomDBPragmaCalendarCount, "TomDBPragmaCalendarCount"> {
 public:
  TomDBPragmaCalendarCount();

  // The day (null when the stored value holds no date).
  TomDateProperty* RecDate() const { return fRecDate; }
  TomIntegerProperty* Total() const { return fTotal; }
  // 0 tasks, 1 known issues, 2 scheduled inquiries, 3 waiting inquiries,
  // 4 inquiries due.
  TomIntegerProperty* ItemType() const { return fItemType; }
  // True for the user's (or the department's) own items, false for those of
  // the department's users.
  TomBooleanProperty* IsUser() const { return fIsUser; }

 private:
  TomDateProperty* fRecDate;
  TomIntegerProperty* fTotal;
  TomIntegerProperty* fItemType;
  TomBooleanProperty* fIsUser;
};

}  // namespace zorb
