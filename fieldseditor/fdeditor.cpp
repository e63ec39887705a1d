// The fields editor's form and the handlers that edit the list; the file operations are in fdfiles.cpp.
#include "fieldseditor/fdeditor.h"

#include "fieldseditor/FdEditor_form.h"
#include "fieldseditor/fielddeftable.h"
#include "platform/core/ansi.h"
#include "platform/streaming/formstream.h"

#include <charconv>
#include <utility>

namespace velmo {

// Registers the handlers by name, builds the dialog from its stored description and carries out
// the edits to the field list. Data goes round in a circle: a click on a line copies its
// FieldDefTable entry into the boxes, and the add and update handlers write the boxes back through
// StoreBoxes. The table lies outside the form and is matched to fdList by position alone, so each
// handler that adds, removes or moves a line must do the same to the entries. ReadForm has to run
// before a component pointer is used.
VELMO_DEFINE_CLASS(TfFdEditor, TForm) {
    c.Handler("Button1Click", &TfFdEditor::Button1Click);
    c.Handler("Button2Click", &TfFdEditor::Button2Click);
    c.Handler("Button3Click", &TfFdEditor::Button3Click);
    c.Handler("Button4Click", &TfFdEditor::Button4Click);
    c.Handler("Button5Click", &TfFdEditor::Button5Click);
    c.Handler("Button6Click", &TfFdEditor::Button6Click);
    c.Handler("Button7Click", &TfFdEditor::Button7Click);
    c.Handler("Button8Click", &TfFdEditor::Button8Click);
    c.Handler("Button9Click", &TfFdEditor::Button9Click);
    c.Handler("fdListClick", &TfFdEditor::fdListClick);
    c.Handler("SpeedButton1Click", &TfFdEditor::SpeedButton1Click);
    c.Handler("SpeedButton2Click", &TfFdEditor::SpeedButton2Click);
    c.Handler("RadioGroup2Click", &TfFdEditor::RadioGroup2Click);
    c.Handler("FileListBox1Click", &TfFdEditor::FileListBox1Click);
    c.Handler("CheckBox1Click", &TfFdEditor::CheckBox1Click);
}

const char* const kFieldListFullMessage =
    "The fields list is full: it holds at most 200 fields. Remove a field before adding another.";
// The number is typed into the text above, so a change of the table's size stops the build until
// the message is changed too.
static_assert(kFieldDefTableSize == 200, "the message names the size of FieldDefTable");

namespace {

// The items of "Data Option" and "File Type".
constexpr int kNullItem = 0;
constexpr int kNotNullItem = 1;
// Belongs to RadioGroup2, while the two items above belong to RadioGroup1; the equal values are
// unrelated.
constexpr int kSchemaFileItem = 1;
// What the size box gives for text that is no integer.
constexpr Integer kSizeOfNoNumber = 5;

// The component of the description named `name`; a description without it is a broken build.
template <class T> T* Part(const TComponent& form, const char* name) {
    // The cast gives null both for a missing name and for a component of another type, so either
    // one ends in the exception below.
    auto* component = dynamic_cast<T*>(form.FindComponent(name));
    if (!component) throw Exception(std::string("The fields editor's description lacks ") + name);
    return component;
}

} // namespace

// The description creates the components and the lookups after it only borrow them. A failed
// lookup throws out of the constructor, so no half-bound dialog is ever shown.
TfFdEditor::TfFdEditor(TComponent* owner) : TForm(owner) {
    RegisterClass(TfFdEditor::StaticClass());
    ReadForm(*this, kFdEditorDescription);
    GroupBox1 = Part<TGroupBox>(*this, "GroupBox1");
    Splitter1 = Part<TSplitter>(*this, "Splitter1");
    DriveComboBox1 = Part<TDriveComboBox>(*this, "DriveComboBox1");
    DirectoryListBox1 = Part<TDirectoryListBox>(*this, "DirectoryListBox1");
    GroupBox2 = Part<TGroupBox>(*this, "GroupBox2");
    RadioGroup2 = Part<TRadioGroup>(*this, "RadioGroup2");
    FileListBox1 = Part<TFileListBox>(*this, "FileListBox1");
    Button8 = Part<TButton>(*this, "Button8");
    Panel1 = Part<TPanel>(*this, "Panel1");
    GroupBox3 = Part<TGroupBox>(*this, "GroupBox3");
    Panel2 = Part<TPanel>(*this, "Panel2");
    SpeedButton1 = Part<TSpeedButton>(*this, "SpeedButton1");
    SpeedButton2 = Part<TSpeedButton>(*this, "SpeedButton2");
    fdList = Part<TListBox>(*this, "fdList");
    Button1 = Part<TButton>(*this, "Button1");
    Button5 = Part<TButton>(*this, "Button5");
    Button4 = Part<TButton>(*this, "Button4");
    Button7 = Part<TButton>(*this, "Button7");
    Button6 = Part<TButton>(*this, "Button6");
    Label1 = Part<TLabel>(*this, "Label1");
    Bevel1 = Part<TBevel>(*this, "Bevel1");
    Label2 = Part<TLabel>(*this, "Label2");
    Edit1 = Part<TEdit>(*this, "Edit1");
    Label4 = Part<TLabel>(*this, "Label4");
    Label3 = Part<TLabel>(*this, "Label3");
    ComboBox1 = Part<TComboBox>(*this, "ComboBox1");
    Label5 = Part<TLabel>(*this, "Label5");
    Edit2 = Part<TEdit>(*this, "Edit2");
    UpDown1 = Part<TUpDown>(*this, "UpDown1");
    RadioGroup1 = Part<TRadioGroup>(*this, "RadioGroup1");
    Label6 = Part<TLabel>(*this, "Label6");
    CheckBox1 = Part<TCheckBox>(*this, "CheckBox1");
    Label7 = Part<TLabel>(*this, "Label7");
    CheckBox2 = Part<TCheckBox>(*this, "CheckBox2");
    Button9 = Part<TButton>(*this, "Button9");
    Button2 = Part<TButton>(*this, "Button2");
    Button3 = Part<TButton>(*this, "Button3");
}

// --- Helpers --------------------------------------------------------------------------------------------

void TfFdEditor::ShowFieldCount(const char* text, Integer count) {
    Panel2->SetCaption(text + std::to_string(count));
}

// The whole trimmed text must be a number: "12" and "+12" give 12 and "-3" gives -3, while an
// empty box, "+", "12a" or a number too large for Integer gives 5.
Integer TfFdEditor::SizeBoxValue() const {
    const String text = Trim(Edit2->Text());
    Integer value = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    // A decimal number may carry a sign; from_chars takes only '-'.
    if (first != last && *first == '+' && ++first != last && *first == '-') return kSizeOfNoNumber;
    const auto [end, error] = std::from_chars(first, last, value);
    if (first == last || error != std::errc() || end != last) return kSizeOfNoNumber;
    return value;
}

// Writes only the table entry; the caller sets the text of the list line. An index outside the
// table makes at() throw.
void TfFdEditor::StoreBoxes(int index) const {
    TFieldDefEntry& entry = FieldDefTable.at(static_cast<std::size_t>(index));
    entry.Name = CutFieldName(Edit1->Text());
    entry.Size = SizeBoxValue();
    entry.IsKey = CheckBox1->Checked();
    entry.IsUnicode = CheckBox2->Checked();
    entry.AllowNull = RadioGroup1->ItemIndex() == kNullItem;
}

bool TfFdEditor::SchemaFileChosen() const {
    return RadioGroup2->ItemIndex() == kSchemaFileItem;
}

// --- Editing the list -----------------------------------------------------------------------------------

void TfFdEditor::fdListClick(TObject*) {
    const int i = fdList->ItemIndex();
    if (i < 0) return;
    const TFieldDefEntry& entry = FieldDefTable.at(static_cast<std::size_t>(i));
    Edit1->SetText(entry.Name);
    Edit1->SetHint(entry.Name);
    Edit2->SetText(std::to_string(entry.Size));
    // Changing a box runs CheckBox1Click; the stored NULL option is chosen after, so it wins.
    CheckBox1->SetChecked(entry.IsKey);
    CheckBox2->SetChecked(entry.IsUnicode);
    // Must stay last: for a NOT NULL entry that is Unicode but no key, checking CheckBox2 has just
    // set the group to NULL.
    RadioGroup1->SetItemIndex(entry.AllowNull ? kNullItem : kNotNullItem);
    Button5->SetEnabled(true);
}

void TfFdEditor::Button2Click(TObject*) {
    // Tested before the line is added, so a refused click changes neither list nor table and the
    // new index always fits the table.
    if (fdList->Count() >= kFieldDefTableSize) {
        MessageDlg(kFieldListFullMessage, mtWarning, TMsgDlgButtons{mbOK});
        return;
    }
    const int i = fdList->Items()->Add(Edit1->Text());
    StoreBoxes(i);
    ShowFieldCount(kFieldCountText, fdList->Count());
    CheckBox1->SetChecked(false);
    CheckBox2->SetChecked(false);
    // Set outright, because with both boxes already clear nothing changes that would undo a NOT
    // NULL chosen by hand.
    RadioGroup1->SetItemIndex(kNullItem);
}

void TfFdEditor::Button9Click(TObject*) {
    if (Trim(Edit1->Text()).empty()) return;
    // The name as it was at the last click on the list, so Edit1 may have been retyped since:
    // click "ID", type "CODE", and the line "ID" is the one sought. Case is ignored, the first
    // match is updated, and without a match nothing changes.
    const String key = Edit1->Hint();
    for (int i = 0; i < fdList->Count(); ++i) {
        if (!AnsiSameText(fdList->Items()->Get(i), key)) continue;
        fdList->Items()->Put(i, Edit1->Text());
        StoreBoxes(i);
        return;
    }
}

void TfFdEditor::Button5Click(TObject*) {
    const int i = fdList->ItemIndex();
    const int n = fdList->Count();
    if (i < 0) return;
    // Closes the gap from the front, so each entry is copied before it is overwritten. With n = 4
    // and i = 1, entry 2 goes to 1 and 3 to 2; entry 3 is then reset.
    for (int j = i + 1; j < n; ++j)
        FieldDefTable.at(static_cast<std::size_t>(j - 1)) = FieldDefTable.at(static_cast<std::size_t>(j));
    FieldDefTable.at(static_cast<std::size_t>(n - 1)) = TFieldDefEntry{};
    fdList->Items()->Delete(i);
    ShowFieldCount(kFieldCountText, fdList->Count());
    Button5->SetEnabled(false);
}

void TfFdEditor::SpeedButton1Click(TObject*) {
    const int i = fdList->ItemIndex();
    // Covers both no selection (-1) and the top line (0), which has nothing above it.
    if (i <= 0) return;
    fdList->Items()->Exchange(i - 1, i);
    std::swap(FieldDefTable.at(static_cast<std::size_t>(i - 1)),
              FieldDefTable.at(static_cast<std::size_t>(i)));
    // The selection follows the moved line, so repeated clicks carry the same field further.
    fdList->SetItemIndex(i - 1);
}

void TfFdEditor::SpeedButton2Click(TObject*) {
    const int i = fdList->ItemIndex();
    if (i < 0 || i == fdList->Count() - 1) return;
    fdList->Items()->Exchange(i, i + 1);
    std::swap(FieldDefTable.at(static_cast<std::size_t>(i)),
              FieldDefTable.at(static_cast<std::size_t>(i + 1)));
    fdList->SetItemIndex(i + 1);
}

// Looks at the key box alone, even when the Unicode box was the one changed.
void TfFdEditor::CheckBox1Click(TObject*) {
    RadioGroup1->SetItemIndex(CheckBox1->Checked() ? kNotNullItem : kNullItem);
}

void TfFdEditor::RadioGroup2Click(TObject*) {
    FileListBox1->SetMask(SchemaFileChosen() ? "*.SFD" : "*.XDB");
}

// Button8Click also comes through here by clicking Button3, after it has stored the chosen file.
void TfFdEditor::Button3Click(TObject*) {
    Close();
}

} // namespace velmo
