// Record classes of the engine tests: one with every property kind, a class
// read through a defining query, an order with its lines, and a class the
// engine cannot store. EngineSchema() creates their tables.
#pragma once

#include <string>

#include "Platform/DataAccess.h"
#include "Server/zorbdb/PostgreSQLText.h"
#include "Shared/core/omCore.h"

namespace zorb::test {

// The definitions are inline so that each has one address across all translation units, and the
// properties receive that address. Column names have to match EngineSchema(). The key is read-only
// because the table numbers it with autoincrement.
inline const TOmPropertyDef kWidgetInt{"WIDGET_INT", "", {pfReadOnly, pfPrimaryKey}};
inline const TOmPropertyDef kWidgetId{"WIDGET_ID", "", {pfRecordGuid, pfWritable}};
inline const TOmPropertyDef kWidgetName{"NAME", "", {pfWritable}};
// Nullability is declared only here: the WIDGETS table puts no "not null" on any column, so plain
// SQL can leave even NAME null.
inline const TOmPropertyDef kWidgetSize{"SIZE", "", {pfNullable, pfWritable}};
inline const TOmPropertyDef kWidgetCount{"COUNT64", "", {pfWritable}};
inline const TOmPropertyDef kWidgetWeight{"WEIGHT", "", {pfNullable, pfWritable}};
inline const TOmPropertyDef kWidgetPrice{"PRICE", "", {pfWritable}};
inline const TOmPropertyDef kWidgetActive{"ACTIVE", "", {pfWritable}};
inline const TOmPropertyDef kWidgetMade{"MADE_ON", "", {pfNullable, pfWritable}};
inline const TOmPropertyDef kWidgetDue{"DUE", "", {pfNullable, pfWritable}};
inline const TOmPropertyDef kWidgetOwner{"OWNER_ID", "", {pfNullable, pfWritable}};
// Transient, and WIDGETS has no NOTE column, so a statement that named it would fail.
inline const TOmPropertyDef kWidgetNote{"NOTE", "", {pfTransient}};

class TomWidget : public TomRecord<TomWidget, "TomWidget">,
                  public IOmDbTable,
                  public IomDBObject,
                  public IomObjectIdentity {
 public:
  TomWidget() {
    fInt = new TomIntegerProperty(this, &kWidgetInt);
    // A new widget has its GUID before any insert. The column default in EngineSchema() applies
    // only when an insert leaves WIDGET_ID out.
    fId = new TomGuidProperty(this, &kWidgetId, NewRecordGuid());
    fName = new TomStringProperty(this, &kWidgetName);
    fSize = new TomIntegerProperty(this, &kWidgetSize);
    fCount = new TomInt64Property(this, &kWidgetCount);
    fWeight = new TomDoubleProperty(this, &kWidgetWeight);
    fPrice = new TomCurrencyProperty(this, &kWidgetPrice);
    fActive = new TomBooleanProperty(this, &kWidgetActive);
    fMade = new TomDateTimeProperty(this, &kWidgetMade);
    fDue = new TomDateProperty(this, &kWidgetDue);
    fOwner = new TomGuidProperty(this, &kWidgetOwner, "");
    fNote = new TomStringProperty(this, &kWidgetNote);
  }
  std::string GetTableName() const override { return "WIDGETS"; }
  TOmProperty* GetPrimaryInt() const override { return fInt; }
  TOmProperty* GetObjectId() const override { return fId; }

  TomIntegerProperty* fInt;
  TomGuidProperty* fId;
  TomStringProperty* fName;
  TomIntegerProperty* fSize;
  TomInt64Property* fCount;
  TomDoubleProperty* fWeight;
  TomCurrencyProperty* fPrice;
  TomBooleanProperty* fActive;
  TomDateTimeProperty* fMade;
  TomDateProperty* fDue;
  TomGuidProperty* fOwner;
  TomStringProperty* fNote;
};

// Widgets read through a defining query that places the condition itself.
class TomBigWidget : public TomRecord<TomBigWidget, "TomBigWidget", TomWidget>,
                     public IOmDbQuerySource {
 public:
  // The marker follows the table name directly, so the text put there must bring its own "where".
  // Left in place it is a plain SQL comment, and the query returns the widgets with SIZE over 10:
  // 11 is in, while 10 and null are out. It stands twice, so a condition with positional
  // parameters needs its values once per occurrence.
  std::string GetQuerySQL() const override {
    return "select * from (select * from WIDGETS /*WHERE_CLAUSE*/) B where SIZE > 10 and "
           "WIDGET_INT in (select WIDGET_INT from WIDGETS /*WHERE_CLAUSE*/)";
  }
};

inline const TOmPropertyDef kLineInt{"LINE_INT", "", {pfReadOnly, pfPrimaryKey}};
// Writable here, although the same column name is the read-only key in ORDERS:
// TomOrder::AfterUpdate() sets it on each line.
inline const TOmPropertyDef kLineOrder{"ORDER_INT", "", {pfWritable}};
inline const TOmPropertyDef kLineText{"TEXT", "", {pfWritable}};

// A line without a record GUID: inserting it does not reload it.
class TomOrderLine : public TomRecord<TomOrderLine, "TomOrderLine">,
                     public IOmDbTable,
                     public IomDBObject {
 public:
  TomOrderLine() {
    fInt = new TomIntegerProperty(this, &kLineInt);
    fOrder = new TomIntegerProperty(this, &kLineOrder);
    fText = new TomStringProperty(this, &kLineText);
  }
  std::string GetTableName() const override { return "ORDER_LINES"; }
  TOmProperty* GetPrimaryInt() const override { return fInt; }

  TomIntegerProperty* fInt;
  TomIntegerProperty* fOrder;
  TomStringProperty* fText;
};

inline const TOmPropertyDef kOrderInt{"ORDER_INT", "", {pfReadOnly, pfPrimaryKey}};
inline const TOmPropertyDef kOrderId{"ORDER_ID", "", {pfRecordGuid, pfWritable}};
inline const TOmPropertyDef kOrderCustomer{"CUSTOMER", "", {pfWritable}};
inline const TOmRelationDef kOrderLines{"LINES", {}};

class TomOrder : public TomRecord<TomOrder, "TomOrder">,
                 public IOmDbTable,
                 public IomDBObject,
                 public IomObjectIdentity,
                 public IomDBAfterUpdate {
 public:
  TomOrder() {
    fInt = new TomIntegerProperty(this, &kOrderInt);
    fId = new TomGuidProperty(this, &kOrderId, NewRecordGuid());
    fCustomer = new TomStringProperty(this, &kOrderCustomer);
    // Links fInt of this order to fOrder of the lines. The template's fOrder only names the
    // property on the line side; it belongs to no line of this order. fInt is passed as a pointer
    // value, so it must be created before this statement.
    fLines = new TomRelation(this, &kOrderLines, fInt, TomOrderLine::GetTypedTemplate()->fOrder,
                             std::make_unique<TomObjectSet>(TomOrderLine::ClassInfo()), false);
  }
  std::string GetTableName() const override { return "ORDERS"; }
  TOmProperty* GetPrimaryInt() const override { return fInt; }
  TOmProperty* GetObjectId() const override { return fId; }
  // The lines take the order's key once the order has one.
  void AfterUpdate() override {
    // Counts each call, even for an order without lines.
    ++fAfterUpdates;
    for (TOmObject* line : *fLines->Items()) {
      // The cast relies on the set holding only TomOrderLine objects, the class it was built for
      // in the constructor. With key 7 and two lines, both get ORDER_INT 7; this changes the
      // objects in memory and saves nothing itself.
      static_cast<TomOrderLine*>(line)->fOrder->SetValue(fInt->Value());
    }
  }

  TomIntegerProperty* fInt;
  TomGuidProperty* fId;
  TomStringProperty* fCustomer;
  TomRelation* fLines;
  int fAfterUpdates = 0;
};

inline const TOmPropertyDef kLooseValue{"VALUE", "", {pfWritable}};

// Answers no storage interface at all.
class TomLoose : public TomRecord<TomLoose, "TomLoose">, public IomDBObject {
 public:
  TomLoose() { fValue = new TomIntegerProperty(this, &kLooseValue); }
  // Returns an ordinary property, as kLooseValue has no pfPrimaryKey. The class offers a key but
  // neither a table name nor a query, and EngineSchema() creates no table for it.
  TOmProperty* GetPrimaryInt() const override { return fValue; }
  TomIntegerProperty* fValue;
};

// The tables in aDialect: written once for SQLite and translated as the
// product translates its schema; only the random GUID default is spelled
// per dialect.
inline std::string EngineSchema(TDBDialect aDialect = TDBDialect::SQLite) {
  // Rows inserted by plain SQL get a record GUID of their own.
  const std::string randomGuid =
      aDialect == TDBDialect::PostgreSQL
          ? "('{' || upper(gen_random_uuid()::text) || '}')"
          : "('{' || hex(randomblob(4)) || '-' || hex(randomblob(2)) || '-' || "
            "hex(randomblob(2)) || '-' || hex(randomblob(2)) || '-' || hex(randomblob(6)) || '}')";
  // The SQLite GUID takes 4, 2, 2, 2 and 6 random bytes, giving 8-4-4-4-12 hex digits in braces,
  // 38 characters; hex() writes capitals, which upper() matches for PostgreSQL. ORDER_ID has no
  // default, so plain SQL must supply it. A line with the text 'bad' fails the check, which gives
  // tests an insert that is refused. Null would pass that check, hence the separate "not null". No
  // foreign key ties lines to orders, so a line can be stored before its order has a key.
  const std::string schema =
      "create table WIDGETS (WIDGET_INT integer primary key autoincrement, WIDGET_ID text "
      "default " +
      randomGuid +
      ", NAME text, SIZE integer, COUNT64 integer, WEIGHT real, PRICE real, ACTIVE integer, "
      "MADE_ON text, DUE text, OWNER_ID text);"
      "create table ORDERS (ORDER_INT integer primary key autoincrement, ORDER_ID text, "
      "CUSTOMER text);"
      "create table ORDER_LINES (LINE_INT integer primary key autoincrement, "
      "ORDER_INT integer, TEXT text not null check (TEXT <> 'bad'));";
  // The GUID default is already inside the text, so it goes through the translation as well. Any
  // dialect other than PostgreSQL gets the SQLite text unchanged.
  return aDialect == TDBDialect::PostgreSQL ? PostgreSQLText(schema) : schema;
}

}  // namespace zorb::test
