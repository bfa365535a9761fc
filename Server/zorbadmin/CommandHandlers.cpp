#include "Server/zorbadmin/CommandHandlers.h"

#include <charconv>

#include "Platform/DateUtils.h"
#include "Server/zorbadmin/SecretInput.h"
#include "Shared/unUserUtils.h"

namespace zorb::admin {

std::int64_t RequireInteger(std::string_view aText, const std::string& aWhat) {
  std::int64_t value = 0;
  const char* last = aText.data() + aText.size();
  // Reads no leading blank or plus sign and fails on a number beyond 64 bits; the end test refuses
  // a tail, as in "12x".
  const auto [end, error] = std::from_chars(aText.data(), last, value);
  if (aText.empty() || error != std::errc() || end != last) {
    throw EUsageError(aWhat + " must be a whole number, not \"" + std::string(aText) + "\"");
  }
  return value;
}

void RequireDate(std::string_view aText, const std::string& aWhat) {
  const auto digits = [&](std::size_t aFrom, std::size_t aCount, int& aValue) {
    const char* first = aText.data() + aFrom;
    const auto [end, error] = std::from_chars(first, first + aCount, aValue);
    // from_chars takes a minus sign, so "-123" would pass as a four-character year without the
    // sign test.
    return error == std::errc() && end == first + aCount && *first != '-' && *first != '+';
  };
  int year = 0;
  int month = 0;
  int day = 0;
  // The length is tested first, since the fixed positions read below need ten characters.
  const bool valid = aText.size() == 10 && aText[4] == '-' && aText[7] == '-' &&
                     digits(0, 4, year) && digits(5, 2, month) && digits(8, 2, day) &&
                     IsValidDate(year, month, day);
  if (!valid) {
    throw EUsageError(aWhat + " must be a date written yyyy-mm-dd, not \"" + std::string(aText) +
                      "\"");
  }
}

TPragmaRun RunEnginePragma(TAdminSession& aSession, const std::string& aName,
                           const std::string& aParam, TomObjectClass aResultClass) {
  TPragmaRun run;
  run.Rows = std::make_unique<TomObjectSet>(aResultClass);
  aSession.TakeLoggedErrors();
  run.Answer = aSession.Engine().Pragma(aName, aParam, run.Rows.get());
  run.Errors = aSession.TakeLoggedErrors();
  return run;
}

void SayErrors(const TPragmaRun& aRun, const TCommandOutput& aOutput) {
  for (const std::string& error : aRun.Errors)
    aOutput.Say(error);
}

void ApplyPepperFile(const TAdminArguments& aArguments) {
  if (aArguments.PepperFile)
    TUserUtils::SetPasswordPepper(ReadSecretFile(*aArguments.PepperFile, "pepper"));
}

}  // namespace zorb::admin
