// The query string of a list request, read into its parts: how many rows
// (limit), from where (offset), in which order, and the equality filters.
// Names are not checked against any columns here: the route that owns the
// columns does that, so that one reader serves objects and views alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Exceptions.h"

namespace zorb::server {

// The query cannot be read; the message is the sentence a 400 answer gives
// as its detail ("limit takes a whole number from 1 to 10000, not 0").
class EListParameterError : public Exception {
 public:
  using Exception::Exception;
};

struct TListOrder {
  std::string Field;  // as given, percent-decoded
  bool Descending = false;
};

struct TListFilter {
  std::string Field;  // as given, percent-decoded
  std::string Value;  // percent-decoded, '+' read as a space
};

struct TApiListParameters {
  static constexpr int kDefaultLimit = 100;
  static constexpr int kMaxLimit = 10000;

  int Limit = kDefaultLimit;  // 1..kMaxLimit
  std::int64_t Offset = 0;    // >= 0
  std::optional<TListOrder> Order;
  std::vector<TListFilter> Filters;  // in the query's order
};

// Reads aQuery (the text after "?", without it). "limit", "offset" and
// "order" (exact spelling) are the list's own parameters; every other
// parameter is a filter. "order=-NAME" orders descending. Empty segments
// ("a=1&&b=2") are skipped. Raises EListParameterError for a bad percent
// escape, a parameter without a name, a filter without "=", a limit or
// offset that is not a whole number in range, an empty order, and any
// parameter given twice (filter names compared in any letter case).
TApiListParameters ParseListParameters(std::string_view aQuery);

// aText with "%XX" escapes decoded and '+' read as a space. Raises
// EListParameterError for a '%' not followed by two hexadecimal digits.
std::string PercentDecode(std::string_view aText);

}  // namespace zorb::server
