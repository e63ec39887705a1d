// TFieldLink: what every single-field data-aware control keeps and does the same way: its link to the
// data source (TDataSourceLink) and its field name, the removal notice, the field-filling step of
// `DataField`, and the key-press step that puts the record into editing. A control holds one link as a
// member and forwards to it.
#pragma once

#include <optional>

#include "data/UVelmoDataSet.h"
#include "platform/core/ansi.h"

namespace velmo {

using TVelmoDbControlFieldStr = String;

class TFieldLink {
public:
    // `control` owns this link and outlives it.
    explicit TFieldLink(TComponent& control) : source_(control) {}
    TFieldLink(const TFieldLink&) = delete;
    TFieldLink& operator=(const TFieldLink&) = delete;

    // nullptr once the linked data source has begun to be destroyed, whether or not its notice arrived.
    TVelmoDataSource* DataSource() const { return source_.DataSource(); }
    // Unregisters from the linked data source, stores `source` and registers with it. With
    // `skipWhenSame`, writing the linked data source again changes nothing; without it the control is
    // registered anew (at the end of the registry).
    void SetDataSource(TVelmoDataSource* source, bool skipWhenSame);

    const TVelmoDbControlFieldStr& DataField() const { return field_; }
    void SetDataField(const TVelmoDbControlFieldStr& name) {
        field_ = name;
        shown_.reset();
    }
    // The field name is empty once surrounding blanks are removed.
    bool FieldBlank() const;

    // The linked dataset, or nullptr without data source or dataset.
    TVelmoDataSet* DataSet() const { return source_.DataSet(); }
    // The linked dataset's engine; only when DataSet() is not nullptr.
    const IFileDataSetPtr& Engine() const { return DataSet()->Engine(); }
    // A field to show and a dataset to read it from: what every refresh and collect rule needs first. A
    // control can be asked without them: a data source that left its owner is forgotten by its controls
    // while it still serves them.
    bool Linked() const { return !FieldBlank() && DataSet(); }

    // The filling step of a `DataField` setter applies: the name is not blank and the linked dataset is
    // active. Each control reads the value in its own kind of text (an ANSI read of a value the code page
    // cannot hold would fail where the Unicode edit's read succeeds).
    bool CanFill() const;

    // The key-press step: with a data source and dataset, an open engine in "Browse" and a field that is
    // not a key field (asked with the name as stored), the engine's Edit. Each test stops at its failure.
    void EditOnKeyPress() const;

    // The control shows the key field of a stored record: a field name, an open engine in "Browse" or
    // "Edit", and a key field. A post never rewrites such a field, so the edit-like controls take no
    // text there (they lock their text from the user); a new record's key ("Insert") takes text.
    bool ShowsStoredKey() const;

    // The text the control showed when a refresh last filled it from the record. The Edit pass of the
    // collect writes only a text that differs from it (fieldrules.h): a control the user left alone then
    // writes nothing, so that it does not overwrite a value typed into another control showing the same
    // field (a grid's cell on the same data source). Until a refresh filled it, every text is written.
    void NoteShown(const WideString& text) { shown_ = text; }
    bool StillShown(const WideString& text) const { return shown_ && *shown_ == text; }
    bool StillShown(const String& text) const { return shown_ && *shown_ == AnsiToWide(text); }

    // The removal notice: answers true when `component` was the linked data source, which is forgotten.
    // A data source that only left its owner also lets go of the control.
    bool RemovalOf(TComponent* component) { return source_.RemovalOf(component); }

private:
    TDataSourceLink source_;
    TVelmoDbControlFieldStr field_;
    std::optional<WideString> shown_;
};

// Gives the focus to the next control in the parent's tab order, as Enter does in the desktop edits: the
// parent's own windowed controls in tab order are walked from the control's tab position (TabOrder) to
// the first that can take the focus (visible and enabled up to its form, and a control that takes the
// focus at all, so never a container panel). From the last position the walk wraps to the start; from
// any other it ends with the list, and the focus stays where it is when no control was found.
class TWinControl;
void FocusNextControl(TWinControl& control);

} // namespace velmo
