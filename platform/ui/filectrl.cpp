/*
 * Reads directories with std::filesystem and shows them in a combo box of starting points, a
 * directory tree and a list of files. The helpers at the top turn a given path into one normal
 * absolute form, so that the controls can compare paths as plain strings. A change in one control
 * is passed to the linked ones by direct calls; each setter returns early when its value is
 * unchanged, which ends the round trip between the drive box and the directory list. Both lists
 * rebuild their rows through SetEntries, and event handlers run after the new state is stored.
 */
#include "platform/ui/filectrl.h"

#include "platform/core/ansi.h"
#include "platform/ui/peer_qt.h"
#include "platform/ui/widestrings.h"

#include <QComboBox>
#include <QIcon>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>

namespace velmo {

namespace fs = std::filesystem;

VELMO_DEFINE_CLASS(TDriveComboBox, TWinControl) {
    c.Property("DirList", &TDriveComboBox::DirList, &TDriveComboBox::SetDirList);
    c.Event("OnChange", &TDriveComboBox::OnChange);
}

VELMO_DEFINE_CLASS(TFileSystemListBox, TCustomListBox) {
    // The items and their order are the directory's: never written, and ignored when a description has them.
    c.Property(
        "Items", [](const TFileSystemListBox&) -> TStrings* { return nullptr; },
        [](TFileSystemListBox&, const TStrings&) {});
    c.Property(
         "ItemIndex", [](const TFileSystemListBox&) { return Integer{-1}; },
         [](TFileSystemListBox&, Integer) {})
        .Default(-1);
    c.Property(
         "Sorted", [](const TFileSystemListBox&) { return false; }, [](TFileSystemListBox&, bool) {})
        .Default(false);
    c.Event("OnChange", &TFileSystemListBox::OnChange);
}

VELMO_DEFINE_CLASS(TDirectoryListBox, TFileSystemListBox) {
    c.Property("FileList", &TDirectoryListBox::FileList, &TDirectoryListBox::SetFileList);
}

VELMO_DEFINE_CLASS(TFileListBox, TFileSystemListBox) {
    c.Property("Mask", &TFileListBox::Mask, &TFileListBox::SetMask).Default("*.*");
}

namespace {

// Pixels: the side of a folder icon, and the shift to the right for each level of the tree.
constexpr int kIconSize = 16;
constexpr int kIndentStep = 12;

// A folder icon `indent` steps from the left of a `width`-pixel picture: the directory list draws the way
// down from "/" as a tree through its icons, so that its items stay plain list-box rows.
QIcon IndentedFolderIcon(const QStyle* style, int indent, int width, bool open) {
    // The pixmap has the same width for every row, with the icon drawn further right in deeper
    // ones, so the free space to its left forms the indentation.
    QPixmap pixmap(width, kIconSize);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    style->standardIcon(open ? QStyle::SP_DirOpenIcon : QStyle::SP_DirClosedIcon)
        .paint(&painter, QRect(indent * kIndentStep, 0, kIconSize, kIconSize));
    return QIcon(pixmap);
}

fs::path ToPath(const String& ansi) {
    // Paths on Linux are bytes, which this program takes as UTF-8.
    return fs::path(AnsiToUtf8(ansi));
}

// The ANSI form of a file system name, or nothing when it is not UTF-8 or the code page lacks a character.
std::optional<String> AnsiName(const std::string& utf8) {
    try {
        return Utf8ToAnsi(utf8);
    } catch (const EEncodingError&) {
        return std::nullopt;
    }
}

// The root already ends in a slash: "/" and "usr" give "/usr", while "/srv" and "data" give
// "/srv/data".
String JoinPath(const String& directory, const String& name) {
    return directory == "/" ? "/" + name : directory + "/" + name;
}

// `value` as an absolute path without "." or ".." steps and without a trailing "/".
String AbsolutePath(const String& value) {
    if (value.empty()) throw EDirectoryError("Directory name is empty");
    fs::path path = ToPath(value);
    if (path.is_relative()) path = ToPath(CurrentDirectory()) / path;
    // The steps are removed from the text alone, without looking at the disk, so "/a/link/.."
    // becomes "/a" even when "link" is a symbolic link to somewhere else.
    std::string text = path.lexically_normal().string();
    // Normalising "/srv/data/." leaves "/srv/data/", so the slash is cut here; the size test keeps
    // the root "/" whole. DriveIndexOf and the equality tests in the setters rely on this form.
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return Utf8ToAnsi(text);
}

// `value` made absolute, after checking that it names a directory.
String ExistingDirectory(const String& value) {
    const String path = AbsolutePath(value);
    std::error_code error;
    // With an error code is_directory returns false instead of throwing, so a missing path, a
    // plain file and a failed query end in the same exception. Callers call this before they store
    // anything, so a refused path leaves their state as it was.
    if (!fs::is_directory(ToPath(path), error)) throw EDirectoryError("Directory not found: " + value);
    return path;
}

// The visible names of the directories (or regular files) in `directory`, in case-insensitive order.
// What cannot be read is left out: a listing shows what the user may open.
std::vector<String> ListNames(const String& directory, bool directories) {
    std::vector<std::pair<WideString, String>> found;
    std::error_code error;
    // A directory that cannot be opened gives an empty listing, not an exception. If reading fails
    // part of the way through, the loop stops and the names found so far are kept.
    fs::directory_iterator it(ToPath(directory), fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;
        std::error_code typeError;
        // Both tests follow symbolic links, so a link to a directory is listed as a directory. An
        // entry whose type cannot be determined is skipped, and the reading goes on.
        const bool wanted = directories ? it->is_directory(typeError) : it->is_regular_file(typeError);
        if (!wanted || typeError) continue;
        if (std::optional<String> ansi = AnsiName(name))
            found.emplace_back(Utf8ToWide(name), std::move(*ansi));
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        const int byText = WideCompareText(a.first, b.first);
        // Names that differ only in letter case tie in the first comparison; the exact one then
        // gives them a fixed order, independent of the order in which the disk returns them.
        return byText != 0 ? byText < 0 : WideCompareStr(a.first, b.first) < 0;
    });
    std::vector<String> names;
    names.reserve(found.size());
    for (auto& entry : found)
        names.push_back(std::move(entry.second));
    return names;
}

// Code points of `text` folded to one letter case.
std::u32string Folded(const WideString& text) {
    // Works on whole code points rather than UTF-16 units, so that "?" also stands for one
    // character outside the basic plane.
    std::u32string out;
    const QString q = ToQString(text);
    for (char32_t c : q.toUcs4())
        out.push_back(QChar::toCaseFolded(c));
    return out;
}

// Glob matching with "*" and "?", backtracking to the last star only: linear for the usual masks.
bool MatchesPattern(const std::u32string& name, const std::u32string& pattern) {
    // Example: name "abbc", pattern "a*bc". After "a", the star is noted with resume 1 and tried
    // as an empty run; "b" matches, then "c" fails against the second "b". The search goes back to
    // just after the star with resume 2, so the star now covers one "b", and "bc" matches the
    // rest.
    std::size_t n = 0;
    std::size_t p = 0;
    std::size_t star = std::u32string::npos;
    std::size_t resume = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            star = p++;
            resume = n;
        } else if (star != std::u32string::npos) {
            // The star takes in one more character of the name, and the pattern after it is tried
            // again from there.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    // The name is used up; stars left in the pattern can stand for nothing, but anything else left
    // means no match.
    while (p < pattern.size() && pattern[p] == U'*')
        ++p;
    return p == pattern.size();
}

String Home() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return {};
    try {
        // Going through ExistingDirectory removes a trailing slash from the variable's value,
        // which DriveIndexOf needs for its prefix test. A home of "/" is dropped because the drive
        // box lists the root already.
        const String path = ExistingDirectory(Utf8ToAnsi(home));
        return path == "/" ? String() : path;
    } catch (const Exception&) {
        return {}; // a home the code page cannot name, or none on disk: not offered
    }
}

} // namespace

String CurrentDirectory() {
    std::error_code error;
    const fs::path current = fs::current_path(error);
    // The current directory may have been deleted or have a name the code page lacks; the root
    // stands in for it, so the constructors have a path to start from.
    if (error) return "/";
    return AnsiName(current.string()).value_or("/");
}

bool MatchesMask(const String& fileName, const String& mask) {
    const std::u32string name = Folded(AnsiToWide(fileName));
    bool anyPattern = false;
    std::size_t start = 0;
    while (start <= mask.size()) {
        std::size_t end = mask.find(';', start);
        if (end == String::npos) end = mask.size();
        // Spaces around a pattern do not count: "*.txt; *.log" is split into "*.txt" and "*.log".
        const String pattern = Trim(mask.substr(start, end - start));
        start = end + 1;
        if (pattern.empty()) continue;
        anyPattern = true;
        // As a plain glob "*.*" would need a dot in the name and leave out "Makefile", so it is
        // tested separately.
        if (pattern == "*.*" || MatchesPattern(name, Folded(AnsiToWide(pattern)))) return true;
    }
    // A mask of nothing but separators and spaces, such as " ; ", counts as empty and matches.
    return !anyPattern;
}

// --- TDriveComboBox -------------------------------------------------------------------------------------

TDriveComboBox::TDriveComboBox(TComponent* owner) : TWinControl(owner, MakePeer<QComboBox>()) {
    // The root must stay at index 0, because DriveIndexOf falls back to that index without
    // comparing it.
    drives_.Add("/");
    if (const String home = Home(); !home.empty()) drives_.Add(home);
    for (int i = 0; i < drives_.Count(); ++i)
        Combo()->addItem(ToQString(drives_[i]));
    driveIndex_ = DriveIndexOf(CurrentDirectory());
    Combo()->setCurrentIndex(driveIndex_);
    SetColor(clWindow);
    SetTabStop(true);
    SetBounds(0, 0, 145, 22);
    // Qt emits activated for the user's choices only, so the setCurrentIndex calls in ChooseDrive
    // do not come back through this connection.
    Peer().Connect(Combo(), &QComboBox::activated, [this] { ChooseDrive(Combo()->currentIndex(), true); });
}

TDriveComboBox::~TDriveComboBox() = default;

QComboBox* TDriveComboBox::Combo() const {
    return Peer().WidgetAs<QComboBox>();
}

String TDriveComboBox::Drive() const {
    return drives_[driveIndex_];
}

int TDriveComboBox::DriveIndexOf(const String& path) const {
    int best = 0;
    for (int i = 1; i < drives_.Count(); ++i) {
        const String& drive = drives_[i];
        // The character after the prefix must be a slash: with the drive "/home/ab", the path
        // "/home/ab/docs" lies in it but "/home/abc" does not.
        if (path == drive || (path.size() > drive.size() && path.compare(0, drive.size(), drive) == 0 &&
                              path[drive.size()] == '/'))
            best = i;
    }
    return best;
}

void TDriveComboBox::SetDrive(const String& path) {
    // When the drive changes, the directory list opens the drive itself and not `path`:
    // "/home/ab/docs" opens "/home/ab" if that is the home directory.
    ChooseDrive(DriveIndexOf(AbsolutePath(path)), true);
}

void TDriveComboBox::SetItemIndex(int value) {
    if (value >= 0 && value < drives_.Count()) ChooseDrive(value, true);
}

// The one place where the drive changes after construction. With `openInDirList` false the
// directory list stays where it is; calls that come from that list need this, or opening a
// subdirectory could throw it back to the top of the drive.
void TDriveComboBox::ChooseDrive(int index, bool openInDirList) {
    Combo()->setCurrentIndex(index);
    if (index == driveIndex_) return;
    // Stored before the directory list is told, because that list's Change calls back into
    // ChooseDrive. The inner call finds the same index and returns, so OnChange is raised once, by
    // the outer call.
    driveIndex_ = index;
    if (openInDirList)
        if (TDirectoryListBox* list = dirList_.get()) list->SetDirectory(Drive());
    Change();
}

void TDriveComboBox::SetDirList(TDirectoryListBox* value) {
    // The link has two ends: the old list must forget this box, or it would go on moving the drive
    // choice.
    if (TDirectoryListBox* old = dirList_.get(); old && old != value) old->driveBox_ = nullptr;
    dirList_ = value;
    if (!value) return;
    value->driveBox_ = this;
    // The box takes the list's drive and not the reverse; OnChange follows if that is a different
    // drive.
    ChooseDrive(DriveIndexOf(value->Directory()), false);
}

void TDriveComboBox::Change() {
    OnChange(this);
}

// --- TFileSystemListBox ---------------------------------------------------------------------------------

TFileSystemListBox::TFileSystemListBox(TComponent* owner) : TCustomListBox(owner) {
    SetBounds(0, 0, 145, 97);
}

TFileSystemListBox::~TFileSystemListBox() = default;

void TFileSystemListBox::SetEntries(const std::vector<TEntry>& entries, int selected) {
    TStrings& items = *Items();
    items.BeginUpdate();
    items.Clear();
    for (const TEntry& entry : entries)
        items.Add(entry.name);
    items.EndUpdate();
    // Stays -1 when no entry is a folder, as in the file list, and the icon work is then skipped.
    int deepest = -1;
    for (const TEntry& entry : entries)
        if (entry.folder) deepest = std::max(deepest, entry.indent);
    if (deepest >= 0) {
        QListWidget* list = ListWidget();
        // Wide enough for the deepest icon: level 3 gives 3 * 12 + 16 = 52 pixels.
        const int width = deepest * kIndentStep + kIconSize;
        list->setIconSize(QSize(width, kIconSize));
        for (int i = 0; i < list->count(); ++i) {
            // Rows and entries are matched by position, so the list box must keep the order in
            // which the names were added.
            const TEntry& entry = entries[static_cast<std::size_t>(i)];
            if (entry.folder)
                list->item(i)->setIcon(
                    IndentedFolderIcon(list->style(), entry.indent, width, entry.openFolder));
        }
    }
    SetItemIndex(selected);
}

void TFileSystemListBox::Loaded() {
    TCustomListBox::Loaded();
    // Update is virtual, so each kind of list rereads its own directory here, once the inherited
    // loading is done.
    Update();
}

void TFileSystemListBox::Change() {
    OnChange(this);
}

// --- TDirectoryListBox ----------------------------------------------------------------------------------

TDirectoryListBox::TDirectoryListBox(TComponent* owner) : TFileSystemListBox(owner) {
    directory_ = CurrentDirectory();
    Fill();
    Peer().Connect(ListWidget(), &QListWidget::itemDoubleClicked, [this] { OpenCurrent(); });
}

TDirectoryListBox::~TDirectoryListBox() = default;

void TDirectoryListBox::SetDirectory(const String& value) {
    const String directory = ExistingDirectory(value);
    // Opening the current directory again does not reread the disk; Update does that.
    if (directory == directory_) return;
    directory_ = directory;
    // The rows are rebuilt before Change, so linked lists and handlers find the new items in
    // place.
    Fill();
    Change();
}

void TDirectoryListBox::Update() {
    Fill();
}

// Builds `entries` and `paths_` side by side, so that row i stands for paths_[i]. For "/usr/lib"
// the rows are "/" at level 0, "usr" at 1 and "lib" at 2; directoryItem_ becomes 2 and the
// subdirectories get level 3. For "/" the loop does not run, and the subdirectories get level 1.
void TDirectoryListBox::Fill() {
    std::vector<TEntry> entries;
    paths_.clear();
    // The way down: "/", then each step of the directory.
    entries.push_back({"/", 0, true, true});
    paths_.push_back("/");
    std::size_t start = 1;
    while (start < directory_.size()) {
        std::size_t end = directory_.find('/', start);
        if (end == String::npos) end = directory_.size();
        // The number of entries so far serves as the level, since each step of the path adds
        // exactly one row.
        entries.push_back(
            {directory_.substr(start, end - start), static_cast<int>(entries.size()), true, true});
        paths_.push_back(directory_.substr(0, end));
        start = end + 1;
    }
    directoryItem_ = static_cast<int>(entries.size()) - 1;
    const int level = directoryItem_ + 1;
    for (const String& name : ListNames(directory_, true)) {
        entries.push_back({name, level, true, false});
        paths_.push_back(JoinPath(directory_, name));
    }
    SetEntries(entries, directoryItem_);
}

String TDirectoryListBox::GetItemPath(int index) const {
    if (index < 0 || index >= static_cast<int>(paths_.size()))
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return paths_[static_cast<std::size_t>(index)];
}

void TDirectoryListBox::OpenCurrent() {
    // The directory may have vanished since the list was read; SetDirectory then throws and the
    // rows stay as they are.
    if (const int index = ItemIndex(); index >= 0) SetDirectory(GetItemPath(index));
}

void TDirectoryListBox::Change() {
    // The linked lists follow first, so that OnChange handlers see the whole chain in step.
    if (TFileListBox* files = fileList_.get()) files->SetDirectory(directory_);
    if (TDriveComboBox* drives = driveBox_.get())
        drives->ChooseDrive(drives->DriveIndexOf(directory_), false);
    TFileSystemListBox::Change();
}

void TDirectoryListBox::SetFileList(TFileListBox* value) {
    fileList_ = value;
    // The file list may raise its own OnChange here, if it loses a selected file by moving to
    // another directory.
    if (value) value->SetDirectory(directory_);
}

void TDirectoryListBox::KeyPress(char16_t& key) {
    // A handler run by the inherited call may free this list, so the token is checked before any
    // member is used again.
    const std::weak_ptr<const void> alive = AliveToken();
    TFileSystemListBox::KeyPress(key);
    if (alive.expired() || key != u'\r') return;
    // A key of 0 tells the caller that Enter has been used. It is set before OpenCurrent, whose
    // handlers may run arbitrary code, and nothing is touched after that call.
    key = 0;
    OpenCurrent();
}

// --- TFileListBox ---------------------------------------------------------------------------------------

TFileListBox::TFileListBox(TComponent* owner) : TFileSystemListBox(owner) {
    directory_ = CurrentDirectory();
    // Selects nothing, so the file name is still equal to the empty reported_ and no change is
    // raised during construction.
    Fill({});
}

TFileListBox::~TFileListBox() = default;

void TFileListBox::SetDirectory(const String& value) {
    const String directory = ExistingDirectory(value);
    if (directory == directory_) return;
    directory_ = directory;
    // Listed names are not empty, so an empty `keep` selects none. OnChange follows only if a file
    // was selected before.
    Fill({});
}

void TFileListBox::SetMask(const String& value) {
    if (value == mask_) return;
    mask_ = value;
    const int index = ItemIndex();
    // The name is copied out before Fill, since SetEntries clears the items it comes from. The
    // index would not do, because the new mask can shift the rows.
    Fill(index >= 0 ? Items()->Get(index) : String());
}

void TFileListBox::Update() {
    const int index = ItemIndex();
    Fill(index >= 0 ? Items()->Get(index) : String());
}

void TFileListBox::Fill(const String& keep) {
    std::vector<TEntry> entries;
    int selected = -1;
    for (const String& name : ListNames(directory_, false)) {
        if (!MatchesMask(name, mask_)) continue;
        // The size before the push is the row this name is about to get.
        if (name == keep) selected = static_cast<int>(entries.size());
        entries.push_back({name, 0, false, false});
    }
    SetEntries(entries, selected);
    ReportFileName();
}

String TFileListBox::FileName() const {
    const int index = ItemIndex();
    return index >= 0 ? JoinPath(directory_, Items()->Get(index)) : String();
}

void TFileListBox::SetFileName(const String& value) {
    String name = value;
    if (const auto slash = value.rfind('/'); slash != String::npos) {
        // "/srv/data/a.txt" gives "/srv/data" and "a.txt"; in "/a.txt" the slash is at 0, and the
        // root has to be named explicitly. A missing directory throws here, before the selection
        // is touched. If a file was selected in the old directory, leaving it raises one OnChange
        // and selecting the new file another.
        SetDirectory(slash == 0 ? String("/") : value.substr(0, slash));
        name = value.substr(slash + 1);
    }
    // Exact names: two files may differ only in letter case here.
    int index = -1;
    for (int i = 0; i < Items()->Count() && index < 0; ++i)
        if (Items()->Get(i) == name) index = i;
    // A name that is not listed, for instance because the mask excludes it, leaves -1 and clears
    // the selection.
    SetItemIndex(index);
    ReportFileName();
}

void TFileListBox::ReportFileName() {
    String fileName = FileName();
    if (fileName == reported_) return;
    // Stored before Change, so that a handler which calls a setter of this list compares with the
    // new name and does not report it twice.
    reported_ = std::move(fileName);
    Change();
}

void TFileListBox::Click() {
    const std::weak_ptr<const void> alive = AliveToken();
    ReportFileName();
    // The OnChange handler may have freed the list, in which case the inherited click must not
    // run.
    if (!alive.expired()) TFileSystemListBox::Click();
}

} // namespace velmo
