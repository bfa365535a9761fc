// One line of text inside an object set, for example a refusal message.
#pragma once

#include "Shared/core/omCore.h"

namespace zorb {

class TomStringItem : public TomRecord<TomStringItem, "TomStringItem"> {
 public:
  TomStringItem();

  TomGuidProperty* Id() const { return fId; }
  TomStringProperty* Item() const { return fItem; }

 private:
  TomGuidProperty* fId;
  TomStringProperty* fItem;
};

}  // namespace zorb
