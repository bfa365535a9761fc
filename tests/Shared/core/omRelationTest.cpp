/*
 * Checks how a relation ties a parent record to a set of item records through a pair of key
 * properties, one on each side. AddItem copies the parent's key value into the item, and DBQuery
 * turns the same pair into an SQL condition that selects the items. The later tests go through the
 * parent instead: its dirty state, copying and destruction reach the items by way of its
 * relations. Relations created with a parent are never deleted here, because the parent frees
 * them, and items belong to the relation's set once added.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Platform/Exceptions.h"
#include "Shared/core/omCore.h"
#include "tests/Shared/core/TestRecords.h"

namespace zorb::test {
namespace {

using testing::StartsWith;

const TOmRelationDef kItemsRelation{"ITEMS", {}};
const TOmRelationDef kByGuidRelation{"ITEMS_BY_GUID", {rfRequired}};
const TOmRelationDef kSingleRelation{"FIRST_ITEM", {rfSingle}};

// A person owning items through its key, through its GUID, and one single item.
class TomOwner : public TomRecord<TomOwner, "TomOwner", TomPerson> {
 public:
  // The item side is described by properties of the shared template, since no real item exists
  // yet. The parent side uses fId and fGuid, which the TomPerson base has already created when
  // this body runs. Creation order sets the index, so fItems is GetRelation(0).
  TomOwner() {
    const TomItem* item = TomItem::GetTypedTemplate().get();
    fItems = new TomRelation(this, &kItemsRelation, fId, item->fOwner,
                             std::make_unique<TomObjectSet>(TomItem::ClassInfo()), false);
    fByGuid = new TomRelation(this, &kByGuidRelation, fGuid, item->fOwnerGuid,
                              std::make_unique<TomObjectSet>(TomItem::ClassInfo()), true);
    fSingle = new TomRelation(this, &kSingleRelation, fId, item->fOwner,
                              std::make_unique<TomObjectSet>(TomItem::ClassInfo()), false);
  }
  TomRelation* fItems;
  TomRelation* fByGuid;
  TomRelation* fSingle;
};

// Returns a raw pointer that the caller must hand to a relation, whose set then frees it.
TomItem* NewItem(const std::string& aTitle) {
  auto* item = new TomItem;
  item->fTitle->SetValue(aTitle);
  return item;
}

TEST(RelationTest, IsRegisteredWithItsParentAndReadsItsDefinition) {
  TomOwner owner;
  EXPECT_EQ(owner.RelationsCount(), 3);
  EXPECT_EQ(owner.GetRelation(0), owner.fItems);
  // With three relations the valid indexes are 0 to 2, so 3 is the first one out of range.
  EXPECT_THROW(owner.GetRelation(3), EListError);
  EXPECT_EQ(owner.fItems->FieldName(), "ITEMS");
  EXPECT_EQ(owner.fItems->ParentObj(), &owner);
  EXPECT_FALSE(owner.fItems->IsDelayLoad());
  EXPECT_TRUE(owner.fByGuid->IsDelayLoad());
  EXPECT_TRUE(owner.fByGuid->IsRequired());
  EXPECT_FALSE(owner.fItems->IsSingleItem());
  EXPECT_EQ(owner.fItems->Items()->listOf(), TomItem::ClassInfo());
  owner.fItems->SetTag(42);
  EXPECT_EQ(owner.fItems->Tag(), 42);
}

TEST(RelationTest, ASingleRelationStartsWithOneItem) {
  TomOwner owner;
  // No item was added by the test: the rfSingle flag makes the relation create its own.
  ASSERT_EQ(owner.fSingle->Items()->Count(), 1);
  EXPECT_EQ(owner.fSingle->SingleItem(), owner.fSingle->Items()->GetObject(0));
  // Stays in a unique_ptr because the first SetSingleItem throws without taking the item.
  // Ownership passes only with release() in the second call, after the set has been emptied.
  auto replacement = std::make_unique<TomItem>();
  try {
    owner.fSingle->SetSingleItem(replacement.get());
    FAIL();
  } catch (const EAssertionFailed& e) {
    // Only the start of the message is compared, so edits that move the assertion to another line
    // do not break the test.
    EXPECT_THAT(
        e.Message(),
        StartsWith("Internal Error (fItems.Count does not equal 0). (omRelation.cpp, line "));
  }
  EXPECT_EQ(owner.fSingle->Items()->Count(), 1);
  owner.fSingle->Items()->Clear(true);
  owner.fSingle->SetSingleItem(replacement.release());
  EXPECT_NE(owner.fSingle->SingleItem(), nullptr);
  owner.fItems->AddItem(NewItem("a"));
  owner.fItems->AddItem(NewItem("b"));
  EXPECT_EQ(owner.fItems->SingleItem(), nullptr);  // more than one
}

TEST(RelationTest, AddItemLinksTheItemToTheParentsKey) {
  TomOwner owner;
  owner.fId->SetValue(12);
  TomItem* item = NewItem("a");
  // Marks the new item clean, so that the dirty flag checked below can only come from AddItem.
  item->UpdateState(omComponentScope);
  ASSERT_TRUE(item->fOwner->IsNull());
  owner.fItems->AddItem(item);
  EXPECT_EQ(item->fOwner->Value(), 12);
  EXPECT_FALSE(item->fOwner->IsNull());
  EXPECT_TRUE(item->fOwner->IsDirty());
  EXPECT_EQ(owner.fItems->Items()->GetObject(0), item);

  TomItem* guided = NewItem("b");
  owner.fByGuid->AddItem(guided);
  EXPECT_EQ(guided->fOwnerGuid->Value(), owner.fGuid->Value());
}

TEST(RelationTest, AddItemTakesOnlyTheValueOfTheParentsKey) {
  TomOwner owner;
  owner.fId->SetValue(12);
  TomItem* item = NewItem("a");
  // The key already holds 12 and is not null, so copying the parent's 12 changes nothing. In the
  // test before, the key went from null to 12 and became dirty.
  item->fOwner->SetValue(12);
  item->UpdateState(omComponentScope);
  owner.fItems->AddItem(item);
  EXPECT_FALSE(item->fOwner->IsDirty());  // same null state: stays clean
}

TEST(RelationTest, WithoutParentAddItemOnlyAppends) {
  // Lives on the stack because there is no parent to free it. With no key to read, DBQuery yields
  // the column name and the equals sign but no value.
  TomRelation relation(nullptr, &kItemsRelation, TomPerson::GetTypedTemplate()->fId,
                       TomItem::GetTypedTemplate()->fOwner,
                       std::make_unique<TomObjectSet>(TomItem::ClassInfo()), false);
  TomItem* item = NewItem("a");
  relation.AddItem(item);
  EXPECT_TRUE(item->fOwner->IsNull());
  EXPECT_EQ(relation.Items()->Count(), 1);
  EXPECT_EQ(relation.ParentProperty(), nullptr);
  EXPECT_EQ(relation.DBQuery(), "PERSON_INT=");
}

TEST(RelationTest, MapToParentChangesWhereTheKeyComesFrom) {
  TomOwner first;
  TomOwner second;
  first.fId->SetValue(1);
  second.fId->SetValue(2);
  // The relation looks its key up again in the new parent, so the query uses 2 instead of 1.
  // Registration does not move with it.
  first.fItems->MapToParent(&second);
  EXPECT_EQ(first.fItems->ParentProperty(), second.fId);
  EXPECT_EQ(first.fItems->DBQuery(), "PERSON_INT=2");
  EXPECT_EQ(first.GetRelation(0), first.fItems);  // still listed by the first owner
}

TEST(RelationTest, ItemPropertyComesFromTheItemOrTheTemplate) {
  TomOwner owner;
  TomItem item;
  EXPECT_EQ(owner.fItems->ItemProperty(&item), item.fOwner);
  EXPECT_EQ(owner.fItems->ItemProperty(nullptr), TomItem::GetTypedTemplate()->fOwner);
}

TEST(RelationTest, DBQuerySelectsTheParentsItems) {
  TomOwner owner;
  owner.fId->SetValue(12);
  EXPECT_EQ(owner.fItems->DBQuery(), "PERSON_INT=12");
  // A GUID is written as quoted text, while the integer key above stands bare.
  EXPECT_EQ(owner.fByGuid->DBQuery(), "PERSON_GUID='" + GuidToText(owner.fGuid->Value()) + "'");
}

const TOmRelationDef kTitledRelation{"TITLED", {}};
const TOmRelationDef kPlainRelation{"PLAIN", {}};

TEST(RelationTest, DBQueryQuotesTextKeysAndNeedsATableOrQuerySource) {
  TomPerson person;
  person.fName->SetValue("O'Brien");
  auto* titled =
      new TomRelation(&person, &kTitledRelation, person.fName, TomItem::GetTypedTemplate()->fTitle,
                      std::make_unique<TomObjectSet>(TomItem::ClassInfo()), false);
  // The quote inside the value is doubled, so O'Brien becomes 'O''Brien' and does not end the SQL
  // literal early.
  EXPECT_EQ(titled->DBQuery(), "TITLE='O''Brien'");
  auto* plain =
      new TomRelation(&person, &kPlainRelation, person.fId, TomPlain::GetTypedTemplate()->fCode,
                      std::make_unique<TomObjectSet>(TomPlain::ClassInfo()), false);
  EXPECT_EQ(plain->DBQuery(), "");
}

const TOmPropertyDef kLineId{"LINE_INT", "", {pfPrimaryKey}};
const TOmPropertyDef kLineOrder{"ORDER", "", {pfNullable, pfWritable}};
const TOmRelationDef kLinesRelation{"LINES", {}};

// Items whose key column is named by an SQL keyword.
class TomOrderLine : public TomRecord<TomOrderLine, "TomOrderLine">, public IOmDbTable {
 public:
  TomOrderLine() {
    fId = new TomIntegerProperty(this, &kLineId, -1);
    fOrder = new TomIntegerProperty(this, &kLineOrder, -1);
  }
  // Makes the class a table source, which DBQuery needs to return a condition. The table name
  // itself does not appear in that condition.
  std::string GetTableName() const override { return "ORDER_LINES"; }
  TomIntegerProperty* fId;
  TomIntegerProperty* fOrder;
};

TEST(RelationTest, DBQueryQuotesAKeywordColumn) {
  TomPerson person;
  person.fId->SetValue(5);
  auto* lines = new TomRelation(&person, &kLinesRelation, person.fId,
                                TomOrderLine::GetTypedTemplate()->fOrder,
                                std::make_unique<TomObjectSet>(TomOrderLine::ClassInfo()), false);
  // Only the keyword column gets double quotes; PERSON_INT in the earlier tests stays unquoted.
  EXPECT_EQ(lines->DBQuery(), "\"ORDER\"=5");
}

const TOmRelationDef kClashingRelation{"name", {}};

TEST(RelationTest, ANameOfAPropertyIsRejected) {
  TomPerson person;
  try {
    // The result is not kept because the constructor throws. The count of 0 below proves that the
    // parent does not go on listing a relation that was never completed.
    new TomRelation(&person, &kClashingRelation, person.fId, nullptr,
                    std::make_unique<TomObjectSet>(TomItem::ClassInfo()), false);
    FAIL();
  } catch (const EAssertionFailed& e) {
    EXPECT_THAT(e.Message(),
                StartsWith("Internal Error (relation name is duplicate of a property) ("));
  }
  EXPECT_EQ(person.RelationsCount(), 0);
}

TEST(RelationTest, MissingPositionsRaiseListErrors) {
  TomPerson person;
  // Null key properties are accepted at construction; the error appears only when a key is looked
  // up.
  auto* relation = new TomRelation(&person, &kItemsRelation, nullptr, nullptr,
                                   std::make_unique<TomObjectSet>(TomItem::ClassInfo()), false);
  EXPECT_THROW(relation->ParentProperty(), EListError);
  auto item = std::make_unique<TomItem>();
  // The lookup fails before the item is appended, so the unique_ptr still owns it. Appending first
  // would leave two owners.
  EXPECT_THROW(relation->AddItem(item.get()), EListError);
  EXPECT_EQ(relation->Items()->Count(), 0);
  EXPECT_THROW(relation->DBQuery(), EListError);
  EXPECT_THROW(relation->ItemProperty(nullptr), EListError);
}

TEST(RelationTest, AnItemKeyOfAnotherKindRaisesInvalidCast) {
  TomPerson person;
  person.fName->SetValue("x");
  // Pairs a text key with an integer one. AddItem fails on the cast and, as with a missing key,
  // leaves the set empty.
  auto* relation =
      new TomRelation(&person, &kTitledRelation, person.fName, TomItem::GetTypedTemplate()->fOwner,
                      std::make_unique<TomObjectSet>(TomItem::ClassInfo()), false);
  auto item = std::make_unique<TomItem>();
  EXPECT_THROW(relation->AddItem(item.get()), EInvalidCast);
  EXPECT_EQ(relation->Items()->Count(), 0);
}

// ---- the parent through its relations ----

TEST(RelationTest, TheParentIsDirtyThroughItsItems) {
  TomOwner owner;
  owner.fItems->AddItem(NewItem("a"));
  // Removes the item that the single relation created itself, which is also new and would make the
  // owner dirty. The item "a" is then the only cause left.
  owner.fSingle->Items()->Clear(true);
  // Component scope cleans the owner's own properties but not its items; composite scope below
  // includes them.
  owner.UpdateState(omComponentScope);
  EXPECT_TRUE(owner.IsDirty());  // the item is new
  owner.UpdateState(omCompositeScope);
  EXPECT_FALSE(owner.IsDirty());
  static_cast<TomItem*>(owner.fItems->Items()->GetObject(0))->fTitle->SetValue("b");
  EXPECT_TRUE(owner.IsDirty());
}

TEST(RelationTest, SetAllDirtyReachesItemsOnlyInCompositeScope) {
  TomOwner owner;
  TomItem* item = NewItem("a");
  owner.fItems->AddItem(item);
  // Cleans owner and item first, as a new item would be dirty already and hide which scope reached
  // it.
  owner.UpdateState(omCompositeScope);
  owner.SetAllDirty(omComponentScope, true);
  EXPECT_FALSE(item->fTitle->IsDirty());
  owner.SetAllDirty(omCompositeScope, true);
  EXPECT_TRUE(item->fTitle->IsDirty());
  owner.SetAllDirty(omCompositeScope, false);
  EXPECT_FALSE(owner.IsDirty());
}

TEST(RelationTest, CopyingTheParentReplacesItemsByClones) {
  TomOwner source;
  source.fItems->AddItem(NewItem("a"));
  source.fItems->AddItem(NewItem("b"));
  TomOwner target;
  // This item must disappear: a count of 2 after the copy shows replacement, where appending would
  // give 3.
  target.fItems->AddItem(NewItem("old"));
  target.CopyFrom(&source);
  ASSERT_EQ(target.fItems->Items()->Count(), 2);
  // Each owner frees its own items, so source and target must not share them.
  EXPECT_NE(target.fItems->Items()->GetObject(0), source.fItems->Items()->GetObject(0));
  EXPECT_EQ(static_cast<TomItem*>(target.fItems->Items()->GetObject(1))->fTitle->Value(), "b");

  const std::unique_ptr<TOmObject> clone = source.Clone();
  auto* copy = static_cast<TomOwner*>(clone.get());
  EXPECT_EQ(copy->fItems->Items()->Count(), 2);
  // A TomOwner already starts with one single item, so 1 shows that the copied item replaced it
  // rather than joining it as a second.
  EXPECT_EQ(copy->fSingle->Items()->Count(), 1);
}

TEST(RelationTest, DestroyingTheParentFreesRelationsAndItems) {
  // The sanitizer build reports anything left behind.
  auto owner = std::make_unique<TomOwner>();
  for (int i = 0; i < 10; ++i) {
    owner->fItems->AddItem(NewItem("item"));
  }
  // The only release in this test: it has to free the three relations, their sets, the ten items
  // and the single relation's own item.
  owner.reset();
  SUCCEED();
}

}  // namespace
}  // namespace zorb::test
