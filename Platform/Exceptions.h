// The exception family of the run time: every failure is an Exception carrying
// its English message; the kinds let callers tell them apart.
#pragma once

#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace zorb {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& aMessage) : std::runtime_error(aMessage) {}
  std::string Message() const { return what(); }
};

// A broken internal expectation: message, then the unit and line that raised it.
class EAssertionFailed : public Exception {
 public:
  using Exception::Exception;
};

// A class that does not fit where it was used ("Invalid class typecast").
class EInvalidCast : public Exception {
 public:
  EInvalidCast() : Exception("Invalid class typecast") {}
  using Exception::Exception;
};

// A text or value that cannot be converted to the wanted type.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

// An index outside a list.
class EListError : public Exception {
 public:
  using Exception::Exception;
};

// A failure reported by SQLite, with its result code and message unchanged.
class EDatabaseError : public Exception {
 public:
  EDatabaseError(int aErrorCode, const std::string& aMessage)
      : Exception(aMessage), fErrorCode(aErrorCode) {}
  int ErrorCode() const { return fErrorCode; }

 private:
  int fErrorCode;
};

// A failure reported by PostgreSQL (or by libpq on the way to it): its
// SQLSTATE and its primary message unchanged, and as ErrorCode() the SQLite
// result code of the same condition, so that callers written for SQLite tell
// a constraint violation, a busy database, a cancelled statement and a lost
// connection apart the same way on both.
class EPgError : public EDatabaseError {
 public:
  EPgError(int aErrorCode, std::string aSqlState, const std::string& aMessage)
      : EDatabaseError(aErrorCode, aMessage), fSqlState(std::move(aSqlState)) {}
  // Five characters ("23505"); empty when libpq gave none.
  const std::string& SqlState() const { return fSqlState; }

 private:
  std::string fSqlState;
};

// A failed call of the operating system, with its error code and the system's text.
class EOSError : public Exception {
 public:
  EOSError(int aErrorCode, const std::string& aMessage)
      : Exception(aMessage), fErrorCode(aErrorCode) {}
  int ErrorCode() const { return fErrorCode; }

 private:
  int fErrorCode;
};

// Raises EAssertionFailed with "<message> (<unit>, line <n>)" when aCondition is
// false; a literal message costs nothing while the condition holds.
void Assert(bool aCondition, std::string_view aMessage,
            std::source_location aWhere = std::source_location::current());

// Raises EOSError for errno value aErrorCode, with the system's text for it.
[[noreturn]] void RaiseLastOSError(int aErrorCode, const std::string& aContext = {});

}  // namespace zorb
