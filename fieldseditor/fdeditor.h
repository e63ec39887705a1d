// TfFdEditor: the fields editor, the modal dialog in which a developer defines the fields of a record file.
//
// Its centre is the list `fdList` of field definitions, kept in step with FieldDefTable (fielddeftable.h):
// line i shows the name of entry i. Every field is of the one type "VARCHAR"; a definition has a name, a
// size, a key-field flag, a NULL option and a Unicode flag. The form and its 37 components come from the
// stored description fieldseditor/FdEditor.json, built into the library.
//
// Editing the list (this file's handlers, fdeditor.cpp):
//   fdListClick         a clicked line fills the boxes; the name also becomes Edit1's hint, the key by
//                       which Button9Click later finds the line again.
//   Button2Click        "<-- Add New Field ": the boxes' definition as the last line; the boxes reset.
//   Button9Click        "<-- Update Field Properties": the line named by the hint takes the boxes'
//                       definition. The hint is not renamed along, so a second update needs a new click.
//   Button5Click        "Remove" the selected line; Remove stays disabled until the next click.
//   SpeedButton1Click, SpeedButton2Click: move the selected line up or down, its entry along.
//   CheckBox1Click      either check box changed: "NOT NULL" while "Key Field" is checked, else "NULL".
//   RadioGroup2Click    "File Type": the file list shows "*.SFD" or "*.XDB" files.
//   Button3Click        "Close" ends the dialog.
// The file operations (fdfiles.cpp): Button1Click "Load Data File", Button4Click "Load Schema File",
// FileListBox1Click (a file clicked in the file list), Button7Click "Save Schema", Button6Click "Create
// *.XDB / Data File " and Button8Click "Use Selected File To DataSet". Each works through a temporary
// dataset of user "FieldEditor" and lets the record-file engine read or write the file; the dialog and
// the dataset of a call are freed on every path, the dataset closed first. An error leaves the handler
// and, for a handler the user started, is shown by the application's error report; the dialog stays.
//
// The field-count strip (Panel2) reads " Field Count : <n>" (a leading blank) after every handler that
// changes the number of lines; ShowFieldsEditor (calleditor.h) writes "Field Count : <n>" without it.
//
// Limits. The list holds at most kFieldDefTableSize definitions: the next "<-- Add New Field " is refused
// with a message, and a file of more fields is refused (ETooManyFields) before the list changes.
#pragma once

#include "data/dataset.h"
#include "platform/ui/buttons.h"
#include "platform/ui/combo.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/filectrl.h"
#include "platform/ui/forms.h"
#include "platform/ui/groups.h"
#include "platform/ui/listbox.h"
#include "platform/ui/stdctrls.h"

namespace velmo {

// A file holds more field definitions than the fields editor has room for.
class ETooManyFields : public Exception {
    using Exception::Exception;
};

// The message that refuses a definition past the last entry of FieldDefTable.
extern const char* const kFieldListFullMessage;

class TfFdEditor : public TForm {
    VELMO_CLASS(TfFdEditor, TForm)

public:
    // Builds the dialog from its description; the drive, directory and file lists start in the current
    // directory.
    explicit TfFdEditor(TComponent* owner);

    // --- The form's components, owned by the form; set once the description is read ---
    TGroupBox* GroupBox1 = nullptr;
    TSplitter* Splitter1 = nullptr;
    TDriveComboBox* DriveComboBox1 = nullptr;
    TDirectoryListBox* DirectoryListBox1 = nullptr;
    TGroupBox* GroupBox2 = nullptr;
    TRadioGroup* RadioGroup2 = nullptr;
    TFileListBox* FileListBox1 = nullptr;
    TButton* Button8 = nullptr;
    TPanel* Panel1 = nullptr;
    TGroupBox* GroupBox3 = nullptr;
    TPanel* Panel2 = nullptr;
    TSpeedButton* SpeedButton1 = nullptr;
    TSpeedButton* SpeedButton2 = nullptr;
    TListBox* fdList = nullptr;
    TButton* Button1 = nullptr;
    TButton* Button5 = nullptr;
    TButton* Button4 = nullptr;
    TButton* Button7 = nullptr;
    TButton* Button6 = nullptr;
    TLabel* Label1 = nullptr;
    TBevel* Bevel1 = nullptr;
    TLabel* Label2 = nullptr;
    TEdit* Edit1 = nullptr;
    TLabel* Label4 = nullptr;
    TLabel* Label3 = nullptr;
    TComboBox* ComboBox1 = nullptr;
    TLabel* Label5 = nullptr;
    TEdit* Edit2 = nullptr;
    TUpDown* UpDown1 = nullptr;
    TRadioGroup* RadioGroup1 = nullptr;
    TLabel* Label6 = nullptr;
    TCheckBox* CheckBox1 = nullptr;
    TLabel* Label7 = nullptr;
    TCheckBox* CheckBox2 = nullptr;
    TButton* Button9 = nullptr;
    TButton* Button2 = nullptr;
    TButton* Button3 = nullptr;

    // --- The file handed back to the dataset (ShowFieldsEditor) ---
    // The full path of the file chosen with "Use Selected File To DataSet"; empty: nothing chosen.
    String SelectedFile;
    // At most one is true: what kind of file SelectedFile is.
    bool UseSchemaFile = false;
    bool UseDataFile = false;

    // --- The published handlers ---
    void Button1Click(TObject* sender);
    void Button2Click(TObject* sender);
    void Button3Click(TObject* sender);
    void Button4Click(TObject* sender);
    void Button5Click(TObject* sender);
    void Button6Click(TObject* sender);
    void Button7Click(TObject* sender);
    void Button8Click(TObject* sender);
    void Button9Click(TObject* sender);
    void fdListClick(TObject* sender);
    void SpeedButton1Click(TObject* sender);
    void SpeedButton2Click(TObject* sender);
    void RadioGroup2Click(TObject* sender);
    void FileListBox1Click(TObject* sender);
    void CheckBox1Click(TObject* sender);

    // Appends the fields of `dataSet` to the list, in field order, and fills their entries of
    // FieldDefTable from the dataset's answers. Raises ETooManyFields, changing nothing, when the list
    // would hold more than kFieldDefTableSize lines.
    void FillFieldList(const TVelmoDataSet& dataSet);
    // Shows `text` followed by `count` in the field-count strip.
    void ShowFieldCount(const char* text, Integer count);

    // The text that the handlers show before the number of lines.
    static constexpr const char* kFieldCountText = " Field Count : ";

private:
    // The number in the size box: Edit2's text as a decimal integer, or 5 when it is none. No range check.
    Integer SizeBoxValue() const;
    // Entry `index` takes the definition in the boxes (the name cut to kFieldNameBytes bytes); DataType
    // stays as it is.
    void StoreBoxes(int index) const;
    // "Schema File" is chosen in "File Type".
    bool SchemaFileChosen() const;
    // Clears the list and fills it from `dataSet` when the dataset has fields; then the strip shows their
    // number. A dataset without fields leaves the list, the table and the strip as they were.
    void LoadFieldList(const TVelmoDataSet& dataSet);
    // Adds every line's definition, from FieldDefTable, to the closed `dataSet`.
    void DefineListFields(TVelmoDataSet& dataSet) const;
};

} // namespace velmo
