// The administrator's contact-field commands as zorbadmin and the API both
// run them: a custom field of CONTACTS added together with its description in
// CONTACTFIELDS, a text field given a new size, a field removed. Each goes
// through the engine (its schema pragmas and its object operations), so any
// thread may run one while others use the engine.
//
// Adding is ordered so that no contact is ever built from a description
// whose column is missing: the column first (add_field), then the
// description, then the contact template is reset. When the description
// cannot be stored, the column is removed again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorb {

class TDBOServer;

// A type of custom field: the type word of add_field and the FIELD_TYPE its
// description stores, which is what the contact class reads.
struct TContactFieldType {
  const char* Word;         // "TEXT"
  const char* Description;  // "Character"
  bool Sized;               // only TEXT fields have a size
};

// The type named by its word or its description's name (any letter case):
// TEXT/Character, DATE/Date, NUMBER/Number, DECIMAL/Decimal, BOOLEAN/YesNo,
// MEMO/Memo. Null for any other name.
const TContactFieldType* FindContactFieldType(std::string_view aName);

// A caption as descriptions store it: the blanks and tabs around it removed.
std::string ContactFieldCaption(const std::string& aText);

// The size of a TEXT field without one.
inline constexpr std::int64_t kDefaultTextFieldSize = 50;

enum class TFieldCommandOutcome {
  Done,
  Invalid,  // the request is none the engine takes (name, type, size, caption)
  Refused,  // the database refuses it (the field exists, a statement failed)
};

struct TFieldCommandResult {
  TFieldCommandOutcome Outcome = TFieldCommandOutcome::Done;
  std::string Message;  // why, in the engine's words where it gave any; empty when done
};

// The description of the contact field aName in CONTACTFIELDS, matched as
// the contact class and remove_field match it (TABLE_NAME 'CONTACTS' and the
// name in any ASCII letter case, blanks around it ignored), in text that
// SQLite and PostgreSQL read alike. aName must be an identifier
// (IsSqlIdentifier): the condition holds it as text.
std::string ContactFieldCondition(const std::string& aName);

// Adds the column aName of aType (VARCHAR(aSize) for TEXT, 50 without a
// size) and its description with the caption aPrompt (blanks around it
// removed). Invalid for a name or size add_field refuses (its refusal is the
// message), a size for a type without one, a size below 1 or an empty
// caption; Refused when a description of the field exists ("Contacts have a
// field <name> already") or SQLite refuses the column (its message: a column
// of that name exists). Nothing is left changed unless Done; an error of the
// engine other than these propagates.
TFieldCommandResult AddContactField(TDBOServer& aEngine, const std::string& aName,
                                    const TContactFieldType& aType,
                                    std::optional<std::int64_t> aSize, const std::string& aPrompt);

// Declares the text field aName VARCHAR(aSize) (alter_field) and writes the
// size into its descriptions (a statement of its own, so that descriptions
// the engine cannot load as objects are written too). Invalid for a parameter alter_field refuses
// or a size below 1; Refused with the engine's logged reason when alter_field answers no (no such
// column, a fixed column, a field of another kind, a failed rebuild), nothing changed then.
TFieldCommandResult AlterContactField(TDBOServer& aEngine, const std::string& aName,
                                      std::int64_t aSize);

// Removes the field aName with its descriptions and pick lists
// (remove_field). Invalid for a name remove_field refuses; Refused with the
// engine's logged reason when it answers no, nothing changed then.
TFieldCommandResult RemoveContactField(TDBOServer& aEngine, const std::string& aName);

}  // namespace zorb
