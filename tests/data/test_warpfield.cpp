// Field accessors: defaults, refused and accepted writes, conversions, Unicode bytes.
#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/core/ansi.h"
#include "platform/core/exception.h"

namespace velmo::testing {
namespace {

// Opens a one-row dataset for each test. The row's values are read back below as 姓名 (王小明), 年級
// ("1") and 備註, whose text is chosen so that numeric conversion fails.
class WarpFieldTest : public DataTest {
protected:
    void SetUp() override {
        DataTest::SetUp();
        const String file = MakeStudentFile({{"S001", "王小明", "1", "not a number"}});
        dataSet = std::make_unique<TVelmoDataSet>(nullptr);
        dataSet->SetAccessUser("Test");
        dataSet->SetAccessFile(file);
        dataSet->SetActive(true);
    }
    std::unique_ptr<TVelmoDataSet> dataSet;
};

TEST_F(WarpFieldTest, AFieldTheEngineDoesNotKnowReadsAsTheDefaults) {
    // Both owners must give the same defaults: an open dataset that lacks the field, and no
    // dataset at all.
    for (TVelmoDataSet* owner : {dataSet.get(), static_cast<TVelmoDataSet*>(nullptr)}) {
        SCOPED_TRACE(owner ? "unknown field" : "detached");
        TWarpField field(nullptr);
        field.SetDataSet(owner);
        field.SetFieldName("NoSuchField");
        EXPECT_EQ(field.AsString(), "");
        EXPECT_EQ(field.AsInteger(), 0);
        EXPECT_EQ(field.AsFloat(), 0.0);
        EXPECT_FALSE(field.AsBoolean());
        // The wide default is one NUL character, so its length is 1, unlike the empty string
        // AsString gives.
        EXPECT_EQ(field.AsUniCodeStr(), WideString(1, u'\0'));
        EXPECT_EQ(field.AsVariant().Type(), TVarType::String);
        EXPECT_EQ(field.AsVariant().ToString(), "");
        field.SetAsString("ignored"); // refused silently
    }
}

TEST_F(WarpFieldTest, WritesAreRefusedInBrowseAndReachTheEngineInInsert) {
    TWarpField* grade = dataSet->FieldByName("年級");
    grade->SetAsString("5");
    // The old value proves the refusal, since the write itself reports nothing.
    EXPECT_EQ(grade->AsString(), "1");
    EXPECT_EQ(dataSet->GetState(), "Browse");

    // The field obtained in Browse stays in use after the state change; no second lookup is
    // needed.
    dataSet->InsertRecord();
    grade->SetAsInteger(4);
    EXPECT_EQ(grade->AsInteger(), 4);
    EXPECT_EQ(grade->AsString(), "4");
    grade->SetAsBoolean(true);
    // A Boolean written to the field reads back as the word, not as 1.
    EXPECT_EQ(grade->AsString(), "True");
    grade->SetAsVariant(Variant("2"));
    EXPECT_EQ(grade->AsVariant().ToString(), "2");

    // Published, as the other typed values are: reached by name, the value's kind kept.
    const TPropInfo* asVariant = TWarpField::StaticClass().FindProperty("AsVariant");
    ASSERT_NE(asVariant, nullptr);
    EXPECT_EQ(asVariant->Kind, TPropKind::Variant);
    asVariant->SetValue(*grade, Variant(Integer(3)));
    EXPECT_EQ(grade->AsString(), "3");
    EXPECT_EQ(asVariant->GetValue(*grade).ToString(), "3");

    dataSet->SetActive(false);
    TWarpField detached(nullptr);
    detached.SetAsString("x"); // no dataset: nothing happens
}

TEST_F(WarpFieldTest, UnicodeTextTravelsAsUtf8BytesThroughAsString) {
    TWarpField* name = dataSet->FieldByName("姓名");
    EXPECT_EQ(name->AsUniCodeStr(), u"王小明");
    EXPECT_EQ(name->AsString(), "\xE7\x8E\x8B\xE5\xB0\x8F\xE6\x98\x8E"); // the UTF-8 bytes of 王小明

    dataSet->Engine().Edit();
    // 𠀋 lies outside the basic plane: two UTF-16 units but four UTF-8 bytes, so a conversion that
    // splits surrogate pairs fails here.
    name->SetAsUniCodeStr(u"林𠀋");
    EXPECT_EQ(name->AsUniCodeStr(), u"林𠀋");
    EXPECT_EQ(name->AsString(), WideToUtf8(u"林𠀋"));
    dataSet->PostRecord();
    // Reads through the engine after posting, so the check does not rest on the field object's own
    // accessors.
    EXPECT_EQ(dataSet->Engine().GetFieldValueW(Variant("姓名")).ToWideString(), u"林𠀋");
}

TEST_F(WarpFieldTest, TextThatIsNoNumberRaisesTheConversionErrorFromAsInteger) {
    TWarpField* remark = dataSet->FieldByName("備註");
    EXPECT_EQ(remark->AsString(), "not a number");
    // Caught by hand because the message is compared too; ADD_FAILURE runs only if nothing was
    // thrown.
    try {
        (void)remark->AsInteger();
        ADD_FAILURE() << "converted";
    } catch (const EVariantTypeCastError& e) {
        EXPECT_EQ(e.Message(), "Could not convert variant of type (String) into type (Integer)");
    }
    // These two conversions are expected to raise a different class from AsInteger.
    EXPECT_THROW((void)remark->AsFloat(), EConvertError);
    EXPECT_THROW((void)remark->AsBoolean(), EConvertError);
}

} // namespace
} // namespace velmo::testing
