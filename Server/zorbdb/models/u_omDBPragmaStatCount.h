// One counter of a statistics pragma ("main_alert_counts", "helpdesk_stats"):
// the counter's name and its count. Every property is read-only, so the
// engine never writes such an object.
#pragma once

#include "Shared/core/omCore.h"

namespace zorb {

class TomDBPragmaStatCount : public TomRecord<TomDBPragmaStatCount, "TomDBPragmaStatCount"> {
 public:
  TomDBPragmaStatCount();

  TomStringProperty* Name() const { return fName; }
  TomIntegerProperty* Count() const { return fCount; }

 private:
  TomStringProperty* fName;
  TomIntegerProperty* fCount;
};

}  // namespace zorb
