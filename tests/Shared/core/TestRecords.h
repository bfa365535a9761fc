// Small record classes the object-model tests share: a table-backed person
// with an integer key and a record GUID, a derived employee, a child item of a
// person, and a plain record without any capability.
#pragma once

#include <memory>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Platform/Exceptions.h"
#include "Platform/FormatSettings.h"
#include "Shared/core/omCore.h"

namespace zorb::test {

// The records below keep the address of their definitions. Being inline, each definition is one
// object for all test files that include this header, and it lives as long as the program.
inline const TOmPropertyDef kPersonId{"PERSON_INT", "", {pfPrimaryKey, pfWritable}};
inline const TOmPropertyDef kPersonGuid{"PERSON_GUID", "", {pfRecordGuid, pfWritable}};
inline const TOmPropertyDef kPersonName{"NAME", "Name", {pfNullable, pfWritable}};
inline const TOmPropertyDef kPersonAge{"AGE", "", {pfNullable, pfWritable}};
inline const TOmPropertyDef kPersonBorn{"BORN", "", {pfNullable, pfWritable}};
inline const TOmPropertyDef kPersonNote{"NOTE", "", {pfNullable, pfWritable, pfTransient}};
inline const TOmPropertyDef kPersonStamp{"CREATED_BY", "", {pfReadOnly, pfWritable}};

class TomPerson : public TomRecord<TomPerson, "TomPerson">,
                  public IOmDbTable,
                  public IomDBObject,
                  public IomObjectIdentity {
 public:
  // The third argument is the value a new record starts with. omCriteriaTest.cpp relies on an
  // untouched fBorn counting as null and on an untouched fStamp reading 'tester'.
  TomPerson() {
    fId = new TomIntegerProperty(this, &kPersonId, -1);
    // New persons all start with the id -1, so before an id is set only this GUID, asked for anew
    // in each construction, tells them apart.
    fGuid = new TomGuidProperty(this, &kPersonGuid, NewRecordGuid());
    fName = new TomStringProperty(this, &kPersonName, "");
    fAge = new TomIntegerProperty(this, &kPersonAge, -1);
    fBorn = new TomDateProperty(this, &kPersonBorn, 0.0);
    fNote = new TomStringProperty(this, &kPersonNote, "");
    fStamp = new TomStringProperty(this, &kPersonStamp, "tester");
  }
  std::string GetTableName() const override { return "PERSONS"; }
  TOmProperty* GetPrimaryInt() const override { return fId; }
  TOmProperty* GetObjectId() const override { return fGuid; }

  // Plain pointers to properties that were created with this record as their first argument. The
  // class has no destructor of its own to delete them, so code that uses them must keep the record
  // alive.
  TomIntegerProperty* fId;
  TomGuidProperty* fGuid;
  TomStringProperty* fName;
  TomIntegerProperty* fAge;
  TomDateProperty* fBorn;
  TomStringProperty* fNote;
  TomStringProperty* fStamp;
};

inline const TOmPropertyDef kEmployeeSalary{"SALARY", "", {pfNullable, pfWritable}};

// The third template argument makes TomPerson the base. Its constructor runs first, so the seven
// person properties exist before SALARY is added, and the table name PERSONS and both keys are
// inherited.
class TomEmployee : public TomRecord<TomEmployee, "TomEmployee", TomPerson> {
 public:
  TomEmployee() { fSalary = new TomCurrencyProperty(this, &kEmployeeSalary, Currency{}); }
  TomCurrencyProperty* fSalary;
};

inline const TOmPropertyDef kItemId{"ITEM_INT", "", {pfPrimaryKey}};
// This field and the next carry the names of the person's two keys, PERSON_INT and PERSON_GUID, so
// an item can point to its person by either one. Here they are ordinary nullable fields without a
// key flag.
inline const TOmPropertyDef kItemOwner{"PERSON_INT", "", {pfNullable, pfWritable}};
inline const TOmPropertyDef kItemOwnerGuid{"PERSON_GUID", "", {pfNullable, pfWritable}};
inline const TOmPropertyDef kItemTitle{"TITLE", "", {pfNullable, pfWritable}};

// Has a table and an integer key but, unlike TomPerson, no IomObjectIdentity, and so no
// GetObjectId.
class TomItem : public TomRecord<TomItem, "TomItem">, public IOmDbTable, public IomDBObject {
 public:
  TomItem() {
    fId = new TomIntegerProperty(this, &kItemId, -1);
    fOwner = new TomIntegerProperty(this, &kItemOwner, -1);
    fOwnerGuid = new TomGuidProperty(this, &kItemOwnerGuid, "");
    fTitle = new TomStringProperty(this, &kItemTitle, "");
  }
  std::string GetTableName() const override { return "ITEMS"; }
  TOmProperty* GetPrimaryInt() const override { return fId; }

  TomIntegerProperty* fId;
  TomIntegerProperty* fOwner;
  TomGuidProperty* fOwnerGuid;
  TomStringProperty* fTitle;
};

inline const TOmPropertyDef kPlainCode{"CODE", "", {pfNullable, pfWritable}};
inline const TOmPropertyDef kPlainAmount{"AMOUNT", "", {pfNullable, pfWritable}};
inline const TOmPropertyDef kPlainFlag{"FLAG", "", {pfWritable}};

// No object interfaces: sets fall back to identity, relations give no query.
class TomPlain : public TomRecord<TomPlain, "TomPlain"> {
 public:
  // Covers the integer, double and boolean kinds. FLAG is the only one of the three not marked
  // nullable.
  TomPlain() {
    fCode = new TomIntegerProperty(this, &kPlainCode, -1);
    fAmount = new TomDoubleProperty(this, &kPlainAmount, 0.0);
    fFlag = new TomBooleanProperty(this, &kPlainFlag, false);
  }
  TomIntegerProperty* fCode;
  TomDoubleProperty* fAmount;
  TomBooleanProperty* fFlag;
};

// Expects aAction to raise the internal error whose text starts with aMessage
// and names aUnit, the object model's unit that raises it.
template <class TAction>
void ExpectInternalError(TAction aAction, const std::string& aMessage,
                         const std::string& aUnit = "omObject.cpp") {
  // The expected text stops after "line ", so code may move within the unit without breaking the
  // tests. An exception of another type is not caught here and fails the test in googletest
  // itself.
  try {
    aAction();
    ADD_FAILURE() << "no error, expected " << aMessage;
  } catch (const EAssertionFailed& e) {
    EXPECT_THAT(e.Message(), testing::StartsWith(aMessage + " (" + aUnit + ", line "));
  }
}

// Sets the regional settings for one test and puts the previous ones back.
class ScopedFormatSettings {
 public:
  // The old settings are copied in the initializer list, before the body overwrites them. Nested
  // scopes therefore restore in reverse order, each putting back what it found.
  explicit ScopedFormatSettings(TFormatSettings aSettings) : fSaved(FormatSettings()) {
    FormatSettings() = std::move(aSettings);
  }
  ~ScopedFormatSettings() { FormatSettings() = fSaved; }
  // A copy would restore the settings a second time, perhaps over those of a scope opened later.
  ScopedFormatSettings(const ScopedFormatSettings&) = delete;
  ScopedFormatSettings& operator=(const ScopedFormatSettings&) = delete;

 private:
  TFormatSettings fSaved;
};

// In these patterns nn stands for minutes and mm for months.
inline TFormatSettings IsoSettings() {
  return {".", "yyyy-mm-dd", "hh:nn:ss"};
}
// Writes 5 March 2024, 10:30 as 05.03.2024 10:30:00.
inline TFormatSettings GermanSettings() {
  return {",", "dd.mm.yyyy", "hh:nn:ss"};
}
// The single m, d and h give no leading zeros: 5 March 2024, 10:30 is 3/5/2024 10:30:00 AM.
inline TFormatSettings UsSettings() {
  return {".", "m/d/yyyy", "h:nn:ss AM/PM"};
}

}  // namespace zorb::test
