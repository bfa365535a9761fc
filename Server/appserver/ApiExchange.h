// What every resource route shares in its exchange with the client: the
// refusal that becomes a problem answer, reading a request's JSON body and
// answering JSON.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Platform/Exceptions.h"
#include "Server/appserver/HttpMessage.h"

namespace zorb::server {

// A request the route refuses: its status (400, 403, 404, 409, 415) and the
// sentence of the problem answer. Raised before anything is changed, or
// after a change the engine itself refused.
class EApiRefusal : public Exception {
 public:
  EApiRefusal(int aStatus, const std::string& aDetail) : Exception(aDetail), fStatus(aStatus) {}
  int Status() const { return fStatus; }

 private:
  int fStatus;
};

// Whether the request's Content-Type is application/json (parameters such
// as charset allowed, any letter case, blanks around it).
bool IsJsonContent(const THttpRequest& aRequest);

// aBody as a JSON object. Raises EApiRefusal 400 "The body is not JSON:
// <parser's message>" or 400 "A JSON object was expected".
nlohmann::json ParseJsonObject(std::string_view aBody);

// The request's body as a JSON object: ParseJsonObject, after EApiRefusal
// 415 "A body of application/json was expected, not <type>" unless
// IsJsonContent.
nlohmann::json ReadJsonObject(const THttpRequest& aRequest);

// A JSON value's type in words, for refusals: "a number", "an array", "null".
std::string JsonTypeInWords(nlohmann::json::value_t aType);

// aStatus with aBody as application/json (invalid UTF-8 replaced).
THttpResponse JsonResponse(int aStatus, const nlohmann::ordered_json& aBody);

// aItems as the text JsonResponse gives their array, built one item at a
// time: a long list is never held as one JSON tree.
class TJsonArrayWriter {
 public:
  // aItems: about how many will be added, to size the text once.
  explicit TJsonArrayWriter(std::size_t aItems) : fItems(aItems) {}
  void Add(const nlohmann::ordered_json& aItem);
  // 200 with the array; the writer is empty afterwards.
  THttpResponse Response();

 private:
  std::size_t fItems;
  std::string fText = "[";
};

// 204 without a body.
THttpResponse NoContent();

// 405 "<aPath> answers <aAllow>, not <method>" with the Allow header.
THttpResponse MethodNotAllowed(const THttpRequest& aRequest, std::string_view aAllow);

}  // namespace zorb::server
