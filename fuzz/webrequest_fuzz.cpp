// The web application's requests: any request (method, path, content type, cookie and body from the
// input) is answered with a page or a 3xx/4xx/503 that says why, never a server error, and a refused one
// leaves the form as it was. The input is five parts separated by line feeds, the body last:
//
//     METHOD \n PATH[?QUERY] \n CONTENT-TYPE \n COOKIE \n BODY
//
// In the query, the cookie and the body, "@S" stands for the live session's id, "@T" for its token and
// "@R" for the nonce of its page, so that the search reaches the handling of a posted page. The request
// is for the served host and carries its body's length.
#include "fuzz/fuzztarget.h"
#include "platform/core/ansi.h"
#include "platform/core/exception.h"
#include "platform/core/classinfo.h"
#include "platform/streaming/formstream.h"
#include "platform/web/webapp.h"

#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace velmo {

// Two labelled edits and three buttons; a click fails when the first edit says "fail".
class TFuzzPage : public TWebForm {
    VELMO_CLASS(TFuzzPage, TWebForm)

public:
    explicit TFuzzPage(TComponent* owner) : TWebForm(owner) {}

    void SaveClick(TObject*) {
        ++clicks;
        if (static_cast<TWebEdit*>(FindComponent("NameEdit"))->Text() == "fail") throw Exception("refused <now>");
    }

    int clicks = 0;
};

VELMO_DEFINE_CLASS(TFuzzPage, TWebForm) {
    c.Handler("SaveClick", &TFuzzPage::SaveClick);
}

} // namespace velmo

namespace {

using namespace velmo;
using velmo::fuzz::FuzzRequire;

constexpr char kPage[] = R"({ "class": "TFuzzPage", "name": "Page", "properties": { "Caption": "Fuzz" },
  "components": [
    { "class": "TWebButton", "name": "SaveButton", "properties": { "Caption": "Save", "OnClick": "SaveClick" } },
    { "class": "TWebButton", "name": "LockedButton", "properties": { "Caption": "Locked", "Enabled": false } },
    { "class": "TWebButton", "name": "AskButton", "properties": { "Caption": "Ask", "Confirm": "Sure?" } },
    { "class": "TWebLabel", "name": "NameLabel", "properties": { "Caption": "姓名" } },
    { "class": "TWebEdit", "name": "NameEdit", "properties": { "Text": "王小明" } },
    { "class": "TWebLabel", "name": "NoteLabel", "properties": { "Caption": "備註" } },
    { "class": "TWebEdit", "name": "NoteEdit", "properties": { "Text": "" } } ] })";

std::string Part(const std::string& input, std::size_t* from, bool last) {
    const std::size_t end = last ? input.size() : std::min(input.find('\n', *from), input.size());
    std::string part = input.substr(std::min(*from, input.size()), end - std::min(*from, input.size()));
    *from = end + 1;
    return part;
}

// The marks @S, @T and @R stand for the session id, its token and the nonce of its page.
std::string Substituted(std::string text, const std::vector<std::pair<std::string, std::string>>& marks) {
    for (const auto& [mark, value] : marks)
        for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size()))
            text.replace(at, mark.size(), value);
    return text;
}

// What a refused request must leave as it was.
std::string FormState(const TFuzzPage& page) {
    return static_cast<TWebEdit*>(page.FindComponent("NameEdit"))->Text() + '\n' +
           static_cast<TWebEdit*>(page.FindComponent("NoteEdit"))->Text() + '\n' + std::to_string(page.clicks);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    SetAnsiCodePage("UTF-8");
    RegisterWebClasses();
    RegisterClass(TFuzzPage::StaticClass());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    TFuzzPage* page = nullptr;
    TWebApplication app([&page] {
        auto made = std::make_unique<TFuzzPage>(nullptr);
        ReadForm(*made, kPage);
        page = made.get();
        return made;
    });
    app.ServeAt(8080);
    TWebRequest open;
    open.Method = "GET";
    open.Path = "/";
    open.Query = "key=" + app.Key();
    open.Host = "127.0.0.1:8080";
    const TWebResponse opened = app.Handle(open);
    std::smatch session, token, render;
    FuzzRequire(std::regex_search(opened.SetCookie, session, std::regex("^velmo_session_8080=([0-9a-f]+);")),
                "the key opens a session");
    open.Query.clear();
    open.Cookie = "velmo_session_8080=" + session[1].str();
    const TWebResponse shown = app.Handle(open);
    FuzzRequire(std::regex_search(shown.Body, token, std::regex("name=\"_token\" value=\"([0-9a-f]+)\"")) &&
                    std::regex_search(shown.Body, render, std::regex("name=\"_render\" value=\"([0-9a-f]+)\"")),
                "a page carries its session's token and its own nonce");
    const std::vector<std::pair<std::string, std::string>> marks{
        {"@S", session[1]}, {"@T", token[1]}, {"@R", render[1]}};

    std::size_t from = 0;
    TWebRequest request;
    request.Host = "127.0.0.1:8080";
    request.Method = Part(input, &from, false);
    const std::string target = Part(input, &from, false);
    request.Path = target.substr(0, target.find('?'));
    if (target.find('?') != std::string::npos) request.Query = Substituted(target.substr(target.find('?') + 1), marks);
    request.ContentType = Part(input, &from, false);
    request.Cookie = Substituted(Part(input, &from, false), marks);
    request.Body = Substituted(Part(input, &from, true), marks);
    request.ContentLength = std::to_string(request.Body.size());

    const std::string before = FormState(*page);
    const TWebResponse answer = app.Handle(request);
    FuzzRequire((answer.Status >= 200 && answer.Status < 500) || answer.Status == 503,
                "a request is answered without a server error");
    if (answer.Status >= 400) {
        FuzzRequire(!answer.Body.empty(), "a refusal says why");
        FuzzRequire(FormState(*page) == before, "a refused request changes nothing");
    }
    return 0;
}
