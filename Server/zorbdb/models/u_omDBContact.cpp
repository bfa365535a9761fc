#include "Server/zorbdb/models/u_omDBContact.h"

#include <cstdint>
#include <mutex>

#include "Platform/AnsiCodePage.h"
#include "Platform/AsciiText.h"
#include "Platform/Exceptions.h"
#include "Server/zorbdb/models/u_omDBContactField.h"

namespace zorb {

namespace {

const TOmPropertyDef kContactInt{"CONTACT_INT", "", {pfReadOnly, pfPrimaryKey}};
const TOmPropertyDef kContactId{"CONTACT_ID", "", {pfRecordGuid}};
const TOmPropertyDef kName{"CONTACT_NAME", "", {}};
const TOmPropertyDef kCompany{"COMPANY_NAME", "", {}};
const TOmPropertyDef kTitle{"TITLE", "", {}};
const TOmPropertyDef kAddress1{"ADDRESS1", "", {}};
const TOmPropertyDef kAddress2{"ADDRESS2", "", {}};
const TOmPropertyDef kCity{"CITY", "", {}};
const TOmPropertyDef kState{"STATE", "", {}};
const TOmPropertyDef kPostalCode{"POSTALCODE", "", {}};
const TOmPropertyDef kCountry{"COUNTRY", "", {}};
const TOmPropertyDef kPhoneNumber{"PHONE", "", {}};
const TOmPropertyDef kFaxNumber{"FAX", "", {}};
const TOmPropertyDef kEmail{"EMAIL", "", {}};
const TOmPropertyDef kExtension{"EXTENSION", "", {}};
const TOmPropertyDef kProductInt{"PRODUCT_INT", "", {pfNullable}};
const TOmPropertyDef kCategoryInt{"CATEGORY_INT", "", {pfNullable}};
const TOmPropertyDef kFirstName{"FIRSTNAME", "", {}};
const TOmPropertyDef kLastName{"LASTNAME", "", {}};
const TOmPropertyDef kCreatedOn{"CREATED_ON", "", {}};
const TOmPropertyDef kCreatedBy{"CREATED_BY", "", {}};
const TOmPropertyDef kModifiedOn{"MODIFIED_ON", "", {}};
const TOmPropertyDef kModifiedBy{"MODIFIED_BY", "", {}};
const TOmPropertyDef kNotes{"NOTES", "", {}};
const TOmPropertyDef kExternalId{"EXTERNAL_ID", "", {pfNullable}};

const TOmPropertyDef* const kFixedFields[] = {
    &kContactInt, &kContactId,  &kName,        &kCompany,   &kTitle,       &kAddress1,  &kAddress2,
    &kCity,       &kState,      &kPostalCode,  &kCountry,   &kPhoneNumber, &kFaxNumber, &kEmail,
    &kExtension,  &kProductInt, &kCategoryInt, &kFirstName, &kLastName,    &kCreatedOn, &kCreatedBy,
    &kModifiedOn, &kModifiedBy, &kNotes,       &kExternalId};

const TomClassRegistration<TomDBContact> gRegistration;

constexpr std::size_t kFieldNameLength = 40;
constexpr std::size_t kCaptionLength = 50;

template <class TKind>
TOmProperty* ConstructProperty(TOmObject* aParent, pOmPropertyDef aPropertyDef) {
  return new TKind(aParent, aPropertyDef);
}

struct TFieldType {
  const char* fName;
  TomPropertyClass fClass;
  TOmPropFlagsSet fFlags;
};

const TFieldType kFieldTypes[] = {
    {"Date", &ConstructProperty<TomDateProperty>, {pfNullable}},
    {"Character", &ConstructProperty<TomStringProperty>, {}},
    {"Memo", &ConstructProperty<TomStringProperty>, {}},
    {"Number", &ConstructProperty<TomIntegerProperty>, {}},
    {"PickList", &ConstructProperty<TomStringProperty>, {}},
    {"Decimal", &ConstructProperty<TomCurrencyProperty>, {}},
    {"YesNo", &ConstructProperty<TomBooleanProperty>, {}},
};
constexpr TFieldType kOtherFieldType{"", &ConstructProperty<TomStringProperty>, {}};

const TFieldType& FieldTypeNamed(std::string_view aName) {
  for (const TFieldType& type : kFieldTypes) {
    if (SameTextAscii(type.fName, aName)) {
      return type;
    }
  }
  return kOtherFieldType;
}

// Without the characters of code 32 or below at either end, in the
// single-byte code page, at most aLength characters.
std::string DescriptionText(const std::string& aText, std::size_t aLength) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  std::size_t first = 0;
  std::size_t last = aText.size();
  while (first < last && blank(aText[first])) {
    ++first;
  }
  while (last > first && blank(aText[last - 1])) {
    --last;
  }
  const std::string bytes = Utf8ToAnsi(aText.substr(first, last - first));
  return AnsiToUtf8(bytes.substr(0, aLength));
}

TContactCustomFieldDefsPtr ReadDescriptions(IomDBEngine* aDB) {
  IomDBEngine* engine = aDB ? aDB : DBEngine;
  Assert(engine != nullptr, "Unable to locate database engine.");
  TomObjectSet rows(TomDBContactField::ClassInfo());
  // SQLite's LIKE without wildcards, written so that PostgreSQL (whose LIKE
  // minds letter case) reads it alike.
  engine->Query(&rows, std::make_shared<TomSimpleCriteria>("upper(TABLE_NAME) = 'CONTACTS'"), {},
                -1);
  auto defs = std::make_shared<TContactCustomFieldDefs>();
  defs->reserve(static_cast<std::size_t>(rows.Count()));
  for (TOmObject* object : rows) {
    const auto* row = static_cast<const TomDBContactField*>(object);
    const TFieldType& type = FieldTypeNamed(row->FieldType()->Value());
    defs->push_back({{DescriptionText(row->FieldName()->Value(), kFieldNameLength),
                      DescriptionText(row->Prompt()->Value(), kCaptionLength), type.fFlags},
                     type.fClass});
  }
  return defs;
}

// The descriptions in force; null until loaded, and again after a reset or a
// failed load. The lock is never held while the engine reads them: a list
// query of contacts builds them under the engine's lock, so holding this one
// across an engine call would order the two locks both ways.
std::mutex gDefsLock;
TContactCustomFieldDefsPtr gDefs;   // guarded by gDefsLock
std::uint64_t gDefsGeneration = 0;  // guarded by gDefsLock; counts resets

}  // namespace

void TomDBContact::LoadCustomFields(IomDBEngine* aDB) {
  std::uint64_t generation = 0;
  {
    std::lock_guard guard(gDefsLock);
    gDefs.reset();
    generation = ++gDefsGeneration;
  }
  TContactCustomFieldDefsPtr defs = ReadDescriptions(aDB);
  std::lock_guard guard(gDefsLock);
  // A reset meanwhile wins: what was read may predate it.
  if (generation == gDefsGeneration)
    gDefs = std::move(defs);
}

void TomDBContact::ResetTemplate() {
  {
    std::lock_guard guard(gDefsLock);
    gDefs.reset();
    ++gDefsGeneration;
  }
  // After the descriptions: a template being built meanwhile is dropped here
  // once it is done, and the next one loads the descriptions again. Taking
  // the two locks one after the other, never nested, keeps their order free.
  FreeTemplate();
}

TContactCustomFieldDefsPtr TomDBContact::CustomFieldDefs() {
  std::uint64_t generation = 0;
  {
    std::lock_guard guard(gDefsLock);
    if (gDefs)
      return gDefs;
    generation = gDefsGeneration;
  }
  TContactCustomFieldDefsPtr defs = ReadDescriptions(nullptr);
  std::lock_guard guard(gDefsLock);
  if (gDefs)
    return gDefs;  // another thread's load finished first
  // Kept only when no reset came in between; used for this contact either way.
  if (generation == gDefsGeneration)
    gDefs = defs;
  return defs;
}

TomDBContact::TomDBContact() : fCustomFieldDefs(CustomFieldDefs()) {
  fContactInt = new TomIntegerProperty(this, &kContactInt);
  fContactId = new TomGuidProperty(this, &kContactId, NewRecordGuid());
  fName = new TomStringProperty(this, &kName);
  fCompany = new TomStringProperty(this, &kCompany);
  fTitle = new TomStringProperty(this, &kTitle);
  fAddress1 = new TomStringProperty(this, &kAddress1);
  fAddress2 = new TomStringProperty(this, &kAddress2);
  fCity = new TomStringProperty(this, &kCity);
  fState = new TomStringProperty(this, &kState);
  fPostalCode = new TomStringProperty(this, &kPostalCode);
  fCountry = new TomStringProperty(this, &kCountry);
  fPhoneNumber = new TomStringProperty(this, &kPhoneNumber);
  fFaxNumber = new TomStringProperty(this, &kFaxNumber);
  fEmail = new TomStringProperty(this, &kEmail);
  fExtension = new TomStringProperty(this, &kExtension);
  fProductInt = new TomIntegerProperty(this, &kProductInt);
  fCategoryInt = new TomIntegerProperty(this, &kCategoryInt);
  fFirstName = new TomStringProperty(this, &kFirstName);
  fLastName = new TomStringProperty(this, &kLastName);
  fCreatedOn = new TomDateTimeProperty(this, &kCreatedOn);
  fCreatedBy = new TomIntegerProperty(this, &kCreatedBy);
  fModifiedOn = new TomDateTimeProperty(this, &kModifiedOn);
  fModifiedBy = new TomIntegerProperty(this, &kModifiedBy);
  fNotes = new TomStringProperty(this, &kNotes);
  fExternalId = new TomStringProperty(this, &kExternalId);
  // The properties point into fCustomFieldDefs, which this contact holds.
  // (The base frees them after this member is gone; no property reads its
  // definition while it is destroyed.)
  fCustomFields.reserve(fCustomFieldDefs->size());
  for (const TContactCustomFieldRec& field : *fCustomFieldDefs) {
    fCustomFields.push_back(field.PropClass(this, &field.PropDef));
  }
}

bool TomDBContact::IsFixedField(std::string_view aFieldName) {
  for (const TOmPropertyDef* field : kFixedFields) {
    if (SameTextAscii(field->FieldName, aFieldName)) {
      return true;
    }
  }
  return false;
}

bool TomDBContact::IsTextFieldType(std::string_view aFieldType) {
  return FieldTypeNamed(aFieldType).fClass == &ConstructProperty<TomStringProperty>;
}

TOmProperty* TomDBContact::GetCustomField(int aIndex) const {
  return aIndex >= 0 && aIndex < CustomFieldCount() ? fCustomFields[aIndex] : nullptr;
}

std::string TomDBContact::GetCustomCaption(int aIndex) const {
  const TOmProperty* field = GetCustomField(aIndex);
  return field ? field->PropertyDef()->Caption : std::string();
}

}  // namespace zorb
