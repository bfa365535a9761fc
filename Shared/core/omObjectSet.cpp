/*
 * Holds an ordered list of raw object pointers that the set owns, and adds, removes, copies, sorts
 * and searches them. The destructor deletes what is still listed, so an object may belong to only
 * one set at destruction; removing or clearing without deletion hands it back to the caller. Key
 * and sort positions come from the class's template and apply to the elements because these derive
 * from the set's class. A sort by property records its position and direction, which Search uses
 * to choose between a binary search and a full scan.
 */
#include "Shared/core/omObjectSet.h"

#include "Platform/Exceptions.h"

namespace zorb {

namespace {

// The primary-key value of aObject at aPosition, -1 while null.
std::int64_t KeyValue(const TOmObject* aObject, int aPosition) {
  // A position without a property gives null, which PrimaryIntValue turns into EInvalidCast.
  return PrimaryIntValue(aObject->GetProperty(aPosition));
}

// The position of the class's primary integer, or -1 when the class does not
// answer IomDBObject.
int PrimaryIntPosition(TomObjectClass aClass) {
  // The local shared pointer keeps the template alive while its key property is read. A class
  // without a template raises here.
  const std::shared_ptr<TOmObject> classTemplate = aClass->GetTemplate();
  const auto* dbObject = Supports<IomDBObject>(classTemplate.get());
  if (dbObject == nullptr) {
    return -1;
  }
  return dbObject->GetPrimaryInt()->Index();
}

}  // namespace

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
  // The set is the owner, so objects that must outlive it have to be taken out without deletion
  // beforehand.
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
  // Compares addresses, not keys; -1 means that this very instance is not in the list.
  for (int i = Count() - 1; i >= 0; --i) {
    if (fObjectList[i] == aObject) {
      return i;
    }
  }
  return -1;
}

TOmObject* TomObjectSet::Add(TOmObject* aItem, int aBeforeIndex) {
  // The checks precede the insertion, so when one raises the caller still owns aItem. Objects of
  // derived classes are accepted.
  if (aItem == nullptr || !aItem->InheritsFrom(fObjectClass)) {
    OmInternalError(std::string("Internal Error (parameter aItem is not ") +
                    fObjectClass->ClassName + ").");
  }
  if (aBeforeIndex == -1) {
    fObjectList.push_back(aItem);
  } else {
    // An index equal to Count() is allowed and appends: with three elements, 0 to 3 are valid,
    // besides -1.
    if (aBeforeIndex < 0 || aBeforeIndex > Count()) {
      RaiseListIndex(aBeforeIndex);
    }
    fObjectList.insert(fObjectList.begin() + aBeforeIndex, aItem);
  }
  return aItem;
}

TOmObject* TomObjectSet::Add(int aBeforeIndex) {
  // The index is checked before the object is created, so a bad index costs no construction.
  if (aBeforeIndex != -1 && (aBeforeIndex < 0 || aBeforeIndex > Count())) {
    RaiseListIndex(aBeforeIndex);
  }
  // The unique_ptr owns the new object until the list holds it; if the list cannot grow, the
  // object is freed.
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
  // The key position comes from the set's class, so aObject must have an integer key at that same
  // position. Classes without a primary integer are matched by address instead.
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
  // With aDelete it is the set's element that is deleted, which need not be aObject itself.
  // Nothing happens when no element matches.
  if (found >= 0) {
    Remove(found, aDelete);
  }
}

void TomObjectSet::Remove(int aIndex, bool aDelete) {
  CheckIndex(aIndex);
  TOmObject* item = fObjectList[aIndex];
  // The pointer leaves the list before the object is deleted, so the list does not hold a dangling
  // pointer while the destructor runs.
  fObjectList.erase(fObjectList.begin() + aIndex);
  if (aDelete) {
    delete item;
  }
}

void TomObjectSet::Clear(bool aDelete) {
  while (!fObjectList.empty()) {
    TOmObject* item = fObjectList.back();
    // As in Remove, each object is unlisted before it is deleted. Without aDelete the pointers are
    // merely dropped and the objects live on.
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
    // Clone keeps the element's own class, even a derived one. The unique_ptr frees the copy if
    // Add raises; once Add has returned, the set owns it and the pointer must let go.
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
    // Here aSource receives the copies. Its Add creates an object of its own class, so a derived
    // element is reduced to that class's positions. The new object is already owned by the set if
    // the copy raises.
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
    // The old pointers are dropped without deletion. Afterwards both sets list the same objects,
    // so one of them has to be cleared with false before both are destroyed.
    aSource->Clear(false);
  }
  for (TOmObject* item : fObjectList) {
    aSource->Add(item);
  }
}

void TomObjectSet::StealFrom(TomObjectSet* aSource) {
  // The classes must be identical; a set of a derived class is refused as well.
  if (aSource->fObjectClass != fObjectClass) {
    OmInternalError("Internal Error (Object classes are not equal).");
  }
  if (aSource == this) {
    return;  // its objects are already here
  }
  // Checking the elements before the insert makes the move all or nothing.
  for (const TOmObject* item : aSource->fObjectList) {
    if (!item->InheritsFrom(fObjectClass)) {
      OmInternalError(std::string("Internal Error (parameter aItem is not ") +
                      fObjectClass->ClassName + ").");
    }
  }
  // One insert: when it cannot allocate, neither set has changed.
  fObjectList.insert(fObjectList.end(), aSource->fObjectList.begin(), aSource->fObjectList.end());
  // Clearing the vector removes pointers only, leaving this set as the single owner.
  aSource->fObjectList.clear();
}

TOmObject* TomObjectSet::Lookup(std::int32_t aInt) const {
  const int keyPosition = PrimaryIntPosition(fObjectClass);
  if (keyPosition < 0) {
    return nullptr;
  }
  // A linear scan that returns the first match, whereas Remove looks from the end. The 32-bit
  // argument is widened for the comparison.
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
  // The recorded position is compared, not the property instance, so a property of another object
  // with the same index also qualifies. The halving relies on the list still having the order of
  // that sort.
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
      // The factor flips the sign for descending lists. Looking for 3 in 9, 7, 5, 3, the middle 7
      // gives order > 0, times -1 is negative, so low moves right to 2, then 3, where 3 is found.
      if (order * factor < 0) {
        low = middle + 1;
      } else {
        high = middle - 1;
      }
    }
    return nullptr;
  }
  // The scan does not stop at a match, so among equal values the last one is returned; the binary
  // search may return any of them.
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
  // Declared outside the loop because the outer condition still reads it.
  int i;
  do {
    i = aLow;
    int j = aHigh;
    // A copy, so swaps cannot change the pivot. The list must not be empty, which the Count() < 2
    // tests of the sort methods ensure. For 3, 1, 2 the pivot is 1; swapping gives 1, 3, 2, and
    // the next round sorts 3, 2 into 2, 3.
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
        // Both indexes move even when they meet on one element; otherwise the loop would not end.
        ++i;
        --j;
      }
    } while (i <= j);
    // Only the left part recurses; the right part is handled by the next round with aLow moved to
    // i.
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
      // An order of 7 becomes -1 and -4 becomes 1. Taking the sign avoids negating the result,
      // which would overflow for the smallest int.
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
  // The keys form one flat table with a row of keyCount pointers per object.
  keys.reserve(fObjectList.size() * keyCount);
  std::vector<TSortEntry> entries;
  entries.reserve(fObjectList.size());
  for (TOmObject* object : fObjectList) {
    for (int position : aPositions) {
      TOmProperty* key = object->GetProperty(position);
      // Raises before the write-back exists, so the list keeps its order when an object lacks a
      // key.
      if (key == nullptr) {
        RaiseListIndex(position);
      }
      keys.push_back(key);
    }
  }
  // The row addresses are taken only after the table is filled, since growth could move it. With
  // two keys, the object at index 3 starts at key 6.
  for (std::size_t i = 0; i < fObjectList.size(); ++i) {
    entries.push_back({fObjectList[i], keys.data() + i * keyCount});
  }
  // The objects take the entries' order also when a comparison raises midway.
  struct TWriteBack {
    std::vector<TOmObject*>& fObjects;
    const std::vector<TSortEntry>& fEntries;
    ~TWriteBack() {
      // Sorting only swaps whole entries, so even a partly sorted list contains each object
      // exactly once.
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
        // The first key that differs decides; later keys only break ties. The direction applies to
        // the whole result and thus to each key.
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
  // The lookup is by exact name in the template, so aProp may belong to any object with a property
  // of that name.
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
  // Drops the template that an earlier sort by number kept alive.
  fSortedTemplate.reset();
  fSortedPosition = aProp->Index();
  fSortedDirection = aSortDir;
}

void TomObjectSet::SortByProperty(int aPropNum, TSortDirection aSortDir) {
  if (Count() < 2) {
    return;
  }
  std::shared_ptr<TOmObject> classTemplate = fObjectClass->GetTemplate();
  // Checked against the template before sorting, so a bad number raises without touching the list
  // or the recorded sort.
  if (aPropNum < 0 || aPropNum >= classTemplate->PropertiesCount()) {
    RaiseListIndex(aPropNum);
  }
  SortByPositions({aPropNum}, aSortDir);
  // Must come before the move below, which empties classTemplate.
  fSortedByProperty = classTemplate->GetProperty(aPropNum);
  // The set names a property of the template: keep that template alive.
  fSortedTemplate = std::move(classTemplate);
  fSortedPosition = aPropNum;
  fSortedDirection = aSortDir;
}

void TomObjectSet::SortByProperties(const TomPropArray& aPropArray, TSortDirection aSortDir) {
  // Forgotten up front, so an early return or a failed sort leaves no recorded order and Search
  // scans the list.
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
  // Only the first key is recorded, because the list as a whole is ordered by that one alone. A
  // search on the second key takes the scan.
  fSortedByProperty = aPropArray.front();
  fSortedPosition = aPropArray.front()->Index();
  fSortedDirection = aSortDir;
}

void TomObjectSet::SortByFunction(const TomObjectCompareFunc& aCompareFunction,
                                  TSortDirection aSortDir) {
  // An arbitrary function says nothing about the order of a property, so Search must not use
  // halving afterwards.
  fSortedByProperty = nullptr;
  fSortedTemplate.reset();
  fSortedPosition = -1;
  if (Count() < 2) {
    return;
  }
  // The pointers are sorted in place, without the key table that SortByPositions builds.
  SortItems(fObjectList, aSortDir, aCompareFunction);
}

void TomObjectSet::UpdateState(TomUpdateStateScope aScope) {
  for (TOmObject* item : fObjectList) {
    item->UpdateState(aScope);
  }
}

}  // namespace zorb
