// Persistent objects: the class descriptor, the object interfaces, and
// TOmObject with its property list and its copy rules.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/SysTypes.h"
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

// The value of an integer primary key (a TomIntegerProperty or
// TomInt64Property), -1 while null; EInvalidCast for any other kind or none.
std::int64_t PrimaryIntValue(const TOmProperty* aKey);

// Raises EListError "List index out of bounds (<aIndex>)".
[[noreturn]] void RaiseListIndex(int aIndex);
// aObject's property at aIndex; the list-index error where it has none.
TOmProperty* ExistingProperty(const TOmObject* aObject, int aIndex);

}  // namespace zorb
