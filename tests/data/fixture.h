// Shared fixture of the data-access tests: a temporary data root, a small student file, and a fake
// data-aware control whose class has dispatch rules like an edit's.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "data/UVelmoDataSet.h"
#include "platform/core/paths.h"
#include "platform/runtime/runtime.h"

namespace velmo::testing {

// A fresh data root per test, so stored names like "C:\data\students.XDB" land in a temporary folder.
class DataTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates "C:\data\<name>" with the fields 學號 (key, 10), 姓名 (Unicode, 20), 年級 (1), 備註 (100)
    // and these records (學號, 姓名, 年級, 備註). Answers the stored name.
    String MakeStudentFile(const std::vector<std::vector<String>>& records,
                           const String& name = "students.XDB");

    std::filesystem::path root_;
};

// A control that shows one field as text and writes it back before a post by the collect rule, as a
// single-field edit does.
// It logs every dispatch it receives.
class TFakeEdit : public TComponent {
    VELMO_CLASS(TFakeEdit, TComponent)

public:
    explicit TFakeEdit(TComponent* owner) : TComponent(owner) {}
    ~TFakeEdit() override;

    TVelmoDataSource* DataSource() const { return source_; }
    void SetDataSource(TVelmoDataSource* source);
    void Notification(TComponent* component, TOperation operation) override;

    String dataField;
    String text;
    std::vector<std::string>* log = nullptr;

private:
    TVelmoDataSource* source_ = nullptr;
};

// A subclass of the fake edit: dispatch serves exact classes only, so it gets nothing.
class TFakeEditDerived : public TFakeEdit {
    VELMO_CLASS(TFakeEditDerived, TFakeEdit)

public:
    using TFakeEdit::TFakeEdit;
};

// "clear blanks", "insert" or "edit", for logs.
const char* PassName(TCollectPass pass);

// Registers the fake classes' rules (idempotent).
void RegisterFakeControls();

} // namespace velmo::testing
