#include "Shared/core/omCore.h"

#include <cmath>

#include "Platform/AsciiText.h"
#include "Platform/Environment.h"
#include "Platform/Exceptions.h"
#include "Platform/GuidGenerator.h"
#include "Platform/TextConversions.h"

namespace zorb {

std::string SessionUserName;

namespace {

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

// Case-insensitive equality of the letters of the user's language: ASCII and
// the Latin-1 letters that field names in the single-byte code page can hold.
char32_t FoldLetter(char32_t aChar) {
  if ((aChar >= U'A' && aChar <= U'Z') || (aChar >= 0xC0 && aChar <= 0xDE && aChar != 0xD7)) {
    return aChar + 32;
  }
  return aChar;
}

char32_t NextCodePoint(std::string_view aText, std::size_t& aPos) {
  const auto lead = static_cast<unsigned char>(aText[aPos]);
  if (lead == 0xC3 && aPos + 1 < aText.size()) {
    // The Latin-1 letters U+00C0..U+00FF.
    const auto next = static_cast<unsigned char>(aText[aPos + 1]);
    aPos += 2;
    return 0xC0 + (next & 0x3F);
  }
  ++aPos;
  return lead < 0x80 ? lead : 0x110000 + lead;  // other bytes compare as themselves
}

bool SameTextUserLocale(std::string_view aLeft, std::string_view aRight) {
  std::size_t left = 0;
  std::size_t right = 0;
  while (left < aLeft.size() && right < aRight.size()) {
    if (FoldLetter(NextCodePoint(aLeft, left)) != FoldLetter(NextCodePoint(aRight, right))) {
      return false;
    }
  }
  return left == aLeft.size() && right == aRight.size();
}

// The primary-key value of aObject at aPosition, -1 while null.
std::int64_t KeyValue(const TOmObject* aObject, int aPosition) {
  return PrimaryIntValue(aObject->GetProperty(aPosition));
}

// The position of the class's primary integer, or -1 when the class does not
// answer IomDBObject.
int PrimaryIntPosition(TomObjectClass aClass) {
  const std::shared_ptr<TOmObject> classTemplate = aClass->GetTemplate();
  const auto* dbObject = Supports<IomDBObject>(classTemplate.get());
  if (dbObject == nullptr) {
    return -1;
  }
  return dbObject->GetPrimaryInt()->Index();
}

}  // namespace

// ---- TomClassInfo ----

std::shared_ptr<TOmObject> TomClassInfo::GetTemplate() const {
  if (Template == nullptr) {
    throw Exception("Abstract Error");
  }
  return Template();
}

// ---- TomObjectPropertyEnumerator ----

bool TomObjectPropertyEnumerator::MoveNext() {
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
  if (fPropertyList.empty()) {
    fPropertyList.reserve(static_cast<std::size_t>(std::max(hint.load(), 1)));
  }
  fPropertyList.emplace_back(aProperty);
  const int position = PropertiesCount() - 1;
  if (position >= hint.load()) {
    hint.store(position + 1);
  }
  if (aProperty->IsRecordGuid()) {
    fRecordGuidIndex = position;
  }
  if (aProperty->IsPrimaryKey()) {
    fRecordPrimaryKeyIndex = position;
  }
  return position;
}

void TOmObject::AddRelation(TomRelation* aRelation) {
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
  CopyTo(copy.get());
  return copy;
}

void TOmObject::CopyPositions(const TOmObject* aSource, TOmObject* aTarget, int aPropertyCount,
                              int aRelationCount) {
  for (int i = aPropertyCount - 1; i >= 0; --i) {
    TOmProperty* target = aTarget->GetProperty(i);
    const TOmProperty* source = aSource->GetProperty(i);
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
    if (const TOmProperty* source = aSource->FindProperty(property->FieldName())) {
      property->CopyFrom(source, false);
    }
  }
}

void TOmObject::SetAllDirty(TomUpdateStateScope aScope, bool aDirty) {
  for (const auto& property : fPropertyList) {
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
      relation->Items()->UpdateState(aScope);
    }
  }
}

// ---- Registry ----

void TObjectRegistry::AddKey(const std::string& aKey, TomObjectClass aClass) {
  if (!fRegistry.emplace(aKey, aClass).second) {
    throw EListError("Duplicates not allowed");
  }
}

void TObjectRegistry::RegisterObjectClass(TomObjectClass aClass) {
  AddKey(LowerCaseAscii(aClass->ClassName), aClass);
}

void TObjectRegistry::RegisterObjectClassAlias(TomObjectClass aClass,
                                               const std::string& aAliasName) {
  AddKey(LowerCaseAscii(aAliasName), aClass);
}

TomObjectClass TObjectRegistry::GetObjectClass(const std::string& aName) const {
  const auto found = fRegistry.find(LowerCaseAscii(aName));
  return found == fRegistry.end() ? nullptr : found->second;
}

void TObjectRegistry::ForEach(const TProcOfObjectClass& Proc) const {
  for (const auto& entry : fRegistry) {
    Proc(entry.second);
  }
}

std::shared_ptr<IObjectRegistry> ObjectRegistry() {
  static const std::shared_ptr<IObjectRegistry> registry = std::make_shared<TObjectRegistry>();
  return registry;
}

// ---- Routines ----

std::int64_t PrimaryIntValue(const TOmProperty* aKey) {
  if (aKey != nullptr) {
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

TGUID NewRecordGuid() {
  return CreateGUID();
}

std::string CurrentUserStamp() {
  std::string stamp;
  if (!SessionUserName.empty()) {
    stamp = SessionUserName + " as ";
  }
  return stamp + UserDomainName() + "\\" + UserName() + " on " + ComputerName();
}

// ---- TomObjectSet ----

bool TomObjectSetEnumerator::MoveNext() {
  if (FIndex < FSet->Count() - 1) {
    ++FIndex;
    return true;
  }
  return false;
}

TOmObject* TomObjectSetEnumerator::Current() const {
  return FSet->GetObject(FIndex);
}

TomObjectSet::TomObjectSet(TomObjectClass aObjectClass) : fObjectClass(aObjectClass) {}

TomObjectSet::~TomObjectSet() {
  Clear(true);
}

bool TomObjectSet::IsDirty() const {
  for (auto it = fObjectList.rbegin(); it != fObjectList.rend(); ++it) {
    if ((*it)->IsDirty()) {
      return true;
    }
  }
  return false;
}

void TomObjectSet::CheckIndex(int aIndex) const {
  if (aIndex < 0 || aIndex >= Count()) {
    RaiseListIndex(aIndex);
  }
}

TOmObject* TomObjectSet::GetObject(int aIndex) const {
  CheckIndex(aIndex);
  return fObjectList[aIndex];
}

int TomObjectSet::GetIndex(const TOmObject* aObject) const {
  for (int i = Count() - 1; i >= 0; --i) {
    if (fObjectList[i] == aObject) {
      return i;
    }
  }
  return -1;
}

TOmObject* TomObjectSet::Add(TOmObject* aItem, int aBeforeIndex) {
  if (aItem == nullptr || !aItem->InheritsFrom(fObjectClass)) {
    OmInternalError(std::string("Internal Error (parameter aItem is not ") +
                    fObjectClass->ClassName + ").");
  }
  if (aBeforeIndex == -1) {
    fObjectList.push_back(aItem);
  } else {
    if (aBeforeIndex < 0 || aBeforeIndex > Count()) {
      RaiseListIndex(aBeforeIndex);
    }
    fObjectList.insert(fObjectList.begin() + aBeforeIndex, aItem);
  }
  return aItem;
}

TOmObject* TomObjectSet::Add(int aBeforeIndex) {
  if (aBeforeIndex != -1 && (aBeforeIndex < 0 || aBeforeIndex > Count())) {
    RaiseListIndex(aBeforeIndex);
  }
  std::unique_ptr<TOmObject> item = fObjectClass->Create();
  if (aBeforeIndex == -1) {
    fObjectList.push_back(item.get());
  } else {
    fObjectList.insert(fObjectList.begin() + aBeforeIndex, item.get());
  }
  return item.release();
}

TOmObject* TomObjectSet::Append(TOmObject* aItem) {
  if (aItem == nullptr || !aItem->InheritsFrom(fObjectClass)) {
    OmInternalError("Internal Error (parameter aItem is not fObjectClass).");
  }
  fObjectList.push_back(aItem);
  return aItem;
}

void TomObjectSet::Remove(const TOmObject* aObject, bool aDelete) {
  const int keyPosition = PrimaryIntPosition(fObjectClass);
  int found = -1;
  if (keyPosition >= 0) {
    // An equal key identifies the element, even in another instance.
    const std::int64_t key = KeyValue(aObject, keyPosition);
    for (int i = Count() - 1; i >= 0; --i) {
      if (KeyValue(fObjectList[i], keyPosition) == key) {
        found = i;
        break;
      }
    }
  } else {
    found = GetIndex(aObject);
  }
  if (found >= 0) {
    Remove(found, aDelete);
  }
}

void TomObjectSet::Remove(int aIndex, bool aDelete) {
  CheckIndex(aIndex);
  TOmObject* item = fObjectList[aIndex];
  fObjectList.erase(fObjectList.begin() + aIndex);
  if (aDelete) {
    delete item;
  }
}

void TomObjectSet::Clear(bool aDelete) {
  while (!fObjectList.empty()) {
    TOmObject* item = fObjectList.back();
    fObjectList.pop_back();
    if (aDelete) {
      delete item;
    }
  }
}

void TomObjectSet::Swap(int aIndex1, int aIndex2) {
  CheckIndex(aIndex1);
  CheckIndex(aIndex2);
  std::swap(fObjectList[aIndex1], fObjectList[aIndex2]);
}

std::unique_ptr<TomObjectSet> TomObjectSet::Clone() const {
  auto copy = std::make_unique<TomObjectSet>(fObjectClass);
  copy->CopyFrom(this, true);
  return copy;
}

void TomObjectSet::CopyFrom(const TomObjectSet* aSource, bool aClearSelf) {
  if (aSource == this) {
    // Clearing first would free the very objects to copy, and appending while
    // reading the same list would read moved memory: copying a set onto
    // itself is taken as a no-op.
    return;
  }
  if (aClearSelf) {
    Clear(true);
  }
  for (const TOmObject* item : aSource->fObjectList) {
    std::unique_ptr<TOmObject> copy = item->Clone();
    Add(copy.get());
    copy.release();
  }
}

void TomObjectSet::CopyTo(TomObjectSet* aSource, bool aClearSelf) const {
  if (aSource == this) {
    return;  // as CopyFrom of itself
  }
  if (aClearSelf) {
    aSource->Clear(true);
  }
  for (const TOmObject* item : fObjectList) {
    item->CopyTo(aSource->Add());
  }
}

void TomObjectSet::CopyReferenceTo(TomObjectSet* aSource, bool aClearSelf) const {
  if (aSource == this) {
    // Holding its own objects twice would free them twice.
    if (!aClearSelf) {
      OmInternalError("Internal Error (a set cannot hold its own objects twice).");
    }
    return;
  }
  if (aClearSelf) {
    aSource->Clear(false);
  }
  for (TOmObject* item : fObjectList) {
    aSource->Add(item);
  }
}

void TomObjectSet::StealFrom(TomObjectSet* aSource) {
  if (aSource->fObjectClass != fObjectClass) {
    OmInternalError("Internal Error (Object classes are not equal).");
  }
  if (aSource == this) {
    return;  // its objects are already here
  }
  for (TOmObject* item : aSource->fObjectList) {
    Add(item);
  }
  aSource->Clear(false);
}

TOmObject* TomObjectSet::Lookup(std::int32_t aInt) const {
  const int keyPosition = PrimaryIntPosition(fObjectClass);
  if (keyPosition < 0) {
    return nullptr;
  }
  for (TOmObject* item : fObjectList) {
    if (KeyValue(item, keyPosition) == aInt) {
      return item;
    }
  }
  return nullptr;
}

TOmObject* TomObjectSet::Search(const TOmProperty* aSetProperty,
                                const TOmProperty* aMatchesValueProperty) const {
  const int position = aSetProperty->Index();
  if (fSortedByProperty != nullptr && fSortedPosition == position) {
    const int factor = fSortedDirection == sdAscending ? 1 : -1;
    int low = 0;
    int high = Count() - 1;
    while (low <= high) {
      const int middle = (low + high) / 2;
      const int order =
          ExistingProperty(fObjectList[middle], position)->Compare(aMatchesValueProperty);
      if (order == 0) {
        return fObjectList[middle];
      }
      if (order * factor < 0) {
        low = middle + 1;
      } else {
        high = middle - 1;
      }
    }
    return nullptr;
  }
  TOmObject* match = nullptr;
  for (TOmObject* item : fObjectList) {
    if (ExistingProperty(item, position)->Compare(aMatchesValueProperty) == 0) {
      match = item;
    }
  }
  return match;
}

namespace {

// The sort of every sort operation: quicksort over positions aLow..aHigh with
// the middle element as pivot (kept by identity while it moves); not stable.
template <class T, class TCompare>
void QuickSort(std::vector<T>& aItems, int aLow, int aHigh, const TCompare& aCompare) {
  int i;
  do {
    i = aLow;
    int j = aHigh;
    const T pivot = aItems[(aLow + aHigh) / 2];
    do {
      // The bounds change nothing for a consistent comparison, where the pivot
      // stops both scans; integer comparison is not consistent for nulls (a
      // null compares after itself), and without them the scans would leave
      // the list.
      while (i < aHigh && aCompare(aItems[i], pivot) < 0) {
        ++i;
      }
      while (j > aLow && aCompare(aItems[j], pivot) > 0) {
        --j;
      }
      if (i <= j) {
        if (i != j) {
          std::swap(aItems[i], aItems[j]);
        }
        ++i;
        --j;
      }
    } while (i <= j);
    if (aLow < j) {
      QuickSort(aItems, aLow, j, aCompare);
    }
    aLow = i;
  } while (i < aHigh);
}

// Results are reduced to their sign so that any comparison can be reversed.
template <class T, class TCompare>
void SortItems(std::vector<T>& aItems, TSortDirection aSortDir, const TCompare& aCompare) {
  const int last = static_cast<int>(aItems.size()) - 1;
  if (aSortDir == sdAscending) {
    QuickSort(aItems, 0, last, [&aCompare](const T& a, const T& b) {
      const int order = aCompare(a, b);
      return (order > 0) - (order < 0);
    });
  } else {
    QuickSort(aItems, 0, last, [&aCompare](const T& a, const T& b) {
      const int order = aCompare(a, b);
      return (order < 0) - (order > 0);
    });
  }
}

// An element with its sort keys, read once before sorting.
struct TSortEntry {
  TOmObject* Object;
  TOmProperty* const* Keys;
};

}  // namespace

void TomObjectSet::SortByPositions(const std::vector<int>& aPositions, TSortDirection aSortDir) {
  const std::size_t keyCount = aPositions.size();
  std::vector<TOmProperty*> keys;
  keys.reserve(fObjectList.size() * keyCount);
  std::vector<TSortEntry> entries;
  entries.reserve(fObjectList.size());
  for (TOmObject* object : fObjectList) {
    for (int position : aPositions) {
      TOmProperty* key = object->GetProperty(position);
      if (key == nullptr) {
        RaiseListIndex(position);
      }
      keys.push_back(key);
    }
  }
  for (std::size_t i = 0; i < fObjectList.size(); ++i) {
    entries.push_back({fObjectList[i], keys.data() + i * keyCount});
  }
  // The objects take the entries' order also when a comparison raises midway.
  struct TWriteBack {
    std::vector<TOmObject*>& fObjects;
    const std::vector<TSortEntry>& fEntries;
    ~TWriteBack() {
      for (std::size_t i = 0; i < fEntries.size(); ++i) {
        fObjects[i] = fEntries[i].Object;
      }
    }
  } writeBack{fObjectList, entries};
  if (keyCount == 1) {
    SortItems(entries, aSortDir, [](const TSortEntry& a, const TSortEntry& b) {
      return a.Keys[0]->Compare(b.Keys[0]);
    });
  } else {
    SortItems(entries, aSortDir, [keyCount](const TSortEntry& a, const TSortEntry& b) {
      for (std::size_t k = 0; k < keyCount; ++k) {
        const int order = a.Keys[k]->Compare(b.Keys[k]);
        if (order != 0) {
          return order;
        }
      }
      return 0;
    });
  }
}

int TomObjectSet::PropertyPosition(const TOmProperty* aProp) const {
  int position = -1;
  if (!fObjectClass->GetTemplate()->FindProperty(std::string_view(aProp->FieldName()), position)) {
    throw Exception(std::string(fObjectClass->ClassName) +
                    ".SortByProperty : unable to find property in list.");
  }
  return position;
}

void TomObjectSet::SortByProperty(const TOmProperty* aProp, TSortDirection aSortDir) {
  if (Count() < 2) {
    return;
  }
  SortByPositions({PropertyPosition(aProp)}, aSortDir);
  fSortedByProperty = aProp;
  fSortedTemplate.reset();
  fSortedPosition = aProp->Index();
  fSortedDirection = aSortDir;
}

void TomObjectSet::SortByProperty(int aPropNum, TSortDirection aSortDir) {
  if (Count() < 2) {
    return;
  }
  std::shared_ptr<TOmObject> classTemplate = fObjectClass->GetTemplate();
  if (aPropNum < 0 || aPropNum >= classTemplate->PropertiesCount()) {
    RaiseListIndex(aPropNum);
  }
  SortByPositions({aPropNum}, aSortDir);
  fSortedByProperty = classTemplate->GetProperty(aPropNum);
  // The set names a property of the template: keep that template alive.
  fSortedTemplate = std::move(classTemplate);
  fSortedPosition = aPropNum;
  fSortedDirection = aSortDir;
}

void TomObjectSet::SortByProperties(const TomPropArray& aPropArray, TSortDirection aSortDir) {
  fSortedByProperty = nullptr;
  fSortedTemplate.reset();
  fSortedPosition = -1;
  if (Count() < 2 || aPropArray.empty()) {
    return;
  }
  std::vector<int> positions;
  positions.reserve(aPropArray.size());
  for (const TOmProperty* property : aPropArray) {
    positions.push_back(PropertyPosition(property));
  }
  SortByPositions(positions, aSortDir);
  fSortedByProperty = aPropArray.front();
  fSortedPosition = aPropArray.front()->Index();
  fSortedDirection = aSortDir;
}

void TomObjectSet::SortByFunction(const TomObjectCompareFunc& aCompareFunction,
                                  TSortDirection aSortDir) {
  fSortedByProperty = nullptr;
  fSortedTemplate.reset();
  fSortedPosition = -1;
  if (Count() < 2) {
    return;
  }
  SortItems(fObjectList, aSortDir, aCompareFunction);
}

void TomObjectSet::UpdateState(TomUpdateStateScope aScope) {
  for (TOmObject* item : fObjectList) {
    item->UpdateState(aScope);
  }
}

// ---- Criteria ----

std::string QuotedSQLText(const std::string& aText) {
  std::string quoted = "'";
  for (char c : aText) {
    quoted += c;
    if (c == '\'') {
      quoted += '\'';
    }
  }
  quoted += '\'';
  return quoted;
}

namespace {

std::string IsoDate(TDateTime aValue) {
  return FormatDateTime("yyyy-mm-dd", aValue);
}

}  // namespace

TomPropertyIsValue::TomPropertyIsValue(const TOmProperty* aProperty, std::int64_t aValue)
    : fWhereClause(aProperty->FieldName() + "=" + std::to_string(aValue)) {}

TomPropertyIsValue::TomPropertyIsValue(const TOmProperty* aProperty, const std::string& aValue)
    : fWhereClause(aProperty->FieldName() + " like " + QuotedSQLText(aValue)) {}

TomPropertyIsValue::TomPropertyIsValue(const TOmProperty* aProperty, const TGUID& aValue)
    : fWhereClause(aProperty->FieldName() + "=" + QuotedSQLText(GuidToText(aValue))) {}

TomPropertyIsValue::TomPropertyIsValue(const TOmProperty* aProperty, bool aValue)
    : fWhereClause(aValue ? aProperty->FieldName() : "not " + aProperty->FieldName()) {}

TomPropertyIsValue::TomPropertyIsValue(const TOmProperty* aProperty,
                                       const std::vector<std::int32_t>& aValues) {
  fWhereClause = aProperty->FieldName() + " in (";
  for (std::size_t i = 0; i < aValues.size(); ++i) {
    if (i > 0) {
      fWhereClause += ',';
    }
    fWhereClause += std::to_string(aValues[i]);
  }
  fWhereClause += ')';
}

TomPropertyIsValue::TomPropertyIsValue(const TOmProperty* aProperty,
                                       const TOmProperty* aValueProperty) {
  const std::string text = aValueProperty->ToString();
  fWhereClause = aProperty->FieldName() + "=" +
                 (Supports<IomDbQuoteValue>(aValueProperty) ? QuotedSQLText(text) : text);
}

TomPropertyIsValue::TomPropertyIsValue(const TOmProperty* aProperty, TDateTime aValue,
                                       bool aDateOnly) {
  const TDateTime day = std::trunc(aValue);
  const std::string& field = aProperty->FieldName();
  if (aDateOnly || aValue == day) {
    fWhereClause = "(" + field + " >= " + QuotedSQLText(IsoDate(day)) + " and " + field + " < " +
                   QuotedSQLText(IsoDate(day + 1)) + ")";
  } else {
    fWhereClause = field + "=" + QuotedSQLText(DateTimeToStr(aValue));
  }
}

// ---- TomRelation ----

TomRelation::TomRelation(TOmObject* ParentObject, pOmRelationDef aRelationDef,
                         const TOmProperty* aParentProperty, const TOmProperty* aItemProperty,
                         std::unique_ptr<TomObjectSet> aItems, bool aDelayLoad)
    : fRelationDef(aRelationDef),
      fItems(std::move(aItems)),
      fParentPropIdx(aParentProperty != nullptr ? aParentProperty->Index() : -1),
      fItemPropIdx(aItemProperty != nullptr ? aItemProperty->Index() : -1),
      fDelayLoad(aDelayLoad) {
  if (IsSingleItem()) {
    fItems->Add();
  }
  fParentObj = ParentObject;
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
  if (const TOmProperty* parentProperty = ParentProperty()) {
    if (TOmProperty* itemProperty = ItemProperty(aObj)) {
      itemProperty->CopyFrom(parentProperty, true);
    }
  }
  fItems->Add(aObj);
}

std::string TomRelation::DBQuery() const {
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
    if (Supports<IomDbQuoteValue>(parentProperty)) {
      text = QuotedSQLText(text);
    }
  }
  return itemProperty->FieldName() + "=" + text;
}

}  // namespace zorb
