/*
 * Ties a set of items to a parent object through two property positions, one on each side. Adding
 * an item copies the parent's value into it, and the query text compares the same two properties.
 * Properties are looked up again on each call, so the relation follows whichever parent it
 * currently refers to.
 */
#include "Shared/core/omRelation.h"

#include "Platform/SqlIdentifier.h"
#include "Shared/core/omCriteria.h"

namespace zorb {

// ---- TomRelation ----

TomRelation::TomRelation(TOmObject* ParentObject, pOmRelationDef aRelationDef,
                         const TOmProperty* aParentProperty, const TOmProperty* aItemProperty,
                         std::unique_ptr<TomObjectSet> aItems, bool aDelayLoad)
    : fRelationDef(aRelationDef),
      fItems(std::move(aItems)),
      fParentPropIdx(aParentProperty != nullptr ? aParentProperty->Index() : -1),
      fItemPropIdx(aItemProperty != nullptr ? aItemProperty->Index() : -1),
      fDelayLoad(aDelayLoad) {
  // The set is reached through fItems because aItems has already been moved from.
  if (IsSingleItem()) {
    fItems->Add();
  }
  fParentObj = ParentObject;
  // Without a parent the relation is registered nowhere; MapToParent later sets only the pointer
  // and does not call AddRelation.
  if (ParentObject != nullptr) {
    ParentObject->AddRelation(this);
  }
}

TomRelation::~TomRelation() {
  fParentObj = nullptr;
}

TOmObject* TomRelation::SingleItem() const {
  return fItems->Count() == 1 ? fItems->GetObject(0) : nullptr;
}

void TomRelation::SetSingleItem(TOmObject* aItem) {
  if (fItems->Count() != 0) {
    OmInternalError("Internal Error (fItems.Count does not equal 0).");
  }
  fItems->Add(aItem);
}

TOmProperty* TomRelation::ParentProperty() const {
  return fParentObj != nullptr ? fParentObj->GetProperty(fParentPropIdx) : nullptr;
}

TOmProperty* TomRelation::ItemProperty(const TOmObject* aObj) const {
  if (aObj != nullptr) {
    return aObj->GetProperty(fItemPropIdx);
  }
  return fItems->listOf()->GetTemplate()->GetProperty(fItemPropIdx);
}

void TomRelation::AddItem(TOmObject* aObj) {
  // If either lookup gives null, the item is still added, with its own value untouched.
  if (const TOmProperty* parentProperty = ParentProperty()) {
    if (TOmProperty* itemProperty = ItemProperty(aObj)) {
      itemProperty->CopyFrom(parentProperty, true);
    }
  }
  fItems->Add(aObj);
}

std::string TomRelation::DBQuery() const {
  // Holding the shared pointer keeps the template, and so itemProperty, alive until the text is
  // built.
  const std::shared_ptr<TOmObject> itemTemplate = fItems->listOf()->GetTemplate();
  if (Supports<IOmDbQuerySource>(itemTemplate.get()) == nullptr &&
      Supports<IOmDbTable>(itemTemplate.get()) == nullptr) {
    return {};
  }
  const TOmProperty* itemProperty = ExistingProperty(itemTemplate.get(), fItemPropIdx);
  const TOmProperty* parentProperty = nullptr;
  if (fParentObj != nullptr) {
    parentProperty = ExistingProperty(fParentObj, fParentPropIdx);
  }
  // Without a parent object there is no value: the condition stays incomplete
  // and fails when run rather than selecting every item.
  std::string text;
  if (parentProperty != nullptr) {
    text = parentProperty->ToString();
    // The parent's property decides on quoting because the value is its own: a plain 42 ends the
    // condition as =42.
    if (Supports<IomDbQuoteValue>(parentProperty)) {
      text = QuotedSQLText(text);
    }
  }
  return SqlName(itemProperty->FieldName()) + "=" + text;
}

}  // namespace zorb
