// Typed column values: the constant column definition, the property base class
// with its null state and dirty flag, and the nine property kinds.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>

#include "Platform/FlagSet.h"
#include "Platform/SysTypes.h"
#include "Platform/Value.h"
#include "Shared/core/omPartBlock.h"

namespace zorb {

class TOmObject;

// Asks aObject for the capability I: the object itself as I, or null when it
// does not answer I. A missing capability is an ordinary answer.
template <class I, class T>
I* Supports(T* aObject) {
  return dynamic_cast<I*>(aObject);
}

template <class I, class T>
const I* Supports(const T* aObject) {
  return dynamic_cast<const I*>(aObject);
}

enum TOmPropFlags : std::uint8_t {
  pfNullable = 0,
  pfWritable = 1,
  pfTransient = 2,
  pfReadOnly = 3,
  pfPrimaryKey = 4,
  pfRecordGuid = 5,
  pfProtected = 6,
  pfVersion = 7,
  pfHidden = 8,
  pfCreatedBy = 9,
  pfCreatedOn = 10,
  pfModifiedBy = 11,
  pfModifiedOn = 12,
  pfNotReportable = 13,
};

// The object model's name for the flag sets of its definitions.
template <class TEnum, class TBits>
using TomFlagSet = TFlagSet<TEnum, TBits>;

using TOmPropFlagsSet = TomFlagSet<TOmPropFlags, std::uint16_t>;

// The constant description of one column, shared by every instance of a class.
// Properties point at it and never own it, so it must outlive them (static
// storage for declared columns; shared ownership for columns built at run time).
struct TOmPropertyDef {
  std::string FieldName;  // the column name, at most 40 characters
  std::string Caption;    // display caption, at most 50 characters
  TOmPropFlagsSet Flags;
};
using pOmPropertyDef = const TOmPropertyDef*;

// The one GUID text form of the system: 38 characters, braced, upper case.
std::string GuidToText(const TGUID& aGuid);

// Raises the object model's internal error: an EAssertionFailed whose text is
// aMessage followed by the unit and line of the caller.
[[noreturn]] void OmInternalError(const std::string& aMessage,
                                  std::source_location aWhere = std::source_location::current());

// Optional change notification of a property kind; no kind of the object model
// answers it.
class IomPropertyChange {
 public:
  static constexpr TGUID IID{
      0xC3B47189, 0x8922, 0x4C7C, {0xB7, 0xEF, 0x95, 0x2C, 0x80, 0x87, 0x0D, 0xEE}};
  virtual void Changed() = 0;

 protected:
  ~IomPropertyChange() = default;
};

// Marker: the property's text is written into SQL as a string literal.
class IomDbQuoteValue {
 public:
  static constexpr TGUID IID{
      0x3541FDA9, 0x7B45, 0x48CA, {0xA1, 0xFE, 0x8E, 0x5E, 0x15, 0xAA, 0x6F, 0x70}};

 protected:
  ~IomDbQuoteValue() = default;
};

class TOmProperty;

// The kind of a property: which of the object model's value classes it is (or
// derives from), so that code handling every kind switches once instead of
// trying casts. A class derived from a kind reports that kind; TomDateProperty
// reports Date. Other is any property that is none of the kinds.
enum class TomPropertyKind : std::uint8_t {
  Other,
  String,
  Integer,
  Int64,
  Double,
  Currency,
  Boolean,
  DateTime,
  Date,
  Guid,
};

// The property used as key when objects of a class are listed.
class IomListKeyValue {
 public:
  static constexpr TGUID IID{
      0xE53174C0, 0x8789, 0x414A, {0xA0, 0xEA, 0x48, 0x0A, 0x33, 0x4E, 0x4C, 0xE5}};
  virtual TOmProperty* GetListKeyValue() const = 0;

 protected:
  ~IomListKeyValue() = default;
};

// The property shown when objects of a class are listed.
class IomListDisplayValue {
 public:
  static constexpr TGUID IID{
      0xB2ABF38B, 0x81B4, 0x454E, {0xB7, 0x34, 0x9E, 0xDD, 0xD8, 0x03, 0xDE, 0x43}};
  virtual TOmProperty* GetListDisplayValue() const = 0;

 protected:
  ~IomListDisplayValue() = default;
};

// One column value with its null state and dirty flag. A property created with
// a parent object belongs to that object, which frees it; one created without a
// parent belongs to its creator.
class TOmProperty {
 public:
  // A property of a kind of its own (TomPropertyKind::Other).
  TOmProperty(TOmObject* aParentObject, pOmPropertyDef aPropertyDef)
      : TOmProperty(aParentObject, aPropertyDef, TomPropertyKind::Other) {}
  virtual ~TOmProperty() = default;
  TOmProperty(const TOmProperty&) = delete;
  TOmProperty& operator=(const TOmProperty&) = delete;

  // Properties are parts of their object's block while its class's Create
  // builds it (TomPartBlockScope).
  static void* operator new(std::size_t aSize) { return AllocateObjectPart(aSize); }
  static void operator delete(void* aPart) noexcept { FreeObjectPart(aPart); }
  static void* operator new(std::size_t, std::align_val_t) = delete;

  virtual std::string FieldType() const = 0;
  const std::string& FieldName() const { return fPropertyDef->FieldName; }
  TOmPropFlagsSet Flags() const { return fPropertyDef->Flags; }
  pOmPropertyDef PropertyDef() const { return fPropertyDef; }
  int Index() const { return fIndex; }
  // Set once by the kind's constructor.
  TomPropertyKind Kind() const { return fKind; }

  bool IsNullable() const { return Flags().Contains(pfNullable); }
  bool IsWritable() const { return Flags().Contains(pfWritable); }
  bool IsTransient() const { return Flags().Contains(pfTransient); }
  bool IsReadOnly() const { return Flags().Contains(pfReadOnly); }
  bool IsRecordGuid() const { return Flags().Contains(pfRecordGuid); }
  bool IsProtected() const { return Flags().Contains(pfProtected); }
  bool IsHidden() const { return Flags().Contains(pfHidden); }
  bool IsPrimaryKey() const { return Flags().Contains(pfPrimaryKey); }
  bool IsReportable() const { return !Flags().Contains(pfNotReportable); }

  bool IsDirty() const { return fIsDirty; }
  virtual void SetIsDirty(bool aValue);
  virtual bool IsNull() const;
  // Raises the internal error when setting a property null that is not nullable.
  virtual void SetIsNull(bool aValue);

  // Empty while null, else the value (date kinds as their text, GUIDs braced).
  virtual TValue AsTValue() const = 0;
  // Stores a value given as any content; empty clears the property.
  virtual void SetAsTValue(const TValue& aValue);

  TOmObject* ParentObj() const { return fParentObject; }
  bool IsLoading() const { return fIsLoading; }
  std::intptr_t Tag() const { return fTag; }
  void SetTag(std::intptr_t aTag) { fTag = aTag; }

  // Makes a nullable property null and resets the stored value.
  virtual void Clear();
  // Negative, zero or positive for before, equal to or after aToProperty,
  // which must be of the same kind (EInvalidCast otherwise).
  virtual int Compare(const TOmProperty* aToProperty) const = 0;
  // Takes aSource's null state and value and, unless aValueOnly, its dirty flag.
  virtual void CopyFrom(const TOmProperty* aSource, bool aValueOnly);
  // Sets null state and value as loaded data; the change hook stays silent.
  void LoadValue(bool aIsNull, const TValue& aValue);

  virtual std::string ToString() const;
  virtual std::int32_t GetHashCode() const;

 protected:
  // The constructor of the object model's kinds.
  TOmProperty(TOmObject* aParentObject, pOmPropertyDef aPropertyDef, TomPropertyKind aKind);
  // Calls IomPropertyChange::Changed when answered and not loading.
  virtual void DoChanged();
  // The part of Clear and SetIsNull shared by the kinds.
  void SetNullFlag(bool aValue) { fIsNull = aValue; }
  // Value writers: the stored value changed, so the property is not null and dirty.
  void MarkValueWritten();
  // The kind's own value reset of Clear.
  virtual void ResetValue() = 0;

 private:
  pOmPropertyDef fPropertyDef;
  TOmObject* fParentObject;
  bool fIsDirty;
  bool fIsNull;
  bool fIsLoading = false;
  TomPropertyKind fKind;  // in the padding after the flags: no larger property
  int fIndex;
  std::intptr_t fTag = 0;
};

class TomStringProperty : public TOmProperty, public IomDbQuoteValue {
 public:
  TomStringProperty(TOmObject* aParentObject, pOmPropertyDef aPropertyDef,
                    const std::string& aDefault = {});
  std::string FieldType() const override { return "string"; }
  // Empty text while null.
  virtual const std::string& Value() const;
  virtual void SetValue(const std::string& aValue);
  TValue AsTValue() const override;
  void SetAsTValue(const TValue& aValue) override;
  int Compare(const TOmProperty* aToProperty) const override;
  void CopyFrom(const TOmProperty* aSource, bool aValueOnly) override;
  std::string ToString() const override;
  std::int32_t GetHashCode() const override;
  // The stored text, whatever the null state.
  const std::string& StoredValue() const { return fValue; }

 protected:
  void ResetValue() override { fValue.clear(); }

 private:
  std::string fValue;
};

class TomIntegerProperty : public TOmProperty {
 public:
  TomIntegerProperty(TOmObject* aParentObject, pOmPropertyDef aPropertyDef,
                     std::int32_t aDefault = -1);
  std::string FieldType() const override { return "integer"; }
  // -1 while null.
  virtual std::int32_t Value() const;
  void SetValue(std::int32_t aValue);
  TValue AsTValue() const override;
  void SetAsTValue(const TValue& aValue) override;
  int Compare(const TOmProperty* aToProperty) const override;
  void CopyFrom(const TOmProperty* aSource, bool aValueOnly) override;
  std::string ToString() const override;
  std::int32_t GetHashCode() const override;
  std::int32_t StoredValue() const { return fValue; }

 protected:
  void ResetValue() override { fValue = 0; }

 private:
  std::int32_t fValue = 0;
};

class TomInt64Property : public TOmProperty {
 public:
  TomInt64Property(TOmObject* aParentObject, pOmPropertyDef aPropertyDef,
                   std::int64_t aDefault = -1);
  std::string FieldType() const override { return "int64"; }
  // -1 while null.
  virtual std::int64_t Value() const;
  void SetValue(std::int64_t aValue);
  TValue AsTValue() const override;
  void SetAsTValue(const TValue& aValue) override;
  int Compare(const TOmProperty* aToProperty) const override;
  void CopyFrom(const TOmProperty* aSource, bool aValueOnly) override;
  std::string ToString() const override;
  std::int32_t GetHashCode() const override;
  std::int64_t StoredValue() const { return fValue; }

 protected:
  void ResetValue() override { fValue = 0; }

 private:
  std::int64_t fValue = 0;
};

class TomDoubleProperty : public TOmProperty {
 public:
  TomDoubleProperty(TOmObject* aParentObject, pOmPropertyDef aPropertyDef, double aDefault = 0.0);
  std::string FieldType() const override { return "double"; }
  // The stored value, whatever the null state.
  double Value() const { return fValue; }
  void SetValue(double aValue);
  TValue AsTValue() const override;
  void SetAsTValue(const TValue& aValue) override;
  int Compare(const TOmProperty* aToProperty) const override;
  void CopyFrom(const TOmProperty* aSource, bool aValueOnly) override;
  std::string ToString() const override;
  std::int32_t GetHashCode() const override;

 protected:
  void ResetValue() override { fValue = 0.0; }

 private:
  double fValue = 0.0;
};

class TomCurrencyProperty : public TOmProperty {
 public:
  TomCurrencyProperty(TOmObject* aParentObject, pOmPropertyDef aPropertyDef,
                      Currency aDefault = Currency{});
  std::string FieldType() const override { return "currency"; }
  // The stored value, whatever the null state.
  Currency Value() const { return fValue; }
  void SetValue(Currency aValue);
  TValue AsTValue() const override;
  void SetAsTValue(const TValue& aValue) override;
  int Compare(const TOmProperty* aToProperty) const override;
  void CopyFrom(const TOmProperty* aSource, bool aValueOnly) override;
  std::string ToString() const override;
  std::int32_t GetHashCode() const override;

 protected:
  void ResetValue() override { fValue = Currency{}; }

 private:
  Currency fValue;
};

class TomBooleanProperty : public TOmProperty {
 public:
  TomBooleanProperty(TOmObject* aParentObject, pOmPropertyDef aPropertyDef, bool aDefault = false);
  std::string FieldType() const override { return "boolean"; }
  // The stored value, whatever the null state.
  bool Value() const { return fValue; }
  void SetValue(bool aValue);
  TValue AsTValue() const override;
  void SetAsTValue(const TValue& aValue) override;
  int Compare(const TOmProperty* aToProperty) const override;
  void CopyFrom(const TOmProperty* aSource, bool aValueOnly) override;
  std::string ToString() const override;
  std::int32_t GetHashCode() const override;

 protected:
  void ResetValue() override { fValue = false; }

 private:
  bool fValue = false;
};

class TomDateTimeProperty : public TOmProperty, public IomDbQuoteValue {
 public:
  TomDateTimeProperty(TOmObject* aParentObject, pOmPropertyDef aPropertyDef,
                      TDateTime aDefault = 0.0)
      : TomDateTimeProperty(aParentObject, aPropertyDef, aDefault, TomPropertyKind::DateTime) {}
  std::string FieldType() const override { return "datetime"; }
  // The stored value, whatever the null state.
  TDateTime Value() const { return fValue; }
  void SetValue(TDateTime aValue);
  TValue AsTValue() const override;
  void SetAsTValue(const TValue& aValue) override;
  int Compare(const TOmProperty* aToProperty) const override;
  void CopyFrom(const TOmProperty* aSource, bool aValueOnly) override;
  std::string ToString() const override;
  std::int32_t GetHashCode() const override;

 protected:
  void ResetValue() override { fValue = 0.0; }
  // For TomDateProperty, which is a date-time of its own kind.
  TomDateTimeProperty(TOmObject* aParentObject, pOmPropertyDef aPropertyDef, TDateTime aDefault,
                      TomPropertyKind aKind);

 private:
  TDateTime fValue = 0.0;
};

// A date-time that prints as a date only.
class TomDateProperty : public TomDateTimeProperty {
 public:
  TomDateProperty(TOmObject* aParentObject, pOmPropertyDef aPropertyDef, TDateTime aDefault = 0.0)
      : TomDateTimeProperty(aParentObject, aPropertyDef, aDefault, TomPropertyKind::Date) {}
  std::string FieldType() const override { return "date"; }
  std::string ToString() const override;
};

class TomGuidProperty : public TOmProperty, public IomDbQuoteValue {
 public:
  // Always takes aDefault; dirty afterwards only when it is the record GUID.
  TomGuidProperty(TOmObject* aParentObject, pOmPropertyDef aPropertyDef, const TGUID& aDefault);
  // aDefault in the braced form, or empty for none; a malformed text raises
  // EConvertError before the property exists.
  TomGuidProperty(TOmObject* aParentObject, pOmPropertyDef aPropertyDef,
                  const std::string& aDefault = {});
  TomGuidProperty(TOmObject* aParentObject, pOmPropertyDef aPropertyDef, const char* aDefault)
      : TomGuidProperty(aParentObject, aPropertyDef, std::string(aDefault)) {}
  std::string FieldType() const override { return "guid"; }
  // The all-zero GUID while null.
  virtual TGUID Value() const;
  virtual void SetValue(const TGUID& aValue);
  TValue AsTValue() const override;
  void SetAsTValue(const TValue& aValue) override;
  int Compare(const TOmProperty* aToProperty) const override;
  void CopyFrom(const TOmProperty* aSource, bool aValueOnly) override;
  std::string ToString() const override;
  std::int32_t GetHashCode() const override;
  const TGUID& StoredValue() const { return fValue; }

 protected:
  void ResetValue() override { fValue = TGUID{}; }

 private:
  struct TTextDefault {
    bool Present;
    TGUID Guid;
  };
  static TTextDefault ParseDefault(const std::string& aDefault);
  TomGuidProperty(TOmObject* aParentObject, pOmPropertyDef aPropertyDef, TTextDefault aDefault);

  TGUID fValue;
};

// ASCII-case-insensitive ordinal comparison of two texts by their UTF-16 code
// units; negative, zero or positive.
int CompareTextOrdinal(const std::string& aLeft, const std::string& aRight);

}  // namespace zorb
