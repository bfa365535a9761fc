/*
 * Serves the list, read, create, change and delete requests for stored objects, with what is
 * particular to a class supplied by its TObjectCollection. Read, change and delete begin with
 * LoadObject, while create begins with an empty object; bodies are put on through Write, and
 * changes reach the database through StoreRefusingConflicts. Errors caused by the request become
 * EApiRefusal with 400, 404 or 409, and others pass on to the caller. Objects live for one
 * request; the state shared between requests is the global DBEngine.
 */
#include "Server/appserver/ObjectRoutes.h"

#include <charconv>
#include <memory>
#include <vector>

#include "Platform/Exceptions.h"
#include "Server/appserver/ApiExchange.h"
#include "Server/appserver/ApiListParameters.h"
#include "Shared/core/omCriteria.h"
#include "Shared/core/omDBEngine.h"
#include "Shared/core/omObjectSet.h"

namespace zorb::server {

namespace {

IomDBEngine& Engine() {
  if (!DBEngine)
    throw Exception("The engine is not running");
  return *DBEngine;
}

// Shared ownership, because ListObjects hands the object on to its criterion.
std::shared_ptr<TOmObject> NewObject(const TObjectCollection& aCollection) {
  return std::shared_ptr<TOmObject>(aCollection.Class->Create());
}

// The primary integer is reached through the IomDBObject interface, so a class without it raises
// here instead of giving a null pointer.
const TOmProperty* KeyProperty(const TOmObject& aObject) {
  const auto* dbObject = Supports<IomDBObject>(&aObject);
  if (!dbObject)
    throw Exception(std::string(aObject.ClassName()) + " has no primary integer");
  return dbObject->GetPrimaryInt();
}

// A collection's own writer replaces JsonToObject entirely, so it has to apply the column rules
// itself or call JsonToObject. aNew matters only to such a writer.
void Write(const TObjectCollection& aCollection, const nlohmann::json& aBody, TOmObject& aObject,
           bool aNew) {
  if (aCollection.Write) {
    aCollection.Write(aBody, aObject, aNew);
  } else {
    JsonToObject(aBody, aObject, aCollection.Json);
  }
}

// Runs a write of the engine; a constraint of the database is the client's
// conflict, told in SQLite's words.
template <class TWrite>
void StoreRefusingConflicts(TWrite aWrite) {
  try {
    aWrite();
  } catch (const EDatabaseError& e) {
    constexpr int kConstraint = 19;  // SQLITE_CONSTRAINT, any extended code
    // The low byte of an extended SQLite code is its primary code: 2067, a unique constraint, is 8
    // * 256 + 19 and leaves 19. Other errors are rethrown with their own type for the handlers
    // further out.
    if ((e.ErrorCode() & 0xff) == kConstraint)
      throw EApiRefusal(409, e.Message());
    throw;
  }
}

THttpResponse ObjectAnswer(int aStatus, const TObjectCollection& aCollection,
                           const TOmObject& aObject) {
  return JsonResponse(aStatus, ShowObject(aCollection, aObject));
}

}  // namespace

std::optional<std::int64_t> ObjectKey(std::string_view aKey) {
  std::int64_t key = 0;
  const char* end = aKey.data() + aKey.size();
  // The first character is tested because from_chars would accept a minus sign. Of the rest, 17x
  // fails for not reaching the end, 0 for being below 1 and 9223372036854775808 for overflow,
  // while 007 is accepted as 7.
  if (aKey.empty() || aKey.front() < '0' || aKey.front() > '9')
    return std::nullopt;
  const auto [last, error] = std::from_chars(aKey.data(), end, key);
  if (error != std::errc() || last != end || key < 1)
    return std::nullopt;
  return key;
}

nlohmann::ordered_json ShowObject(const TObjectCollection& aCollection, const TOmObject& aObject) {
  nlohmann::ordered_json shown = ObjectToJson(aObject, aCollection.Json);
  // Runs after the columns are in place, so the hook sees them and can add to them.
  if (aCollection.Show)
    aCollection.Show(aObject, shown);
  return shown;
}

std::unique_ptr<TOmObject> LoadObject(const TObjectCollection& aCollection, std::string_view aKey) {
  const std::string missing = "There is no " + aCollection.Singular + " " + std::string(aKey);
  const std::optional<std::int64_t> key = ObjectKey(aKey);
  // A malformed key gets the same 404 as an absent row, and the engine is not asked.
  if (!key)
    throw EApiRefusal(404, missing);
  std::unique_ptr<TOmObject> object = aCollection.Class->Create();
  try {
    Engine().Query(object.get(), *key);
  } catch (const ERecordNotFound&) {
    throw EApiRefusal(404, missing);
  }
  return object;
}

THttpResponse ListObjects(const TObjectCollection& aCollection, const THttpRequest& aRequest) {
  TApiListParameters parameters;
  try {
    parameters = ParseListParameters(aRequest.Query());
  } catch (const EListParameterError& e) {
    throw EApiRefusal(400, e.Message());
  }
  // This object is never stored: it carries the filter values, each converted to its column's
  // type. filters and order point to its properties, so it has to outlive the query.
  const std::shared_ptr<TOmObject> values = NewObject(aCollection);
  std::vector<const TOmProperty*> filters;
  std::vector<TomSortColumn> order;
  try {
    for (const TListFilter& filter : parameters.Filters) {
      TOmProperty* property = FindColumn(*values, filter.Field, aCollection.Json);
      SetFromText(*property, filter.Value);
      filters.push_back(property);
    }
    const TOmProperty* key = KeyProperty(*values);
    if (parameters.Order) {
      const TOmProperty* column = FindColumn(*values, parameters.Order->Field, aCollection.Json);
      order.push_back({column, parameters.Order->Descending});
    }
    // A stable order, so that the pages of a list neither repeat nor skip.
    if (order.empty() || order.front().Property != key)
      order.push_back({key, false});
  } catch (const EObjectJsonError& e) {
    throw EApiRefusal(400, e.Message());
  }
  TomObjectSet rows(aCollection.Class);
  // Limit and offset go to the engine, so only the rows of the asked page are loaded.
  Engine().Query(&rows,
                 std::make_shared<TomPropertiesEqual>(values, filters, aCollection.Condition),
                 order, parameters.Limit, parameters.Offset);
  TJsonArrayWriter list(static_cast<std::size_t>(rows.Count()));
  for (const TOmObject* object : rows)
    list.Add(ShowObject(aCollection, *object));
  return list.Response();
}

THttpResponse ReadObject(const TObjectCollection& aCollection, std::string_view aKey) {
  return ObjectAnswer(200, aCollection, *LoadObject(aCollection, aKey));
}

THttpResponse CreateObject(const TObjectCollection& aCollection, const THttpRequest& aRequest) {
  const nlohmann::json body = ReadJsonObject(aRequest);
  std::unique_ptr<TOmObject> object = aCollection.Class->Create();
  try {
    Write(aCollection, body, *object, true);
  } catch (const EObjectJsonError& e) {
    throw EApiRefusal(400, e.Message());
  }
  // Update also stores new objects. The answer and the Location are built after it, because the
  // key has its value only then.
  StoreRefusingConflicts([&] { Engine().Update(object.get()); });
  THttpResponse response = ObjectAnswer(201, aCollection, *object);
  response.Headers.emplace_back(
      "Location", aCollection.Path + "/" + std::to_string(PrimaryIntValue(KeyProperty(*object))));
  return response;
}

THttpResponse ChangeObject(const TObjectCollection& aCollection, std::string_view aKey,
                           const THttpRequest& aRequest) {
  // The body is read before the object is loaded, so a body that is refused costs no query.
  const nlohmann::json body = ReadJsonObject(aRequest);
  std::unique_ptr<TOmObject> object = LoadObject(aCollection, aKey);
  try {
    // Members are written onto the loaded object, which is how columns the body does not name keep
    // their values. If one is refused, the half-changed object is dropped before Update.
    Write(aCollection, body, *object, false);
  } catch (const EObjectJsonError& e) {
    throw EApiRefusal(400, e.Message());
  }
  try {
    StoreRefusingConflicts([&] { Engine().Update(object.get()); });
  } catch (const ERecordNotFound&) {
    // Deleted by someone else since it was read.
    throw EApiRefusal(404, "There is no " + aCollection.Singular + " " + std::string(aKey));
  }
  return ObjectAnswer(200, aCollection, *object);
}

THttpResponse DeleteObject(const TObjectCollection& aCollection, std::string_view aKey) {
  // Loading first gives the 404 for an absent row and the object that Delete takes. A constraint
  // that forbids the deletion is answered with 409.
  const std::unique_ptr<TOmObject> object = LoadObject(aCollection, aKey);
  StoreRefusingConflicts([&] { Engine().Delete(object.get()); });
  return NoContent();
}

}  // namespace zorb::server
