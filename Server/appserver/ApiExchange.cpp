/*
 * Reads JSON request bodies and builds the JSON, empty and 405 answers. ReadJsonObject checks the
 * media type first and hands the body to ParseJsonObject; both report a bad request by throwing
 * EApiRefusal, which carries the status. On the way out, single values and lists end in the same
 * JsonTextResponse, and both write compact text with invalid UTF-8 replaced, so a list built item
 * by item reads like one dumped whole.
 */
#include "Server/appserver/ApiExchange.h"

#include "Platform/AsciiText.h"
#include "Server/appserver/HttpProblem.h"

namespace zorb::server {

// Cuts the parameters off at ';' and then the blanks, so " Application/JSON ; charset=utf-8"
// matches. A missing header leaves an empty text, which does not.
bool IsJsonContent(const THttpRequest& aRequest) {
  const std::string_view contentType = aRequest.Header("Content-Type");
  std::string_view mediaType = contentType.substr(0, contentType.find(';'));
  const std::size_t first = mediaType.find_first_not_of(" \t");
  mediaType.remove_prefix(first == std::string_view::npos ? mediaType.size() : first);
  while (!mediaType.empty() && (mediaType.back() == ' ' || mediaType.back() == '\t'))
    mediaType.remove_suffix(1);
  return SameTextAscii(mediaType, "application/json");
}

nlohmann::json ParseJsonObject(std::string_view aBody) {
  nlohmann::json body;
  try {
    body = nlohmann::json::parse(aBody);
  } catch (const nlohmann::json::exception& e) {  // parse_error, or out_of_range for 1e400
    throw EApiRefusal(400, std::string("The body is not JSON: ") + e.what());
  }
  // Valid JSON such as 5 or [] parses but is refused here, so callers can look up fields without
  // checking the type.
  if (!body.is_object())
    throw EApiRefusal(400, "A JSON object was expected");
  return body;
}

nlohmann::json ReadJsonObject(const THttpRequest& aRequest) {
  if (!IsJsonContent(aRequest)) {
    const std::string_view contentType = aRequest.Header("Content-Type");
    throw EApiRefusal(415,
                      "A body of application/json was expected, not " +
                          (contentType.empty() ? std::string("none") : std::string(contentType)));
  }
  return ParseJsonObject(aRequest.Body);
}

std::string JsonTypeInWords(nlohmann::json::value_t aType) {
  switch (aType) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "a boolean";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return "a number";
    case nlohmann::json::value_t::string:
      return "a text";
    case nlohmann::json::value_t::array:
      return "an array";
    default:
      return "an object";
  }
}

namespace {

// With dump's default error handler, invalid UTF-8 would throw instead of being replaced.
std::string JsonText(const nlohmann::ordered_json& aValue) {
  return aValue.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

THttpResponse JsonTextResponse(int aStatus, std::string aText) {
  THttpResponse response;
  response.Status = aStatus;
  response.ContentType = "application/json";
  response.Body = std::move(aText);
  return response;
}

}  // namespace

THttpResponse JsonResponse(int aStatus, const nlohmann::ordered_json& aBody) {
  return JsonTextResponse(aStatus, JsonText(aBody));
}

// fText stays an unclosed array between calls, and a size of 1 means only "[" is there. With
// fItems 100 and a first item of 50 characters, 2 + 100 * 51 reserves 5102; a wrong estimate costs
// only memory or regrowth.
void TJsonArrayWriter::Add(const nlohmann::ordered_json& aItem) {
  const bool first = fText.size() == 1;
  if (!first)
    fText += ',';
  // Written in place, as dump() writes into its own string.
  nlohmann::detail::serializer<nlohmann::ordered_json> serializer(
      nlohmann::detail::output_adapter<char, std::string>(fText), ' ',
      nlohmann::json::error_handler_t::replace);
  serializer.dump(aItem, false, false, 0);
  // Items of one list are much alike: room for as many as the first spares
  // the text's regrowth.
  if (first)
    fText.reserve(2 + fItems * fText.size());
}

THttpResponse TJsonArrayWriter::Response() {
  fText += ']';
  THttpResponse response = JsonTextResponse(200, std::move(fText));
  // The move leaves fText unspecified, so the opening bracket has to be put back before the next
  // Add.
  fText = "[";
  return response;
}

THttpResponse NoContent() {
  THttpResponse response;
  response.Status = 204;
  return response;
}

THttpResponse MethodNotAllowed(const THttpRequest& aRequest, std::string_view aAllow) {
  THttpResponse refused =
      ProblemResponse(405, std::string(aRequest.Path()) + " answers " + std::string(aAllow) +
                               ", not " + aRequest.Method);
  refused.Headers.emplace_back("Allow", std::string(aAllow));
  return refused;
}

}  // namespace zorb::server
