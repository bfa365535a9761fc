/*
 * Keeps a record's properties and relations in two owned lists and implements lookup, copying and
 * change tracking over them. Properties and relations enter through AddProperty and AddRelation
 * while an object is constructed, so positions follow construction order and a derived class
 * begins with its ancestor's positions. CopyFrom, CopyTo and Clone rely on that and copy by
 * position, whereas CopyValuesFrom matches by name. Dirty checks and composite updates descend
 * through relations into the contained objects.
 */
#include "Shared/core/omObject.h"

#include "Platform/AsciiText.h"
#include "Platform/Exceptions.h"
#include "Shared/core/omObjectSet.h"
#include "Shared/core/omRelation.h"

namespace zorb {

namespace {

// Case-insensitive equality of the letters of the user's language: ASCII and
// the Latin-1 letters that field names in the single-byte code page can hold.
char32_t FoldLetter(char32_t aChar) {
  // Upper and lower case lie 32 apart in both ranges, so 0xC9 becomes 0xE9. 0xD7 is the
  // multiplication sign, which has no lower case; folding it would make it equal to 0xF7, the
  // division sign.
  if ((aChar >= U'A' && aChar <= U'Z') || (aChar >= 0xC0 && aChar <= 0xDE && aChar != 0xD7)) {
    return aChar + 32;
  }
  return aChar;
}

char32_t NextCodePoint(std::string_view aText, std::size_t& aPos) {
  const auto lead = static_cast<unsigned char>(aText[aPos]);
  // The bytes C3 89 give 0xC0 + 0x09 = 0xC9. A C3 that ends the text has no partner and falls
  // through to the single-byte case.
  if (lead == 0xC3 && aPos + 1 < aText.size()) {
    // The Latin-1 letters U+00C0..U+00FF.
    const auto next = static_cast<unsigned char>(aText[aPos + 1]);
    aPos += 2;
    return 0xC0 + (next & 0x3F);
  }
  ++aPos;
  // Adding 0x110000 lifts the byte above the Unicode range, so it can neither equal a decoded
  // letter nor be folded.
  return lead < 0x80 ? lead : 0x110000 + lead;  // other bytes compare as themselves
}

bool SameTextUserLocale(std::string_view aLeft, std::string_view aRight) {
  std::size_t left = 0;
  std::size_t right = 0;
  // Each side advances by its own character width. Both must be used up at the end, so a mere
  // prefix is not equal.
  while (left < aLeft.size() && right < aRight.size()) {
    if (FoldLetter(NextCodePoint(aLeft, left)) != FoldLetter(NextCodePoint(aRight, right))) {
      return false;
    }
  }
  return left == aLeft.size() && right == aRight.size();
}

}  // namespace

[[noreturn]] void RaiseListIndex(int aIndex) {
  throw EListError("List index out of bounds (" + std::to_string(aIndex) + ")");
}

// aObject's property at aIndex; the list-index error where it has none.
TOmProperty* ExistingProperty(const TOmObject* aObject, int aIndex) {
  TOmProperty* property = aObject->GetProperty(aIndex);
  if (property == nullptr) {
    RaiseListIndex(aIndex);
  }
  return property;
}

// ---- TomClassInfo ----

std::shared_ptr<TOmObject> TomClassInfo::GetTemplate() const {
  if (Template == nullptr) {
    throw Exception("Abstract Error");
  }
  return Template();
}

// ---- TomObjectPropertyEnumerator ----

bool TomObjectPropertyEnumerator::MoveNext() {
  // The index starts at -1 and the count is read again on each call; an object without properties
  // gives -1 < -1 and stops at once.
  if (fIndex < fObject->PropertiesCount() - 1) {
    ++fIndex;
    return true;
  }
  return false;
}

TOmProperty* TomObjectPropertyEnumerator::Current() const {
  return fObject->GetProperty(fIndex);
}

// ---- TOmObject ----

TomObjectClass TOmObject::ClassInfo() {
  // One static descriptor per class matters because InheritsFrom compares descriptor addresses,
  // not names.
  static const TomClassInfo info{
      "TOmObject", nullptr,
      []() -> std::unique_ptr<TOmObject> { return std::make_unique<TOmObject>(); }, nullptr};
  return &info;
}

TOmObject::~TOmObject() {
  // Relations first, then properties, each last first.
  while (!fRelationList.empty()) {
    fRelationList.pop_back();
  }
  while (!fPropertyList.empty()) {
    fPropertyList.pop_back();
  }
}

int TOmObject::AddProperty(TOmProperty* aProperty) {
  // During construction ClassType() names the class whose constructor runs.
  std::atomic<int>& hint = ClassType()->PropertyCountHint;
  // The first instance reserves one slot and grows; if it ends with 12 properties the hint becomes
  // 12, and the next instance reserves 12 at once.
  if (fPropertyList.empty()) {
    fPropertyList.reserve(static_cast<std::size_t>(std::max(hint.load(), 1)));
  }
  fPropertyList.emplace_back(aProperty);
  const int position = PropertiesCount() - 1;
  if (position >= hint.load()) {
    hint.store(position + 1);
  }
  // The position is remembered for RecordGuid() and PrimaryKey(). If several properties carry the
  // same flag, the last one added wins.
  if (aProperty->IsRecordGuid()) {
    fRecordGuidIndex = position;
  }
  if (aProperty->IsPrimaryKey()) {
    fRecordPrimaryKeyIndex = position;
  }
  return position;
}

void TOmObject::AddRelation(TomRelation* aRelation) {
  // The test sees only properties added so far, and it runs before the list takes ownership of the
  // relation.
  if (HasProperty(aRelation->FieldName())) {
    OmInternalError("Internal Error (relation name is duplicate of a property)");
  }
  fRelationList.emplace_back(aRelation);
}

bool TOmObject::IsDirty() const {
  for (auto it = fPropertyList.rbegin(); it != fPropertyList.rend(); ++it) {
    if ((*it)->IsDirty()) {
      return true;
    }
  }
  for (auto it = fRelationList.rbegin(); it != fRelationList.rend(); ++it) {
    const TomObjectSet* items = (*it)->Items();
    for (int i = items->Count() - 1; i >= 0; --i) {
      if (items->GetObject(i)->IsDirty()) {
        return true;
      }
    }
  }
  return false;
}

TOmProperty* TOmObject::GetProperty(int aIndex) const {
  // The empty test comes first, so an object without properties answers null even for -1. With
  // three properties, 3 gives null and -1 raises.
  if (fPropertyList.empty()) {
    return nullptr;
  }
  if (aIndex < 0) {
    RaiseListIndex(aIndex);
  }
  return aIndex < PropertiesCount() ? fPropertyList[aIndex].get() : nullptr;
}

TomRelation* TOmObject::GetRelation(int aIndex) const {
  if (fRelationList.empty()) {
    return nullptr;
  }
  if (aIndex < 0 || aIndex >= RelationsCount()) {
    RaiseListIndex(aIndex);
  }
  return fRelationList[aIndex].get();
}

bool TOmObject::FindProperty(const TOmProperty* aProperty, int& aIndex) const {
  for (int i = PropertiesCount() - 1; i >= 0; --i) {
    // The match is by name, not by instance, so a property of another object, such as a template,
    // can be located here.
    if (fPropertyList[i]->FieldName() == aProperty->FieldName()) {
      aIndex = i;
      return true;
    }
  }
  aIndex = -1;
  return false;
}

bool TOmObject::FindProperty(std::string_view aFieldname, int& aIndex) const {
  for (int i = 0; i < PropertiesCount(); ++i) {
    if (fPropertyList[i]->FieldName() == aFieldname) {
      aIndex = i;
      return true;
    }
  }
  aIndex = -1;
  return false;
}

TOmProperty* TOmObject::FindProperty(std::string_view aFieldName) const {
  for (const auto& property : fPropertyList) {
    const std::string& name = property->FieldName();
    const std::size_t length = name.size();
    // A property named "Owner" matches the start of "Owner.Name" and of "OwnerId". Only the first
    // has a dot at position 5, so "Name" goes to the resolver; for the second the search continues
    // with the next property.
    if (aFieldName.size() < length || !SameTextAscii(aFieldName.substr(0, length), name)) {
      continue;
    }
    if (aFieldName.size() == length) {
      return property.get();
    }
    if (aFieldName[length] == '.') {
      if (auto* resolver = Supports<IomPropertyResolver>(property.get())) {
        return resolver->ResolveProperty(aFieldName.substr(length + 1));
      }
    }
  }
  return nullptr;
}

bool TOmObject::HasProperty(std::string_view aFieldName) const {
  for (const auto& property : fPropertyList) {
    // Unlike FindProperty, this folds accented letters too and compares the whole text without
    // splitting at a dot. It can therefore be true for a name that FindProperty does not find.
    if (SameTextUserLocale(property->FieldName(), aFieldName)) {
      return true;
    }
  }
  return false;
}

bool TOmObject::HasProperty(const TOmProperty* aProp) const {
  return HasProperty(aProp->FieldName());
}

std::unique_ptr<TOmObject> TOmObject::Clone() const {
  std::unique_ptr<TOmObject> copy = ClassType()->Create();
  // The copy has exactly this object's class, so CopyTo goes straight to the positional copy. The
  // record state is not part of it.
  CopyTo(copy.get());
  return copy;
}

void TOmObject::CopyPositions(const TOmObject* aSource, TOmObject* aTarget, int aPropertyCount,
                              int aRelationCount) {
  for (int i = aPropertyCount - 1; i >= 0; --i) {
    TOmProperty* target = aTarget->GetProperty(i);
    const TOmProperty* source = aSource->GetProperty(i);
    // Names are checked pair by pair as the loop runs, so a mismatch raises after the higher
    // positions have already been copied.
    if (target == nullptr || source == nullptr || target->FieldName() != source->FieldName()) {
      OmInternalError("Internal Error (field names are not equal).");
    }
    target->CopyFrom(source, false);
  }
  for (int i = aRelationCount - 1; i >= 0; --i) {
    if (i >= aTarget->RelationsCount() || i >= aSource->RelationsCount() ||
        aTarget->GetRelation(i)->FieldName() != aSource->GetRelation(i)->FieldName()) {
      OmInternalError("Internal Error (relation names are not equal).");
    }
    // The target's items are deleted first and replaced by clones, so the two objects never share
    // contained objects.
    aTarget->GetRelation(i)->Items()->CopyFrom(aSource->GetRelation(i)->Items(), true);
  }
}

void TOmObject::CopyFrom(const TOmObject* aSource) {
  if (aSource == nullptr) {
    OmInternalError("Internal Error (parameter aSource not assigned).");
  }
  if (!aSource->InheritsFrom(ClassType())) {
    OmInternalError("Internal Error (parameter aSource is not Self.ClassType).");
  }
  // The counts are those of this object. With three properties here and five in a derived source,
  // positions 2, 1 and 0 are copied and the source's extra two are ignored.
  CopyPositions(aSource, this, PropertiesCount(), RelationsCount());
}

void TOmObject::CopyTo(TOmObject* aDestination) const {
  if (aDestination == nullptr) {
    OmInternalError("Internal Error (parameter aDestination not assigned).");
  }
  if (!aDestination->InheritsFrom(ClassType())) {
    // The destination's class is an ancestor (or unrelated, which CopyFrom
    // rejects): its CopyFrom covers exactly its own positions, and going on
    // over this object's positions would run past the destination's list.
    aDestination->CopyFrom(this);
    return;
  }
  // The destination is of this class or a derived one; positions it has beyond this object's keep
  // their values.
  CopyPositions(this, aDestination, PropertiesCount(), RelationsCount());
}

void TOmObject::CopyValuesFrom(const TOmObject* aSource, bool bIgnoreKeys) {
  if (aSource == nullptr) {
    OmInternalError("Internal Error (parameter aSource not assigned).");
  }
  for (int i = PropertiesCount() - 1; i >= 0; --i) {
    TOmProperty* property = fPropertyList[i].get();
    if (bIgnoreKeys && (property->IsPrimaryKey() || property->IsRecordGuid())) {
      continue;
    }
    // Properties the source lacks stay unchanged, and relations are not touched.
    if (const TOmProperty* source = aSource->FindProperty(property->FieldName())) {
      property->CopyFrom(source, false);
    }
  }
}

void TOmObject::SetAllDirty(TomUpdateStateScope aScope, bool aDirty) {
  for (const auto& property : fPropertyList) {
    // Clearing applies to each property, but setting skips those that are not writable, are
    // transient or are read-only.
    if (!aDirty) {
      property->SetIsDirty(false);
    } else if (property->IsWritable() && !property->IsTransient() && !property->IsReadOnly()) {
      property->SetIsDirty(true);
    }
  }
  if (aScope == omCompositeScope) {
    for (const auto& relation : fRelationList) {
      for (TOmObject* item : *relation->Items()) {
        item->SetAllDirty(omCompositeScope, aDirty);
      }
    }
  }
}

void TOmObject::UpdateState(TomUpdateStateScope aScope) {
  for (const auto& property : fPropertyList) {
    property->SetIsDirty(false);
  }
  if (aScope == omCompositeScope) {
    for (const auto& relation : fRelationList) {
      // The set calls UpdateState on its items with the same scope, which carries the recursion to
      // deeper levels.
      relation->Items()->UpdateState(aScope);
    }
  }
}

std::int64_t PrimaryIntValue(const TOmProperty* aKey) {
  if (aKey != nullptr) {
    // The kind decides which cast is valid. Both results widen to 64 bits so that callers can
    // compare keys of either kind.
    switch (aKey->Kind()) {
      case TomPropertyKind::Integer:
        return static_cast<const TomIntegerProperty*>(aKey)->Value();
      case TomPropertyKind::Int64:
        return static_cast<const TomInt64Property*>(aKey)->Value();
      default:
        break;
    }
  }
  throw EInvalidCast();
}

}  // namespace zorb
