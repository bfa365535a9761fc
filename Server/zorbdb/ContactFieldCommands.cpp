#include "Server/zorbdb/ContactFieldCommands.h"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include <spdlog/details/os.h>
#include <spdlog/sinks/base_sink.h>

#include "Platform/AsciiText.h"
#include "Platform/Logger.h"
#include "Server/zorbdb/ContactFieldSql.h"
#include "Server/zorbdb/dmDBOServer.h"
#include "Server/zorbdb/models/u_omDBContact.h"
#include "Server/zorbdb/models/u_omDBContactField.h"
#include "Server/zorbdb/models/u_omStringItem.h"
#include "Shared/core/omCore.h"

namespace zorb {

namespace {

constexpr TContactFieldType kFieldTypes[] = {
    {"TEXT", "Character", true},   {"DATE", "Date", false},     {"NUMBER", "Number", false},
    {"DECIMAL", "Decimal", false}, {"BOOLEAN", "YesNo", false}, {"MEMO", "Memo", false},
};

// The Error lines the constructing thread logs while this lives: the schema
// pragmas tell why they answer no only in the log, and other threads may log
// meanwhile.
class TThreadErrors {
 public:
  TThreadErrors() : fSink(std::make_shared<Sink>(spdlog::details::os::thread_id())) {
    Log().AddOutput(fSink);
  }
  ~TThreadErrors() { Log().RemoveOutput(fSink); }
  TThreadErrors(const TThreadErrors&) = delete;
  TThreadErrors& operator=(const TThreadErrors&) = delete;

  // The lines so far, joined by "; ".
  std::string Take() {
    Log().Flush();
    return fSink->Take();
  }

 private:
  class Sink : public spdlog::sinks::base_sink<std::mutex> {
   public:
    explicit Sink(std::size_t aThread) : fThread(aThread) {}
    // Hands over the lines and leaves none behind, under the mutex that base_sink also holds
    // around sink_it_, because other threads may be logging at that moment.
    std::string Take() {
      std::lock_guard guard(mutex_);
      return std::exchange(fLines, {});
    }

   protected:
    void sink_it_(const spdlog::details::log_msg& aMsg) override {
      // Critical lines pass too, as their level is above err.
      if (aMsg.level < spdlog::level::err || aMsg.thread_id != fThread)
        return;
      if (!fLines.empty())
        fLines += "; ";
      fLines.append(aMsg.payload.data(), aMsg.payload.size());
    }
    void flush_() override {}

   private:
    std::size_t fThread;
    std::string fLines;
  };

  std::shared_ptr<Sink> fSink;
};

TFieldCommandResult Result(TFieldCommandOutcome aOutcome, std::string aMessage) {
  return {aOutcome, std::move(aMessage)};
}

// A schema pragma's answer: Done, or Refused with the reason it logged.
TFieldCommandResult RunSchemaPragma(TDBOServer& aEngine, const char* aName,
                                    const std::string& aParam) {
  TThreadErrors errors;
  TomObjectSet rows(TomStringItem::ClassInfo());
  if (aEngine.Pragma(aName, aParam, &rows))
    return {};
  std::string reason = errors.Take();
  if (reason.empty())
    reason = std::string("The engine refused ") + aName + " without a reason";
  return Result(TFieldCommandOutcome::Refused, reason);
}

// Field Color as TEXT with size 30 gives "contacts.Color.TEXT.30"; field Born as DATE gives
// "contacts.Born.DATE", its size left out.
std::string SizedParameter(const std::string& aName, const TContactFieldType& aType,
                           std::int64_t aSize) {
  std::string param = "contacts." + aName + "." + aType.Word;
  if (aType.Sized)
    param += "." + std::to_string(aSize);
  return param;
}

}  // namespace

std::string ContactFieldCaption(const std::string& aText) {
  const std::size_t first = aText.find_first_not_of(" \t");
  if (first == std::string::npos)
    return "";
  // For two blanks, "a b" and one more blank, first is 2 and the last kept position is 4, so 4 + 1
  // - 2 = 3 characters are taken and the inner blank stays.
  return aText.substr(first, aText.find_last_not_of(" \t") + 1 - first);
}

const TContactFieldType* FindContactFieldType(std::string_view aName) {
  for (const TContactFieldType& type : kFieldTypes) {
    if (SameTextAscii(aName, type.Word) || SameTextAscii(aName, type.Description))
      return &type;
  }
  return nullptr;
}

std::string ContactFieldCondition(const std::string& aName) {
  // The blanks to trim are written as they are, in the literal: SQLite's
  // char() of several codes is not PostgreSQL's.
  return "upper(TABLE_NAME) = 'CONTACTS' and upper(trim(FIELD_NAME, " + QuotedSQLText(" \t\n\r") +
         ")) = upper(" + QuotedSQLText(aName) + ")";
}

TFieldCommandResult AddContactField(TDBOServer& aEngine, const std::string& aName,
                                    const TContactFieldType& aType,
                                    std::optional<std::int64_t> aSize, const std::string& aPrompt) {
  if (aSize && !aType.Sized) {
    return Result(TFieldCommandOutcome::Invalid,
                  std::string("A size is for TEXT fields only, not ") + aType.Word);
  }
  if (aSize && *aSize < 1)
    return Result(TFieldCommandOutcome::Invalid, "The size must be 1 or more");
  const std::string prompt = ContactFieldCaption(aPrompt);
  if (prompt.empty())
    return Result(TFieldCommandOutcome::Invalid, "The caption (prompt) is empty");
  const std::int64_t size = aSize.value_or(kDefaultTextFieldSize);
  const std::string param = SizedParameter(aName, aType, size);
  const TFieldChange change = ReadAddField(param);
  if (!change.Refusal.empty())
    return Result(TFieldCommandOutcome::Invalid, change.Refusal);

  TomDBContactField description;
  // A description can exist without its column, and add_field would then succeed and leave the
  // field described twice. An engine error in this count propagates, as it stands outside the try
  // below.
  if (aEngine.Count(&description,
                    std::make_shared<TomSimpleCriteria>(ContactFieldCondition(aName))) > 0) {
    return Result(TFieldCommandOutcome::Refused, "Contacts have a field " + aName + " already");
  }
  try {
    const TFieldCommandResult added = RunSchemaPragma(aEngine, "add_field", param);
    if (added.Outcome != TFieldCommandOutcome::Done)
      return added;
  } catch (const EDatabaseError& e) {
    return Result(TFieldCommandOutcome::Refused, e.Message());  // a column of that name exists
  }
  description.Prompt()->SetValue(prompt);
  description.TableName()->SetValue("CONTACTS");
  description.FieldName()->SetValue(aName);
  description.FieldType()->SetValue(aType.Description);
  // Sizes above kMaxTextFieldSize were refused by ReadAddField, before this narrowing to 32 bits.
  // Other types leave the size unset.
  if (aType.Sized)
    description.FieldSize()->SetValue(static_cast<std::int32_t>(size));
  try {
    aEngine.Update(&description);
  } catch (...) {
    // Takes the new column back, since a column without a description would make a later attempt
    // fail as existing already. The caller still gets the error of the failed Update.
    RunSchemaPragma(aEngine, "remove_field", "contacts." + aName);
    throw;
  }
  // Contacts built between the column and its description loaded the
  // descriptions without it.
  TomDBContact::ResetTemplate();
  return {};
}

TFieldCommandResult AlterContactField(TDBOServer& aEngine, const std::string& aName,
                                      std::int64_t aSize) {
  if (aSize < 1)
    return Result(TFieldCommandOutcome::Invalid, "The size must be 1 or more");
  // The lookup cannot give null: TEXT is in kFieldTypes.
  const std::string param = SizedParameter(aName, *FindContactFieldType("TEXT"), aSize);
  const TFieldChange change = ReadAlterField(param);
  if (!change.Refusal.empty())
    return Result(TFieldCommandOutcome::Invalid, change.Refusal);
  const TFieldCommandResult altered = RunSchemaPragma(aEngine, "alter_field", param);
  if (altered.Outcome != TFieldCommandOutcome::Done)
    return altered;
  // The description tells the size the column has.
  const auto lease = aEngine.LeaseConnection();
  // Uses the connection and lock of the lease above, which must live until the statement has run.
  // The column is altered by now, so an error here propagates instead of becoming Refused.
  const TLockedConnection db = lease.Locked();
  db.ExecuteLocked(*db.NewCommand(),
                   "update CONTACTFIELDS set FIELD_SIZE = " + std::to_string(aSize) + " where " +
                       ContactFieldCondition(aName));
  return {};
}

TFieldCommandResult RemoveContactField(TDBOServer& aEngine, const std::string& aName) {
  const std::string param = "contacts." + aName;
  const TFieldChange change = ReadRemoveField(param);
  if (!change.Refusal.empty())
    return Result(TFieldCommandOutcome::Invalid, change.Refusal);
  return RunSchemaPragma(aEngine, "remove_field", param);
}

}  // namespace zorb
