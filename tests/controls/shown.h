// The seven field controls on the fixture's form, and what each of them shows, for table-driven tests.
#pragma once

#include "fixture.h"
#include "platform/core/ansi.h"

#include <string>
#include <vector>

namespace velmo::controlstest {

// One control of each class, linked to the fields whose values differ from record to record.
class AllControlsTest : public ControlsTest {
protected:
    void AddAll() {
        edit = Add<TVelmoDBEdit>("DBEdit1", kId);
        combo = Add<TVelmoDBComboBox>("DBComboBox1", kSex);
        combo->Items()->Add("0 - 男");
        combo->Items()->Add("1 - 女");
        text = Add<TVelmoDBText>("DBText1", kNote);
        wedit = Add<TVelmoDBWEdit>("DBWEdit1", kName);
        wtext = Add<TVelmoDBWText>("DBWText1", kName);
        webEdit = Add<TVelmoDBWebEdit>("DBWebEdit1", kId);
        webText = Add<TVelmoDBWebText>("DBWebText1", kNote);
    }

    // Gives every control a text that no rule shows, so that a cleared control and one left alone differ.
    void MarkAll() {
        edit->SetText("stale");
        combo->SetText("stale");
        text->SetCaption("stale");
        wedit->SetWideText(u"stale");
        wtext->SetWideText(u"stale");
        webEdit->SetText("stale");
        webText->SetCaption("stale");
    }

    // "Name=text" for each control, in the order they were added (UTF-8, readable in a failure).
    std::vector<std::string> Shown() const {
        return {
            "DBEdit1=" + AnsiToUtf8(edit->Text()),          "DBComboBox1=" + AnsiToUtf8(combo->Text()),
            "DBText1=" + AnsiToUtf8(text->Caption()),       "DBWEdit1=" + WideToUtf8(wedit->WideText()),
            "DBWText1=" + WideToUtf8(wtext->WideText()),    "DBWebEdit1=" + AnsiToUtf8(webEdit->Text()),
            "DBWebText1=" + AnsiToUtf8(webText->Caption()),
        };
    }

    TVelmoDBEdit* edit = nullptr;
    TVelmoDBComboBox* combo = nullptr;
    TVelmoDBText* text = nullptr;
    TVelmoDBWEdit* wedit = nullptr;
    TVelmoDBWText* wtext = nullptr;
    TVelmoDBWebEdit* webEdit = nullptr;
    TVelmoDBWebText* webText = nullptr;
};

} // namespace velmo::controlstest
