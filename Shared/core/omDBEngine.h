// The engine interface through which hosts and record code read and write
// objects, and the process-wide reference DBEngine that the engine sets to
// itself while it exists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Exceptions.h"
#include "Platform/SysTypes.h"

namespace zorb {

class TOmObject;
class TOmProperty;
class TomObjectSet;
class IOmDBCriteria;

// Criteria are reference counted; an empty pointer means no condition.
using IOmDBCriteriaPtr = std::shared_ptr<IOmDBCriteria>;
using TomPropArray = std::vector<TOmProperty*>;

// A column of a list's order, in the direction the caller chooses.
struct TomSortColumn {
  const TOmProperty* Property;
  bool Descending = false;
};

// A single-object operation found no row: "Unable to locate record" from a
// query (with " (<SQL>)" when it went by criteria), or the row an Update was
// to change is gone.
class ERecordNotFound : public Exception {
 public:
  using Exception::Exception;
};

// A single-object operation found several rows where one was expected:
// "Multiple objects discovered" from a query (with " (<SQL>)" when it went by
// criteria), or an Update whose key is not unique in its table.
class EMultipleRecords : public Exception {
 public:
  using Exception::Exception;
};

// The engine as hosts and record code see it.
//
// Threads: once the host has created the engine (on one thread, before it
// serves clients), any thread may call any operation at any time. The engine
// has one database connection; a lock serialises its use and is held only
// while a statement (or the statements of one write, see Update) runs. A list
// query builds its objects from the rows as the statement yields them, so
// their constructors and the copying of their rows run under the lock: it is
// re-entrant, so that a constructor may call the engine on its own thread,
// but a constructor must not wait for another thread that uses the engine.
// The lock is never held while relation items are loaded or
// IomDBAfterUpdate::AfterUpdate runs, so that code may call the engine again.
// The objects, sets and criteria passed in belong to the caller: the engine
// neither keeps nor guards them, so no other thread may use them during a call.
//
// Errors: besides the errors named below, any operation raises EDatabaseError
// (SQLite's code and message, unchanged) for SQL errors, constraint
// violations, I/O errors, a full disk or a database busy for longer than the
// busy timeout, and EConvertError when a stored value does not convert to its
// property's kind. After any error the engine is usable again.
//
// An object is readable when it offers IOmDbQuerySource (read through its
// defining query) or IOmDbTable (read from its table); otherwise reading and
// counting raise "Unable to query non database objects using the database
// engine" ("Unable to count ..." for Count). Loading a row sets every
// non-transient property (a nullable one with a NULL column is cleared),
// clears the dirty flags and then appends the items of every relation that is
// not delay-loaded to the relation's set, recursively.
//
// References to the engine never own it: the engine lives until its host frees it.
class IomDBEngine {
 public:
  // The number of rows of aObject's class (aObject is only asked for its
  // interfaces) that match aCriteria, or all of them when aCriteria is empty.
  virtual int Count(TOmObject* aObject, IOmDBCriteriaPtr aCriteria) = 0;

  // Loads into aObject the one row whose primary integer is aInt.
  // Raises ERecordNotFound or EMultipleRecords, and "Unable to query individual
  // objects missing a primaryint method" for an object without IomDBObject. On
  // any failure before the row is copied, aObject is left as it was.
  virtual void Query(TOmObject* aObject, std::int64_t aInt) = 0;

  // Loads into aObject the one row whose record GUID is aRecordGuid; errors as
  // above, "Unable to query individual objects missing a object identity
  // method" for an object without IomObjectIdentity.
  virtual void Query(TOmObject* aObject, const TGUID& aRecordGuid) = 0;

  // Loads into aObject the one row matching aCriteria (any row of the class
  // when it is empty). ERecordNotFound and EMultipleRecords name the SQL.
  virtual void Query(TOmObject* aObject, IOmDBCriteriaPtr aCriteria) = 0;

  // Appends to aObjectList one new object of its class per row matching
  // aCriteria: the set is not emptied first, and owns what is appended. Rows
  // come ordered by aOrderBy (date-time columns newest first); when an order
  // property is transient the rows are taken in the database's order and the
  // whole set is sorted ascending in memory afterwards. aLimit caps the number
  // of rows; -1 means no limit, 0 or less yields none. Every row is read
  // before the engine lock is released, so the objects show one state of the
  // database. All or nothing: when anything fails (the statement, a step at
  // any row, a value that does not convert, the relation items of any
  // object), the error is raised and aObjectList is exactly as it was, none
  // of the objects of this call in it.
  virtual void Query(TomObjectSet* aObjectList, IOmDBCriteriaPtr aCriteria,
                     const TomPropArray& aOrderBy, int aLimit) = 0;

  // One page of the rows matching aCriteria: ordered by aOrder (each column
  // in its own direction, date-times too; the rows' order is the database's
  // where aOrder leaves it open), the first aOffset of them skipped, at most
  // aLimit taken (negative: all the rest; 0: none). Appends as the list
  // query above, all or nothing. A criteria that answers IomDBCriteriaValues
  // has its values bound here and in every reading operation. Raises "Unable
  // to order a list by the transient property <name>" when an order property
  // is not stored, and "Unable to skip a negative number of rows" for
  // aOffset below 0, before anything runs.
  virtual void Query(TomObjectSet* aObjectList, IOmDBCriteriaPtr aCriteria,
                     const std::vector<TomSortColumn>& aOrder, int aLimit,
                     std::int64_t aOffset) = 0;

  // Writes aObject to its table, then calls its IomDBAfterUpdate hook and
  // writes the items of each of its relations (Update of each item set).
  //
  // A primary integer of 0 or less inserts a row of every property that is
  // neither transient nor read-only. When the class has a record-GUID property,
  // the insert and the reading back of the row by that GUID are one
  // transaction: if either fails, no row is left, aObject is unchanged and the
  // error is raised, so a retry cannot store the object twice. Once the row
  // is committed it is copied into aObject (its primary integer and the
  // database's defaults, dirty flags cleared) and its relation items are
  // loaded; an error there leaves the row stored and aObject holding its key,
  // so a retry updates it. Without a record GUID the row is inserted and
  // aObject is not reloaded.
  //
  // A primary integer above 0 updates the row with that key (every property
  // that is neither transient nor read-only); aObject's flags are unchanged.
  // Unless exactly one row changed, nothing is changed and ERecordNotFound
  // (the row is gone) or EMultipleRecords (the key is not unique) is raised,
  // naming the table and the key.
  //
  // The relation items are written afterwards as separate operations: when
  // one fails, aObject's row and the items written before stay written.
  // Raises "Unable to query individual objects missing a primaryint method",
  // "Unable to update database objects defined by a query", "Unable to update
  // non database objects using the database engine", and "Missing datatype
  // conversion in update routine." for a property kind it cannot store
  // (nothing is written then).
  virtual void Update(TOmObject* aObject) = 0;

  // Update of each object of the set in order; the first failure ends the
  // loop and is raised, the objects written before it stay written.
  virtual void Update(TomObjectSet* aObjectlist) = 0;

  // Deletes the row whose primary integer is aObject's; a missing row is not
  // an error. aObject and its relation items are left as they are. Raises
  // "Must have a valid primary integer to delete" for a key of 0 or less,
  // and the refusals of Update with "delete" for "update".
  virtual void Delete(TOmObject* aObject) = 0;

  // Delete of each object of the set in order; the first failure ends the
  // loop and is raised, the rows deleted before it stay deleted.
  virtual void Delete(TomObjectSet* aObjectList) = 0;

  // Runs the maintenance or statistics command aCmd with its parameter text;
  // answers false for a command it does not know. Commands that produce rows
  // or refusal messages append them to aResultList.
  virtual bool Pragma(const std::string& aCmd, const std::string& aParam,
                      TomObjectSet* aResultList) = 0;

 protected:
  ~IomDBEngine() = default;
};

// The after-write hook of an object: called once its own row was inserted or
// updated and before its relation items are written, so it can bring those
// items in line (for example hand them its new primary integer). It runs
// outside the engine lock and may call the engine.
class IomDBAfterUpdate {
 public:
  virtual void AfterUpdate() = 0;

 protected:
  ~IomDBAfterUpdate() = default;
};

// Empty while no engine exists.
extern IomDBEngine* DBEngine;

}  // namespace zorb
