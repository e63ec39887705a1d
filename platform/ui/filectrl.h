// Drive, directory and file lists: TDriveComboBox, TDirectoryListBox and TFileListBox.
//
// They are linked in a chain, each naming the next one by a published component reference:
//
//     TDriveComboBox --DirList--> TDirectoryListBox --FileList--> TFileListBox
//
// Choosing a drive opens it in the directory list; opening a directory there shows its files in the file
// list, those whose names match the file list's Mask. Linking a list shows the linker's current choice at
// once. The links watch their targets and read nullptr once a target is freed.
//
// Drives. Linux has no drive letters: the drive box lists the root of the file system "/" and the user's
// home directory ($HOME, when it names an existing directory other than "/"), each as its full path.
// The drive of a directory is the last of them that the directory lies in (the home directory for
// anything under it, "/" for the rest); a drive box linked to a directory list follows the directory the
// user opens there.
//
// Directories. Every list starts in the program's current directory. Paths are ANSI text (the file system's
// UTF-8 names converted through the ANSI code page), absolute, without a trailing "/" (except the root).
// Names starting with "." are hidden, as the desktop hides them; so are names the ANSI code page cannot
// represent (a caller could not name those files in ANSI text anyway). Names are listed in case-insensitive
// order. A relative path given to SetDirectory is taken from the current directory; a directory that does
// not exist raises EDirectoryError and changes nothing.
//
// Events. OnChange follows every change of a value (Drive, Directory, FileName) made by the user or by the
// lists' own setters (SetDrive and SetItemIndex of the drive box, SetDirectory, SetMask, SetFileName);
// SetItemIndex of a directory or file list moves the selection only, as in any list box, and raises none.
// OnClick in the directory and file lists follows the user's choice of an item, as in any list box: a
// mouse click on it, or moving the selection with the keys.
#pragma once

#include "platform/core/stringlist.h"
#include "platform/ui/controls.h"
#include "platform/ui/listbox.h"

#include <vector>

class QComboBox;

namespace velmo {

class TDirectoryListBox;
class TFileListBox;

// A directory that does not exist or cannot be opened.
class EDirectoryError : public Exception {
    using Exception::Exception;
};

// The program's current directory, as the lists show it.
String CurrentDirectory();

// True when `fileName` (a name without directory) matches `mask`: one or more patterns separated by
// ";", each with "*" for any run of characters and "?" for one character, compared without regard to
// letter case (masks stored in descriptions were written for a file system that ignores case). "*.*"
// matches every name, with or without an extension; an empty mask matches every name.
bool MatchesMask(const String& fileName, const String& mask);

// The drives (see the header comment) in a drop-down list (QComboBox).
class TDriveComboBox : public TWinControl {
    VELMO_CLASS(TDriveComboBox, TWinControl)

public:
    explicit TDriveComboBox(TComponent* owner);
    ~TDriveComboBox() override;

    // The drive chosen: one of Items.
    String Drive() const;
    // Chooses the drive that `path` lies in and opens it in DirList.
    void SetDrive(const String& path);
    int ItemIndex() const { return driveIndex_; }
    void SetItemIndex(int value);
    // The drives, as full paths. Owned by the control; read-only.
    const TStrings* Items() const { return &drives_; }

    // Not owned: watched, reads nullptr once freed. Linking chooses the drive of its directory.
    TDirectoryListBox* DirList() const { return dirList_.get(); }
    void SetDirList(TDirectoryListBox* value);

    TNotifyEvent OnChange;

protected:
    // Raises OnChange.
    virtual void Change();
    bool FocusOnClick() const override { return true; }
    bool ClickFromWidget() const override { return true; }

private:
    friend class TDirectoryListBox;

    QComboBox* Combo() const;
    int DriveIndexOf(const String& path) const;
    void ChooseDrive(int index, bool openInDirList);

    TStringList drives_;
    int driveIndex_ = 0;
    TComponentPtr<TDirectoryListBox> dirList_;
};

// What the directory and file lists share: a list box (TCustomListBox) that fills its items itself from
// the file system. Items and ItemIndex are the directory's, so descriptions do not store them (what a
// description holds for them is ignored), and loading ends by reading the directory.
class TFileSystemListBox : public TCustomListBox {
    VELMO_CLASS(TFileSystemListBox, TCustomListBox)

public:
    ~TFileSystemListBox() override;

    // Reads the directory again.
    virtual void Update() = 0;
    void Loaded() override;

    TNotifyEvent OnChange;

protected:
    explicit TFileSystemListBox(TComponent* owner);

    struct TEntry {
        String name;         // what Items holds
        int indent = 0;      // indentation level, for the directory tree
        bool folder = false; // shown with a folder icon, open or closed
        bool openFolder = false;
    };
    // Replaces the items and selects `selected` (-1 for none), raising no event.
    void SetEntries(const std::vector<TEntry>& entries, int selected);
    // Raises OnChange.
    virtual void Change();
};

// The directories on the way from "/" to Directory, each indented one step more, then the directories
// in Directory. Opening an item (double click, Enter, OpenCurrent) makes it the Directory; clicking it
// only selects it. ItemIndex starts on Directory's own item.
class TDirectoryListBox : public TFileSystemListBox {
    VELMO_CLASS(TDirectoryListBox, TFileSystemListBox)

public:
    explicit TDirectoryListBox(TComponent* owner);
    ~TDirectoryListBox() override;

    const String& Directory() const { return directory_; }
    void SetDirectory(const String& value);
    // The full path of the directory item `index` stands for; EListError outside the items.
    String GetItemPath(int index) const;
    // Opens the selected directory, if any.
    void OpenCurrent();
    void Update() override;

    // Not owned: watched, reads nullptr once freed. Linking shows Directory's files in it.
    TFileListBox* FileList() const { return fileList_.get(); }
    void SetFileList(TFileListBox* value);

protected:
    void Change() override;
    void KeyPress(char16_t& key) override;
    bool WantsKey(Word key) const override { return key == VK_RETURN || TFileSystemListBox::WantsKey(key); }

private:
    friend class TDriveComboBox;

    void Fill();

    String directory_;
    std::vector<String> paths_;
    int directoryItem_ = 0;
    TComponentPtr<TFileListBox> fileList_;
    TComponentPtr<TDriveComboBox> driveBox_;
};

// The files in Directory whose names match Mask (MatchesMask). FileName is the full path of the selected
// file, empty when none is selected. A new Directory selects none; a new Mask keeps the selected file if
// it still matches.
class TFileListBox : public TFileSystemListBox {
    VELMO_CLASS(TFileListBox, TFileSystemListBox)

public:
    explicit TFileListBox(TComponent* owner);
    ~TFileListBox() override;

    const String& Directory() const { return directory_; }
    void SetDirectory(const String& value);
    const String& Mask() const { return mask_; }
    void SetMask(const String& value);
    String FileName() const;
    // Opens the directory of `value` (when it names one) and selects the file, if listed.
    void SetFileName(const String& value);
    void Update() override;
    // The user chose a file: OnChange (FileName changed), then OnClick.
    void Click() override;

private:
    // Reads the directory and selects `keep` when it is listed.
    void Fill(const String& keep);
    // Raises OnChange when FileName differs from the one last reported.
    void ReportFileName();

    String directory_;
    String mask_ = "*.*";
    String reported_;
};

} // namespace velmo
