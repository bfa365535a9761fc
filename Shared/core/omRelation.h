// Relations: the parent-to-items links of an object, each owning its item set.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Shared/core/omObject.h"
#include "Shared/core/omObjectSet.h"

namespace zorb {

// ---- Relations ----

enum TomRelationFlags : std::uint8_t { rfSingle = 0, rfRequired = 1 };
using TomRelationFlagsSet = TomFlagSet<TomRelationFlags, std::uint8_t>;

// The constant description of one relation, shared by every instance.
struct TOmRelationDef {
  std::string FieldName;  // the relation's name, at most 40 characters
  TomRelationFlagsSet Flags;
};
using pOmRelationDef = const TOmRelationDef*;

// A parent-to-items link: items whose item property holds the value of the
// parent's parent property. A relation created with a parent object belongs to
// it; the relation owns its item set.
class TomRelation {
 public:
  // Only the positions of aParentProperty and aItemProperty are kept, so they
  // may come from any instance, the templates included. With rfSingle the set
  // starts with one new item. Raises the internal error when the name equals a
  // property name of ParentObject.
  TomRelation(TOmObject* ParentObject, pOmRelationDef aRelationDef,
              const TOmProperty* aParentProperty, const TOmProperty* aItemProperty,
              std::unique_ptr<TomObjectSet> aItems, bool aDelayLoad);
  virtual ~TomRelation();
  TomRelation(const TomRelation&) = delete;
  TomRelation& operator=(const TomRelation&) = delete;

  bool IsDelayLoad() const { return fDelayLoad; }
  const std::string& FieldName() const { return fRelationDef->FieldName; }
  TomObjectSet* Items() const { return fItems.get(); }
  bool IsSingleItem() const { return fRelationDef->Flags.Contains(rfSingle); }
  bool IsRequired() const { return fRelationDef->Flags.Contains(rfRequired); }
  TOmObject* ParentObj() const { return fParentObj; }
  std::intptr_t Tag() const { return fTag; }
  void SetTag(std::intptr_t aTag) { fTag = aTag; }

  // The only item when the set holds exactly one, else null.
  TOmObject* SingleItem() const;
  // The set must be empty (internal error otherwise).
  void SetSingleItem(TOmObject* aItem);
  // The parent's property at the parent position; null without parent.
  TOmProperty* ParentProperty() const;
  // aObj's item property, or the item class template's when aObj is null (valid
  // while that template lives: until its class frees it and the last holder lets go).
  TOmProperty* ItemProperty(const TOmObject* aObj) const;
  // Links aObj to the parent (value only) and appends it to the items.
  void AddItem(TOmObject* aObj);
  // Makes ParentObj the parent the relation refers to.
  void MapToParent(TOmObject* ParentObj) { fParentObj = ParentObj; }
  // The condition selecting the parent's items ("<item column>=<parent's
  // value>", the column written by SqlName); empty when the item class has
  // neither a table nor a query source. EListError when the item class or the
  // parent object has no property at the stored position.
  std::string DBQuery() const;

 private:
  pOmRelationDef fRelationDef;
  std::unique_ptr<TomObjectSet> fItems;
  TOmObject* fParentObj = nullptr;
  int fParentPropIdx;
  int fItemPropIdx;
  bool fDelayLoad;
  std::intptr_t fTag = 0;
};

}  // namespace zorb
