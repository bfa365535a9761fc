// The object model: persistent objects with one template per record class, the
// object interfaces, the class registry, object sets, criteria and relations.
#pragma once

#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Platform/SysTypes.h"
#include "Shared/core/omDBEngine.h"
#include "Shared/core/omPartBlock.h"
#include "Shared/core/omProperties.h"

namespace zorb {

class TomRelation;

enum TomRecordState { omInsert = 0, omUpdate = 1, omDelete = 2 };

enum TomUpdateStateScope {
  omComponentScope = 0,  // this object only
  omCompositeScope = 1,  // this object and, through its relations, everything it contains
};

// ---- Class references ----

// The descriptor of one record class; a class reference (TomObjectClass) points
// at it. Record classes get theirs from TomRecord below.
struct TomClassInfo {
  const char* ClassName;
  const TomClassInfo* Parent;                 // null for TOmObject
  std::unique_ptr<TOmObject> (*Construct)();  // the virtual constructor
  std::shared_ptr<TOmObject> (*Template)();   // null where the class has no template
  // The most properties an instance of the class has been seen with, so that
  // the next one reserves its property list once.
  mutable std::atomic<int> PropertyCountHint{0};
  // The most bytes an instance built by Create has taken for itself and its
  // parts, so that the next one takes them as one heap block (TomPartBlockScope).
  mutable std::atomic<std::size_t> PartBytesHint{0};

  // A new instance built by the class's own constructor.
  std::unique_ptr<TOmObject> Create() const { return Construct(); }
  // The class's template, built on first request; see TomTemplateSlot. Raises
  // "Abstract Error" for a class without one.
  std::shared_ptr<TOmObject> GetTemplate() const;
  // True for this class and every class derived from aAncestor.
  bool InheritsFrom(const TomClassInfo* aAncestor) const {
    for (const TomClassInfo* info = this; info != nullptr; info = info->Parent) {
      if (info == aAncestor) {
        return true;
      }
    }
    return false;
  }
};
using TomObjectClass = const TomClassInfo*;

// ---- Object interfaces ----

// The table that stores the class.
class IOmDbTable {
 public:
  static constexpr TGUID IID{
      0xFECA503F, 0x323E, 0x4AAC, {0xBF, 0xE8, 0xEE, 0xE5, 0xDC, 0x3F, 0x8A, 0x42}};
  virtual std::string GetTableName() const = 0;

 protected:
  ~IOmDbTable() = default;
};

// A select statement that defines the objects instead of a table; such objects
// are read and counted, never written.
class IOmDbQuerySource {
 public:
  static constexpr TGUID IID{
      0x96FA6D6B, 0xAAF3, 0x4240, {0xB3, 0xB7, 0xC1, 0xD2, 0x33, 0x33, 0xF4, 0xA8}};
  virtual std::string GetQuerySQL() const = 0;

 protected:
  ~IOmDbQuerySource() = default;
};

// The integer primary-key property (a TomIntegerProperty).
class IomDBObject {
 public:
  static constexpr TGUID IID{
      0xD4CAB796, 0xD174, 0x42F7, {0xA1, 0x2D, 0x4D, 0xEA, 0x33, 0xE1, 0x04, 0x52}};
  virtual TOmProperty* GetPrimaryInt() const = 0;

 protected:
  ~IomDBObject() = default;
};

// The property that identifies the object: the record GUID.
class IomObjectIdentity {
 public:
  static constexpr TGUID IID{
      0x527B9021, 0x0F64, 0x4F20, {0x86, 0xEB, 0x74, 0xBF, 0xFD, 0x9A, 0x9E, 0x47}};
  virtual TOmProperty* GetObjectId() const = 0;

 protected:
  ~IomObjectIdentity() = default;
};

// A readable name of the object.
class IOmObjectName {
 public:
  static constexpr TGUID IID{
      0x2E52EF63, 0x9035, 0x4938, {0xBB, 0x48, 0xDA, 0xF9, 0x5D, 0x66, 0x89, 0x3C}};
  virtual std::string GetObjectName() const = 0;

 protected:
  ~IOmObjectName() = default;
};

// A property that contains other properties and resolves the rest of a dotted
// path; no property kind of the object model answers it.
class IomPropertyResolver {
 public:
  static constexpr TGUID IID{
      0x7A312F89, 0x1C75, 0x4B0C, {0xAD, 0xFE, 0x74, 0x43, 0x1C, 0x38, 0xBE, 0xF4}};
  virtual TOmProperty* ResolveProperty(std::string_view aPath) = 0;

 protected:
  ~IomPropertyResolver() = default;
};

// ---- TOmObject ----

class TOmObject;

// Walks an object's properties in order: MoveNext, then Current.
struct TomObjectPropertyEnumerator {
  int fIndex = -1;
  const TOmObject* fObject = nullptr;

  bool MoveNext();
  TOmProperty* Current() const;
};

// The base of every persistent record: an ordered list of properties and an
// optional list of relations, both owned by the object. Record classes derive
// through TomRecord, which supplies the class descriptor and the template.
class TOmObject {
 public:
  TOmObject() = default;
  virtual ~TOmObject();
  TOmObject(const TOmObject&) = delete;
  TOmObject& operator=(const TOmObject&) = delete;

  // Objects are parts of a block while their class's Create builds them.
  static void* operator new(std::size_t aSize) { return AllocateObjectPart(aSize); }
  static void operator delete(void* aPart) noexcept { FreeObjectPart(aPart); }
  static void* operator new(std::size_t, std::align_val_t) = delete;

  static TomObjectClass ClassInfo();
  virtual TomObjectClass ClassType() const { return ClassInfo(); }
  const char* ClassName() const { return ClassType()->ClassName; }
  bool InheritsFrom(TomObjectClass aClass) const { return ClassType()->InheritsFrom(aClass); }

  int PropertiesCount() const { return static_cast<int>(fPropertyList.size()); }
  int RelationsCount() const { return static_cast<int>(fRelationList.size()); }
  // Any property dirty, or any object held by a relation, recursively.
  virtual bool IsDirty() const;
  TOmProperty* RecordGuid() const { return PropertyOrNone(fRecordGuidIndex); }
  TOmProperty* PrimaryKey() const { return PropertyOrNone(fRecordPrimaryKeyIndex); }
  virtual TomRecordState RecordState() const { return fRecordState; }
  void SetRecordState(TomRecordState aState) { fRecordState = aState; }

  // Null without properties or at or past the end; EListError for a negative
  // position.
  TOmProperty* GetProperty(int aIndex) const;
  // Null without relations; EListError outside the list.
  TomRelation* GetRelation(int aIndex) const;

  // Exact field-name search, last to first; aIndex -1 when absent.
  bool FindProperty(const TOmProperty* aProperty, int& aIndex) const;
  // Exact field-name search, first to last; aIndex -1 when absent.
  bool FindProperty(std::string_view aFieldname, int& aIndex) const;
  // ASCII-case-insensitive search; "NAME.rest" is handed to a property that
  // answers IomPropertyResolver.
  TOmProperty* FindProperty(std::string_view aFieldName) const;
  // Case-insensitive name test.
  bool HasProperty(std::string_view aFieldName) const;
  bool HasProperty(const TOmProperty* aProp) const;

  TomObjectPropertyEnumerator GetEnumerator() const { return {-1, this}; }
  auto begin() const { return PropertyIterator{this, 0}; }
  auto end() const { return PropertyIterator{this, PropertiesCount()}; }

  // A new instance of this object's class carrying this object's values and
  // flags; its record state is omInsert.
  virtual std::unique_ptr<TOmObject> Clone() const;
  // Copies properties, flags and relation items from an object of this class
  // or a derived one.
  virtual void CopyFrom(const TOmObject* aSource);
  // Copies everything into aDestination. Into an ancestor class the copy is
  // delegated to aDestination->CopyFrom and ends there.
  virtual void CopyTo(TOmObject* aDestination) const;
  // Copies the properties that aSource has by name, of any class.
  virtual void CopyValuesFrom(const TOmObject* aSource, bool bIgnoreKeys);
  virtual void SetAllDirty(TomUpdateStateScope aScope, bool aDirty);
  // Marks every property clean.
  virtual void UpdateState(TomUpdateStateScope aScope);

  // The template of this object's class; see TomTemplateSlot.
  virtual std::shared_ptr<TOmObject> GetTemplate() const { return ClassType()->GetTemplate(); }

 protected:
  // Called by the property's constructor; returns its position.
  virtual int AddProperty(TOmProperty* aProperty);
  // Called by the relation's constructor.
  virtual void AddRelation(TomRelation* aRelation);

 private:
  friend class TOmProperty;
  friend class TomRelation;

  struct PropertyIterator {
    const TOmObject* fObject;
    int fIndex;
    TOmProperty* operator*() const { return fObject->fPropertyList[fIndex].get(); }
    PropertyIterator& operator++() {
      ++fIndex;
      return *this;
    }
    bool operator==(const PropertyIterator&) const = default;
  };

  TOmProperty* PropertyOrNone(int aIndex) const {
    return aIndex >= 0 && aIndex < PropertiesCount() ? fPropertyList[aIndex].get() : nullptr;
  }
  // Loops shared by CopyFrom and CopyTo: aTarget takes aSource's properties
  // and relation items position by position, last first, over aCount positions.
  static void CopyPositions(const TOmObject* aSource, TOmObject* aTarget, int aPropertyCount,
                            int aRelationCount);

  int fRecordGuidIndex = -1;
  int fRecordPrimaryKeyIndex = -1;
  TomRecordState fRecordState = omInsert;
  std::vector<std::unique_ptr<TOmProperty>, TomPartAllocator<std::unique_ptr<TOmProperty>>>
      fPropertyList;
  std::vector<std::unique_ptr<TomRelation>> fRelationList;
};

// ---- Record classes ----

// A class name as a template argument.
template <std::size_t N>
struct TomClassName {
  constexpr TomClassName(const char (&aText)[N]) { std::copy_n(aText, N, fText); }
  char fText[N];
};

// The template of one record class: the instance that describes the class.
//
// Thread-safety: Get and Reset may be called from any thread at any time.
// - The template is built once, by the first Get that finds none, under the
//   slot's lock; callers arriving meanwhile wait for it and get the same one.
//   A constructor that raises leaves the slot empty and the next Get tries
//   again. A class's constructor must not ask for its own class's template.
// - Get hands out shared ownership. Reset only drops the slot's own
//   reference: a template that a caller still holds stays valid until that
//   caller lets it go, and the next Get builds a new one. Raw pointers taken
//   from a template (its properties, for criteria or sort orders) are valid
//   while someone holds the template; holding the handle for the length of an
//   operation is what keeps them valid across a concurrent Reset.
// - The template itself is read-only once built: callers read its
//   properties, flags and interface answers, and never change them.
template <class T>
class TomTemplateSlot {
 public:
  std::shared_ptr<T> Get() {
    std::lock_guard guard(fLock);
    if (!fTemplate) {
      fTemplate = std::make_shared<T>();
    }
    return fTemplate;
  }

  void Reset() {
    std::shared_ptr<T> released;
    {
      std::lock_guard guard(fLock);
      released.swap(fTemplate);
    }
    // Destroyed here, outside the lock, when no caller holds it any more.
  }

 private:
  std::mutex fLock;
  std::shared_ptr<T> fTemplate;  // guarded by fLock
};

// The per-class boilerplate of a record class: its descriptor, its template and
// GetTemplate. A record class reads
//   class TomDBUser : public TomRecord<TomDBUser, "TomDBUser">, public IOmDbTable { ... };
// and creates its properties in its default constructor. TBase may be another
// record class.
template <class TDerived, TomClassName Name, class TBase = TOmObject>
class TomRecord : public TBase {
 public:
  static TomObjectClass ClassInfo() {
    static const TomClassInfo info{Name.fText, TBase::ClassInfo(), &Construct, &Template};
    return &info;
  }
  TomObjectClass ClassType() const override { return ClassInfo(); }

  // The class's template, built on first request; thread-safe (TomTemplateSlot).
  static std::shared_ptr<TDerived> GetTypedTemplate() { return fTemplate.Get(); }
  // Drops the class's template so that the next request builds a new one (a
  // class whose columns change while the system runs). Holders of the old
  // template keep it until they let it go; thread-safe (TomTemplateSlot).
  static void FreeTemplate() { fTemplate.Reset(); }
  std::shared_ptr<TOmObject> GetTemplate() const override { return GetTypedTemplate(); }

 private:
  // The object, its property list and its properties in one heap block, sized
  // by what the class's objects took before.
  static std::unique_ptr<TOmObject> Construct() {
    std::atomic<std::size_t>& hint = ClassInfo()->PartBytesHint;
    TomPartBlockScope block(hint.load(std::memory_order_relaxed));
    auto object = std::make_unique<TDerived>();
    if (block.Requested() > hint.load(std::memory_order_relaxed)) {
      hint.store(block.Requested(), std::memory_order_relaxed);
    }
    return object;
  }
  static std::shared_ptr<TOmObject> Template() { return GetTypedTemplate(); }

  static inline TomTemplateSlot<TDerived> fTemplate;
};

// ---- Class registry ----

using TProcOfObjectClass = std::function<void(TomObjectClass)>;

class IObjectRegistry {
 public:
  static constexpr TGUID IID{
      0x729CE3ED, 0x885F, 0x4E57, {0xBA, 0x39, 0xB2, 0x08, 0x6C, 0x9C, 0x28, 0x85}};
  virtual ~IObjectRegistry() = default;
  // Keys are the lower-cased names; a key already present raises EListError
  // "Duplicates not allowed" and changes nothing.
  virtual void RegisterObjectClass(TomObjectClass aClass) = 0;
  virtual void RegisterObjectClassAlias(TomObjectClass aClass, const std::string& aAliasName) = 0;
  // The class registered under aName in any letter case, or null.
  virtual TomObjectClass GetObjectClass(const std::string& aName) const = 0;
  // Once per key, in no particular order.
  virtual void ForEach(const TProcOfObjectClass& Proc) const = 0;
};

class TObjectRegistry final : public IObjectRegistry {
 public:
  void RegisterObjectClass(TomObjectClass aClass) override;
  void RegisterObjectClassAlias(TomObjectClass aClass, const std::string& aAliasName) override;
  TomObjectClass GetObjectClass(const std::string& aName) const override;
  void ForEach(const TProcOfObjectClass& Proc) const override;

 private:
  void AddKey(const std::string& aKey, TomObjectClass aClass);
  std::unordered_map<std::string, TomObjectClass> fRegistry;
};

// The process-wide registry.
std::shared_ptr<IObjectRegistry> ObjectRegistry();

// Registers T with the process-wide registry when constructed; a record unit
// declares one at namespace scope.
template <class T>
struct TomClassRegistration {
  TomClassRegistration() { ObjectRegistry()->RegisterObjectClass(T::ClassInfo()); }
};

// ---- Routines for defaults ----

// Names the signed-in user of a client program; empty unless a host sets it.
extern std::string SessionUserName;

// The value of an integer primary key (a TomIntegerProperty or
// TomInt64Property), -1 while null; EInvalidCast for any other kind or none.
std::int64_t PrimaryIntValue(const TOmProperty* aKey);

// A freshly generated random GUID.
TGUID NewRecordGuid();
// "<SessionUserName> as " when set, then USERDOMAIN\USERNAME on COMPUTERNAME.
std::string CurrentUserStamp();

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

// ---- Criteria ----

// The condition text the engine places after WHERE.
class IOmDBCriteria {
 public:
  static constexpr TGUID IID{
      0x654302C3, 0x6DAB, 0x497E, {0xA7, 0x42, 0x0E, 0xF9, 0x3C, 0xA8, 0xDA, 0x05}};
  virtual ~IOmDBCriteria() = default;
  virtual std::string GetExpression() const = 0;
};

// A ready condition text.
class TomSimpleCriteria final : public IOmDBCriteria {
 public:
  explicit TomSimpleCriteria(std::string WhereClause) : fWhereClause(std::move(WhereClause)) {}
  std::string GetExpression() const override { return fWhereClause; }

 private:
  std::string fWhereClause;
};

// A comparison of a column with a value. Only aProperty's field name is used,
// so a template property serves.
class TomPropertyIsValue final : public IOmDBCriteria {
 public:
  // F=value
  TomPropertyIsValue(const TOmProperty* aProperty, std::int64_t aValue);
  template <std::integral T>
  requires(!std::same_as<T, bool>) TomPropertyIsValue(const TOmProperty* aProperty, T aValue)
      : TomPropertyIsValue(aProperty, static_cast<std::int64_t>(aValue)) {}
  // F like 'pattern'
  TomPropertyIsValue(const TOmProperty* aProperty, const std::string& aValue);
  TomPropertyIsValue(const TOmProperty* aProperty, const char* aValue)
      : TomPropertyIsValue(aProperty, std::string(aValue)) {}
  // F='{GUID}'
  TomPropertyIsValue(const TOmProperty* aProperty, const TGUID& aValue);
  // F, or not F
  TomPropertyIsValue(const TOmProperty* aProperty, bool aValue);
  // F in (1,2,3)
  TomPropertyIsValue(const TOmProperty* aProperty, const std::vector<std::int32_t>& aValues);
  // F=<text of aValueProperty>, quoted when that property answers IomDbQuoteValue
  TomPropertyIsValue(const TOmProperty* aProperty, const TOmProperty* aValueProperty);
  // The whole day as a half-open range when aDateOnly or without time part,
  // else equality with the regional text.
  TomPropertyIsValue(const TOmProperty* aProperty, TDateTime aValue, bool aDateOnly);

  std::string GetExpression() const override { return fWhereClause; }

 private:
  std::string fWhereClause;
};

// Encloses aText in single quotes, doubling the quotes inside it.
std::string QuotedSQLText(const std::string& aText);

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
  // The condition selecting the parent's items; empty when the item class has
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
