// Objects as JSON and back: every property kind both ways, and each refusal.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "Platform/DateUtils.h"
#include "Server/appserver/ObjectJson.h"
#include "Shared/core/omCore.h"

namespace zorb::server {
namespace {

using nlohmann::json;

// The flags decide how a column may be used in JSON. The properties are given the address of these
// definitions, which therefore have to outlive each TomThing.
const TOmPropertyDef kKey{"THING_INT", "", {pfReadOnly, pfPrimaryKey}};
// Carries no pfReadOnly, yet JSON can't write it: pfRecordGuid alone is enough for the refusal.
const TOmPropertyDef kGuid{"THING_ID", "", {pfRecordGuid}};
const TOmPropertyDef kName{"NAME", "", {}};
// Accepts null in JSON because of pfNullable. NAME and OWNER lack the flag and answer null with
// "cannot be null".
const TOmPropertyDef kCount{"COUNT", "", {pfNullable}};
const TOmPropertyDef kBig{"BIG", "", {}};
const TOmPropertyDef kWeight{"WEIGHT", "", {}};
const TOmPropertyDef kPrice{"PRICE", "", {}};
const TOmPropertyDef kActive{"ACTIVE", "", {}};
const TOmPropertyDef kMade{"MADE_ON", "", {pfNullable}};
const TOmPropertyDef kDue{"DUE", "", {pfNullable}};
const TOmPropertyDef kOwner{"OWNER", "", {}};
const TOmPropertyDef kSecret{"SECRET", "", {}};
// pfTransient takes the column out of JSON altogether: it isn't shown, and writing it is refused
// as if there were no such column. The read-only STAMP below is shown but can't be written.
const TOmPropertyDef kScratch{"SCRATCH", "", {pfTransient}};
const TOmPropertyDef kStamp{"STAMP", "", {pfReadOnly}};

// A record with one property or more of each kind under test, built in memory without a database.
// The pointers are public so that tests can set and read values past the JSON functions.
class TomThing : public TomRecord<TomThing, "TomThing">, public IomDBObject {
 public:
  TomThing() {
    fKey = new TomIntegerProperty(this, &kKey);
    // A fixed GUID, so that the expected JSON can spell it out.
    fGuid = new TomGuidProperty(this, &kGuid, "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    fName = new TomStringProperty(this, &kName);
    fCount = new TomIntegerProperty(this, &kCount);
    fBig = new TomInt64Property(this, &kBig);
    fWeight = new TomDoubleProperty(this, &kWeight);
    fPrice = new TomCurrencyProperty(this, &kPrice);
    fActive = new TomBooleanProperty(this, &kActive);
    fMade = new TomDateTimeProperty(this, &kMade);
    fDue = new TomDateProperty(this, &kDue);
    fOwner = new TomGuidProperty(this, &kOwner, "");
    fSecret = new TomStringProperty(this, &kSecret);
    fScratch = new TomStringProperty(this, &kScratch);
    fStamp = new TomStringProperty(this, &kStamp);
  }
  TOmProperty* GetPrimaryInt() const override { return fKey; }

  TomIntegerProperty* fKey;
  TomGuidProperty* fGuid;
  TomStringProperty* fName;
  TomIntegerProperty* fCount;
  TomInt64Property* fBig;
  TomDoubleProperty* fWeight;
  TomCurrencyProperty* fPrice;
  TomBooleanProperty* fActive;
  TomDateTimeProperty* fMade;
  TomDateProperty* fDue;
  TomGuidProperty* fOwner;
  TomStringProperty* fSecret;
  TomStringProperty* fScratch;
  TomStringProperty* fStamp;
};

// The first value is the name refusals use for the collection, as in "There is no column COLOUR in
// things". The second lists the hidden columns.
const TObjectJsonRules kRules{"things", {"SECRET"}};

TEST(ObjectJsonTest, ShowsEveryKindTypedAndLeavesOutHiddenAndTransientColumns) {
  TomThing thing;
  thing.fKey->SetValue(7);
  thing.fName->SetValue("Widget \"W\"");
  // This is 2^53 + 1, which a double can't hold. Passing through floating point on the way would
  // turn it into 9007199254740992 and fail the comparison.
  thing.fBig->SetValue(9007199254740993);
  thing.fWeight->SetValue(1.5);
  // Currency counts in ten-thousandths, so the raw 123456 is 12.3456.
  thing.fPrice->SetValue(Currency::FromRaw(123456));
  thing.fActive->SetValue(true);
  thing.fMade->SetValue(EncodeDateTime({2024, 3, 5, 10, 30, 15, 250}));
  thing.fSecret->SetValue("hash");
  thing.fScratch->SetValue("scratch");
  // Writing to text and parsing again compares what a client would receive. The parsed form sorts
  // its keys, so this comparison says nothing of their order.
  const json shown = json::parse(ObjectToJson(thing, kRules).dump());
  // COUNT and DUE weren't set and show as null. SECRET and SCRATCH were set and must be missing
  // all the same.
  EXPECT_EQ(shown, json::parse(R"({
    "THING_INT": 7, "THING_ID": "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}",
    "NAME": "Widget \"W\"", "COUNT": null, "BIG": 9007199254740993, "WEIGHT": 1.5,
    "PRICE": 12.3456, "ACTIVE": true, "MADE_ON": "2024-03-05T10:30:15.250", "DUE": null,
    "OWNER": "{00000000-0000-0000-0000-000000000000}", "STAMP": ""})"));
  // Checked on the unparsed result, which keeps its own order: the key column comes first, where
  // sorting by name would put ACTIVE.
  EXPECT_EQ(ObjectToJson(thing, kRules).begin().key(), "THING_INT");
}

TEST(ObjectJsonTest, WritesEveryKindFromJson) {
  TomThing thing;
  // Covers the looser forms that are accepted: a name in lower case, a whole number for a double,
  // a date-time with a blank instead of T and no seconds, and a date with a midnight time.
  JsonToObject(json::parse(R"({
    "name": "Gadget", "COUNT": 0, "BIG": -9223372036854775808, "WEIGHT": 2, "PRICE": -0.5,
    "ACTIVE": false, "MADE_ON": "2024-03-05 10:30", "DUE": "2024-12-24T00:00:00.000",
    "OWNER": "{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}"})"),
               thing, kRules);
  EXPECT_EQ(thing.fName->Value(), "Gadget");
  EXPECT_FALSE(thing.fCount->IsNull()) << "0 equals the start value and is written all the same";
  EXPECT_EQ(thing.fCount->Value(), 0);
  EXPECT_EQ(thing.fBig->Value(), INT64_MIN);
  EXPECT_EQ(thing.fWeight->Value(), 2.0);
  // -0.5 is -5000 ten-thousandths.
  EXPECT_EQ(thing.fPrice->Value(), Currency::FromRaw(-5000));
  EXPECT_FALSE(thing.fActive->Value());
  EXPECT_EQ(DateTimeToISOText(thing.fMade->Value()), "2024-03-05 10:30:00.000");
  EXPECT_EQ(DateTimeToISOText(thing.fDue->Value()), "2024-12-24 00:00:00.000");
  // The GUID was sent in lower case and comes back in capitals: it is kept as a value, not as the
  // text received.
  EXPECT_EQ(GuidToText(thing.fOwner->Value()), "{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
  // A second write on the same object, so null has to clear values that are already there.
  JsonToObject(json::parse(R"({"COUNT": null, "MADE_ON": null})"), thing, kRules);
  EXPECT_TRUE(thing.fCount->IsNull());
  EXPECT_TRUE(thing.fMade->IsNull());
}

// Body is the JSON to be refused. Message is compared as a whole, so a change of wording in a
// refusal has to be made here too.
struct RefusedJsonCase {
  const char* Name;
  const char* Body;
  std::string Message;
};

void PrintTo(const RefusedJsonCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

class ObjectJsonRefusalTest : public testing::TestWithParam<RefusedJsonCase> {};

TEST_P(ObjectJsonRefusalTest, RaisesASentence) {
  TomThing thing;
  try {
    JsonToObject(json::parse(GetParam().Body), thing, kRules);
    // Reached only if nothing was thrown. FAIL records the failure and returns, so a body that is
    // wrongly accepted can't pass unnoticed.
    FAIL() << "no refusal";
  } catch (const EObjectJsonError& e) {
    EXPECT_EQ(std::string(e.what()), GetParam().Message);
  }
}

// Numbers lie just outside their range: -2147483649 is one below the smallest 32-bit integer and
// 9223372036854775808 one above the largest 64-bit one. 1e15 is too large for a currency because
// its raw value would be 1e19, beyond 64 bits. A hidden column is named as the client wrote it,
// while a protected one like thing_int appears under its real name.
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectJsonRefusalTest,
    testing::Values(
        RefusedJsonCase{"not_an_object", "[]", "A JSON object was expected"},
        RefusedJsonCase{"unknown", R"({"COLOUR": "red"})", "There is no column COLOUR in things"},
        RefusedJsonCase{"path", R"({"NAME.X": "red"})", "There is no column NAME.X in things"},
        RefusedJsonCase{"transient", R"({"SCRATCH": "x"})", "There is no column SCRATCH in things"},
        RefusedJsonCase{"hidden", R"({"secret": "x"})", "secret cannot be written"},
        RefusedJsonCase{"key", R"({"thing_int": 1})", "THING_INT cannot be written"},
        RefusedJsonCase{"record_guid", R"({"THING_ID": "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"})",
                        "THING_ID cannot be written"},
        RefusedJsonCase{"read_only", R"({"STAMP": "x"})", "STAMP cannot be written"},
        RefusedJsonCase{"text_as_boolean", R"({"NAME": true})", "NAME takes a text, not a boolean"},
        RefusedJsonCase{"text_as_array", R"({"NAME": ["a"]})", "NAME takes a text, not an array"},
        RefusedJsonCase{"text_null", R"({"NAME": null})", "NAME cannot be null"},
        RefusedJsonCase{"integer_as_object", R"({"COUNT": {}})",
                        "COUNT takes a whole number, not an object"},
        RefusedJsonCase{"integer_too_small", R"({"COUNT": -2147483649})",
                        "COUNT takes a whole number from -2147483648 to 2147483647, not "
                        "-2147483649"},
        RefusedJsonCase{"int64_too_large", R"({"BIG": 9223372036854775808})",
                        "BIG takes a whole number from -9223372036854775808 to "
                        "9223372036854775807, not 9223372036854775808"},
        RefusedJsonCase{"int64_float_too_large", R"({"BIG": 1e19})",
                        "BIG takes a whole number from -9223372036854775808 to "
                        "9223372036854775807, not 1e+19"},
        RefusedJsonCase{"double_as_text", R"({"WEIGHT": "1.5"})",
                        "WEIGHT takes a number, not a text"},
        RefusedJsonCase{"currency_too_large", R"({"PRICE": 1e15})",
                        "PRICE takes a number from -922337203685477 to 922337203685477, not "
                        "1e+15"},
        RefusedJsonCase{"boolean_as_text", R"({"ACTIVE": "true"})",
                        "ACTIVE takes true or false, not a text"},
        RefusedJsonCase{"date_time_as_number", R"({"MADE_ON": 45000})",
                        "MADE_ON takes a date-time text (YYYY-MM-DDTHH:MM:SS.mmm), not a number"},
        RefusedJsonCase{"date_time_with_zone", R"({"MADE_ON": "2024-03-05T10:30:00Z"})",
                        "MADE_ON takes a date-time text (YYYY-MM-DDTHH:MM:SS.mmm), not "
                        "\"2024-03-05T10:30:00Z\""},
        RefusedJsonCase{"date_with_bad_month", R"({"DUE": "2024-13-01"})",
                        "DUE takes a date text (YYYY-MM-DD), not \"2024-13-01\""},
        RefusedJsonCase{"guid_unbraced", R"({"OWNER": "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"})",
                        "OWNER takes a GUID text ({XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}), not "
                        "\"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee\""},
        RefusedJsonCase{"guid_null", R"({"OWNER": null})", "OWNER cannot be null"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

// One query value given as text, for the column named in Column, which may be in any letter case.
struct TextCase {
  const char* Name;
  const char* Column;
  std::string Text;
  std::string Shown;  // the JSON of the property afterwards, or the refusal
};

void PrintTo(const TextCase& aCase, std::ostream* aOut) {
  *aOut << aCase.Name;
}

class ObjectJsonTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(ObjectJsonTextTest, ConvertsAQueryValueByKind) {
  const TextCase& c = GetParam();
  TomThing thing;
  // Outside the try block on purpose of the cases: they test the conversion, so a column that
  // isn't found should end the test as an error, not pass as a shown text.
  TOmProperty* property = FindColumn(thing, c.Column, kRules);
  std::string shown;
  try {
    SetFromText(*property, c.Text);
    // Reads the value back through ObjectToJson, so the case checks what was stored and not just
    // that it was accepted. FieldName() gives the key as JSON has it, where the case may say
    // "name" for NAME.
    shown = json::parse(ObjectToJson(thing, kRules).dump())[property->FieldName()].dump();
  } catch (const EObjectJsonError& e) {
    // A refusal lands in the same string as a value, so a single comparison covers both outcomes,
    // and an unexpected refusal shows its message.
    shown = e.what();
  }
  EXPECT_EQ(shown, c.Shown);
}

// The whole text must be a number in plain form: a leading blank, a plus sign or a decimal comma
// is refused. "nan" is refused too, as JSON has no way to write it. 2147483648 is one above the
// 32-bit range; unlike in JSON, its refusal doesn't state the range. Booleans accept "0" for false
// but not "TRUE".
INSTANTIATE_TEST_SUITE_P(
    Cases, ObjectJsonTextTest,
    testing::Values(
        TextCase{"text", "name", "x' or 1=1", R"("x' or 1=1")"},
        TextCase{"integer", "COUNT", "-12", "-12"},
        TextCase{"integer_zero_not_null", "COUNT", "0", "0"},
        TextCase{"integer_with_blank", "COUNT", " 1", "COUNT takes a whole number, not \" 1\""},
        TextCase{"integer_with_plus", "COUNT", "+1", "COUNT takes a whole number, not \"+1\""},
        TextCase{"integer_overflow", "COUNT", "2147483648",
                 "COUNT takes a whole number, not \"2147483648\""},
        TextCase{"int64", "BIG", "9223372036854775807", "9223372036854775807"},
        TextCase{"double", "WEIGHT", "2.25", "2.25"},
        TextCase{"double_comma", "WEIGHT", "2,25", "WEIGHT takes a number, not \"2,25\""},
        TextCase{"double_nan", "WEIGHT", "nan", "WEIGHT takes a number, not \"nan\""},
        TextCase{"currency", "PRICE", "19.99", "19.99"},
        TextCase{"boolean_true", "ACTIVE", "true", "true"},
        TextCase{"boolean_zero", "ACTIVE", "0", "false"},
        TextCase{"boolean_word", "ACTIVE", "TRUE", "ACTIVE takes true or false, not \"TRUE\""},
        TextCase{"date_time", "MADE_ON", "2024-03-05T10:30:00.000", R"("2024-03-05T10:30:00.000")"},
        TextCase{"date", "DUE", "2024-03-05", R"("2024-03-05")"},
        TextCase{"guid", "OWNER", "{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}",
                 R"("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}")"}),
    [](const auto& aInfo) { return std::string(aInfo.param.Name); });

TEST(ObjectJsonTest, FindsColumnsInAnyLetterCaseButNoHiddenOne) {
  TomThing thing;
  // Compares pointers: FindColumn returns the object's own property, so setting a value through it
  // changes the object.
  EXPECT_EQ(FindColumn(thing, "made_on", kRules), thing.fMade);
  try {
    // The lookup answers for a hidden column as for an unknown one, in the letters that were asked
    // for. JsonToObject differs and says that it cannot be written.
    FindColumn(thing, "Secret", kRules);
    FAIL();
  } catch (const EObjectJsonError& e) {
    EXPECT_STREQ(e.what(), "There is no column Secret in things");
  }
}

}  // namespace
}  // namespace zorb::server
