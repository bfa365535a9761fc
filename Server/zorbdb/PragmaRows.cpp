/*
 * Guards and fills a caller's result set: the null check has to come first, because AppendRows
 * takes the set by reference.
 */
#include "Server/zorbdb/PragmaRows.h"

#include <memory>
#include <string>

#include "Platform/Exceptions.h"
#include "Server/zorbdb/ObjectRowLoader.h"

namespace zorb {

void RequireResultSet(const TomObjectSet* aResultList, std::string_view aCmd,
                      TomObjectClass aClass) {
  const std::string command = "The pragma command \"" + std::string(aCmd) + "\" needs a result set";
  if (!aResultList) {
    throw Exception(command);
  }
  // The set's class may be aClass itself or an ancestor of it.
  if (aClass && !aClass->InheritsFrom(aResultList->listOf())) {
    throw Exception(command + " of " + aClass->ClassName);
  }
}

void AppendRows(TDBQuery& aQuery, TomObjectSet& aResultList) {
  TObjectRowLoader loader(aQuery);
  for (; !aQuery.Eof(); aQuery.Next()) {
    std::unique_ptr<TOmObject> object = aResultList.listOf()->Create();
    // Loading comes before appending, so an object whose row fails to load is freed and never
    // joins the set.
    loader.LoadObjectFromRow(object.get());
    aResultList.Append(object.release());
  }
}

}  // namespace zorb
