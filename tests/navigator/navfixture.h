// Shared fixture of the navigator tests: the field-control fixture (a form with a dataset over a small
// student file) plus a navigator on the form, and a recorder of the navigator's four events.
#pragma once

#include "navigator/navigator.h"
#include "navigator/registration.h"
#include "tests/controls/fixture.h"

#include <string>
#include <vector>

namespace velmo::navigatortest {

using controlstest::kId;
using controlstest::kName;
using controlstest::kNote;
using controlstest::kSex;
using controlstest::TStudent;

inline const std::vector<TStudent> kThreeStudents{
    {"S001", "王小明", "1", "first"},
    {"S002", "李美麗", "0", "second"},
    {"S003", "陳大文", "1", "third"},
};

// The ten buttons in order.
inline const std::vector<TNavBtnKind> kAllButtons{nbFirst, nbPrior, nbNext, nbLast, nbAdd,
                                                  nbEdit,  nbDelete, nbQuery, nbSave, nbCancel};

class NavigatorTest : public controlstest::ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        RegisterNavigator();
        form->SetWidth(700);
        nav = new TVelmoDBNavigator(form.get());
        nav->SetName("VelmoDBNavigator1");
        nav->SetParent(form.get());
    }

    // Records each of the navigator's events as "<event> <BtnName> <button caption>", checking that the
    // sender is one of the navigator's buttons.
    void RecordEvents() {
        auto record = [this](const char* event) {
            return [this, event](TComponent* sender, String btnName) {
                std::string text = std::string(event) + " " + btnName;
                auto* button = dynamic_cast<TNavBtn*>(sender);
                text += button ? " by " + button->Caption() : " by ?";
                events.push_back(text);
            };
        };
        nav->OnBeforeNavBtnClick = record("Before");
        nav->OnAfterNavBtnClick = record("After");
        nav->BeforeCustomBtnClick = record("BeforeCustom");
        nav->AfterCustomBtnClick = record("AfterCustom");
    }

    void Click(TNavBtnKind kind) { nav->Button(kind)->Click(); }

    // The ten buttons' enabled states, First to Cancel, as "1" and "0".
    std::string Enabled() const {
        std::string states;
        for (TNavBtnKind kind : kAllButtons) states += nav->Button(kind)->Enabled() ? '1' : '0';
        return states;
    }

    int RecordCount() const { return dataSet->Engine().GetRecordCount().ToInteger(); }

    TVelmoDBNavigator* nav = nullptr;
    std::vector<std::string> events;
};

} // namespace velmo::navigatortest
