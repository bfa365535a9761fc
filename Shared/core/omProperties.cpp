/*
 * Holds the behaviour shared by all properties (null state, dirty flag, loading, copying) and, for
 * each value kind, its storing, conversion, comparison and hashing. A value write goes through the
 * kind's SetValue, which returns at once when the stored value is equal and otherwise stores it
 * and calls MarkValueWritten to drop the null state and set the dirty flag. Values of any content
 * enter through SetAsTValue, which converts them first; LoadValue wraps that call so that the
 * change hook stays silent. The null flag and the stored value are separate, so a null property
 * still has a stored value, and GetHashCode of the kinds reads that one. Overrides of CopyFrom
 * call the base first for the flags and then take the value.
 */
#include "Shared/core/omProperties.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <typeinfo>

#include "Platform/AsciiText.h"
#include "Platform/DateUtils.h"
#include "Platform/Exceptions.h"
#include "Platform/Lookup3.h"
#include "Platform/TextConversions.h"
#include "Platform/TypeNames.h"
#include "Platform/Unicode.h"
#include "Shared/core/omCore.h"

namespace zorb {

static_assert(std::endian::native == std::endian::little,
              "stored values are hashed in their little-endian byte form");
// HashStored hashes a GUID's whole memory. The fields add up to 4 + 2 + 2 + 8 = 16 bytes, so this
// size also means there is no padding whose undefined content could change the hash.
static_assert(sizeof(TGUID) == 16, "a GUID is stored as 16 bytes");
// The three flags and the kind fill the room of one int, so the kind costs no
// space in a property.
static_assert(sizeof(TOmProperty) <= 3 * sizeof(void*) + 2 * sizeof(int) + sizeof(std::intptr_t),
              "a property grew");

namespace {

// The seed is fixed at 0, so equal bytes give equal hashes in every run. The unsigned 32-bit
// result is reinterpreted as signed, so hashes can be negative: 0xFFFFFFFF becomes -1.
std::int32_t HashBytes(const void* aData, std::size_t aLength) {
  return static_cast<std::int32_t>(hashlittle(aData, aLength, 0));
}

// Hashes the value's bytes in memory, so T must be trivially copyable and free of padding.
// Equality here means equal bytes, not operator==.
template <class T>
std::int32_t HashStored(const T& aValue) {
  unsigned char bytes[sizeof(T)];
  std::memcpy(bytes, &aValue, sizeof(T));
  return HashBytes(bytes, sizeof(T));
}

// Gives aProperty as TKind or raises EInvalidCast, also for a null pointer, because dynamic_cast
// of null yields null. A class derived from the kind fails the exact test but passes the cast: a
// TomDateProperty is accepted where TomDateTimeProperty is asked for.
template <class TKind>
const TKind& SameKind(const TOmProperty* aProperty) {
  // The exact kind is the common case and much cheaper to test.
  if (aProperty != nullptr && typeid(*aProperty) == typeid(TKind)) {
    return static_cast<const TKind&>(*aProperty);
  }
  const auto* kind = dynamic_cast<const TKind*>(aProperty);
  if (kind == nullptr) {
    throw EInvalidCast();
  }
  return *kind;
}

// Needs only operator<, and cannot overflow as a subtraction could: the smallest 32-bit integer
// minus 1 does not fit in an int.
template <class T>
int Order(const T& aLeft, const T& aRight) {
  return aLeft < aRight ? -1 : (aRight < aLeft ? 1 : 0);
}

// By the whole millisecond each value falls in. Values without a date (NaN,
// infinities, beyond the calendar) order by their number, NaN first, so that
// sorting stays consistent.
int CompareDateTimes(TDateTime aLeft, TDateTime aRight) {
  if (IsDateTimeInRange(aLeft) && IsDateTimeInRange(aRight)) {
    // Two values inside the same millisecond count as equal here even when their doubles differ.
    return Order(DateTimeToMilliseconds(aLeft), DateTimeToMilliseconds(aRight));
  }
  const bool leftNaN = std::isnan(aLeft);
  const bool rightNaN = std::isnan(aRight);
  if (leftNaN || rightNaN) {
    // With only the left one NaN this is 0 - 1 = -1, so NaN comes first; with only the right one
    // it is 1, and two NaNs give 0.
    return static_cast<int>(rightNaN) - static_cast<int>(leftNaN);
  }
  return Order(aLeft, aRight);
}

}  // namespace

std::string GuidToText(const TGUID& aGuid) {
  return GUIDToString(aGuid);
}

// The default for aWhere is evaluated where the function is called, so it names the caller and has
// to be handed on to Assert. The abort keeps the promise of [[noreturn]], which callers depend on
// to continue without a return value.
void OmInternalError(const std::string& aMessage, std::source_location aWhere) {
  Assert(false, aMessage, aWhere);
  std::abort();  // not reached: Assert raised
}

// Walks the bytes while they agree after folding a to z to upper case, and decides at the first
// difference. Only the sign of the result has meaning: "abc" against "ABD" gives 'C' - 'D' = -1.
// The texts are converted to UTF-16 only when that difference lies between two non-ASCII bytes, so
// ordinary comparisons allocate nothing here.
int CompareTextOrdinal(const std::string& aLeft, const std::string& aRight) {
  const std::size_t common = std::min(aLeft.size(), aRight.size());
  for (std::size_t i = 0; i < common; ++i) {
    const char left = UpperCaseAscii(aLeft[i]);
    const char right = UpperCaseAscii(aRight[i]);
    if (left == right) {
      continue;
    }
    const auto leftByte = static_cast<unsigned char>(left);
    const auto rightByte = static_cast<unsigned char>(right);
    if (leftByte < 0x80 || rightByte < 0x80) {
      // An ASCII character against anything else orders the same in UTF-8
      // bytes as in UTF-16 code units.
      return static_cast<int>(leftByte) - static_cast<int>(rightByte);
    }
    // Two non-ASCII characters: UTF-16 puts the supplementary planes before
    // U+E000..U+FFFF, which UTF-8 byte order does not, so compare code units.
    const std::u16string leftUnits = Utf8ToUtf16(aLeft);
    // For example, U+FFFD starts with byte EF and U+1F600 with F0, so bytes would put U+FFFD
    // first; in code units the second starts with D83D, which is below FFFD, and comes first.
    const std::u16string rightUnits = Utf8ToUtf16(aRight);
    const std::size_t units = std::min(leftUnits.size(), rightUnits.size());
    // Starts again from the beginning, because a byte position does not tell the code unit
    // position. The units come from the unfolded texts, so ASCII letters have to be folded again
    // or a prefix differing only in case would decide the order.
    for (std::size_t k = 0; k < units; ++k) {
      char16_t a = leftUnits[k];
      char16_t b = rightUnits[k];
      if (a >= u'a' && a <= u'z')
        a = static_cast<char16_t>(a - 32);
      if (b >= u'a' && b <= u'z')
        b = static_cast<char16_t>(b - 32);
      if (a != b) {
        return static_cast<int>(a) - static_cast<int>(b);
      }
    }
    return static_cast<int>(leftUnits.size()) - static_cast<int>(rightUnits.size());
  }
  // One text is the beginning of the other, apart from ASCII case: the shorter comes first, so
  // "AB" is before "abc", and equal lengths give 0.
  return aLeft.size() < aRight.size() ? -1 : (aLeft.size() > aRight.size() ? 1 : 0);
}

// ---- TOmProperty ----

TOmProperty::TOmProperty(TOmObject* aParentObject, pOmPropertyDef aPropertyDef,
                         TomPropertyKind aKind)
    : fPropertyDef(aPropertyDef),
      fParentObject(aParentObject),
      fIsDirty(aPropertyDef->Flags.Contains(pfPrimaryKey)),
      fIsNull(aPropertyDef->Flags.Contains(pfNullable)),
      fKind(aKind),
      fIndex(-1) {
  // Runs before the constructor of the kind, so the parent receives a pointer to a property whose
  // derived part does not exist yet: AddProperty must not use its value or call its kind's virtual
  // methods. Without a parent the index stays -1.
  if (aParentObject != nullptr) {
    fIndex = aParentObject->AddProperty(this);
  }
}

// An override sees only the changes made through this method. SetIsNull, and CopyFrom with
// aValueOnly, assign the flag directly.
void TOmProperty::SetIsDirty(bool aValue) {
  fIsDirty = aValue;
}

bool TOmProperty::IsNull() const {
  return fIsNull;
}

// Changes the flag only and keeps the stored value, unlike Clear. An integer holding 5 reads -1
// after SetIsNull(true) and 5 again after SetIsNull(false). The dirty flag is set only when the
// null state really changes.
void TOmProperty::SetIsNull(bool aValue) {
  if (aValue) {
    if (!IsNullable()) {
      OmInternalError("Internal Error (Property is not nullable).");
    }
    if (!fIsNull) {
      fIsNull = true;
      fIsDirty = true;
    }
  } else if (fIsNull) {
    fIsNull = false;
    fIsDirty = true;
  }
  // Reached on every call that does not raise, also when the null state was already the requested
  // one.
  DoChanged();
}

// A kind that does not override this ignores the value, and LoadValue then sets nothing but its
// null state.
void TOmProperty::SetAsTValue(const TValue&) {}

void TOmProperty::DoChanged() {
  // Loading can get here through Clear: LoadValue with aIsNull false and an empty value makes the
  // property null again, and that must not notify.
  if (fIsLoading) {
    return;
  }
  if (auto* hook = Supports<IomPropertyChange>(this)) {
    hook->Changed();
  }
}

// SetAsTValue of the kinds comes here for an empty value, so giving an empty value to a property
// that is not nullable raises the internal error, also while loading.
void TOmProperty::Clear() {
  if (!IsNullable()) {
    OmInternalError("Internal Error (attempt to clear non-nullable property " + FieldName() + ").");
  }
  if (!fIsNull) {
    fIsNull = true;
    SetIsDirty(true);
    DoChanged();
  }
  // Also done when the property was null already, because SetIsNull(true) leaves the old value
  // stored and comparison and hashing would still see it.
  ResetValue();
}

// aSource must not be null. The nullability test looks at the definitions, not the current state:
// a nullable source is refused by a non-nullable target even while it holds a value. The test
// comes first, so a refusal changes nothing.
void TOmProperty::CopyFrom(const TOmProperty* aSource, bool aValueOnly) {
  if (!IsNullable() && aSource->IsNullable()) {
    OmInternalError("Internal Error (Property is not nullable and aSource is nullable).");
  }
  if (!aValueOnly) {
    SetIsDirty(aSource->IsDirty());
  }
  if (aSource->IsNull() != fIsNull) {
    fIsNull = aSource->IsNull();
    // Without aValueOnly the dirty flag has just been taken from aSource and must stay as copied.
    if (aValueOnly) {
      fIsDirty = true;
    }
  }
}

void TOmProperty::LoadValue(bool aIsNull, const TValue& aValue) {
  // The destructor resets the flag even when converting the value throws; otherwise the property
  // would stay in loading state and never notify again.
  struct TLoadingScope {
    bool& fFlag;
    explicit TLoadingScope(bool& aFlag) : fFlag(aFlag) { fFlag = true; }
    ~TLoadingScope() { fFlag = false; }
  } scope(fIsLoading);
  // Set before the value, because SetAsTValue may leave the null state alone: a string never
  // clears it, and a number equal to the stored one returns early. Loading 0 into a new nullable
  // integer would otherwise leave it null.
  fIsNull = aIsNull;
  SetAsTValue(aValue);
}

// Call it after the new value is stored. The null flag is assigned directly because
// SetIsNull(false) would also run DoChanged.
void TOmProperty::MarkValueWritten() {
  if (fIsNull) {
    fIsNull = false;
    fIsDirty = true;
  }
  SetIsDirty(true);
}

std::string TOmProperty::ToString() const {
  if (IsNull()) {
    return "(null)";
  }
  return "(" + UnqualifiedTypeName(typeid(*this)) + ")";
}

// Identity, not value: the hash comes from the object's address, of which only the low 32 bits
// remain on a 64-bit platform. Kinds that hash by value override it.
std::int32_t TOmProperty::GetHashCode() const {
  return static_cast<std::int32_t>(reinterpret_cast<std::uintptr_t>(this));
}

// ---- TomStringProperty ----

TomStringProperty::TomStringProperty(TOmObject* aParentObject, pOmPropertyDef aPropertyDef,
                                     const std::string& aDefault)
    : TOmProperty(aParentObject, aPropertyDef, TomPropertyKind::String) {
  // Writing through SetValue is what takes a nullable property out of its initial null state. The
  // flag is then reset so that a default does not count as a change, which also undoes the dirty
  // state a primary key starts with. An empty default writes nothing.
  if (!aDefault.empty()) {
    SetValue(aDefault);
    SetIsDirty(false);
  }
}

// Returns a reference, so the null case needs a text that outlives the call. Otherwise the
// reference is to the stored text itself and shows later writes.
const std::string& TomStringProperty::Value() const {
  static const std::string kEmpty;
  return IsNull() ? kEmpty : fValue;
}

void TomStringProperty::SetValue(const std::string& aValue) {
  if (aValue == fValue) {
    return;
  }
  fValue = aValue;
  MarkValueWritten();
}

TValue TomStringProperty::AsTValue() const {
  return IsNull() ? TValue() : TValue(fValue);
}

// Unlike the other kinds this bypasses SetValue, so the caller sets the flags. LoadValue does so
// for the null state: loading "abc" with aIsNull false gives a property that is not null and whose
// dirty flag is unchanged.
void TomStringProperty::SetAsTValue(const TValue& aValue) {
  if (aValue.IsEmpty()) {
    Clear();
    return;
  }
  // Text is taken as it is, without touching the null state or dirty flag.
  fValue = aValue.AsString();
}

int TomStringProperty::Compare(const TOmProperty* aToProperty) const {
  return CompareTextOrdinal(fValue, SameKind<TomStringProperty>(aToProperty).fValue);
}

void TomStringProperty::CopyFrom(const TOmProperty* aSource, bool aValueOnly) {
  TOmProperty::CopyFrom(aSource, aValueOnly);
  // Value() is empty for a null source, so text still stored behind its null flag is not carried
  // over.
  fValue = SameKind<TomStringProperty>(aSource).Value();
}

std::string TomStringProperty::ToString() const {
  return IsNull() ? std::string() : fValue;
}

// Hashes UTF-16 code units, with the length in bytes: "ab" is the four bytes 61 00 62 00. Case
// counts here but not in Compare, so "ab" and "AB" compare equal and are hashed from different
// bytes.
std::int32_t TomStringProperty::GetHashCode() const {
  const std::u16string units = Utf8ToUtf16(fValue);
  return HashBytes(units.data(), units.size() * sizeof(char16_t));
}

// ---- TomIntegerProperty ----

TomIntegerProperty::TomIntegerProperty(TOmObject* aParentObject, pOmPropertyDef aPropertyDef,
                                       std::int32_t aDefault)
    : TOmProperty(aParentObject, aPropertyDef, TomPropertyKind::Integer) {
  // -1 stands for no default, matching what Value() reports while null; the stored value then
  // remains 0.
  if (aDefault != -1) {
    SetValue(aDefault);
    SetIsDirty(false);
  }
}

// A stored -1 reads the same as null, so use IsNull to tell them apart.
std::int32_t TomIntegerProperty::Value() const {
  return IsNull() ? -1 : fValue;
}

void TomIntegerProperty::SetValue(std::int32_t aValue) {
  if (aValue == fValue) {
    return;
  }
  fValue = aValue;
  MarkValueWritten();
}

TValue TomIntegerProperty::AsTValue() const {
  return IsNull() ? TValue() : TValue(fValue);
}

// The conversion is finished before SetValue is entered, so if it throws, this method has changed
// neither value nor flags. The other numeric kinds, booleans and date-times follow the same
// pattern.
void TomIntegerProperty::SetAsTValue(const TValue& aValue) {
  if (aValue.IsEmpty()) {
    Clear();
  } else if (aValue.Kind() == TValue::TKind::Text) {
    SetValue(StrToInt(aValue.AsString()));
  } else {
    SetValue(aValue.AsInteger());
  }
}

int TomIntegerProperty::Compare(const TOmProperty* aToProperty) const {
  return Order(fValue, SameKind<TomIntegerProperty>(aToProperty).Value());
}

void TomIntegerProperty::CopyFrom(const TOmProperty* aSource, bool aValueOnly) {
  TOmProperty::CopyFrom(aSource, aValueOnly);
  fValue = SameKind<TomIntegerProperty>(aSource).Value();
}

std::string TomIntegerProperty::ToString() const {
  return IsNull() ? std::string() : std::to_string(fValue);
}

std::int32_t TomIntegerProperty::GetHashCode() const {
  return fValue;
}

// ---- TomInt64Property ----

TomInt64Property::TomInt64Property(TOmObject* aParentObject, pOmPropertyDef aPropertyDef,
                                   std::int64_t aDefault)
    : TOmProperty(aParentObject, aPropertyDef, TomPropertyKind::Int64) {
  // -1 means no default, as for the 32-bit kind.
  if (aDefault != -1) {
    SetValue(aDefault);
    SetIsDirty(false);
  }
}

std::int64_t TomInt64Property::Value() const {
  return IsNull() ? -1 : fValue;
}

void TomInt64Property::SetValue(std::int64_t aValue) {
  if (aValue == fValue) {
    return;
  }
  fValue = aValue;
  MarkValueWritten();
}

TValue TomInt64Property::AsTValue() const {
  return IsNull() ? TValue() : TValue(static_cast<std::int64_t>(fValue));
}

void TomInt64Property::SetAsTValue(const TValue& aValue) {
  if (aValue.IsEmpty()) {
    Clear();
  } else if (aValue.Kind() == TValue::TKind::Text) {
    SetValue(StrToInt64(aValue.AsString()));
  } else {
    SetValue(aValue.AsInt64());
  }
}

int TomInt64Property::Compare(const TOmProperty* aToProperty) const {
  return Order(fValue, SameKind<TomInt64Property>(aToProperty).Value());
}

void TomInt64Property::CopyFrom(const TOmProperty* aSource, bool aValueOnly) {
  TOmProperty::CopyFrom(aSource, aValueOnly);
  fValue = SameKind<TomInt64Property>(aSource).Value();
}

std::string TomInt64Property::ToString() const {
  return IsNull() ? std::string() : std::to_string(fValue);
}

// Hashes all eight bytes, so the same number hashes differently here than in an integer property,
// whose hash is the number itself.
std::int32_t TomInt64Property::GetHashCode() const {
  return HashStored(fValue);
}

// ---- TomDoubleProperty ----

TomDoubleProperty::TomDoubleProperty(TOmObject* aParentObject, pOmPropertyDef aPropertyDef,
                                     double aDefault)
    : TOmProperty(aParentObject, aPropertyDef, TomPropertyKind::Double) {
  // 0.0 means no default, and a nullable property then stays null.
  if (aDefault != 0.0) {
    SetValue(aDefault);
    SetIsDirty(false);
  }
}

void TomDoubleProperty::SetValue(double aValue) {
  // A NaN never equals the stored value, so it is always written.
  if (aValue == fValue) {
    return;
  }
  fValue = aValue;
  MarkValueWritten();
}

TValue TomDoubleProperty::AsTValue() const {
  return IsNull() ? TValue() : TValue(fValue);
}

void TomDoubleProperty::SetAsTValue(const TValue& aValue) {
  if (aValue.IsEmpty()) {
    Clear();
  } else if (aValue.Kind() == TValue::TKind::Text) {
    SetValue(StrToFloat(aValue.AsString()));
  } else {
    SetValue(aValue.AsDouble());
  }
}

int TomDoubleProperty::Compare(const TOmProperty* aToProperty) const {
  const double a = fValue;
  const double b = SameKind<TomDoubleProperty>(aToProperty).fValue;
  // The tolerance is 1e-12 of the smaller magnitude, but at least 1e-12. For 1000 and
  // 1000.0000000005 it is 1e-9, the difference is 5e-10, and they are equal; 0.1 + 0.2 and 0.3 are
  // equal through the lower bound.
  const double tolerance = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-12, 1e-12);
  if (std::fabs(a - b) <= tolerance) {
    return 0;
  }
  return a < b ? -1 : 1;
}

void TomDoubleProperty::CopyFrom(const TOmProperty* aSource, bool aValueOnly) {
  TOmProperty::CopyFrom(aSource, aValueOnly);
  fValue = SameKind<TomDoubleProperty>(aSource).fValue;
}

std::string TomDoubleProperty::ToString() const {
  return IsNull() ? std::string() : FloatToStr(fValue);
}

// Uses the exact bits, so values that Compare finds equal within its tolerance can have different
// hashes.
std::int32_t TomDoubleProperty::GetHashCode() const {
  return HashStored(fValue);
}

// ---- TomCurrencyProperty ----

TomCurrencyProperty::TomCurrencyProperty(TOmObject* aParentObject, pOmPropertyDef aPropertyDef,
                                         Currency aDefault)
    : TOmProperty(aParentObject, aPropertyDef, TomPropertyKind::Currency) {
  if (aDefault.fValue != 0) {
    SetValue(aDefault);
    SetIsDirty(false);
  }
}

void TomCurrencyProperty::SetValue(Currency aValue) {
  if (aValue == fValue) {
    return;
  }
  fValue = aValue;
  MarkValueWritten();
}

TValue TomCurrencyProperty::AsTValue() const {
  return IsNull() ? TValue() : TValue(fValue);
}

void TomCurrencyProperty::SetAsTValue(const TValue& aValue) {
  if (aValue.IsEmpty()) {
    Clear();
  } else if (aValue.Kind() == TValue::TKind::Text) {
    SetValue(StrToCurr(aValue.AsString()));
  } else {
    SetValue(aValue.AsCurrency());
  }
}

int TomCurrencyProperty::Compare(const TOmProperty* aToProperty) const {
  // The stored integer counts ten-thousandths: 1.00 is 10000 and 1.0001 is 10001. Their difference
  // of 0.0001 is far above the tolerance of 1e-16, so the first orders before the second.
  const long double a = static_cast<long double>(fValue.fValue) / 10000.0L;
  const long double b =
      static_cast<long double>(SameKind<TomCurrencyProperty>(aToProperty).fValue.fValue) / 10000.0L;
  const long double tolerance = std::max(std::min(std::fabs(a), std::fabs(b)) * 1e-16L, 1e-16L);
  if (std::fabs(a - b) <= tolerance) {
    return 0;
  }
  return a < b ? -1 : 1;
}

void TomCurrencyProperty::CopyFrom(const TOmProperty* aSource, bool aValueOnly) {
  TOmProperty::CopyFrom(aSource, aValueOnly);
  fValue = SameKind<TomCurrencyProperty>(aSource).fValue;
}

std::string TomCurrencyProperty::ToString() const {
  return IsNull() ? std::string() : CurrToStr(fValue);
}

std::int32_t TomCurrencyProperty::GetHashCode() const {
  return HashStored(fValue.fValue);
}

// ---- TomBooleanProperty ----

TomBooleanProperty::TomBooleanProperty(TOmObject* aParentObject, pOmPropertyDef aPropertyDef,
                                       bool aDefault)
    : TOmProperty(aParentObject, aPropertyDef, TomPropertyKind::Boolean) {
  if (aDefault) {
    SetValue(aDefault);
    SetIsDirty(false);
  }
}

void TomBooleanProperty::SetValue(bool aValue) {
  if (aValue == fValue) {
    return;
  }
  fValue = aValue;
  MarkValueWritten();
}

TValue TomBooleanProperty::AsTValue() const {
  return IsNull() ? TValue() : TValue(fValue);
}

void TomBooleanProperty::SetAsTValue(const TValue& aValue) {
  if (aValue.IsEmpty()) {
    Clear();
  } else if (aValue.Kind() == TValue::TKind::Text) {
    SetValue(StrToBool(aValue.AsString()));
  } else {
    SetValue(aValue.AsBoolean());
  }
}

int TomBooleanProperty::Compare(const TOmProperty* aToProperty) const {
  // False orders before true.
  return Order(fValue, SameKind<TomBooleanProperty>(aToProperty).fValue);
}

void TomBooleanProperty::CopyFrom(const TOmProperty* aSource, bool aValueOnly) {
  TOmProperty::CopyFrom(aSource, aValueOnly);
  fValue = SameKind<TomBooleanProperty>(aSource).fValue;
}

std::string TomBooleanProperty::ToString() const {
  return IsNull() ? std::string() : BoolToStr(fValue);
}

std::int32_t TomBooleanProperty::GetHashCode() const {
  return fValue ? 1 : 0;
}

// ---- TomDateTimeProperty ----

TomDateTimeProperty::TomDateTimeProperty(TOmObject* aParentObject, pOmPropertyDef aPropertyDef,
                                         TDateTime aDefault, TomPropertyKind aKind)
    : TOmProperty(aParentObject, aPropertyDef, aKind) {
  if (aDefault != 0.0) {
    SetValue(aDefault);
    SetIsDirty(false);
  }
}

void TomDateTimeProperty::SetValue(TDateTime aValue) {
  if (aValue == fValue) {
    return;
  }
  fValue = aValue;
  MarkValueWritten();
}

// ToString is virtual, so a TomDateProperty gives its date-only text here without an override of
// its own.
TValue TomDateTimeProperty::AsTValue() const {
  return IsNull() ? TValue() : TValue(ToString());
}

void TomDateTimeProperty::SetAsTValue(const TValue& aValue) {
  if (aValue.IsEmpty()) {
    Clear();
  } else if (aValue.Kind() == TValue::TKind::Text) {
    SetValue(StrToDateTime(aValue.AsString()));
  } else {
    // A number is taken as the date-time value itself, without parsing.
    SetValue(aValue.AsDouble());
  }
}

int TomDateTimeProperty::Compare(const TOmProperty* aToProperty) const {
  return CompareDateTimes(fValue, SameKind<TomDateTimeProperty>(aToProperty).fValue);
}

void TomDateTimeProperty::CopyFrom(const TOmProperty* aSource, bool aValueOnly) {
  TOmProperty::CopyFrom(aSource, aValueOnly);
  fValue = SameKind<TomDateTimeProperty>(aSource).fValue;
}

std::string TomDateTimeProperty::ToString() const {
  return IsNull() ? std::string() : DateTimeToStr(fValue);
}

// Hashes the exact double, while Compare goes by whole milliseconds: two values can compare equal
// and still hash differently.
std::int32_t TomDateTimeProperty::GetHashCode() const {
  return HashStored(fValue);
}

// Only the text loses the time of day. The stored value keeps it, so two properties printing the
// same date can still compare as different.
std::string TomDateProperty::ToString() const {
  return IsNull() ? std::string() : DateToStr(Value());
}

// ---- TomGuidProperty ----

TomGuidProperty::TomGuidProperty(TOmObject* aParentObject, pOmPropertyDef aPropertyDef,
                                 const TGUID& aDefault)
    : TOmProperty(aParentObject, aPropertyDef, TomPropertyKind::Guid) {
  SetValue(aDefault);
  // Runs whether or not SetValue stored anything, and replaces the dirty state the base
  // constructor gave a primary key.
  SetIsDirty(IsRecordGuid());
}

TomGuidProperty::TomGuidProperty(TOmObject* aParentObject, pOmPropertyDef aPropertyDef,
                                 const std::string& aDefault)
    : TomGuidProperty(aParentObject, aPropertyDef, ParseDefault(aDefault)) {}

TomGuidProperty::TomGuidProperty(TOmObject* aParentObject, pOmPropertyDef aPropertyDef,
                                 TTextDefault aDefault)
    : TOmProperty(aParentObject, aPropertyDef, TomPropertyKind::Guid) {
  if (aDefault.Present) {
    SetValue(aDefault.Guid);
    SetIsDirty(false);
  }
}

// Parsed before the property registers with its parent, so that a malformed
// default leaves the parent untouched.
TomGuidProperty::TTextDefault TomGuidProperty::ParseDefault(const std::string& aDefault) {
  if (aDefault.empty()) {
    return {false, TGUID{}};
  }
  return {true, StringToGUID(aDefault)};
}

TGUID TomGuidProperty::Value() const {
  return IsNull() ? TGUID{} : fValue;
}

void TomGuidProperty::SetValue(const TGUID& aValue) {
  if (aValue == fValue) {
    return;
  }
  fValue = aValue;
  MarkValueWritten();
}

TValue TomGuidProperty::AsTValue() const {
  return IsNull() ? TValue() : TValue(GuidToText(fValue));
}

void TomGuidProperty::SetAsTValue(const TValue& aValue) {
  if (aValue.IsEmpty()) {
    Clear();
  } else {
    // Every non-empty value goes through its text form. Parsing comes before SetValue, so text
    // that cannot be parsed leaves the property unchanged.
    SetValue(StringToGUID(aValue.AsString()));
  }
}

int TomGuidProperty::Compare(const TOmProperty* aToProperty) const {
  // Field by field in text order: the same order as comparing the upper-case
  // hexadecimal texts, without building them.
  const TGUID& other = SameKind<TomGuidProperty>(aToProperty).fValue;
  // Comparing the 16 bytes in memory would not do: in little-endian form 0x00000100 is 00 01 00 00
  // and would come before 0x00000001, stored as 01 00 00 00. Each later field counts only when all
  // earlier ones are equal.
  if (fValue.D1 != other.D1)
    return Order(fValue.D1, other.D1);
  if (fValue.D2 != other.D2)
    return Order(fValue.D2, other.D2);
  if (fValue.D3 != other.D3)
    return Order(fValue.D3, other.D3);
  return Order(fValue.D4, other.D4);
}

void TomGuidProperty::CopyFrom(const TOmProperty* aSource, bool aValueOnly) {
  TOmProperty::CopyFrom(aSource, aValueOnly);
  fValue = SameKind<TomGuidProperty>(aSource).Value();
}

std::string TomGuidProperty::ToString() const {
  // Prints the stored GUID also while null; AsTValue is the one that reports null as empty.
  return GuidToText(fValue);
}

std::int32_t TomGuidProperty::GetHashCode() const {
  return HashStored(fValue);
}

}  // namespace zorb
