// Shared fixture of the field-control tests: a temporary data root, a small student file, a form holding
// a dataset over it, a data source and the controls the test adds.
#pragma once

#include "controls/UVelmoDataSet.h"
#include "platform/ui/forms.h"
#include "tests/ui/uitest.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace velmo::controlstest {

// The fields of the student file: 學號 (key, 10), 姓名 (Unicode, 20), 性別 (1) and 備註 (100).
extern const String kId;
extern const String kName;
extern const String kSex;
extern const String kNote;

struct TStudent {
    String id;
    String name; // ANSI text, written as UTF-16 into the Unicode field
    String sex;
    String note;
};

extern const std::vector<TStudent> kTwoStudents;

class ControlsTest : public uitest::UiTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Creates "C:\data\<name>" with these records; answers the stored name.
    String MakeStudentFile(const std::vector<TStudent>& records, const String& name = "students.XDB");

    // Makes the student file, and on `owner` (the form when nullptr) a dataset over it (opened unless `open`
    // is false) and a data source "VelmoDataSource1" linked to it.
    void OpenStudents(const std::vector<TStudent>& records, bool open = true, bool readOnly = false,
                      TComponent* owner = nullptr);
    // The same over the file stored as `file`, made by the test.
    void OpenDataSet(const String& file, bool open = true, bool readOnly = false,
                     TComponent* owner = nullptr);

    // A control of class C owned by the form (and shown on it when it is a control), named `name`, linked
    // to the data source and then to `field`.
    template <class C> C* Add(const char* name, const String& field) {
        auto* control = new C(form.get());
        control->SetName(name);
        if constexpr (std::is_base_of_v<TControl, C>) {
            control->SetParent(form.get());
            control->SetBounds(8, 8 + 28 * placed_++, 160, 24);
        }
        control->SetDataSource(source);
        control->SetDataField(field);
        return control;
    }

    String State() const { return dataSet->GetState(); }
    // The value of `field` in the engine's current record (or buffer).
    String Value(const String& field) const {
        return dataSet->Engine().GetFieldValue(Variant(field)).ToString();
    }
    // The names in the data source's registry, in order.
    std::vector<String> Registry() const;

    std::filesystem::path root_;
    std::unique_ptr<TForm> form;
    TVelmoDataSet* dataSet = nullptr;
    TVelmoDataSource* source = nullptr;

private:
    int placed_ = 0;
};

} // namespace velmo::controlstest
