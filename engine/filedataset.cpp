// TFileDataSet: the record-file engine object behind IFileDataSet (see filedataset.h for the contract).
//
// The object keeps three things apart:
// - the reading position (TPlace: the current record and its position) and a cache of the records read
//   around it by position (TRowCache), so that a grid filling its page after a move, stepping back, jumping
//   to the page's top, reading down and jumping back, costs at most one storage read per window of records;
// - the edit buffer of "Insert" and "Edit" with the place it was started from (the anchor), which
//   ResumeInsert, Post and Cancel return to;
// - the state machine and its callbacks.
// Everything that can fail answers a TStatus; the public operations wrap their bodies in `Run`, which turns
// any exception into a failed status, so nothing ever escapes through the interface.
#include "engine/filedataset.h"

#include "engine/filterline.h"
#include "engine/recordstore.h"
#include "platform/core/ansi.h"
#include "platform/core/exception.h"
#include "platform/core/paths.h"

#include <optional>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace velmo {

// Constant-initialised (no parsing at start-up) so that other modules' static objects can use them.
const TGUID IFileDataSet::IID{0x8C4A2F10, 0x5B7E, 0x4D93, {0xA6, 0xC1, 0x3E, 0x0F, 0x9B, 0x2D, 0x7A, 0x41}};
const TGUID CLSID_FileDataSet{0x8C4A2F10, 0x5B7E, 0x4D93, {0xA6, 0xC1, 0x3E, 0x0F, 0x9B, 0x2D, 0x7A, 0x42}};

namespace {

namespace fs = std::filesystem;
using Code = TStatus::Code;

// Records read ahead (or behind) in one storage read: more than a grid page of ten, so that filling a
// page after GoToRecord costs one read.
constexpr int kWindow = 16;
// Records the cache keeps around the reading position: a page of ten with a window on either side.
constexpr std::size_t kCacheSize = 64;

enum class TState { InActive, Browse, Insert, Edit, Cancel };

const char* StateName(TState state) {
    switch (state) {
    case TState::InActive:
        return "InActive";
    case TState::Browse:
        return "Browse";
    case TState::Insert:
        return "Insert";
    case TState::Edit:
        return "Edit";
    case TState::Cancel:
        return "Cancel";
    }
    return "InActive";
}

TStatus Error(Code code, const std::string& message) {
    return TStatus::Error(code, message);
}

TStatus OpError(Code code, const char* op, const std::string& message) {
    return TStatus::Error(code, std::string(op) + ": " + message);
}

// Counts and positions are 64-bit in the store; a Variant holds 32-bit integers, so larger numbers
// travel as Double rather than wrapping.
Variant CountVariant(std::int64_t n) {
    if (n >= std::numeric_limits<Integer>::min() && n <= std::numeric_limits<Integer>::max())
        return Variant(static_cast<Integer>(n));
    return Variant(static_cast<double>(n));
}

// A field name or filter line as UTF-8: WideString as its text, anything else as ANSI text (numbers
// through their text; Null raises the usual conversion error).
std::string TextToUtf8(const Variant& v) {
    if (v.Type() == TVarType::WideString) return WideToUtf8(v.ToWideString());
    return AnsiToUtf8(v.ToString());
}

// A UTF-8 text as a Variant for the caller: String in the ANSI code page when the code page can hold it,
// else WideString, so that a name is never lost to the code page.
Variant Utf8ToCallerText(const std::string& utf8) {
    try {
        return Variant(Utf8ToAnsi(utf8));
    } catch (const EEncodingError&) {
        return Variant(Utf8ToWide(utf8));
    }
}

// A value given to SetFieldValue, as the UTF-8 the file stores. Empty and Null clear the field.
std::string ValueToUtf8(const Variant& v, bool unicodeField) {
    switch (v.Type()) {
    case TVarType::Empty:
    case TVarType::Null:
        return {};
    case TVarType::WideString:
        return WideToUtf8(v.ToWideString());
    case TVarType::String: {
        const String& text = v.ToString();
        if (!unicodeField) return AnsiToUtf8(text);
        Utf8ToWide(text); // raises EEncodingError on bytes that are not UTF-8
        return text;
    }
    default:
        return v.ToString(); // Integer, Boolean, Double: ASCII text, the same in every code page
    }
}

// A value given to SetFieldValueW: WideString as its text, String as ANSI text (whatever the field's
// kind, as the W pair promises), other kinds through their text.
std::string ValueWToUtf8(const Variant& v) {
    switch (v.Type()) {
    case TVarType::Empty:
    case TVarType::Null:
        return {};
    case TVarType::WideString:
        return WideToUtf8(v.ToWideString());
    case TVarType::String:
        return AnsiToUtf8(v.ToString());
    default:
        return v.ToString();
    }
}

// Whether two names denote one file: by identity when both exist, else by their normalised form.
bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    if (!ec) return same;
    const fs::path ca = fs::weakly_canonical(a, ec);
    if (ec) return a.lexically_normal() == b.lexically_normal();
    const fs::path cb = fs::weakly_canonical(b, ec);
    if (ec) return a.lexically_normal() == b.lexically_normal();
    return ca == cb;
}

// Creates the folder a new file goes into: a mapped drive-letter name points into a per-user data root
// whose folders do not exist yet.
TStatus MakeParentFolder(const char* op, const fs::path& file) {
    const fs::path parent = file.parent_path();
    if (parent.empty()) return TStatus::OK();
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec)
        return OpError(Code::IOError, op,
                       "cannot create the folder '" + parent.string() + "': " + ec.message());
    return TStatus::OK();
}

// A record as the engine holds it: shared by the cache, the reading position and the copies of the
// reading position that callbacks and the edit buffer keep, so that none of them copies values.
struct TRow {
    TRecord Record;
    // Per field: a non-Unicode value that is well-formed UTF-8, checked once when the record was read, so
    // that a UTF-8 code page hands it out as it is instead of checking it at every GetFieldValue.
    std::vector<bool> PlainText;
};
using TRowPtr = std::shared_ptr<const TRow>;

// The reading position.
//   current record: Row set and !AtEnd; Pos is its position;
//   end position:   AtEnd (after StepNext from the last record); Row may still hold the last record
//                   (at Pos), for StepPrior back to it;
//   empty view:     no Row and !AtEnd.
struct TPlace {
    TRowPtr Row;
    std::int64_t Pos = 0;
    bool AtEnd = false;
};

// The records read lately around the reading position, by their position in the view as the engine
// numbered it last (at Open, after its own writes, and at the reporting moves that noticed other
// processes' commits); dropped whenever that numbering may change. A grid filling a page steps back
// from the current record, jumps to the page's top, reads down and jumps back: every one of those
// positions is here. Bounded: the records farthest from the reading position go first.
class TRowCache {
public:
    const TRowPtr* Find(std::int64_t pos) const {
        const auto it = rows_.find(pos);
        return it == rows_.end() ? nullptr : &it->second;
    }
    // A record read again replaces the one cached: it is the newer.
    void Put(std::int64_t pos, TRowPtr row) { rows_.insert_or_assign(pos, std::move(row)); }
    void Clear() { rows_.clear(); }
    void Trim(std::int64_t center) {
        while (rows_.size() > kCacheSize) {
            const auto first = rows_.begin();
            const auto last = std::prev(rows_.end());
            rows_.erase(center - first->first > last->first - center ? first : last);
        }
    }

private:
    std::map<std::int64_t, TRowPtr> rows_;
};

// What a callback may disturb (by reading other records) and the operation puts back afterwards.
struct TSnapshot {
    TPlace Place;
    bool BufferCurrent = false;
    std::uint64_t Generation = 0;
};

class TFileDataSet final : public IFileDataSet {
public:
    TFileDataSet() = default;
    ~TFileDataSet() override { CloseStore(); }
    TFileDataSet(const TFileDataSet&) = delete;
    TFileDataSet& operator=(const TFileDataSet&) = delete;

    void* QueryInterface(const TGUID& iid) override {
        if (iid == IFileDataSet::IID) return static_cast<IFileDataSet*>(this);
        return nullptr;
    }

    // --- Registrations ---
    void SetOnRecordChange(TEngineCallback callback) override { onRecordChange_ = std::move(callback); }
    void SetOnCollectValues(TEngineCallback callback) override { onCollectValues_ = std::move(callback); }
    void SetOnStateChange(TEngineCallback callback) override { onStateChange_ = std::move(callback); }
    void SetOnPageReset(TEngineCallback callback) override { onPageReset_ = std::move(callback); }
    void SetDbMethods(TCollection*) override {}

    // --- Operations ---
    TStatus Open(Variant& result) override {
        return Run("Open", result, [&](Variant& answer) { return DoOpen(answer); });
    }

    TStatus Close(Variant& result) override {
        return Run("Close", result, [&](Variant& answer) {
            if (TStatus s = RequireOutsideCallback("Close"); !s.ok()) return s;
            CloseStore();
            answer = true;
            return TStatus::OK();
        });
    }

    TStatus GetAccessUser(Variant& result) override {
        return Run("GetAccessUser", result, [&](Variant& answer) {
            answer = accessUser_;
            return TStatus::OK();
        });
    }

    TStatus SetAccessUser(const Variant& user, Variant& result) override {
        return Run("SetAccessUser", result, [&](Variant& answer) {
            accessUser_ = user.ToString();
            answer = true;
            return TStatus::OK();
        });
    }

    TStatus SetAccessFile(const Variant& path, Variant& result) override {
        return Run("SetAccessFile", result, [&](Variant& answer) {
            accessPath_ = MapPath(path);
            answer = true;
            return TStatus::OK();
        });
    }

    TStatus AddField(const Variant& name, const Variant& size, const Variant& isKey, const Variant& allowNull,
                     const Variant& isUnicode, const Variant&, IFileDataSet*, const Variant&, const Variant&,
                     const Variant&, Variant& result) override {
        return Run("AddField", result, [&](Variant& answer) {
            if (TStatus s = RequireClosed("AddField"); !s.ok()) return s;
            TFieldDef def;
            def.Name = TextToUtf8(name);
            def.Size = size.ToInteger();
            def.IsKey = isKey.ToBoolean();
            def.AllowNull = allowNull.ToBoolean();
            def.IsUnicode = isUnicode.ToBoolean();
            std::vector<TFieldDef> candidate = defs_;
            candidate.push_back(def);
            if (TStatus s = ValidateFieldDefs(candidate); !s.ok())
                return OpError(Code::InvalidArgument, "AddField", s.Message());
            defs_ = std::move(candidate);
            answer = true;
            return TStatus::OK();
        });
    }

    TStatus IsFirstRecord(Variant& result) override {
        return Run("IsFirstRecord", result, [&](Variant& answer) {
            if (TStatus s = RequireOpen("IsFirstRecord"); !s.ok()) return s;
            if (Current()) {
                answer = CurrentPosition() == 1;
            } else {
                answer = place_.AtEnd ? store_->Count() == 0 : true;
            }
            return TStatus::OK();
        });
    }

    TStatus IsLastRecord(Variant& result) override {
        return Run("IsLastRecord", result, [&](Variant& answer) {
            if (TStatus s = RequireOpen("IsLastRecord"); !s.ok()) return s;
            answer = Current() ? CurrentPosition() >= store_->Count() : true;
            return TStatus::OK();
        });
    }

    TStatus GetRecordCount(Variant& result) override {
        return Run("GetRecordCount", result, [&](Variant& answer) {
            if (TStatus s = RequireOpen("GetRecordCount"); !s.ok()) return s;
            answer = CountVariant(store_->Count());
            return TStatus::OK();
        });
    }

    TStatus GetFieldCount(Variant& result) override {
        return Run("GetFieldCount", result, [&](Variant& answer) {
            answer = CountVariant(static_cast<std::int64_t>(Fields().size()));
            return TStatus::OK();
        });
    }

    TStatus First(Variant& result) override {
        return Run("First", result, [&](Variant& answer) {
            if (TStatus s = RequireMove("First"); !s.ok()) return s;
            if (TStatus s = SyncStore(nullptr); !s.ok()) return s;
            if (TStatus s = LoadFirst(); !s.ok()) return s;
            answer = Current() != nullptr;
            return ReportRecordChange();
        });
    }

    TStatus Prior(Variant& result) override {
        return Run("Prior", result, [&](Variant& answer) {
            if (TStatus s = RequireMove("Prior"); !s.ok()) return s;
            const std::int64_t before = CurrentId();
            if (TStatus s = MoveBackward(); !s.ok()) return s;
            answer = Current() != nullptr && CurrentId() != before;
            return ReportRecordChange();
        });
    }

    TStatus Next(Variant& result) override {
        return Run("Next", result, [&](Variant& answer) {
            if (TStatus s = RequireMove("Next"); !s.ok()) return s;
            const std::int64_t before = CurrentId();
            if (TStatus s = MoveForward(); !s.ok()) return s;
            answer = Current() != nullptr && CurrentId() != before;
            return ReportRecordChange();
        });
    }

    TStatus Last(Variant& result) override {
        return Run("Last", result, [&](Variant& answer) {
            if (TStatus s = RequireMove("Last"); !s.ok()) return s;
            if (TStatus s = SyncStore(nullptr); !s.ok()) return s;
            if (TStatus s = LoadLast(); !s.ok()) return s;
            answer = Current() != nullptr;
            return ReportRecordChange();
        });
    }

    TStatus Insert(Variant& result) override {
        return Run("Insert", result, [&](Variant& answer) {
            if (TStatus s = RequireMove("Insert"); !s.ok()) return s;
            if (TStatus s = RequireWritable(); !s.ok()) return s;
            SetAnchor();
            buffer_.assign(store_->Fields().size(), std::string());
            bufferCurrent_ = true;
            state_ = TState::Insert;
            const TSnapshot snapshot = Snapshot();
            Notify(onStateChange_, "state change");
            if (TStatus s = Restore(snapshot); !s.ok()) return s;
            Notify(onRecordChange_, "record change");
            if (TStatus s = Restore(snapshot); !s.ok()) return s;
            answer = true;
            return TStatus::OK();
        });
    }

    TStatus Edit(Variant& result) override {
        return Run("Edit", result, [&](Variant& answer) {
            if (TStatus s = RequireMove("Edit"); !s.ok()) return s;
            if (TStatus s = RequireWritable(); !s.ok()) return s;
            const TRecord* current = Current();
            if (!current) return OpError(Code::NotFound, "Edit", "there is no current record to edit");
            SetAnchor();
            editOriginal_ = *current;
            buffer_ = current->Values;
            buffer_.resize(store_->Fields().size());
            bufferCurrent_ = true;
            state_ = TState::Edit;
            const TSnapshot snapshot = Snapshot();
            Notify(onStateChange_, "state change");
            if (TStatus s = Restore(snapshot); !s.ok()) return s;
            answer = true;
            return TStatus::OK();
        });
    }

    TStatus Delete(Variant& result) override {
        return Run("Delete", result, [&](Variant& answer) { return DoDelete(answer); });
    }

    TStatus Post(Variant& result) override {
        return Run("Post", result, [&](Variant& answer) { return DoPost(answer); });
    }

    TStatus GetState(Variant& result) override {
        return Run("GetState", result, [&](Variant& answer) {
            answer = StateName(state_);
            return TStatus::OK();
        });
    }

    TStatus GetFieldName(const Variant& index, Variant& result) override {
        return Run("GetFieldName", result, [&](Variant& answer) {
            const Integer i = index.ToInteger();
            const std::vector<TFieldDef>& fields = Fields();
            if (i < 0 || static_cast<std::size_t>(i) >= fields.size()) {
                return OpError(Code::InvalidArgument, "GetFieldName",
                               "field index " + std::to_string(i) + " is outside 0.." +
                                   std::to_string(static_cast<long long>(fields.size()) - 1));
            }
            answer = Utf8ToCallerText(fields[static_cast<std::size_t>(i)].Name);
            return TStatus::OK();
        });
    }

    TStatus GetFieldValue(const Variant& name, Variant& result) override {
        return Run("GetFieldValue", result, [&](Variant& answer) {
            if (TStatus s = RequireOpen("GetFieldValue"); !s.ok()) return s;
            int field = -1;
            if (TStatus s = FindField("GetFieldValue", name, &field); !s.ok()) return s;
            const TFieldDef& def = store_->Fields()[static_cast<std::size_t>(field)];
            const std::string& value = ValueAt(field);
            // Unicode fields cross as their UTF-8; so does a non-Unicode value under a UTF-8 code page
            // once it was found to be well-formed when its record was read.
            if (def.IsUnicode || (PlainTextAt(field) && AnsiIsUtf8())) {
                answer = String(value);
                return TStatus::OK();
            }
            try {
                answer = Utf8ToAnsi(value);
            } catch (const EEncodingError& e) {
                return OpError(Code::InvalidArgument, "GetFieldValue",
                               "the value of field '" + def.Name + "' does not fit the ANSI code page (" +
                                   e.what() + "); read it with GetFieldValueW");
            }
            return TStatus::OK();
        });
    }

    TStatus SetFieldValue(const Variant& name, const Variant& value, Variant& result) override {
        return Run("SetFieldValue", result, [&](Variant& answer) {
            int field = -1;
            if (TStatus s = RequireBuffer("SetFieldValue", name, &field); !s.ok()) return s;
            const bool unicode = store_->Fields()[static_cast<std::size_t>(field)].IsUnicode;
            buffer_[static_cast<std::size_t>(field)] = ValueToUtf8(value, unicode);
            answer = true;
            return TStatus::OK();
        });
    }

    TStatus IsOpen(Variant& result) override {
        return Run("IsOpen", result, [&](Variant& answer) {
            answer = store_ != nullptr;
            return TStatus::OK();
        });
    }

    TStatus GetMoveFollowUpCount(Variant& result) override {
        return Run("GetMoveFollowUpCount", result, [&](Variant& answer) {
            answer = Integer{0};
            return TStatus::OK();
        });
    }

    TStatus IsSingleRecordMode(Variant& result) override {
        return Run("IsSingleRecordMode", result, [&](Variant& answer) {
            answer = optionA_;
            return TStatus::OK();
        });
    }

    TStatus GetFilterActive(Variant& result) override {
        return Run("GetFilterActive", result, [&](Variant& answer) {
            answer = filterActive_;
            return TStatus::OK();
        });
    }

    TStatus SetFilterActive(const Variant& active, Variant& result) override {
        return Run("SetFilterActive", result, [&](Variant& answer) {
            const bool on = active.ToBoolean();
            answer = true;
            if (!store_) {
                filterActive_ = on; // applied at Open
                return TStatus::OK();
            }
            if (TStatus s = RequireMove("SetFilterActive"); !s.ok()) return s;
            std::vector<TFilterTerm> terms;
            if (on) {
                if (TStatus s = ParseLines("SetFilterActive", store_->Fields(), &terms); !s.ok()) return s;
            }
            return ApplyView([&] {
                TStatus s = store_->SetFilter(std::move(terms));
                if (s.ok()) filterActive_ = on;
                return s;
            });
        });
    }

    TStatus IsKeyField(const Variant& name, Variant& result) override {
        // A control without a field asks this on every key: an empty name is no key field.
        return AskFieldDef("IsKeyField", name, result, [](const TFieldDef& def) { return def.IsKey; }, false);
    }

    TStatus Cancel(Variant& result) override {
        return Run("Cancel", result, [&](Variant& answer) { return DoCancel(answer); });
    }

    TStatus GetRecordNo(Variant& result) override {
        return Run("GetRecordNo", result, [&](Variant& answer) {
            if (TStatus s = RequireOpen("GetRecordNo"); !s.ok()) return s;
            if (state_ == TState::Insert && bufferCurrent_) {
                answer = Integer{0}; // the new record has no position until it is posted
            } else {
                answer = CountVariant(CurrentPosition());
            }
            return TStatus::OK();
        });
    }

    TStatus RefreshRecord(const Variant& recordNo, Variant& result) override {
        return Run("RefreshRecord", result,
                   [&](Variant& answer) { return DoRefreshRecord(recordNo, answer); });
    }

    TStatus StepNext(Variant& result) override {
        return Run("StepNext", result, [&](Variant& answer) {
            if (TStatus s = RequireOpen("StepNext"); !s.ok()) return s;
            bufferCurrent_ = false;
            if (TStatus s = StepForward(); !s.ok()) return s;
            answer = Current() != nullptr;
            return TStatus::OK();
        });
    }

    TStatus StepPrior(Variant& result) override {
        return Run("StepPrior", result, [&](Variant& answer) {
            if (TStatus s = RequireOpen("StepPrior"); !s.ok()) return s;
            bufferCurrent_ = false;
            bool moved = false;
            if (TStatus s = StepBackward(&moved); !s.ok()) return s;
            answer = moved;
            return TStatus::OK();
        });
    }

    TStatus GoToRecord(const Variant& recordNo, Variant& result) override {
        return Run("GoToRecord", result, [&](Variant& answer) { return DoGoToRecord(recordNo, answer); });
    }

    TStatus ClearFilter(Variant& result) override {
        return Run("ClearFilter", result, [&](Variant& answer) {
            answer = true;
            if (!store_ || !filterActive_) {
                filterLines_.clear();
                filterActive_ = false;
                return TStatus::OK();
            }
            if (TStatus s = RequireMove("ClearFilter"); !s.ok()) return s;
            return ApplyView([&] {
                TStatus s = store_->SetFilter({});
                if (s.ok()) {
                    filterLines_.clear();
                    filterActive_ = false;
                }
                return s;
            });
        });
    }

    TStatus GetFieldSize(const Variant& name, Variant& result) override {
        return AskFieldDef("GetFieldSize", name, result, [](const TFieldDef& def) { return Integer{def.Size}; });
    }

    TStatus SaveSchema(const Variant& path, Variant& result) override {
        return Run("SaveSchema", result, [&](Variant& answer) { return DoSaveSchema(path, answer); });
    }

    TStatus AddFilterLine(const Variant& line, Variant& result) override {
        return Run("AddFilterLine", result, [&](Variant& answer) {
            std::string text = TextToUtf8(line);
            if (store_) {
                // Parsed now only to refuse a bad line at once; the terms are built again when applied.
                TFilterTerm term;
                if (TStatus s = ParseFilterLine(text, store_->Fields(), &term); !s.ok())
                    return BadLine("AddFilterLine", text, s);
            }
            filterLines_.push_back(std::move(text));
            answer = true;
            return TStatus::OK();
        });
    }

    TStatus LoadSchema(const Variant& path, Variant& result) override {
        return Run("LoadSchema", result, [&](Variant& answer) {
            if (TStatus s = RequireClosed("LoadSchema"); !s.ok()) return s;
            std::vector<TFieldDef> fields;
            if (TStatus s = TRecordStore::ReadDefinitions(MapPath(path), &fields); !s.ok()) return s;
            defs_ = std::move(fields);
            answer = true;
            return TStatus::OK();
        });
    }

    TStatus FieldExists(const Variant& name, Variant& result) override {
        return Run("FieldExists", result, [&](Variant& answer) {
            answer = IndexOf(TextToUtf8(name)) >= 0;
            return TStatus::OK();
        });
    }

    TStatus SetStartupOptionA(const Variant& value, Variant& result) override {
        return Run("SetStartupOptionA", result, [&](Variant& answer) {
            optionA_ = value.ToBoolean();
            answer = true;
            return TStatus::OK();
        });
    }

    TStatus SetStartupOptionB(const Variant& value, Variant& result) override {
        return Run("SetStartupOptionB", result, [&](Variant& answer) {
            optionB_ = value.ToBoolean();
            answer = true;
            return TStatus::OK();
        });
    }

    TStatus MoveFollowUp(Variant& result) override {
        return Run("MoveFollowUp", result, [&](Variant& answer) {
            answer = true;
            return TStatus::OK();
        });
    }

    TStatus GetDataReadOnly(Variant& result) override {
        return Run("GetDataReadOnly", result, [&](Variant& answer) {
            answer = readOnly_ || fileReadOnly_;
            return TStatus::OK();
        });
    }

    TStatus SetDataReadOnly(const Variant& value, Variant& result) override {
        return Run("SetDataReadOnly", result, [&](Variant& answer) {
            readOnly_ = value.ToBoolean();
            answer = true;
            return TStatus::OK();
        });
    }

    TStatus IsRecordChanged(Variant& result) override {
        return Run("IsRecordChanged", result, [&](Variant& answer) {
            if (TStatus s = RequireOpen("IsRecordChanged"); !s.ok()) return s;
            const TRecord* record = nullptr;
            if (bufferCurrent_) {
                if (state_ == TState::Edit) record = &editOriginal_;
            } else {
                record = Current();
            }
            answer = false;
            if (!record) return TStatus::OK();
            TRecord fresh;
            bool exists = false;
            if (TStatus s = store_->Reread(*record, &fresh, &exists); !s.ok()) return s;
            answer = !exists || fresh.Version != record->Version;
            return TStatus::OK();
        });
    }

    TStatus GetSourceRecordNo(Variant& result) override {
        return Run("GetSourceRecordNo", result, [&](Variant& answer) {
            if (TStatus s = RequireOpen("GetSourceRecordNo"); !s.ok()) return s;
            std::int64_t position = 0;
            if (state_ == TState::Insert && bufferCurrent_) {
                position = 0;
            } else if (const TRecord* current = Current()) {
                if (TStatus s = store_->SourcePosition(*current, &position); !s.ok()) return s;
            } else if (place_.AtEnd && store_->TotalCount() > 0) {
                position = store_->TotalCount() + 1;
            }
            answer = CountVariant(position);
            return TStatus::OK();
        });
    }

    TStatus SetSchemaFileName(const Variant& path, Variant& result) override {
        return Run("SetSchemaFileName", result, [&](Variant& answer) {
            schemaPath_ = MapPath(path);
            answer = true;
            return TStatus::OK();
        });
    }

    TStatus GetOrderByDesc(Variant& result) override {
        return Run("GetOrderByDesc", result, [&](Variant& answer) {
            answer = descending_;
            return TStatus::OK();
        });
    }

    TStatus SetOrderByDesc(const Variant& value, Variant& result) override {
        return Run("SetOrderByDesc", result, [&](Variant& answer) {
            const bool descending = value.ToBoolean();
            answer = true;
            if (!store_) {
                descending_ = descending; // applied at Open
                return TStatus::OK();
            }
            if (TStatus s = RequireMove("SetOrderByDesc"); !s.ok()) return s;
            return ApplyView([&] {
                store_->SetDescending(descending);
                descending_ = descending;
                return TStatus::OK();
            });
        });
    }

    TStatus IsNotNullField(const Variant& name, Variant& result) override {
        return AskFieldDef("IsNotNullField", name, result, [](const TFieldDef& def) { return !def.AllowNull; });
    }

    TStatus ResumeInsert(Variant& result) override {
        return Run("ResumeInsert", result, [&](Variant& answer) {
            if (TStatus s = RequireOpen("ResumeInsert"); !s.ok()) return s;
            answer = false;
            if (state_ != TState::Insert && state_ != TState::Edit) return TStatus::OK();
            if (TStatus s = ReturnToAnchor(); !s.ok()) return s;
            answer = true;
            return TStatus::OK();
        });
    }

    TStatus IsUnicodeField(const Variant& name, Variant& result) override {
        return AskFieldDef("IsUnicodeField", name, result, [](const TFieldDef& def) { return def.IsUnicode; });
    }

    TStatus GetFieldValueW(const Variant& name, Variant& result) override {
        return Run("GetFieldValueW", result, [&](Variant& answer) {
            if (TStatus s = RequireOpen("GetFieldValueW"); !s.ok()) return s;
            int field = -1;
            if (TStatus s = FindField("GetFieldValueW", name, &field); !s.ok()) return s;
            answer = Utf8ToWide(ValueAt(field));
            return TStatus::OK();
        });
    }

    TStatus SetFieldValueW(const Variant& name, const Variant& value, Variant& result) override {
        return Run("SetFieldValueW", result, [&](Variant& answer) {
            int field = -1;
            if (TStatus s = RequireBuffer("SetFieldValueW", name, &field); !s.ok()) return s;
            buffer_[static_cast<std::size_t>(field)] = ValueWToUtf8(value);
            answer = true;
            return TStatus::OK();
        });
    }

private:
    // --- The operation wrapper and callbacks ---

    // Runs one operation's body: `result` receives the body's answer on success and is Empty on failure;
    // every exception becomes a failed status naming the operation.
    // A question about the definition of the named field: what `of` answers for it. With `blankAnswer`, an
    // empty name is answered so instead of refused.
    template <class Of>
    TStatus AskFieldDef(const char* op, const Variant& name, Variant& result, Of&& of,
                        std::optional<bool> blankAnswer = std::nullopt) {
        return Run(op, result, [&](Variant& answer) {
            if (blankAnswer && TextToUtf8(name).empty()) {
                answer = *blankAnswer;
                return TStatus::OK();
            }
            int field = -1;
            if (TStatus s = FindField(op, name, &field); !s.ok()) return s;
            answer = of(Fields()[static_cast<std::size_t>(field)]);
            return TStatus::OK();
        });
    }

    template <class Body> TStatus Run(const char* op, Variant& result, Body&& body) {
        const bool outermost = callbackDepth_ == 0;
        Variant answer;
        TStatus status;
        try {
            status = body(answer);
        } catch (const EConvertError& e) {
            // Conversions only happen on arguments and values: the caller gave something unusable.
            status = OpError(Code::InvalidArgument, op, e.what());
        } catch (const fs::filesystem_error& e) {
            status = OpError(Code::IOError, op, e.what());
        } catch (const std::bad_alloc&) {
            status = OpError(Code::IOError, op, "out of memory");
        } catch (const std::exception& e) {
            status = OpError(Code::IOError, op, e.what());
        } catch (...) {
            status = OpError(Code::IOError, op, "an unknown error occurred");
        }
        // Only the outermost operation reports a failed callback: an operation called from inside the
        // callback must not take the report away from the operation that called back.
        if (outermost && !callbackFailure_.empty()) {
            if (status.ok()) status = OpError(Code::InvalidState, op, callbackFailure_);
            callbackFailure_.clear();
        }
        if (status.ok())
            result = std::move(answer);
        else
            result = Variant();
        return status;
    }

    // Calls one callback. A callback that throws does not stop the protocol (the state must stay
    // consistent); its message is reported by the operation's status once the protocol is complete.
    void Notify(const TEngineCallback& slot, const char* which) {
        if (!slot) return;
        TEngineCallback callback = slot; // the callback may register another one over itself
        ++callbackDepth_;
        try {
            callback();
        } catch (const std::exception& e) {
            if (callbackFailure_.empty())
                callbackFailure_ = std::string("the ") + which + " callback failed: " + e.what();
        } catch (...) {
            if (callbackFailure_.empty()) callbackFailure_ = std::string("the ") + which + " callback failed";
        }
        --callbackDepth_;
    }

    TSnapshot Snapshot() const { return TSnapshot{place_, bufferCurrent_, generation_}; }

    // Puts back the reading position a callback may have moved. When the cache was dropped meanwhile
    // the saved position may be stale, so the current record is placed again; otherwise the numbering is
    // the same and the record is cached at its position again, for a grid's GoToRecord back to it.
    TStatus Restore(const TSnapshot& snapshot) {
        place_ = snapshot.Place;
        bufferCurrent_ = snapshot.BufferCurrent;
        if (snapshot.Generation != generation_) return Reanchor();
        if (place_.Row && place_.Pos >= 1 && !cache_.Find(place_.Pos)) {
            cache_.Put(place_.Pos, place_.Row);
            cache_.Trim(place_.Pos);
        }
        return TStatus::OK();
    }

    TStatus ReportRecordChange() {
        const TSnapshot snapshot = Snapshot();
        Notify(onRecordChange_, "record change");
        return Restore(snapshot);
    }

    // --- Guards ---

    TStatus RequireOpen(const char* op) const {
        if (!store_) return OpError(Code::InvalidState, op, "the file is not open");
        return TStatus::OK();
    }

    TStatus RequireClosed(const char* op) const {
        if (store_) return OpError(Code::InvalidState, op, "only allowed while the file is closed");
        return TStatus::OK();
    }

    TStatus RequireOutsideCallback(const char* op) const {
        if (callbackDepth_ > 0)
            return OpError(Code::InvalidState, op, "not allowed inside a callback of the engine");
        return TStatus::OK();
    }

    // A reporting move: open, outside callbacks, in "Browse".
    TStatus RequireMove(const char* op) const {
        if (TStatus s = RequireOpen(op); !s.ok()) return s;
        if (TStatus s = RequireOutsideCallback(op); !s.ok()) return s;
        if (state_ == TState::Insert || state_ == TState::Edit)
            return OpError(Code::InvalidState, op,
                           "the record is being inserted or edited; post or cancel first");
        return TStatus::OK();
    }

    TStatus RequireWritable() const {
        if (readOnly_ || fileReadOnly_) return Error(Code::InvalidState, "The data is read-only");
        return TStatus::OK();
    }

    // SetFieldValue(W): open, a buffer to write, a known field.
    TStatus RequireBuffer(const char* op, const Variant& name, int* field) {
        if (TStatus s = RequireOpen(op); !s.ok()) return s;
        if (TStatus s = FindField(op, name, field); !s.ok()) return s;
        if (state_ != TState::Insert && state_ != TState::Edit)
            return OpError(Code::InvalidState, op, "the record is not being inserted or edited");
        return TStatus::OK();
    }

    // --- Fields ---

    const std::vector<TFieldDef>& Fields() const { return store_ ? store_->Fields() : defs_; }

    int IndexOf(const std::string& name) const {
        // A grid asks for the fields of a row in order, so the search starts after the field found last.
        const std::vector<TFieldDef>& fields = Fields();
        const std::size_t n = fields.size();
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t i = (nextField_ + k) % n;
            if (fields[i].Name == name) {
                nextField_ = (i + 1) % n;
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    TStatus FindField(const char* op, const Variant& name, int* field) const {
        // A grid asks for every value by name. A String name under a UTF-8 code page is its UTF-8 text as
        // it is, and every field name is well-formed text, so a name that matches one needs no conversion.
        if (name.Type() == TVarType::String && AnsiIsUtf8()) {
            *field = IndexOf(name.ToString());
            if (*field >= 0) return TStatus::OK();
        }
        const std::string utf8 = TextToUtf8(name);
        if (utf8.empty()) return OpError(Code::InvalidArgument, op, "the field name is empty");
        *field = IndexOf(utf8);
        if (*field < 0) return Error(Code::NotFound, "Field '" + utf8 + "' does not exist");
        return TStatus::OK();
    }

    fs::path MapPath(const Variant& path) const {
        // Stored names are ANSI text; a WideString name goes through the code page like any other.
        return MapDataPath(path.ToString());
    }

    // --- Reading position ---

    const TRecord* Current() const {
        if (place_.AtEnd || !place_.Row) return nullptr;
        return &place_.Row->Record;
    }

    std::int64_t CurrentId() const {
        const TRecord* current = Current();
        return current ? current->Id : 0;
    }

    std::int64_t CurrentPosition() const {
        if (Current()) return place_.Pos;
        if (place_.AtEnd && store_->Count() > 0) return store_->Count() + 1;
        return 0;
    }

    const std::string& ValueAt(int field) const {
        static const std::string kEmpty;
        const auto i = static_cast<std::size_t>(field);
        if (bufferCurrent_) return i < buffer_.size() ? buffer_[i] : kEmpty;
        const TRecord* current = Current();
        return current && i < current->Values.size() ? current->Values[i] : kEmpty;
    }

    // A non-Unicode value of the current record that a UTF-8 code page can pass on as it is (checked
    // when the record was read); false for the buffer, whose values are converted as they are read.
    bool PlainTextAt(int field) const {
        if (bufferCurrent_ || !Current()) return false;
        const auto i = static_cast<std::size_t>(field);
        return i < place_.Row->PlainText.size() && place_.Row->PlainText[i];
    }

    TRowPtr MakeRow(TRecord record) const {
        auto row = std::make_shared<TRow>();
        const std::vector<TFieldDef>& fields = store_->Fields();
        row->PlainText.assign(fields.size(), false);
        for (std::size_t i = 0; i < fields.size() && i < record.Values.size(); ++i)
            row->PlainText[i] = !fields[i].IsUnicode && IsUtf8Text(record.Values[i]);
        row->Record = std::move(record);
        return row;
    }

    void SetEmptyView() { place_ = TPlace{}; }

    // The record at `pos` current. The cache keeps the records nearest to it.
    void Land(std::int64_t pos, TRowPtr row) {
        place_ = TPlace{std::move(row), pos, false};
        cache_.Trim(pos);
    }

    // Caches the records of one read: records[i] at position `first` + i * `step` (step -1 for a read
    // backwards). Answers the first of them.
    TRowPtr CacheRun(std::vector<TRecord>& records, std::int64_t first, int step) {
        TRowPtr head;
        std::int64_t pos = first;
        for (TRecord& record : records) {
            TRowPtr row = MakeRow(std::move(record));
            if (!head) head = row;
            if (pos >= 1) cache_.Put(pos, std::move(row));
            pos += step;
        }
        return head;
    }

    // Forgets every cached record, the current one staying current at what is now only its former
    // position. Counted, so that places saved before (snapshots, the anchor) know to find their record's
    // position again.
    void DropCache() {
        ++generation_;
        cache_.Clear();
    }

    // Notices other processes' commits. When there were any, the cache is dropped and `*changed` tells
    // the caller that the current record's position must be found again.
    TStatus SyncStore(bool* changed) {
        bool any = false;
        if (TStatus s = store_->Sync(&any); !s.ok()) return s;
        if (any) DropCache();
        if (changed) *changed = any;
        return TStatus::OK();
    }

    TStatus LoadFirst() {
        std::vector<TRecord> records;
        if (TStatus s = store_->ReadFirst(kWindow, &records); !s.ok()) return s;
        if (records.empty()) {
            SetEmptyView();
            return TStatus::OK();
        }
        Land(1, CacheRun(records, 1, 1));
        return TStatus::OK();
    }

    TStatus LoadLast() {
        std::vector<TRecord> records;
        if (TStatus s = store_->ReadLast(kWindow, &records); !s.ok()) return s;
        if (records.empty()) {
            SetEmptyView();
            return TStatus::OK();
        }
        // Not below the records read: a count from before other processes' inserts must not number
        // any of them 0 or less.
        const std::int64_t last = std::max(store_->Count(), static_cast<std::int64_t>(records.size()));
        Land(last, CacheRun(records, last, -1));
        return TStatus::OK();
    }

    // Reads the window starting at `position`; `*found` false when the view has no such position.
    TStatus LoadAt(std::int64_t position, bool* found) {
        std::vector<TRecord> records;
        if (TStatus s = store_->ReadAt(position, kWindow, &records); !s.ok()) return s;
        *found = !records.empty();
        if (*found) Land(position, CacheRun(records, position, 1));
        return TStatus::OK();
    }

    // The record after `from` current (from need not exist any more), else the last record.
    TStatus PlaceAfter(const TRecord& from) {
        std::vector<TRecord> records;
        if (TStatus s = store_->ReadAfter(from, kWindow, &records); !s.ok()) return s;
        if (records.empty()) return LoadLast();
        std::int64_t position = 0;
        if (TStatus s = store_->Position(records.front(), &position); !s.ok()) return s;
        if (position <= 0) return LoadFirst(); // gone again in between: start over
        Land(position, CacheRun(records, position, 1));
        return TStatus::OK();
    }

    // The record before `from` current, else the first record.
    TStatus PlaceBefore(const TRecord& from) {
        std::vector<TRecord> records;
        if (TStatus s = store_->ReadBefore(from, kWindow, &records); !s.ok()) return s;
        if (records.empty()) return LoadFirst();
        std::int64_t position = 0;
        if (TStatus s = store_->Position(records.front(), &position); !s.ok()) return s;
        if (position <= 0) return LoadFirst();
        Land(position, CacheRun(records, position, -1));
        return TStatus::OK();
    }

    // `row` current at its position; when the view does not hold it (deleted, or outside the filter),
    // the record that follows it in view order, else the last one.
    TStatus PlaceAt(const TRowPtr& row) {
        std::int64_t position = 0;
        if (TStatus s = store_->Position(row->Record, &position); !s.ok()) return s;
        if (position <= 0) return PlaceAfter(row->Record);
        cache_.Put(position, row);
        Land(position, row);
        return TStatus::OK();
    }

    // Finds the current place's position again after the cache was dropped.
    TStatus Reanchor() {
        if (place_.AtEnd) {
            place_ = TPlace{};
            place_.AtEnd = store_->Count() > 0;
            return TStatus::OK();
        }
        if (place_.Row) {
            const TRowPtr row = place_.Row;
            return PlaceAt(row);
        }
        return LoadFirst();
    }

    // The record next to the current one (after it when `forward`) current; `*moved` false when there is
    // none, and the current record stays. The cache answers a grid moving over a page and back; past its
    // edge one read fetches a window of records on.
    TStatus Step(bool forward, bool* moved) {
        *moved = false;
        const std::int64_t target = place_.Pos + (forward ? 1 : -1);
        if (const TRowPtr* hit = cache_.Find(target)) {
            Land(target, *hit);
            *moved = true;
            return TStatus::OK();
        }
        if (forward ? place_.Pos >= store_->Count() : place_.Pos <= 1) return TStatus::OK();
        std::vector<TRecord> records;
        const TRecord& from = place_.Row->Record;
        if (TStatus s = forward ? store_->ReadAfter(from, kWindow, &records)
                                : store_->ReadBefore(from, kWindow, &records);
            !s.ok())
            return s;
        if (records.empty()) return TStatus::OK();
        // The record left stays cached, so that the way back costs no read.
        cache_.Put(place_.Pos, place_.Row);
        Land(target, CacheRun(records, target, forward ? 1 : -1));
        *moved = true;
        return TStatus::OK();
    }

    // StepNext: the next record, or the end position after the last one. No Sync: a grid filling a page
    // reads one numbering.
    TStatus StepForward() {
        if (!Current()) return TStatus::OK(); // the end position or an empty view
        bool moved = false;
        if (TStatus s = Step(true, &moved); !s.ok()) return s;
        // At the end position the last record stays in the place, for StepPrior back to it.
        if (!moved) place_.AtEnd = true;
        return TStatus::OK();
    }

    // StepPrior: the previous record (from the end position: the last record); stays at the first.
    TStatus StepBackward(bool* moved) {
        *moved = false;
        if (place_.AtEnd) {
            if (place_.Row) {
                place_.AtEnd = false;
            } else if (TStatus s = LoadLast(); !s.ok()) {
                return s;
            }
            *moved = Current() != nullptr;
            return TStatus::OK();
        }
        if (!Current()) return TStatus::OK();
        return Step(false, moved);
    }

    // Next or Prior from the end position: the last record, which the place still holds unless others'
    // commits (`changed`) may have put records after it.
    TStatus FromEnd(bool changed) {
        if (changed || !place_.Row) return LoadLast();
        place_.AtEnd = false;
        return TStatus::OK();
    }

    // Next: Sync, then the next record; stays on the last one. From the end position or an empty view
    // it lands on a record when there is one.
    TStatus MoveForward() {
        bool changed = false;
        if (TStatus s = SyncStore(&changed); !s.ok()) return s;
        bufferCurrent_ = false;
        if (place_.AtEnd) return FromEnd(changed);
        if (!Current()) return LoadFirst();
        if (changed) {
            const TRowPtr from = place_.Row;
            return PlaceAfter(from->Record);
        }
        bool moved = false;
        return Step(true, &moved);
    }

    // Prior: Sync, then the previous record; stays on the first one.
    TStatus MoveBackward() {
        bool changed = false;
        if (TStatus s = SyncStore(&changed); !s.ok()) return s;
        bufferCurrent_ = false;
        if (place_.AtEnd) return FromEnd(changed);
        if (!Current()) return LoadFirst();
        if (changed) {
            const TRowPtr from = place_.Row;
            return PlaceBefore(from->Record);
        }
        bool moved = false;
        return Step(false, &moved);
    }

    // --- Edit buffer ---

    void SetAnchor() {
        anchor_ = place_;
        anchorGeneration_ = generation_;
    }

    // The reading position back at the place Insert or Edit started from, the buffer current.
    TStatus ReturnToAnchor() {
        if (TStatus s = Restore(TSnapshot{anchor_, true, anchorGeneration_}); !s.ok()) return s;
        if (anchorGeneration_ != generation_) SetAnchor(); // found again: keep it, not the stale one
        return TStatus::OK();
    }

    void DiscardBuffer() {
        buffer_.clear();
        bufferCurrent_ = false;
        editOriginal_ = TRecord{};
        anchor_ = TPlace{};
    }

    // --- Operation bodies ---

    TStatus DoOpen(Variant& answer) {
        if (TStatus s = RequireOutsideCallback("Open"); !s.ok()) return s;
        if (store_) {
            // A dataset activated again opens again: the file stays as it is, the position too.
            answer = true;
            return TStatus::OK();
        }
        if (accessPath_.empty()) return OpError(Code::InvalidState, "Open", "no access file was named");

        std::unique_ptr<TRecordStore> store;
        std::error_code ec;
        const bool exists = fs::exists(accessPath_, ec);
        if (ec)
            return OpError(Code::IOError, "Open",
                           "cannot look for '" + accessPath_.string() + "': " + ec.message());
        bool fileReadOnly = false;
        if (exists) {
            // Data read-only is a refusal of this engine, not a way of opening: the store is opened for
            // writing unless the file itself cannot be written.
            fileReadOnly = ::access(accessPath_.c_str(), W_OK) != 0;
            if (TStatus s = TRecordStore::Open(accessPath_, fileReadOnly, &store); !s.ok()) return s;
        } else {
            if (optionB_)
                return Error(Code::NotFound, "The file '" + accessPath_.string() + "' does not exist");
            std::vector<TFieldDef> fields = defs_;
            if (fields.empty()) {
                if (schemaPath_.empty()) {
                    return Error(Code::NotFound,
                                 "The file '" + accessPath_.string() +
                                     "' does not exist and no fields are defined to create it");
                }
                if (TStatus s = TRecordStore::ReadDefinitions(schemaPath_, &fields); !s.ok()) return s;
            }
            if (TStatus s = MakeParentFolder("Open", accessPath_); !s.ok()) return s;
            if (TStatus s = TRecordStore::Create(accessPath_, fields, &store); !s.ok()) return s;
        }

        store->SetDescending(descending_);
        if (filterActive_) {
            std::vector<TFilterTerm> terms;
            if (TStatus s = ParseLines("Open", store->Fields(), &terms); !s.ok()) return s;
            if (TStatus s = store->SetFilter(std::move(terms)); !s.ok()) return s;
        }

        store_ = std::move(store);
        fileReadOnly_ = fileReadOnly;
        DiscardBuffer();
        DropCache();
        if (TStatus s = LoadFirst(); !s.ok()) {
            CloseStore();
            return s;
        }
        state_ = TState::Browse;
        answer = true;
        return TStatus::OK();
    }

    void CloseStore() {
        store_.reset();
        fileReadOnly_ = false;
        state_ = TState::InActive;
        DiscardBuffer();
        place_ = TPlace{};
        DropCache();
    }

    TStatus DoGoToRecord(const Variant& recordNo, Variant& answer) {
        if (TStatus s = RequireOpen("GoToRecord"); !s.ok()) return s;
        const std::int64_t n = recordNo.ToInteger();
        answer = false;
        // No Sync: positions keep the numbering of the last reporting move, so that a grid's jumps while
        // it fills a page all mean the same records (and cost nothing when they are cached).
        if (n < 1 || n > store_->Count()) return TStatus::OK();
        if (const TRowPtr* hit = cache_.Find(n)) {
            Land(n, *hit);
        } else {
            bool found = false;
            if (TStatus s = LoadAt(n, &found); !s.ok()) return s;
            if (!found) return TStatus::OK(); // other processes deleted records meanwhile
        }
        bufferCurrent_ = false;
        answer = true;
        return TStatus::OK();
    }

    TStatus DoDelete(Variant& answer) {
        if (TStatus s = RequireMove("Delete"); !s.ok()) return s;
        if (TStatus s = RequireWritable(); !s.ok()) return s;
        const TRecord* current = Current();
        if (!current) return OpError(Code::NotFound, "Delete", "there is no current record to delete");
        const TRecord target = *current;
        bool changed = false;
        if (TStatus s = SyncStore(&changed); !s.ok()) return s;
        // A refused delete leaves the record current; its position is found again after others' commits.
        auto refuse = [&](TStatus why) {
            if (changed) {
                if (TStatus s = Reanchor(); !s.ok()) return s;
            }
            return why;
        };

        TRecord fresh;
        bool exists = false;
        if (TStatus s = store_->Reread(target, &fresh, &exists); !s.ok()) return refuse(s);
        if (exists) {
            if (fresh.Version != target.Version)
                return refuse(Error(Code::Conflict, "The record was changed by another user"));
            if (TStatus s = store_->Remove(target); !s.ok()) {
                if (s.code() == Code::Conflict) s = ConflictStatus(target);
                return refuse(s);
            }
        } // else another process deleted it already: what the caller wanted

        DropCache();
        if (TStatus s = PlaceAfter(target); !s.ok()) return s;
        answer = true;
        return ReportRecordChange();
    }

    TStatus DoPost(Variant& answer) {
        if (TStatus s = RequireOpen("Post"); !s.ok()) return s;
        if (TStatus s = RequireOutsideCallback("Post"); !s.ok()) return s;
        if (TStatus s = RequireWritable(); !s.ok()) return s;
        if (state_ != TState::Insert && state_ != TState::Edit)
            return OpError(Code::InvalidState, "Post", "the record is not being inserted or edited");
        if (TStatus s = ReturnToAnchor(); !s.ok()) return s;

        Notify(onCollectValues_, "collect values");
        if (!callbackFailure_.empty()) return TStatus::OK(); // Run reports it; nothing was written
        if (TStatus s = ReturnToAnchor(); !s.ok()) return s;

        // No Sync first: the write itself notices other processes' commits, and the place after it is
        // found afresh.
        TRecord written;
        std::int64_t position = 0;
        TStatus s = state_ == TState::Insert ? store_->Insert(buffer_, &written, &position)
                                             : store_->Update(editOriginal_, buffer_, &written, &position);
        if (!s.ok()) {
            if (s.code() == Code::Conflict) s = ConflictStatus(editOriginal_);
            // A refused post keeps the state and the buffer; the reading position is the buffer's.
            if (TStatus back = ReturnToAnchor(); !back.ok()) return back;
            return s;
        }

        state_ = TState::Browse;
        DiscardBuffer();
        DropCache();
        const TRowPtr row = MakeRow(std::move(written));
        TStatus placed = TStatus::OK();
        if (position > 0) {
            cache_.Put(position, row);
            Land(position, row);
        } else {
            placed = PlaceAt(row);
        }
        if (!placed.ok()) SetEmptyView();
        answer = true;
        const TSnapshot snapshot = Snapshot();
        Notify(onStateChange_, "state change");
        if (TStatus r = Restore(snapshot); !r.ok()) return r;
        Notify(onRecordChange_, "record change");
        if (TStatus r = Restore(snapshot); !r.ok()) return r;
        if (!placed.ok())
            return TStatus::Error(placed.code(), "Post: the record was written, but " + placed.Message());
        return TStatus::OK();
    }

    TStatus ConflictStatus(const TRecord& original) {
        TRecord fresh;
        bool exists = true;
        if (original.Valid() && store_->Reread(original, &fresh, &exists).ok() && !exists)
            return Error(Code::Conflict, "The record was deleted by another user");
        return Error(Code::Conflict, "The record was changed by another user");
    }

    TStatus DoCancel(Variant& answer) {
        if (TStatus s = RequireOpen("Cancel"); !s.ok()) return s;
        if (TStatus s = RequireOutsideCallback("Cancel"); !s.ok()) return s;
        answer = false;
        if (state_ != TState::Insert && state_ != TState::Edit) return TStatus::OK();

        if (TStatus s = ReturnToAnchor(); !s.ok()) return s;
        DiscardBuffer();
        bool changed = false;
        if (TStatus s = SyncStore(&changed); !s.ok()) return s;
        if (changed) {
            if (TStatus s = Reanchor(); !s.ok()) return s;
        }
        answer = true;
        const TSnapshot snapshot = Snapshot();
        state_ = TState::Cancel;
        Notify(onStateChange_, "state change");
        state_ = TState::Browse;
        Notify(onStateChange_, "state change");
        if (TStatus s = Restore(snapshot); !s.ok()) return s;
        Notify(onRecordChange_, "record change");
        return Restore(snapshot);
    }

    TStatus DoRefreshRecord(const Variant& recordNo, Variant& answer) {
        if (TStatus s = RequireOpen("RefreshRecord"); !s.ok()) return s;
        if (TStatus s = RequireOutsideCallback("RefreshRecord"); !s.ok()) return s;
        const std::int64_t n = recordNo.ToInteger();
        if (n < 0 || n > store_->Count() + 1) {
            return OpError(Code::InvalidArgument, "RefreshRecord",
                           "record number " + std::to_string(n) + " is outside 0.." +
                               std::to_string(store_->Count() + 1));
        }
        answer = false;
        // What the caller shows now: the record at the reading position (none while the buffer is current,
        // since the buffer is what it shows and a re-read would change nothing in it).
        const TRecord* shown = bufferCurrent_ ? nullptr : Current();
        const TRecord old = shown ? *shown : TRecord{};
        bool changed = false;
        if (TStatus s = SyncStore(&changed); !s.ok()) return s;
        if (!old.Valid()) {
            if (!changed) return TStatus::OK();
            if (TStatus s = Reanchor(); !s.ok()) return s;
            // An empty view that another process filled shows a record now.
            if (bufferCurrent_ || !Current()) return TStatus::OK();
            answer = true;
            return ReportRecordChange();
        }

        TRecord fresh;
        bool exists = false;
        if (TStatus s = store_->Reread(old, &fresh, &exists); !s.ok()) return s;
        if (!exists) {
            DropCache();
            if (TStatus s = PlaceAfter(old); !s.ok()) return s;
        } else if (changed || fresh.Values != old.Values) {
            // New values may move the record (a changed key), and other commits may move every position.
            DropCache();
            if (TStatus s = PlaceAt(MakeRow(std::move(fresh))); !s.ok()) return s;
        } else {
            // Same values, newer version: not a change.
            place_.Row = MakeRow(std::move(fresh));
            cache_.Put(place_.Pos, place_.Row);
        }
        const TRecord* now = Current();
        const bool differs = !now || now->Id != old.Id || now->Values != old.Values;
        answer = differs;
        if (!differs) return TStatus::OK();
        return ReportRecordChange();
    }

    TStatus DoSaveSchema(const Variant& path, Variant& answer) {
        const fs::path target = MapPath(path);
        const std::vector<TFieldDef>& fields = Fields();
        if (fields.empty())
            return OpError(Code::InvalidArgument, "SaveSchema", "there are no field definitions to save");
        answer = true;
        // The open data file already holds its definitions; writing over it would destroy its records.
        if (store_ && SameFile(target, store_->File())) return TStatus::OK();
        if (TStatus s = MakeParentFolder("SaveSchema", target); !s.ok()) return s;
        TStatus written = TRecordStore::WriteSchemaFile(target, fields);
        if (written.ok() || store_ || accessPath_.empty() || !SameFile(target, accessPath_)) return written;
        // Closed, and the target is the access file: fine when it already holds these definitions.
        std::vector<TFieldDef> inside;
        if (TRecordStore::ReadDefinitions(target, &inside).ok() && inside == fields) return TStatus::OK();
        return written;
    }

    // Applies a change of the view (filter, order): page reset, then record change, first record current.
    template <class Change> TStatus ApplyView(Change&& change) {
        if (TStatus s = SyncStore(nullptr); !s.ok()) return s;
        if (TStatus s = change(); !s.ok()) return s;
        DropCache();
        if (TStatus s = LoadFirst(); !s.ok()) return s;
        const TSnapshot snapshot = Snapshot();
        Notify(onPageReset_, "page reset");
        if (TStatus s = Restore(snapshot); !s.ok()) return s;
        Notify(onRecordChange_, "record change");
        return Restore(snapshot);
    }

    TStatus ParseLines(const char* op, const std::vector<TFieldDef>& fields,
                       std::vector<TFilterTerm>* terms) const {
        for (const std::string& line : filterLines_) {
            TFilterTerm term;
            if (TStatus s = ParseFilterLine(line, fields, &term); !s.ok()) return BadLine(op, line, s);
            terms->push_back(std::move(term));
        }
        return TStatus::OK();
    }

    static TStatus BadLine(const char* op, const std::string& line, const TStatus& parsed) {
        std::string message = std::string(op) + ": " + parsed.Message();
        if (message.find(line) == std::string::npos) message += " (filter line '" + line + "')";
        return Error(Code::InvalidArgument, message);
    }

    // --- Data ---

    std::unique_ptr<TRecordStore> store_;
    TState state_ = TState::InActive;

    // Settings, kept while closed.
    fs::path accessPath_;
    fs::path schemaPath_;
    String accessUser_;
    std::vector<TFieldDef> defs_;          // AddField / LoadSchema
    std::vector<std::string> filterLines_; // UTF-8
    bool filterActive_ = false;
    bool descending_ = false;
    bool readOnly_ = false;
    bool fileReadOnly_ = false; // the file could only be opened for reading
    bool optionA_ = false;
    bool optionB_ = false;

    // Reading position and edit buffer.
    TPlace place_;
    TRowCache cache_;
    std::uint64_t generation_ = 0;    // counts cache drops
    std::vector<std::string> buffer_; // UTF-8, one per field
    bool bufferCurrent_ = false;
    TRecord editOriginal_; // the record as read when Edit started: the version a Post must still find
    TPlace anchor_;
    std::uint64_t anchorGeneration_ = 0;

    mutable std::size_t nextField_ = 0; // where IndexOf starts looking

    // Callbacks.
    TEngineCallback onRecordChange_;
    TEngineCallback onCollectValues_;
    TEngineCallback onStateChange_;
    TEngineCallback onPageReset_;
    int callbackDepth_ = 0;
    std::string callbackFailure_;
};

} // namespace

void RegisterFileDataSetClass() {
    if (IsClassRegistered(CLSID_FileDataSet)) return;
    RegisterClassObject(CLSID_FileDataSet, "TFileDataSet", [] {
        return std::static_pointer_cast<IInterface>(std::make_shared<TFileDataSet>());
    });
}

} // namespace velmo
