// Drive, directory and file lists on a small folder tree: the way down and the subdirectories, files by
// mask, opening a directory by key and by double click, a click on a file (what a dialog reads in OnClick),
// the drives on Linux, the chain linked by a form description, and names that are not ASCII.
#include "platform/core/ansi.h"
#include "platform/streaming/formstream.h"
#include "platform/ui/filectrl.h"
#include "platform/ui/forms.h"
#include "platform/ui/peer_qt.h"
#include "tests/ui/uitest.h"

#include <QListWidget>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velmo {
namespace {

namespace fs = std::filesystem;
using uitest::UiTest;

// Copies the strings out by index so that one EXPECT_EQ can compare a whole list, its order and
// its length included. An empty list gives an empty vector.
std::vector<String> ItemsOf(const TStrings& items) {
    std::vector<String> out;
    for (int i = 0; i < items.Count(); ++i)
        out.push_back(items.Get(i));
    return out;
}

// A folder tree of a few files, removed again after the test:
//   data/  a.XDB  b.xdb  c.SFD  notes.txt  學生.XDB  .hidden.XDB  sub1/d.XDB  Sub2/  .git/
//   home/  e.XDB
class FileLists : public UiTest {
protected:
    // If mkdtemp fails, the ASSERT returns before the form is made. GoogleTest then skips the test
    // body but still calls TearDown, which therefore has to cope with a null form_.
    void SetUp() override {
        UiTest::SetUp();
        // mkdtemp writes the unique suffix over the six X characters in place, so this has to be a
        // writable array and not a pointer to a literal.
        char pattern[] = "/tmp/velmo-filectrl-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        // The folder data is made on the way to data/sub1. The folders have to come before the
        // files, because an ofstream creates no missing directories.
        for (const char* dir : {"data/sub1", "data/Sub2", "data/.git", "home"})
            fs::create_directories(root_ / dir);
        // The mixed letter case separates case-insensitive work from plain byte order: by bytes
        // "Sub2" would sort before "sub1", and "*.XDB" would miss b.xdb.
        for (const char* file : {"data/a.XDB", "data/b.xdb", "data/c.SFD", "data/notes.txt", "data/學生.XDB",
                                 "data/.hidden.XDB", "data/sub1/d.XDB", "home/e.XDB"})
            std::ofstream(root_ / file) << "x";
        form_ = std::make_unique<TForm>(nullptr);
        form_->SetBounds(0, 0, 500, 300);
    }
    // The form goes first, and its controls with it, while the folder and the base fixture's setup
    // are still there. Passing an error_code keeps remove_all from throwing on a file system
    // error, so UiTest::TearDown still gets its turn.
    void TearDown() override {
        form_.reset();
        std::error_code error;
        fs::remove_all(root_, error);
        UiTest::TearDown();
    }

    // The empty case is kept apart because root_ / "" would append a trailing slash, and the
    // result would then no longer equal the directory names the lists report.
    String Path(const char* relative = "") const {
        const fs::path p = relative[0] ? root_ / relative : root_;
        return p.string();
    }
    // The form is both owner and parent, so tests hold bare pointers and delete nothing in the
    // usual case. Each control is 160 wide; a second one made with left 200 leaves a gap of 40
    // beside the first.
    template <class T> T* Make(int left = 0) {
        auto* control = new T(form_.get());
        control->SetParent(form_.get());
        control->SetBounds(left, 0, 160, 200);
        return control;
    }

    // As a member it is built before SetUp runs and destroyed only after TearDown has returned, so
    // the names with Chinese characters are handled under one code page for the whole test.
    TAnsiCodePageScope codePage_{"UTF-8"};
    fs::path root_;
    // Held by pointer so that SetUp can make the form after the base fixture is ready and TearDown
    // can destroy it before the base is taken down.
    std::unique_ptr<TForm> form_;
};

// For /tmp/velmo-filectrl-XXXXXX/data the list reads "/", "tmp", the folder with the unique name,
// "data", "sub1", "Sub2". The unique name differs from run to run, so the first item and the last
// three are compared by name and the step above "data" by its path.
TEST_F(FileLists, DirectoryListShowsTheWayDownThenTheVisibleSubdirectories) {
    auto* dirs = Make<TDirectoryListBox>();
    dirs->SetDirectory(Path("data"));

    const std::vector<String> items = ItemsOf(*dirs->Items());
    // An assertion rather than an expectation, since front() and end() - 3 below would be
    // undefined on a shorter list.
    ASSERT_GE(items.size(), 4u);
    EXPECT_EQ(items.front(), "/");
    // The directory's own item, then its subdirectories in case-insensitive order, without hidden ones.
    EXPECT_EQ(std::vector<String>(items.end() - 3, items.end()),
              (std::vector<String>{"data", "sub1", "Sub2"}));
    // Two subdirectories follow the directory's own item, so with six items the selection is at 6
    // - 3 = 3.
    EXPECT_EQ(dirs->ItemIndex(), static_cast<int>(items.size()) - 3);
    EXPECT_EQ(dirs->GetItemPath(0), "/");
    EXPECT_EQ(dirs->GetItemPath(dirs->ItemIndex()), Path("data"));
    EXPECT_EQ(dirs->GetItemPath(static_cast<int>(items.size()) - 1), Path("data/Sub2"));
    // The way down names every step from the root.
    EXPECT_EQ(dirs->GetItemPath(dirs->ItemIndex() - 1), Path());
}

// One mask with the files it should leave. The name also becomes part of the test's name, so it
// has to be unique and made of letters, digits or underscores.
struct TMaskCase {
    const char* name;
    const char* mask;
    std::vector<String> files;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TMaskCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const TMaskCase& c, std::ostream* os) {
    *os << c.name;
}

class FileListMasks : public FileLists, public ::testing::WithParamInterface<TMaskCase> {};

// The file list is never given a directory itself: the call on the directory list passes it on
// through the link. Filling the list selects nothing, hence the empty FileName.
TEST_P(FileListMasks, ChoosingADirectoryListsItsMatchingFiles) {
    const TMaskCase& c = GetParam();
    auto* dirs = Make<TDirectoryListBox>();
    auto* files = Make<TFileListBox>(200);
    files->SetMask(c.mask);
    dirs->SetFileList(files);
    dirs->SetDirectory(Path("data"));
    EXPECT_EQ(files->Directory(), Path("data"));
    EXPECT_EQ(ItemsOf(*files->Items()), c.files);
    EXPECT_EQ(files->FileName(), "");
}

// The expected names stand in list order. The file .hidden.XDB appears in no case, not even under
// "*.*". "?.xdb" leaves out 學生.XDB because the question mark takes one character and that name has
// two before the dot.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileListMasks,
    ::testing::Values(TMaskCase{"DataFiles", "*.XDB", {"a.XDB", "b.xdb", "學生.XDB"}},
                      TMaskCase{"SchemaFiles", "*.SFD", {"c.SFD"}},
                      TMaskCase{"BothKinds", "*.XDB;*.SFD", {"a.XDB", "b.xdb", "c.SFD", "學生.XDB"}},
                      TMaskCase{"BlanksAroundPatterns", " *.sfd ; *.TXT ", {"c.SFD", "notes.txt"}},
                      TMaskCase{"Everything", "*.*", {"a.XDB", "b.xdb", "c.SFD", "notes.txt", "學生.XDB"}},
                      TMaskCase{"OneCharacterName", "?.xdb", {"a.XDB", "b.xdb"}},
                      TMaskCase{"NoMatch", "*.DB", {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileLists, ChangingTheMaskRefiltersAndKeepsTheFileWhileItMatches) {
    auto* files = Make<TFileListBox>();
    files->SetMask("*.XDB");
    files->SetDirectory(Path("data"));
    int changes = 0;
    // Hooked up after the directory is set, so the counter sees only what happens from here on.
    files->OnChange = [&](TObject*) { ++changes; };
    files->SetFileName(Path("data/b.xdb"));
    EXPECT_EQ(files->FileName(), Path("data/b.xdb"));
    EXPECT_EQ(changes, 1);

    // The wider mask rebuilds the list, yet b.xdb still matches and stays chosen, so the count
    // remains 1.
    files->SetMask("*.XDB;*.SFD");
    EXPECT_EQ(ItemsOf(*files->Items()), (std::vector<String>{"a.XDB", "b.xdb", "c.SFD", "學生.XDB"}));
    EXPECT_EQ(files->FileName(), Path("data/b.xdb"));
    EXPECT_EQ(changes, 1);

    // Now b.xdb drops out of the list. The selection goes to -1, the file name becomes empty, and
    // that loss counts as the second change.
    files->SetMask("*.SFD");
    EXPECT_EQ(ItemsOf(*files->Items()), (std::vector<String>{"c.SFD"}));
    EXPECT_EQ(files->FileName(), "");
    EXPECT_EQ(files->ItemIndex(), -1);
    EXPECT_EQ(changes, 2);
}

TEST_F(FileLists, ClickingAFileSelectsItAndOnClickReadsItsFileName) {
    auto* files = Make<TFileListBox>();
    files->SetMask("*.XDB");
    files->SetDirectory(Path("data"));
    std::vector<String> log;
    // Both handlers record the file name as they see it, so the log shows the order of the events
    // and also that the new file can already be read in each.
    files->OnChange = [&](TObject*) { log.push_back("change " + files->FileName()); };
    files->OnClick = [&](TObject*) { log.push_back("click " + files->FileName()); };
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));

    // Under "*.XDB" the rows are a.XDB at 0, b.xdb at 1 and 學生.XDB at 2. The click lands 5 pixels
    // in from the left edge, at half the row's height.
    const TRect row = files->ItemRect(2);
    uitest::ClickMouse(*files, row.Left + 5, row.Top + row.Height() / 2);
    EXPECT_EQ(files->ItemIndex(), 2);
    EXPECT_EQ(files->FileName(), Path("data/學生.XDB"));
    EXPECT_EQ(log,
              (std::vector<String>{"change " + Path("data/學生.XDB"), "click " + Path("data/學生.XDB")}));

    // The keys choose too.
    log.clear();
    // Home moves the selection from row 2 to row 0 and raises the same pair of events, in the same
    // order, as the mouse did.
    uitest::PressKey(*files, VK_HOME);
    EXPECT_EQ(log, (std::vector<String>{"change " + Path("data/a.XDB"), "click " + Path("data/a.XDB")}));
}

TEST_F(FileLists, EnterOpensTheSelectedDirectoryAndTheFileListFollows) {
    auto* dirs = Make<TDirectoryListBox>();
    auto* files = Make<TFileListBox>(200);
    files->SetMask("*.XDB");
    dirs->SetFileList(files);
    dirs->SetDirectory(Path("data"));
    std::vector<String> log;
    // Set after the first SetDirectory, so the log starts empty. Writing both directories in one
    // entry shows whether the file list had already moved when the event came.
    dirs->OnChange = [&](TObject*) {
        log.push_back("dir " + dirs->Directory() + " files " + files->Directory());
    };
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    dirs->SetFocus();

    // Selecting the item in code opens nothing and raises no OnChange; the single log entry below
    // comes from the Enter key.
    dirs->SetItemIndex(dirs->Items()->IndexOf("sub1"));
    uitest::PressKey(*dirs, VK_RETURN);
    EXPECT_EQ(dirs->Directory(), Path("data/sub1"));
    EXPECT_EQ(ItemsOf(*files->Items()), (std::vector<String>{"d.XDB"}));
    // The file list is in step when OnChange runs.
    EXPECT_EQ(log, (std::vector<String>{"dir " + Path("data/sub1") + " files " + Path("data/sub1")}));
    // Opening rebuilds the items, and the selection lands on the opened directory's own item in
    // the new list.
    EXPECT_EQ(dirs->Items()->Get(dirs->ItemIndex()), "sub1");
}

TEST_F(FileLists, DoubleClickOpensADirectoryAndAClickOnlySelectsIt) {
    auto* dirs = Make<TDirectoryListBox>();
    dirs->SetDirectory(Path("data"));
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    const int sub2 = dirs->Items()->IndexOf("Sub2");
    const TRect row = dirs->ItemRect(sub2);
    // The middle of the row, in the list box's own coordinates. The double click below needs the
    // same point in window coordinates.
    const QPoint at(row.Left + row.Width() / 2, row.Top + row.Height() / 2);

    uitest::ClickMouse(*dirs, at.x(), at.y());
    EXPECT_EQ(dirs->ItemIndex(), sub2);
    EXPECT_EQ(dirs->Directory(), Path("data"));

    QWidget* window = WidgetOf(*form_)->window();
    // Sent to the native window instead of the widget, so Qt itself has to find the list box under
    // the point; mapTo converts the position for that.
    QTest::mouseDClick(window->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                       WidgetOf(*dirs)->mapTo(window, at));
    // The condition is waited for with a time limit, so the opening need not be finished when
    // mouseDClick returns.
    EXPECT_TRUE(uitest::WaitUntil([&] { return dirs->Directory() == Path("data/Sub2"); }, 2000));
    // Sub2 has no subdirectories, so its own item is the last one.
    EXPECT_EQ(dirs->Items()->Get(dirs->Items()->Count() - 1), "Sub2");
}

TEST_F(FileLists, ListsStartInTheCurrentDirectory) {
    const fs::path previous = fs::current_path();
    // The working directory belongs to the whole process. It is put back as soon as the controls
    // exist, and the expectations after that show that they took it on construction.
    fs::current_path(root_ / "data");
    auto* dirs = Make<TDirectoryListBox>();
    auto* files = Make<TFileListBox>(200);
    fs::current_path(previous);
    EXPECT_EQ(dirs->Directory(), Path("data"));
    EXPECT_EQ(files->Directory(), Path("data"));
    // No mask is set, so the five visible files are listed; the hidden file and the subdirectories
    // do not count.
    EXPECT_EQ(files->Items()->Count(), 5);
}

TEST_F(FileLists, AMissingDirectoryIsRefusedAndNothingChanges) {
    auto* dirs = Make<TDirectoryListBox>();
    auto* files = Make<TFileListBox>(200);
    dirs->SetFileList(files);
    dirs->SetDirectory(Path("data"));
    EXPECT_THROW(dirs->SetDirectory(Path("data/missing")), EDirectoryError);
    // This path exists but names a file, which is refused with the same exception as a missing
    // directory.
    EXPECT_THROW(files->SetDirectory(Path("data/a.XDB")), EDirectoryError);
    EXPECT_EQ(dirs->Directory(), Path("data"));
    EXPECT_EQ(files->Directory(), Path("data"));
}

// HOME names the tree's home folder while a drive box is made.
class DriveBox : public FileLists {
protected:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may no longer be valid after the environment changes.
    void SetUp() override {
        FileLists::SetUp();
        if (const char* home = std::getenv("HOME")) savedHome_ = home;
        setenv("HOME", Path("home").c_str(), 1);
    }
    void TearDown() override {
        if (savedHome_)
            setenv("HOME", savedHome_->c_str(), 1);
        else
            unsetenv("HOME");
        FileLists::TearDown();
    }
    // Empty when HOME was not set at all, so that TearDown can unset it again instead of leaving
    // an empty value behind.
    std::optional<std::string> savedHome_;
};

TEST_F(DriveBox, ListsTheRootAndTheHomeAndOpensTheChosenOne) {
    auto* drives = Make<TDriveComboBox>();
    auto* dirs = Make<TDirectoryListBox>(200);
    auto* files = Make<TFileListBox>(400);
    files->SetMask("*.XDB");
    dirs->SetFileList(files);
    dirs->SetDirectory(Path("data"));
    // Linked once the directory list already shows data. That folder lies outside the home folder,
    // so the box settles on "/".
    drives->SetDirList(dirs);
    EXPECT_EQ(ItemsOf(*drives->Items()), (std::vector<String>{"/", Path("home")}));
    EXPECT_EQ(drives->Drive(), "/");

    int changes = 0;
    drives->OnChange = [&](TObject*) { ++changes; };
    // One call travels the whole chain: the drive box moves the directory list, which in turn
    // moves the file list to e.XDB.
    drives->SetDrive(Path("home"));
    EXPECT_EQ(drives->Drive(), Path("home"));
    EXPECT_EQ(dirs->Directory(), Path("home"));
    EXPECT_EQ(ItemsOf(*files->Items()), (std::vector<String>{"e.XDB"}));
    EXPECT_EQ(changes, 1);

    // The drive box follows the directory list.
    dirs->SetDirectory(Path("data"));
    EXPECT_EQ(drives->Drive(), "/");
    EXPECT_EQ(changes, 2);

    // The user chooses with the keys.
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    drives->SetFocus();
    // Down goes from item 0, "/", to item 1, the home folder.
    uitest::PressKey(*drives, VK_DOWN);
    EXPECT_EQ(drives->Drive(), Path("home"));
    EXPECT_EQ(dirs->Directory(), Path("home"));
}

TEST_F(FileLists, AFormDescriptionLinksTheChainAndStoresNoDirectoryContents) {
    const fs::path previous = fs::current_path();
    // The description names no directory, so the lists it creates start in the working directory,
    // which has to be data while ReadForm runs.
    fs::current_path(root_ / "data");
    // Drives refers to Dirs, and Dirs to Files, before those components appear, so the links can
    // only be resolved once the later ones exist. The Items, ItemIndex and Sorted entries are
    // there to be ignored: the list must show the real files with none chosen.
    const std::string description = R"({
      "class": "TForm", "name": "Form1",
      "components": [
        { "class": "TDriveComboBox", "name": "Drives", "properties": { "DirList": "Dirs" } },
        { "class": "TDirectoryListBox", "name": "Dirs", "properties": { "FileList": "Files" } },
        { "class": "TFileListBox", "name": "Files",
          "properties": { "Mask": "*.XDB;*.SFD", "Items": ["stale.XDB"], "ItemIndex": 0, "Sorted": true } } ] })";
    TForm form(nullptr);
    ReadForm(form, description);
    fs::current_path(previous);

    // dynamic_cast gives nullptr for a missing component as well as for one of another class, so
    // the single assertion below covers both.
    auto* drives = dynamic_cast<TDriveComboBox*>(form.FindComponent("Drives"));
    auto* dirs = dynamic_cast<TDirectoryListBox*>(form.FindComponent("Dirs"));
    auto* files = dynamic_cast<TFileListBox*>(form.FindComponent("Files"));
    ASSERT_TRUE(drives && dirs && files);
    EXPECT_EQ(drives->DirList(), dirs);
    EXPECT_EQ(dirs->FileList(), files);
    EXPECT_EQ(ItemsOf(*files->Items()), (std::vector<String>{"a.XDB", "b.xdb", "c.SFD", "學生.XDB"}));
    EXPECT_EQ(files->FileName(), "");

    // Shows that the link read from the description also works, beyond holding the right pointer.
    dirs->SetDirectory(Path("data/sub1"));
    EXPECT_EQ(ItemsOf(*files->Items()), (std::vector<String>{"d.XDB"}));

    // The mask is a setting and is written back. The listed files and the selection depend on the
    // disk, so they stay out even though the description that was read held such entries.
    const std::string written = WriteForm(form);
    EXPECT_NE(written.find("\"Mask\": \"*.XDB;*.SFD\""), std::string::npos) << written;
    EXPECT_EQ(written.find("\"Items\""), std::string::npos) << written;
    EXPECT_EQ(written.find("\"ItemIndex\""), std::string::npos) << written;
    EXPECT_EQ(written.find("\"Sorted\""), std::string::npos) << written;
}

TEST_F(FileLists, AFreedLinkReadsNullptr) {
    auto* dirs = Make<TDirectoryListBox>();
    auto* files = Make<TFileListBox>(200);
    dirs->SetFileList(files);
    // Deleted directly although the form owns it, so the directory list has to be told of the
    // deletion and clear its link.
    delete files;
    EXPECT_EQ(dirs->FileList(), nullptr);
    dirs->SetDirectory(Path("data")); // nothing to drive
    EXPECT_EQ(dirs->Directory(), Path("data"));
}

struct TMatchCase {
    const char* fileName;
    const char* mask;
    bool matches;
};

// A star also runs across dots, as in "a.b.XDB", while the dot in "*.XDB" is required, so "aXDB"
// fails. "*.*" is the exception and takes "README" too. "a?" takes "ab" but not "a". A mask that
// is empty or holds only blanks and separators matches any name, and full-width letters ignore
// case as well.
TEST(MatchesMask, PatternsIgnoreLetterCaseAndSeveralMayBeGiven) {
    const TAnsiCodePageScope codePage("UTF-8");
    const TMatchCase cases[] = {
        {"A.XDB", "*.xdb", true},    {"a.xdbx", "*.XDB", false}, {"README", "*.*", true},
        {"學生.XDB", "*.XDB", true}, {"學生.XDB", "學*", true},  {"x.SFD", "*.XDB;*.SFD", true},
        {"x.SFD", "*.XDB", false},   {"ab", "a?", true},         {"a", "a?", false},
        {"anything", "", true},      {"anything", " ; ", true},  {"ＡＢ.XDB", "ａｂ.*", true},
        {"a.b.XDB", "*.XDB", true},  {"aXDB", "*.XDB", false},   {"x", "*", true},
    };
    for (const TMatchCase& c : cases) {
        // All cases share one EXPECT line, so the trace is what tells a failing name and mask
        // apart.
        SCOPED_TRACE(std::string(c.fileName) + " ~ '" + c.mask + "'");
        EXPECT_EQ(MatchesMask(c.fileName, c.mask), c.matches);
    }
}

} // namespace
} // namespace velmo
