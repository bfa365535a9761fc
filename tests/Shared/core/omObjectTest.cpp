/*
 * Checks a record object that holds its columns as property objects, numbered in the order they
 * are created. Lookup, cloning, copying, dirty flags and templates build on those positions and on
 * field names, so a typical test builds a record, changes a few columns and compares values or
 * flags. Class descriptors lead from a class to its ancestor, its template and a new instance, and
 * a registry finds them by name. Some state outlives a test: the column switch, kept templates,
 * the session user name and the environment, which the tests that alter them put back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>

#include <cstdlib>
#include <map>
#include <optional>
#include <set>

#include "Platform/Environment.h"
#include "Platform/Exceptions.h"
#include "Shared/core/omCore.h"
#include "tests/Shared/core/TestRecords.h"

namespace zorb::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

std::vector<std::string> Names(const TOmObject& aObject) {
  std::vector<std::string> names;
  for (TOmProperty* property : aObject) {
    names.push_back(property->FieldName());
  }
  return names;
}

// ---- a new object ----

TEST(OmObjectTest, ANewObjectIsEmpty) {
  TOmObject object;
  EXPECT_EQ(object.PropertiesCount(), 0);
  EXPECT_EQ(object.RelationsCount(), 0);
  EXPECT_EQ(object.PrimaryKey(), nullptr);
  EXPECT_EQ(object.RecordGuid(), nullptr);
  EXPECT_EQ(object.RecordState(), omInsert);
  EXPECT_EQ(object.GetProperty(0), nullptr);
  EXPECT_EQ(object.GetRelation(0), nullptr);
  EXPECT_FALSE(object.IsDirty());
  EXPECT_STREQ(object.ClassName(), "TOmObject");
}

TEST(OmObjectTest, PropertiesTakeTheirPositionsInCreationOrder) {
  TomPerson person;
  EXPECT_THAT(Names(person), ElementsAre("PERSON_INT", "PERSON_GUID", "NAME", "AGE", "BORN", "NOTE",
                                         "CREATED_BY"));
  EXPECT_EQ(person.fName->Index(), 2);
  EXPECT_EQ(person.fName->ParentObj(), &person);
  EXPECT_EQ(person.PrimaryKey(), person.fId);
  EXPECT_EQ(person.RecordGuid(), person.fGuid);
  EXPECT_EQ(person.GetProperty(person.PropertiesCount()), nullptr);
  EXPECT_THROW(person.GetProperty(-1), EListError);
  // The template's property has the same position as an instance's, which lets callers name a
  // column by the template alone.
  EXPECT_EQ(person.fName->Index(), TomPerson::GetTypedTemplate()->fName->Index());
}

TEST(OmObjectTest, ALaterKeyPropertyReplacesTheRememberedPosition) {
  TOmObject object;
  new TomIntegerProperty(&object, &kPersonId);
  auto* second = new TomIntegerProperty(&object, &kItemId);
  // Both definitions are keys, and the object keeps one key position: the property created last,
  // at 1, replaces 0.
  EXPECT_EQ(object.PrimaryKey(), second);
}

TEST(OmObjectTest, TheEnumeratorWalksThePropertiesInOrder) {
  TomPlain plain;
  std::vector<std::string> names;
  TomObjectPropertyEnumerator it = plain.GetEnumerator();
  while (it.MoveNext()) {
    names.push_back(it.Current()->FieldName());
  }
  EXPECT_THAT(names, ElementsAre("CODE", "AMOUNT", "FLAG"));
  TOmObject empty;
  EXPECT_FALSE(empty.GetEnumerator().MoveNext());
}

// ---- finding properties ----

const TOmPropertyDef kAddress{"ADDR", "", {pfNullable}};
const TOmPropertyDef kCity{"CITY", "", {pfNullable}};

// A text property that holds further properties, reached by dotted paths.
class TomAddressProperty : public TomStringProperty, public IomPropertyResolver {
 public:
  // fCity has no parent object, so it takes no position in the record and is reached only through
  // ResolveProperty. It is a member and goes when this property does.
  TomAddressProperty(TOmObject* aParent)
      : TomStringProperty(aParent, &kAddress), fCity(nullptr, &kCity, "Bern") {}
  // The rest of a dotted path arrives here as written, so the resolver does its own case matching.
  // Null means not found.
  TOmProperty* ResolveProperty(std::string_view aPath) override {
    fLastPath = std::string(aPath);
    return aPath == "CITY" || aPath == "city" ? &fCity : nullptr;
  }
  TomStringProperty fCity;
  std::string fLastPath;
};

// ADDR is the beginning of this name and is created first, so a lookup by prefix would stop at
// ADDR for address.
const TOmPropertyDef kAddressTail{"ADDRESS", "", {pfNullable}};

class TomWithAddress : public TomRecord<TomWithAddress, "TomWithAddress"> {
 public:
  TomWithAddress() {
    fAddress = new TomAddressProperty(this);
    new TomStringProperty(this, &kAddressTail);
    new TomStringProperty(this, &kPersonName);
  }
  TomAddressProperty* fAddress;
};

struct FindCase {
  std::string Name;
  std::optional<std::string> Found;  // field name of the result
};

void PrintTo(const FindCase& aCase, std::ostream* aOut) {
  *aOut << "'" << aCase.Name << "'";
}

class FindPropertyByPathTest : public testing::TestWithParam<FindCase> {};

TEST_P(FindPropertyByPathTest, IgnoresAsciiCaseAndFollowsDottedPaths) {
  TomWithAddress object;
  const TOmProperty* found = object.FindProperty(GetParam().Name);
  if (GetParam().Found) {
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->FieldName(), *GetParam().Found);
  } else {
    EXPECT_EQ(found, nullptr);
  }
}

// NAME.X finds nothing because NAME resolves no further paths, and ADDR.ZIP because the resolver
// answers null. NAM and NAMES, one letter short and one too long, need whole names to be compared.
INSTANTIATE_TEST_SUITE_P(
    Names, FindPropertyByPathTest,
    testing::Values(FindCase{"NAME", "NAME"}, FindCase{"name", "NAME"}, FindCase{"Addr", "ADDR"},
                    FindCase{"address", "ADDRESS"}, FindCase{"ADDR.CITY", "CITY"},
                    FindCase{"addr.city", "CITY"}, FindCase{"ADDR.ZIP", std::nullopt},
                    FindCase{"NAME.X", std::nullopt}, FindCase{"NAM", std::nullopt},
                    FindCase{"NAMES", std::nullopt}, FindCase{"", std::nullopt}));

TEST(OmObjectTest, TheResolverGetsTheRestOfThePath) {
  TomWithAddress object;
  // Only the part up to the first dot is matched, in any case; the rest goes on unsplit, with its
  // own dots and capitals.
  object.FindProperty("Addr.Some.Deep.Path");
  EXPECT_EQ(object.fAddress->fLastPath, "Some.Deep.Path");
}

TEST(OmObjectTest, PositionSearchesMatchNamesExactly) {
  TomPerson person;
  // A start value that is neither result nor failure shows that the call writes the position both
  // ways: 2 when found, -1 when not.
  int index = 99;
  EXPECT_TRUE(person.FindProperty(std::string_view("NAME"), index));
  EXPECT_EQ(index, 2);
  EXPECT_FALSE(person.FindProperty(std::string_view("name"), index));
  EXPECT_EQ(index, -1);
  TomItem item;
  EXPECT_TRUE(person.FindProperty(item.fOwnerGuid, index));  // PERSON_GUID by name
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(person.FindProperty(item.fTitle, index));
  EXPECT_EQ(index, -1);
}

TEST(OmObjectTest, ThePositionSearchesScanInOppositeDirections) {
  TOmObject object;
  new TomStringProperty(&object, &kPersonName);
  new TomIntegerProperty(&object, &kPersonAge);
  new TomStringProperty(&object, &kPersonName);  // the same name again
  int index = -1;
  EXPECT_TRUE(object.FindProperty(std::string_view("NAME"), index));
  EXPECT_EQ(index, 0);  // by name: first to last
  EXPECT_TRUE(object.FindProperty(TomPerson::GetTypedTemplate()->fName, index));
  EXPECT_EQ(index, 2);  // by property: last to first
  EXPECT_EQ(object.FindProperty("name"), object.GetProperty(0));
}

// A hex escape swallows every hex digit that follows. The T ends this one; a next letter from A to
// F would be taken into it.
const TOmPropertyDef kAccented{"\xC3\x89TAT", "", {pfNullable}};  // ÉTAT

TEST(OmObjectTest, HasPropertyIgnoresLetterCase) {
  TOmObject object;
  new TomStringProperty(&object, &kPersonName);
  new TomStringProperty(&object, &kAccented);
  TomItem item;
  EXPECT_TRUE(object.HasProperty("name"));
  EXPECT_TRUE(object.HasProperty("NaMe"));
  // The accented letter matches its capital, so HasProperty folds more than ASCII, and it still
  // needs the whole name.
  EXPECT_TRUE(object.HasProperty("\xC3\xA9tat"));  // état
  EXPECT_FALSE(object.HasProperty("NAM"));
  EXPECT_FALSE(object.HasProperty(item.fTitle));
  EXPECT_TRUE(object.HasProperty(TomPerson::GetTypedTemplate()->fName));
}

// ---- dirty state ----

TEST(OmObjectTest, ANewRecordIsDirtyThroughItsKeyAndGuid) {
  TomPerson person;
  EXPECT_TRUE(person.fId->IsDirty());
  EXPECT_TRUE(person.fGuid->IsDirty());
  EXPECT_FALSE(person.fName->IsDirty());
  EXPECT_TRUE(person.IsDirty());
  person.UpdateState(omComponentScope);
  EXPECT_FALSE(person.IsDirty());
  person.fAge->SetValue(40);
  EXPECT_TRUE(person.IsDirty());
}

TEST(OmObjectTest, SetAllDirtySkipsTransientReadOnlyAndUnwritableColumns) {
  TomPerson person;
  // The flags are cleared first, key and guid included, so those found true below were set by the
  // second call.
  person.SetAllDirty(omComponentScope, false);
  EXPECT_FALSE(person.IsDirty());
  person.SetAllDirty(omComponentScope, true);
  std::map<std::string, bool> dirty;
  for (TOmProperty* property : person) {
    dirty[property->FieldName()] = property->IsDirty();
  }
  EXPECT_EQ(dirty, (std::map<std::string, bool>{{"AGE", true},
                                                {"BORN", true},
                                                {"CREATED_BY", false},
                                                {"NAME", true},
                                                {"NOTE", false},
                                                {"PERSON_GUID", true},
                                                {"PERSON_INT", true}}));
  TomItem item;  // ITEM_INT is not writable: left as it was (dirty as a new key)
  // The new key's flag is cleared first; otherwise it would still be true and could not show that
  // SetAllDirty passed it over.
  item.UpdateState(omComponentScope);
  item.SetAllDirty(omComponentScope, true);
  EXPECT_FALSE(item.fId->IsDirty());
  EXPECT_TRUE(item.fTitle->IsDirty());
}

TEST(OmObjectTest, RecordStateIsKeptAsWritten) {
  TomPerson person;
  person.SetRecordState(omDelete);
  EXPECT_EQ(person.RecordState(), omDelete);
  // UpdateState touches the column flags, not the record state, so a record marked for deletion
  // stays marked.
  person.UpdateState(omCompositeScope);
  EXPECT_EQ(person.RecordState(), omDelete);
}

// ---- copies ----

TomPerson* Loaded(TomPerson& aPerson) {
  aPerson.fId->SetValue(12);
  aPerson.fName->SetValue("Ann");
  aPerson.fAge->SetValue(41);
  // Order matters: the values so far become clean here, and only the age set afterwards stays
  // dirty. The clone test needs both kinds to compare.
  aPerson.UpdateState(omComponentScope);
  aPerson.fAge->SetValue(42);  // one dirty column
  aPerson.SetRecordState(omUpdate);
  return &aPerson;
}

TEST(OmObjectTest, CloneKeepsValuesKeysAndDirtyFlags) {
  TomPerson person;
  Loaded(person);
  const std::unique_ptr<TOmObject> copy = person.Clone();
  ASSERT_EQ(copy->ClassType(), TomPerson::ClassInfo());
  auto* clone = static_cast<TomPerson*>(copy.get());
  EXPECT_EQ(clone->fId->Value(), 12);
  EXPECT_EQ(clone->fGuid->Value(), person.fGuid->Value());
  EXPECT_EQ(clone->fName->Value(), "Ann");
  EXPECT_EQ(clone->fAge->Value(), 42);
  for (int i = 0; i < person.PropertiesCount(); ++i) {
    EXPECT_EQ(clone->GetProperty(i)->IsDirty(), person.GetProperty(i)->IsDirty()) << i;
    EXPECT_EQ(clone->GetProperty(i)->IsNull(), person.GetProperty(i)->IsNull()) << i;
  }
  // The record state is not cloned: the source says omUpdate, the copy starts as omInsert like any
  // new object.
  EXPECT_EQ(clone->RecordState(), omInsert);
}

TEST(OmObjectTest, CloneOfADerivedObjectIsOfItsClass) {
  TomEmployee employee;
  employee.fSalary->SetValue(Currency::FromRaw(123));
  const std::unique_ptr<TOmObject> copy = employee.Clone();
  ASSERT_EQ(copy->ClassType(), TomEmployee::ClassInfo());
  EXPECT_EQ(static_cast<TomEmployee*>(copy.get())->fSalary->Value().fValue, 123);
}

TEST(OmObjectTest, CopyFromChecksItsSource) {
  TomPerson person;
  TomItem item;
  ExpectInternalError([&] { person.CopyFrom(nullptr); },
                      "Internal Error (parameter aSource not assigned).");
  ExpectInternalError([&] { person.CopyFrom(&item); },
                      "Internal Error (parameter aSource is not Self.ClassType).");
  TomEmployee employee;
  // A person has no salary, so it cannot fill an employee. The source must be of the receiver's
  // class or one derived from it, as the next test shows.
  ExpectInternalError([&] { employee.CopyFrom(&person); },
                      "Internal Error (parameter aSource is not Self.ClassType).");
}

TEST(OmObjectTest, CopyFromADerivedObjectTakesTheSharedColumns) {
  TomEmployee employee;
  employee.fName->SetValue("Bo");
  TomPerson person;
  // The first seven positions of an employee are those of a person; the salary at 7 has no place
  // here.
  person.CopyFrom(&employee);
  EXPECT_EQ(person.fName->Value(), "Bo");
  EXPECT_EQ(person.fGuid->Value(), employee.fGuid->Value());
}

TEST(OmObjectTest, CopyToAnAncestorStopsAfterTheDelegatedCopy) {
  TomEmployee employee;
  employee.fName->SetValue("Cy");
  employee.fSalary->SetValue(Currency::FromRaw(5));
  TomPerson person;
  employee.CopyTo(&person);  // would read past the person's columns
  EXPECT_EQ(person.fName->Value(), "Cy");
  EXPECT_EQ(person.fGuid->Value(), employee.fGuid->Value());
}

TEST(OmObjectTest, CopyToChecksItsDestination) {
  TomPerson person;
  ExpectInternalError([&] { person.CopyTo(nullptr); },
                      "Internal Error (parameter aDestination not assigned).");
  TomItem item;
  ExpectInternalError([&] { person.CopyTo(&item); },
                      "Internal Error (parameter aSource is not Self.ClassType).");
}

TEST(OmObjectTest, CopyToADerivedObjectFillsTheSharedColumns) {
  TomPerson person;
  Loaded(person);
  TomEmployee employee;
  employee.fSalary->SetValue(Currency::FromRaw(77));
  person.CopyTo(&employee);
  EXPECT_EQ(employee.fName->Value(), "Ann");
  EXPECT_EQ(employee.fSalary->Value().fValue, 77);
}

// Columns chosen when an instance is built, like administrator-defined fields.
bool gRenamedColumns = false;
const TOmPropertyDef kShapeA{"A", "", {pfNullable}};
const TOmPropertyDef kShapeB{"B", "", {pfNullable}};
const TOmRelationDef kShapeItemsA{"ITEMS_A", {}};
const TOmRelationDef kShapeItemsB{"ITEMS_B", {}};

// The switch is read in the constructor, so instances of one class can differ in names, and
// changing it later affects neither a built object nor the kept template.
class TomShape : public TomRecord<TomShape, "TomShape"> {
 public:
  TomShape() {
    new TomStringProperty(this, gRenamedColumns ? &kShapeB : &kShapeA);
    new TomRelation(this, gRenamedColumns ? &kShapeItemsB : &kShapeItemsA, nullptr, nullptr,
                    std::make_unique<TomObjectSet>(TomPlain::ClassInfo()), false);
  }
};

TEST(OmObjectTest, CopiesCheckNamesPositionByPosition) {
  TomShape before;
  gRenamedColumns = true;
  TomShape after;
  gRenamedColumns = false;
  // Field and relation names both differ here; the field names are checked first and give the
  // message. A against B at position 0 is enough.
  ExpectInternalError([&] { before.CopyFrom(&after); },
                      "Internal Error (field names are not equal).");
  ExpectInternalError([&] { before.CopyTo(&after); },
                      "Internal Error (field names are not equal).");
}

const TOmRelationDef kOtherRelation{"OTHER", {}};

TEST(OmObjectTest, CopiesCheckRelationNames) {
  TomPlain left;
  TomPlain right;
  // Two plain records have equal fields, so the check gets as far as the relations, where ITEMS_A
  // and OTHER differ at position 0.
  new TomRelation(&left, &kShapeItemsA, nullptr, nullptr,
                  std::make_unique<TomObjectSet>(TomPlain::ClassInfo()), false);
  new TomRelation(&right, &kOtherRelation, nullptr, nullptr,
                  std::make_unique<TomObjectSet>(TomPlain::ClassInfo()), false);
  ExpectInternalError([&] { left.CopyFrom(&right); },
                      "Internal Error (relation names are not equal).");
}

const TOmPropertyDef kLowerName{"name", "", {pfNullable}};
const TOmPropertyDef kTextAge{"AGE", "", {pfNullable}};

TEST(OmObjectTest, CopyValuesFromMatchesNamesOfAnyClass) {
  TomPerson person;
  Loaded(person);
  TomItem item;
  item.fTitle->SetValue("kept");
  // Columns are paired by field name, not by class or position. PERSON_INT is copied although it
  // is the person's key: being a key in the source alone does not hold a column back.
  item.CopyValuesFrom(&person, true);
  EXPECT_EQ(item.fOwner->Value(), 12);                         // PERSON_INT
  EXPECT_EQ(item.fOwnerGuid->Value(), person.fGuid->Value());  // PERSON_GUID
  EXPECT_EQ(item.fTitle->Value(), "kept");                     // no counterpart
  EXPECT_EQ(item.fId->Value(), 0);                             // key skipped: its start value

  TOmObject lower;
  auto* name = new TomStringProperty(&lower, &kLowerName);
  lower.CopyValuesFrom(&person, false);
  EXPECT_EQ(name->Value(), "Ann");  // found case-insensitively
}

TEST(OmObjectTest, CopyValuesFromLeavesKeysWhenAsked) {
  TomPerson source;
  Loaded(source);
  TomPerson target;
  // Each new person gets its own guid, so the old one is kept to show that true leaves the guid
  // alone as well as the key.
  const TGUID guid = target.fGuid->Value();
  target.CopyValuesFrom(&source, true);
  EXPECT_EQ(target.fId->Value(), 0);  // the non-nullable key kept its start value
  EXPECT_EQ(target.fGuid->Value(), guid);
  EXPECT_EQ(target.fName->Value(), "Ann");
  target.CopyValuesFrom(&source, false);
  EXPECT_EQ(target.fId->Value(), 12);
  EXPECT_EQ(target.fGuid->Value(), source.fGuid->Value());
}

TEST(OmObjectTest, CopyValuesFromRaisesOnAnotherKindOrNoSource) {
  TOmObject other;
  // Same name, another kind: a text AGE meets an integer one. The copy raises instead of
  // converting.
  new TomStringProperty(&other, &kTextAge);
  TomPerson person;
  EXPECT_THROW(person.CopyValuesFrom(&other, true), EInvalidCast);
  ExpectInternalError([&] { person.CopyValuesFrom(nullptr, true); },
                      "Internal Error (parameter aSource not assigned).");
}

// ---- class descriptors and templates ----

TEST(OmObjectTest, ClassDescriptorsChainToTheirAncestors) {
  TomObjectClass employee = TomEmployee::ClassInfo();
  EXPECT_STREQ(employee->ClassName, "TomEmployee");
  EXPECT_EQ(employee->Parent, TomPerson::ClassInfo());
  EXPECT_EQ(employee->Parent->Parent, TOmObject::ClassInfo());
  EXPECT_TRUE(employee->InheritsFrom(TomPerson::ClassInfo()));
  EXPECT_FALSE(TomPerson::ClassInfo()->InheritsFrom(employee));
  // Create works through the descriptor alone; the eight properties are the person's seven and the
  // salary, so the ancestor's constructor ran too.
  const std::unique_ptr<TOmObject> built = employee->Create();
  EXPECT_EQ(built->ClassType(), employee);
  EXPECT_EQ(built->PropertiesCount(), 8);
}

TEST(OmObjectTest, EachClassKeepsOneTemplate) {
  const std::shared_ptr<TomPerson> first = TomPerson::GetTypedTemplate();
  EXPECT_EQ(TomPerson::GetTypedTemplate(), first);
  EXPECT_EQ(TomPerson::ClassInfo()->GetTemplate(), first);
  TomPerson person;
  EXPECT_EQ(person.GetTemplate(), first);
  // A derived class has a template of its own, not its ancestor's. TOmObject itself has none, and
  // asking raises.
  EXPECT_NE(TomEmployee::GetTypedTemplate().get(), static_cast<TOmObject*>(first.get()));
  EXPECT_THROW(TOmObject::ClassInfo()->GetTemplate(), Exception);
}

TEST(OmObjectTest, AFreedTemplateIsBuiltAgainOnRequest) {
  gRenamedColumns = false;
  EXPECT_EQ(TomShape::GetTypedTemplate()->GetProperty(0)->FieldName(), "A");
  gRenamedColumns = true;
  // The switch has changed but the template is already built, so A stays until FreeTemplate; the
  // next request builds one with B.
  EXPECT_EQ(TomShape::GetTypedTemplate()->GetProperty(0)->FieldName(), "A");
  TomShape::FreeTemplate();
  EXPECT_EQ(TomShape::GetTypedTemplate()->GetProperty(0)->FieldName(), "B");
  // The switch goes back before the template is freed, so whoever asks next gets A. Left as it
  // was, the B template would reach later tests.
  gRenamedColumns = false;
  TomShape::FreeTemplate();
}

// ---- the registry ----

TEST(ObjectRegistryTest, FindsClassesByNameInAnyCase) {
  // A local registry keeps these entries out of the process-wide one, where registering a name a
  // second time raises.
  TObjectRegistry registry;
  registry.RegisterObjectClass(TomPerson::ClassInfo());
  EXPECT_EQ(registry.GetObjectClass("TomPerson"), TomPerson::ClassInfo());
  EXPECT_EQ(registry.GetObjectClass("TOMPERSON"), TomPerson::ClassInfo());
  EXPECT_EQ(registry.GetObjectClass("tomperson"), TomPerson::ClassInfo());
  EXPECT_EQ(registry.GetObjectClass("TomItem"), nullptr);
}

TEST(ObjectRegistryTest, RejectsDuplicateKeys) {
  TObjectRegistry registry;
  registry.RegisterObjectClass(TomPerson::ClassInfo());
  registry.RegisterObjectClassAlias(TomItem::ClassInfo(), "Things");
  // Names and aliases share one set of keys without regard to case: the same class again, an alias
  // equal to a class name, and an alias in other capitals all collide.
  for (auto attempt : std::vector<std::function<void()>>{
           [&] { registry.RegisterObjectClass(TomPerson::ClassInfo()); },
           [&] { registry.RegisterObjectClassAlias(TomItem::ClassInfo(), "TOMPERSON"); },
           [&] { registry.RegisterObjectClassAlias(TomPlain::ClassInfo(), "things"); }}) {
    try {
      attempt();
      ADD_FAILURE() << "accepted a duplicate";
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), "Duplicates not allowed");
    }
  }
  EXPECT_EQ(registry.GetObjectClass("tomperson"), TomPerson::ClassInfo());
  EXPECT_EQ(registry.GetObjectClass("THINGS"), TomItem::ClassInfo());
}

TEST(ObjectRegistryTest, ForEachVisitsEveryKey) {
  TObjectRegistry registry;
  registry.RegisterObjectClass(TomPerson::ClassInfo());
  registry.RegisterObjectClassAlias(TomPerson::ClassInfo(), "People");
  registry.RegisterObjectClass(TomItem::ClassInfo());
  std::multiset<std::string> seen;
  // The visit is per key, not per class: TomPerson comes twice, for its name and for People. A
  // multiset keeps the repeat and does not depend on the order of visits.
  registry.ForEach([&seen](TomObjectClass aClass) { seen.insert(aClass->ClassName); });
  EXPECT_EQ(seen, (std::multiset<std::string>{"TomItem", "TomPerson", "TomPerson"}));
}

// Registered as a record unit does when the program starts.
const TomClassRegistration<TomPlain> gPlainRegistration;

TEST(ObjectRegistryTest, RecordUnitsRegisterWithTheProcessWideRegistry) {
  EXPECT_EQ(ObjectRegistry(), ObjectRegistry());
  EXPECT_EQ(ObjectRegistry()->GetObjectClass("tomplain"), TomPlain::ClassInfo());
  // gPlainRegistration has already registered TomPlain while the program's static objects were
  // built, so a second try is a duplicate.
  EXPECT_THROW(ObjectRegistry()->RegisterObjectClass(TomPlain::ClassInfo()), EListError);
}

// ---- routines ----

class ScopedEnvironment {
 public:
  ScopedEnvironment(std::vector<std::pair<std::string, std::string>> aValues) {
    for (const auto& [name, value] : aValues) {
      // The old value is read before it is overwritten, and an unset variable is kept as no value,
      // distinct from an empty one.
      fSaved.emplace_back(name, GetEnvironmentVariable(name));
      setenv(name.c_str(), value.c_str(), 1);
    }
  }
  // Variables that did not exist are removed again, not set to empty. Restoring runs in the order
  // saved, so each name should be listed once.
  ~ScopedEnvironment() {
    for (const auto& [name, value] : fSaved) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> fSaved;
};

TEST(CurrentUserStampTest, NamesDomainUserAndComputer) {
  ScopedEnvironment environment(
      {{"USERDOMAIN", "CORP"}, {"USERNAME", "alice"}, {"COMPUTERNAME", "DESK1"}});
  // SessionUserName is shared by the whole process, so the test empties it first and last; with it
  // empty the stamp names only domain, user and computer.
  SessionUserName.clear();
  EXPECT_EQ(CurrentUserStamp(), "CORP\\alice on DESK1");
  SessionUserName = "bob";
  EXPECT_EQ(CurrentUserStamp(), "bob as CORP\\alice on DESK1");
  SessionUserName.clear();
}

TEST(NewRecordGuidTest, GivesFreshGuids) {
  const TGUID first = NewRecordGuid();
  EXPECT_FALSE(first.IsEmpty());
  EXPECT_NE(NewRecordGuid(), first);
  TomPerson a;
  TomPerson b;
  EXPECT_NE(a.fGuid->Value(), b.fGuid->Value());
}

TEST(OmObjectTest, InterfacesAreAskedOfTheObject) {
  TomPerson person;
  TomPlain plain;
  ASSERT_NE(Supports<IOmDbTable>(&person), nullptr);
  EXPECT_EQ(Supports<IOmDbTable>(&person)->GetTableName(), "PERSONS");
  EXPECT_EQ(Supports<IomDBObject>(static_cast<TOmObject*>(&person))->GetPrimaryInt(), person.fId);
  EXPECT_EQ(Supports<IOmDbTable>(&plain), nullptr);
  // A null object is a legal argument and supports nothing, so callers need no check before
  // asking.
  EXPECT_EQ(Supports<IOmDbTable>(static_cast<TOmObject*>(nullptr)), nullptr);
  EXPECT_EQ(GuidToText(IOmDbTable::IID), "{FECA503F-323E-4AAC-BFE8-EEE5DC3F8A42}");
  EXPECT_EQ(GuidToText(IomListDisplayValue::IID), "{B2ABF38B-81B4-454E-B734-9EDDD803DE43}");
}

}  // namespace
}  // namespace zorb::test
