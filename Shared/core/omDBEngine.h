// The engine interface through which hosts and record code read and write
// objects, and the process-wide reference DBEngine that the engine sets to
// itself while it exists.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Platform/SysTypes.h"

namespace zorb {

class TOmObject;
class TOmProperty;
class TomObjectSet;
class IOmDBCriteria;

// Criteria are reference counted; an empty pointer means no condition.
using IOmDBCriteriaPtr = std::shared_ptr<IOmDBCriteria>;
using TomPropArray = std::vector<TOmProperty*>;

// References to the engine never own it: the engine lives until its host frees it.
class IomDBEngine {
 public:
  virtual int Count(TOmObject* aObject, IOmDBCriteriaPtr aCriteria) = 0;
  virtual void Query(TOmObject* aObject, std::int64_t aInt) = 0;
  virtual void Query(TOmObject* aObject, const TGUID& aRecordGuid) = 0;
  virtual void Query(TOmObject* aObject, IOmDBCriteriaPtr aCriteria) = 0;
  virtual void Query(TomObjectSet* aObjectList, IOmDBCriteriaPtr aCriteria,
                     const TomPropArray& aOrderBy, int aLimit) = 0;
  virtual void Update(TOmObject* aObject) = 0;
  virtual void Update(TomObjectSet* aObjectlist) = 0;
  virtual void Delete(TOmObject* aObject) = 0;
  virtual void Delete(TomObjectSet* aObjectList) = 0;
  virtual bool Pragma(const std::string& aCmd, const std::string& aParam,
                      TomObjectSet* aResultList) = 0;

 protected:
  ~IomDBEngine() = default;
};

// The after-write hook of an object: called once its own row was inserted or
// updated and before its relation items are written, so it can bring those
// items in line (for example hand them its new primary integer).
class IomDBAfterUpdate {
 public:
  virtual void AfterUpdate() = 0;

 protected:
  ~IomDBAfterUpdate() = default;
};

// Empty while no engine exists.
extern IomDBEngine* DBEngine;

}  // namespace zorb
