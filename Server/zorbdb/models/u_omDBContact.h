// A contact: a row of CONTACTS with its 25 fixed columns and one column per
// administrator-defined field (a CONTACTFIELDS row for the table CONTACTS).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Shared/core/omCore.h"

namespace zorb {

// Builds a property of one kind with aParent as its owner and no initial
// value; stands for the kind where a field's kind is chosen at run time.
using TomPropertyClass = TOmProperty* (*)(TOmObject* aParent, pOmPropertyDef aPropertyDef);

// One custom field: its column definition and the kind of property built for it.
struct TContactCustomFieldRec {
  TOmPropertyDef PropDef;
  TomPropertyClass PropClass;
};

// The custom field descriptions of one load, in the order the database
// returned them. Never changed once loaded: a reload or a reset makes a new
// one, and every contact shares ownership of the one it was built from, so
// its custom properties' definitions live as long as the contact.
using TContactCustomFieldDefs = std::vector<TContactCustomFieldRec>;
using TContactCustomFieldDefsPtr = std::shared_ptr<const TContactCustomFieldDefs>;

// Custom fields, by FIELD_TYPE (compared without case): "Date" a nullable
// TomDateProperty; "Number" a TomIntegerProperty; "Decimal" a
// TomCurrencyProperty; "YesNo" a TomBooleanProperty; "Character", "Memo",
// "PickList" and any other text a TomStringProperty. Field names and captions
// are the trimmed FIELD_NAME and PROMPT in the single-byte code page, cut to
// 40 and 50 characters.
//
// Thread-safety: contacts (and the contact template) may be built on any
// number of threads while another calls ResetTemplate or LoadCustomFields.
// The descriptions are loaded once, under a lock of this class, by the first
// construction that finds none, and kept until ResetTemplate (a database
// without descriptions for contacts is asked once, not on every
// construction). The lock is taken before the engine's own lock, never after:
// no code may build a contact or ask for the contact template while holding
// the engine lock. A single contact is not safe for use by several threads.
class TomDBContact : public TomRecord<TomDBContact, "TomDBContact">,
                     public IomObjectIdentity,
                     public IOmDbTable,
                     public IomDBObject {
 public:
  // Loads the descriptions (see LoadCustomFields, with no engine given) when
  // none are loaded; their failures propagate and no contact is built.
  TomDBContact();

  TOmProperty* GetObjectId() const override { return fContactId; }
  std::string GetTableName() const override { return "CONTACTS"; }
  TOmProperty* GetPrimaryInt() const override { return fContactInt; }

  // Reads the descriptions of the contact fields from the database through
  // aDB, or DBEngine when aDB is null; they are in force for the contacts
  // built afterwards. Without either engine: the assertion failure "Unable to
  // locate database engine.". A failing query propagates and leaves no
  // descriptions loaded.
  static void LoadCustomFields(IomDBEngine* aDB = nullptr);
  // Forgets the descriptions and frees the contact template, so that the next
  // contact or template built loads them again. Contacts built before keep
  // their custom properties, and those stay valid.
  static void ResetTemplate();
  // The descriptions in force, loading them when none are; shared with the
  // contacts built from them.
  static TContactCustomFieldDefsPtr CustomFieldDefs();
  // True when aFieldName (in any ASCII letter case) names one of the 25 fixed
  // columns, which no custom field may change or remove.
  static bool IsFixedField(std::string_view aFieldName);
  // True when a description of FIELD_TYPE aFieldType gives a text property:
  // "Character", "Memo", "PickList" and any type name not listed above.
  static bool IsTextFieldType(std::string_view aFieldType);

  int CustomFieldCount() const { return static_cast<int>(fCustomFields.size()); }
  // The custom property at aIndex (0-based, in description order); null
  // outside 0 to CustomFieldCount() - 1.
  TOmProperty* GetCustomField(int aIndex) const;
  // Its description's caption; empty outside 0 to CustomFieldCount() - 1.
  std::string GetCustomCaption(int aIndex) const;

  TomIntegerProperty* ContactInt() const { return fContactInt; }
  TomGuidProperty* ContactId() const { return fContactId; }
  TomStringProperty* Name() const { return fName; }
  TomStringProperty* Company() const { return fCompany; }
  TomStringProperty* Title() const { return fTitle; }
  TomStringProperty* Address1() const { return fAddress1; }
  TomStringProperty* Address2() const { return fAddress2; }
  TomStringProperty* City() const { return fCity; }
  TomStringProperty* State() const { return fState; }
  TomStringProperty* PostalCode() const { return fPostalCode; }
  TomStringProperty* Country() const { return fCountry; }
  TomStringProperty* PhoneNumber() const { return fPhoneNumber; }
  TomStringProperty* FaxNumber() const { return fFaxNumber; }
  TomStringProperty* Email() const { return fEmail; }
  TomStringProperty* Extension() const { return fExtension; }
  TomIntegerProperty* ProductInt() const { return fProductInt; }
  TomIntegerProperty* CategoryInt() const { return fCategoryInt; }
  TomStringProperty* FirstName() const { return fFirstName; }
  TomStringProperty* LastName() const { return fLastName; }
  TomDateTimeProperty* CreatedOn() const { return fCreatedOn; }
  TomIntegerProperty* CreatedBy() const { return fCreatedBy; }
  TomDateTimeProperty* ModifiedOn() const { return fModifiedOn; }
  TomIntegerProperty* ModifiedBy() const { return fModifiedBy; }
  TomStringProperty* Notes() const { return fNotes; }
  TomStringProperty* ExternalId() const { return fExternalId; }

 private:
  TomIntegerProperty* fContactInt;
  TomGuidProperty* fContactId;
  TomStringProperty* fName;
  TomStringProperty* fCompany;
  TomStringProperty* fTitle;
  TomStringProperty* fAddress1;
  TomStringProperty* fAddress2;
  TomStringProperty* fCity;
  TomStringProperty* fState;
  TomStringProperty* fPostalCode;
  TomStringProperty* fCountry;
  TomStringProperty* fPhoneNumber;
  TomStringProperty* fFaxNumber;
  TomStringProperty* fEmail;
  TomStringProperty* fExtension;
  TomIntegerProperty* fProductInt;
  TomIntegerProperty* fCategoryInt;
  TomStringProperty* fFirstName;
  TomStringProperty* fLastName;
  TomDateTimeProperty* fCreatedOn;
  TomIntegerProperty* fCreatedBy;
  TomDateTimeProperty* fModifiedOn;
  TomIntegerProperty* fModifiedBy;
  TomStringProperty* fNotes;
  TomStringProperty* fExternalId;

  // Keeps the definitions of fCustomFields alive.
  TContactCustomFieldDefsPtr fCustomFieldDefs;
  // Members of the property list too, after the fixed ones.
  std::vector<TOmProperty*> fCustomFields;
};

}  // namespace zorb
