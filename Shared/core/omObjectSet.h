// Object sets: an ordered collection of objects of one class, with search by
// key or property and sorting in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Shared/core/omDBEngine.h"
#include "Shared/core/omObject.h"

namespace zorb {

// ---- Object sets ----

enum TSortDirection { sdAscending = 0, sdDecending = 1 };

// Negative, zero or positive for before, equal, after.
using TomObjectCompareFunc = std::function<int(TOmObject*, TOmObject*)>;

class TomObjectSet;

struct TomObjectSetEnumerator {
  int FIndex = -1;
  const TomObjectSet* FSet = nullptr;

  bool MoveNext();
  TOmObject* Current() const;
};

// An ordered collection of objects of one class (or classes derived from it).
//
// Ownership: a set frees an element only when asked (Clear or Remove with the
// delete flag) and frees every element it still holds when it is destroyed.
// An object must therefore be in at most one set when that set is destroyed:
// a set that shares objects with another (after CopyReferenceTo, or filled by
// Add with objects of another set) must be emptied with Clear(false) first.
class TomObjectSet {
 public:
  explicit TomObjectSet(TomObjectClass aObjectClass);
  virtual ~TomObjectSet();
  TomObjectSet(const TomObjectSet&) = delete;
  TomObjectSet& operator=(const TomObjectSet&) = delete;

  // Any element dirty.
  virtual bool IsDirty() const;
  TomObjectClass listOf() const { return fObjectClass; }
  int Count() const { return static_cast<int>(fObjectList.size()); }
  // The property the elements were last sorted by, or null.
  const TOmProperty* SortedByProperty() const { return fSortedByProperty; }

  // EListError outside the list.
  TOmObject* GetObject(int aIndex) const;
  // Position of that very object, -1 if absent.
  int GetIndex(const TOmObject* aObject) const;
  // Adds an existing object of the set's class (or a derived one), appended
  // when aBeforeIndex is -1, else inserted before that position.
  TOmObject* Add(TOmObject* aItem, int aBeforeIndex = -1);
  // Constructs a new element of the set's class and adds it the same way.
  TOmObject* Add(int aBeforeIndex = -1);
  TOmObject* Append(TOmObject* aItem);
  // Removes one matching object: by primary key when the class answers
  // IomDBObject (the last element with an equal key), else that very object.
  void Remove(const TOmObject* aObject, bool aDelete);
  void Remove(int aIndex, bool aDelete);
  void Clear(bool aDelete);
  void Swap(int aIndex1, int aIndex2);

  // A new set of the same class holding clones of the elements.
  virtual std::unique_ptr<TomObjectSet> Clone() const;
  // Appends clones of aSource's elements, after freeing this set's own when
  // aClearSelf. With the set itself as aSource: nothing.
  virtual void CopyFrom(const TomObjectSet* aSource, bool aClearSelf);
  // aSource is the destination: appends copies of this set's elements to it.
  // Into the set itself: nothing.
  virtual void CopyTo(TomObjectSet* aSource, bool aClearSelf) const;
  // aSource is the destination: appends this set's objects themselves to it.
  // Into the set itself: nothing when aClearSelf, else the internal error (it
  // would hold, and later free, each object twice).
  virtual void CopyReferenceTo(TomObjectSet* aSource, bool aClearSelf) const;
  // Moves all of aSource's objects to the end of this set; nothing from itself.
  // An object not of this set's class raises the internal error; then, as
  // when it fails for memory, both sets are as they were.
  void StealFrom(TomObjectSet* aSource);

  // The first element whose integer primary key equals aInt (a null key reads -1).
  TOmObject* Lookup(std::int32_t aInt) const;
  // An element whose property at aSetProperty's position compares equal to
  // aMatchesValueProperty: by bisection when the set is sorted by that position
  // (honouring the direction), else the last match of a scan. EListError when
  // an element visited has no property at that position.
  TOmObject* Search(const TOmProperty* aSetProperty,
                    const TOmProperty* aMatchesValueProperty) const;

  void SortByProperty(const TOmProperty* aProp, TSortDirection aSortDir);
  void SortByProperty(int aPropNum, TSortDirection aSortDir);
  void SortByProperties(const TomPropArray& aPropArray, TSortDirection aSortDir);
  void SortByFunction(const TomObjectCompareFunc& aCompareFunction, TSortDirection aSortDir);

  virtual void UpdateState(TomUpdateStateScope aScope);

  TomObjectSetEnumerator GetEnumerator() const { return {-1, this}; }
  auto begin() const { return fObjectList.begin(); }
  auto end() const { return fObjectList.end(); }

 private:
  // Sorts by the properties at aPositions, compared in that order.
  void SortByPositions(const std::vector<int>& aPositions, TSortDirection aSortDir);
  int PropertyPosition(const TOmProperty* aProp) const;
  void CheckIndex(int aIndex) const;

  TomObjectClass fObjectClass;
  std::vector<TOmObject*> fObjectList;
  const TOmProperty* fSortedByProperty = nullptr;
  std::shared_ptr<TOmObject> fSortedTemplate;  // holds fSortedByProperty when it is the template's
  int fSortedPosition = -1;
  TSortDirection fSortedDirection = sdAscending;
};

}  // namespace zorb
