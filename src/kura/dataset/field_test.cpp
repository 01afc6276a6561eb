#include "kura/dataset/field.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kura/base/text_forms.h"
#include "kura/dataset/dataset.h"
#include "kura/dataset/param.h"
#include "testing/vector_dataset.h"

namespace kura {
namespace {

using testing::TVectorDataSet;

// One record with a field of every type that lives in the record.
class FieldTest : public ::testing::Test {
protected:
  void SetUp() override {
    DataSet = std::make_unique<TVectorDataSet>(std::vector<TFieldDef>{
        {"S", ftString, 8, 0, false, 0},     {"I16", ftSmallint, 0, 0, false, 0},
        {"I32", ftInteger, 0, 0, false, 0},  {"U16", ftWord, 0, 0, false, 0},
        {"I64", ftLargeint, 0, 0, false, 0}, {"B", ftBoolean, 0, 0, false, 0},
        {"F", ftFloat, 0, 0, false, 0},      {"D", ftBCD, 2, 32, false, 0},
        {"DT", ftDate, 0, 0, false, 0},      {"TM", ftTime, 0, 0, false, 0},
        {"TS", ftDateTime, 0, 0, false, 0},  {"BY", ftBytes, 3, 0, false, 0},
    });
    DataSet->AddRow({});
    DataSet->Open();
    DataSet->Edit();
  }
  TField& Field(const char* name) { return DataSet->FieldByName(name); }
  std::unique_ptr<TVectorDataSet> DataSet;
};

TEST_F(FieldTest, TextsAreReadInEachTypesFormAndShownInItsCanonicalForm) {
  struct TCase {
    const char* Field;
    const char* Typed;
    const char* Shown;
  };
  const std::vector<TCase> cases = {
      {"S", "abc", "abc"},
      {"S", "too long for it", "too long"},
      {"I16", " -12 ", "-12"},
      {"I32", "2147483647", "2147483647"},
      {"U16", "65535", "65535"},
      {"I64", "-9000000000", "-9000000000"},
      {"B", "true", "True"},
      {"F", "1.5", "1.5"},
      {"D", "12.345", "12.34"},  // ties to even
      {"D", "12.355", "12.36"},
      {"DT", "2004-2-5", "2004-02-05"},
      {"TM", "13:05", "13:05"},  // seconds shown when not zero
      {"TM", "13:05:07", "13:05:07"},
      {"TS", "2004-02-05 13:05:06", "2004-02-05 13:05:06"},
      {"BY", "xyz", "xyz"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.Field) + " " + c.Typed);
    Field(c.Field).SetAsString(c.Typed);
    EXPECT_FALSE(Field(c.Field).IsNull());
    EXPECT_EQ(Field(c.Field).AsString(), c.Shown);
    Field(c.Field).SetAsString("");
    EXPECT_TRUE(Field(c.Field).IsNull());
    EXPECT_EQ(Field(c.Field).AsString(), "");
  }
}

TEST_F(FieldTest, ValuesThatAFieldCannotHoldAreRefusedAndChangeNothing) {
  struct TCase {
    const char* Field;
    std::function<void(TField&)> Write;
    const char* Message;
  };
  const std::vector<TCase> cases = {
      {"I32", [](TField& f) { f.SetAsString("abc"); }, "'abc' is not a valid integer value"},
      {"I32", [](TField& f) { f.SetAsString("12x"); }, "'12x' is not a valid integer value"},
      {"I16", [](TField& f) { f.SetAsInteger(40000); }, "40000 は項目 'I16' の範囲外です"},
      {"U16", [](TField& f) { f.SetAsInteger(-1); }, "-1 は項目 'U16' の範囲外です"},
      {"I32", [](TField& f) { f.SetAsLargeInt(int64_t{1} << 40); }, "1099511627776 は項目 'I32' の範囲外です"},
      {"F", [](TField& f) { f.SetAsString("1.2.3"); }, "'1.2.3' is not a valid floating point value"},
      {"DT", [](TField& f) { f.SetAsString("2004-02-30"); }, "'2004-02-30' is not a valid date"},
      {"B", [](TField& f) { f.SetAsString("maybe"); }, "'maybe' is not a valid boolean"},
      {"BY", [](TField& f) { f.SetAsFloat(1); }, "項目 'BY' の型では, この値を扱えません"},
  };
  Field("I32").SetAsInteger(7);
  Field("I16").SetAsInteger(7);
  Field("U16").SetAsInteger(7);
  Field("F").SetAsInteger(7);
  Field("DT").SetAsString("2000-01-01");
  Field("B").SetAsBoolean(true);
  Field("BY").SetAsString("abc");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Message);
    const std::string before = Field(c.Field).AsString();
    try {
      c.Write(Field(c.Field));
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.Message);
    }
    EXPECT_EQ(Field(c.Field).AsString(), before);
  }
}

TEST_F(FieldTest, TypedAccessorsConvertBetweenTypes) {
  Field("I32").SetAsString("42");
  EXPECT_EQ(Field("I32").AsInteger(), 42);
  EXPECT_DOUBLE_EQ(Field("I32").AsFloat(), 42.0);
  EXPECT_TRUE(Field("I32").AsBoolean());
  EXPECT_EQ(Field("I32").Value(), TVariant(int64_t{42}));

  Field("F").SetAsFloat(2.5);
  EXPECT_EQ(Field("F").AsInteger(), 3);  // rounded, ties away from zero
  Field("F").SetAsInteger(-3);
  EXPECT_DOUBLE_EQ(Field("F").AsFloat(), -3.0);

  Field("D").SetAsFloat(-0.125);
  EXPECT_EQ(Field("D").AsString(), "-0.12");  // two places, ties to even
  EXPECT_DOUBLE_EQ(Field("D").AsFloat(), -0.12);

  Field("S").SetAsInteger(123);
  EXPECT_EQ(Field("S").AsString(), "123");
  EXPECT_EQ(Field("S").AsInteger(), 123);
  Field("S").SetAsString("true");
  EXPECT_TRUE(Field("S").AsBoolean());

  Field("DT").SetAsString("2004-02-05");
  const double midnight = Field("DT").AsDateTime();
  Field("TS").SetAsDateTime(midnight + 3'600'000);
  EXPECT_EQ(Field("TS").AsString(), "2004-02-05 01:00");
  Field("TM").SetAsDateTime(midnight + 3'600'000);
  EXPECT_EQ(Field("TM").AsString(), "01:00");
  Field("DT").SetAsDateTime(midnight + 3'600'000);
  EXPECT_EQ(Field("DT").AsString(), "2004-02-05");

  Field("I64").SetValue(TVariant(int64_t{-5}));
  EXPECT_EQ(Field("I64").AsLargeInt(), -5);
  Field("I64").SetValue(TVariant());
  EXPECT_TRUE(Field("I64").IsNull());
  EXPECT_EQ(Field("I64").AsLargeInt(), 0);
  EXPECT_EQ(Field("I64").Value(), TVariant());
  Field("B").Clear();
  EXPECT_FALSE(Field("B").AsBoolean());
}

TEST_F(FieldTest, ARangeIsCheckedOnEveryNumericWrite) {
  Field("I32").SetRange(1, 10);
  Field("I32").SetAsInteger(10);
  EXPECT_THROW(Field("I32").SetAsInteger(11), EDatabaseError);
  EXPECT_THROW(Field("I32").SetAsString("0"), EDatabaseError);
  EXPECT_EQ(Field("I32").AsInteger(), 10);
}

TEST(ParamTest, TypedSettersSetTheTypeAndTheBoundFlag) {
  TParams params;
  TParam& number = params.CreateParam(ftUnknown, "MNB");
  EXPECT_FALSE(number.Bound());
  EXPECT_TRUE(number.IsNull());
  number.SetAsInteger(1105);
  EXPECT_EQ(number.DataType(), ftInteger);
  EXPECT_TRUE(number.Bound());
  EXPECT_EQ(number.AsString(), "1105");
  EXPECT_DOUBLE_EQ(number.AsFloat(), 1105.0);

  TParam& day = params.CreateParam(ftUnknown, "Day");
  day.SetAsDate(*TryTextToDate("2004-02-05"));
  EXPECT_EQ(day.DataType(), ftDate);
  EXPECT_EQ(day.AsString(), "2004-02-05");
  day.Clear();
  EXPECT_TRUE(day.IsNull());
  EXPECT_TRUE(day.Bound());
  EXPECT_EQ(day.DataType(), ftDate);

  TParam& text = params.CreateParam(ftUnknown, "T");
  text.SetValue(TVariant("12"));
  EXPECT_EQ(text.DataType(), ftString);
  EXPECT_EQ(text.AsInteger(), 12);
  text.SetValue(TVariant(int64_t{1} << 40));
  EXPECT_EQ(text.DataType(), ftLargeint);
  EXPECT_THROW(text.AsInteger(), EDatabaseError);
  text.SetAsString("x");
  EXPECT_THROW(text.AsInteger(), EConvertError);
}

TEST(ParamTest, LookupByNameAndCopyingValuesByName) {
  TParams params;
  params.CreateParam(ftUnknown, "MNB");
  params.CreateParam(ftUnknown, "mnb");
  params.CreateParam(ftUnknown, "TES");
  EXPECT_EQ(&params.ParamByName(" mnb "), &params[0]);
  try {
    params.ParamByName("PST");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_EQ(std::string(e.what()), "パラメータ 'PST' が見つかりません");
  }

  // Each old parameter goes to the first new one of its name: of several with one name,
  // the last one's value wins.
  TParams old;
  old.CreateParam(ftUnknown, "MNB").SetAsInteger(1);
  old.CreateParam(ftUnknown, "MNB").SetAsInteger(2);
  old.CreateParam(ftUnknown, "COL").SetAsInteger(3);
  params.AssignValues(old);
  EXPECT_EQ(params[0].AsInteger(), 2);
  EXPECT_EQ(params[0].Name(), "MNB");
  EXPECT_TRUE(params[1].IsNull());
  EXPECT_FALSE(params[1].Bound());
  EXPECT_FALSE(params[2].Bound());
}

TEST(ParamTest, AParamTakesAFieldsTypeAndValueButStaysUnbound) {
  TVectorDataSet dataSet({{"ID", ftInteger, 0, 0, false, 0}, {"NAME", ftString, 10, 0, false, 0}});
  dataSet.AddRow({"7", ""});
  dataSet.Open();
  TParam param("ID", ftUnknown);
  param.AssignField(dataSet.FieldByName("ID"));
  EXPECT_EQ(param.DataType(), ftInteger);
  EXPECT_EQ(param.AsInteger(), 7);
  EXPECT_FALSE(param.Bound());
  param.AssignField(dataSet.FieldByName("NAME"));
  EXPECT_EQ(param.DataType(), ftString);
  EXPECT_TRUE(param.IsNull());
}

}  // namespace
}  // namespace kura
