// The web application's request handling, without a network: sessions, tokens, the strict reading of
// posted pages, the limits, and the freeing of quiet sessions. Every refused request must leave the form as
// it was: no text changed, no click.
#include "platform/core/ansi.h"
#include "platform/streaming/formstream.h"
#include "platform/web/webapp.h"

#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <string>

namespace velmo {

// A page of one labelled edit and two buttons; counts its clicks and the pages alive.
class TTestPage : public TWebForm {
    VELMO_CLASS(TTestPage, TWebForm)

public:
    explicit TTestPage(TComponent* owner) : TWebForm(owner) { ++alive; }
    ~TTestPage() override { --alive; }

    void SaveClick(TObject*) {
        ++clicks;
        if (failWith) throw Exception(failWith);
    }

    static inline int alive = 0;
    int clicks = 0;
    const char* failWith = nullptr;
};

VELMO_DEFINE_CLASS(TTestPage, TWebForm) {
    c.Handler("SaveClick", &TTestPage::SaveClick);
}

namespace {

constexpr char kPage[] = R"({ "class": "TTestPage", "name": "Page", "properties": { "Caption": "Test <page>" },
  "components": [
    { "class": "TWebButton", "name": "SaveButton", "properties": { "Caption": "Save", "OnClick": "SaveClick" } },
    { "class": "TWebButton", "name": "LockedButton", "properties": { "Caption": "Locked", "Enabled": false } },
    { "class": "TWebLabel", "name": "NameLabel", "properties": { "Caption": "姓名" } },
    { "class": "TWebEdit", "name": "NameEdit", "properties": { "Text": "王小明" } } ] })";

constexpr char kForm[] = "application/x-www-form-urlencoded";

class WebApplication : public ::testing::Test {
protected:
    WebApplication()
        : app_([this] {
              auto page = std::make_unique<TTestPage>(nullptr);
              ReadForm(*page, kPage);
              last_ = page.get();
              return page;
          }) {
        RegisterWebClasses();
        RegisterClass(TTestPage::StaticClass());
    }

    // Opens a session: its cookie header and its page's token.
    void Open() {
        const TWebResponse page = app_.Handle({"GET", "/", "", "", ""}, now_);
        ASSERT_EQ(page.Status, 200);
        std::smatch match;
        ASSERT_TRUE(std::regex_search(page.SetCookie, match, std::regex("^velmo_session=([0-9a-f]{64});")));
        cookie_ = "velmo_session=" + match[1].str();
        ASSERT_TRUE(std::regex_search(page.Body, match, std::regex("name=\"_token\" value=\"([0-9a-f]{64})\"")));
        token_ = match[1].str();
        page_ = last_;
    }

    TWebResponse Post(const std::string& body, const std::string& type = kForm) {
        return app_.Handle({"POST", "/", cookie_, type, body}, now_);
    }

    std::string Token() const { return "_token=" + token_; }

    TAnsiCodePageScope codePage_{"UTF-8"};
    TWebApplication::TClock::time_point now_ = TWebApplication::TClock::now();
    TTestPage* last_ = nullptr;
    TWebApplication app_;
    TTestPage* page_ = nullptr;
    std::string cookie_;
    std::string token_;
};

TEST_F(WebApplication, APostSetsTheTextsThenClicksAndSendsTheBrowserBack) {
    Open();
    const TWebResponse answer = Post(Token() + "&NameEdit=%E9%99%B3+%E5%BF%97%E6%98%8E&_button=SaveButton");
    EXPECT_EQ(answer.Status, 303);
    EXPECT_EQ(answer.Location, "/");
    EXPECT_EQ(page_->clicks, 1);
    EXPECT_EQ(static_cast<TWebEdit*>(page_->FindComponent("NameEdit"))->Text(), "陳 志明");
    const TWebResponse again = app_.Handle({"GET", "/", cookie_, "", ""}, now_);
    EXPECT_EQ(again.SetCookie, "") << "the session goes on";
    EXPECT_NE(again.Body.find("value=\"陳 志明\""), std::string::npos);
    EXPECT_NE(again.Body.find("<title>Test &lt;page&gt;</title>"), std::string::npos);
    EXPECT_NE(again.Body.find("<label for=\"NameEdit\"><span id=\"NameLabel\">姓名</span></label>"),
              std::string::npos);
    EXPECT_NE(again.Body.find("value=\"LockedButton\" disabled>Locked</button>"), std::string::npos);
}

TEST_F(WebApplication, AnErrorOfTheClickIsShownOnceWithTheTypedValueKept) {
    Open();
    page_->failWith = "The record was changed by <another> user";
    EXPECT_EQ(Post(Token() + "&NameEdit=typed&_button=SaveButton").Status, 303);
    const std::string shown = app_.Handle({"GET", "/", cookie_, "", ""}, now_).Body;
    EXPECT_NE(shown.find("role=\"alert\">The record was changed by &lt;another&gt; user</p>"), std::string::npos);
    EXPECT_NE(shown.find("value=\"typed\""), std::string::npos);
    const std::string later = app_.Handle({"GET", "/", cookie_, "", ""}, now_).Body;
    EXPECT_EQ(later.find("role=\"alert\""), std::string::npos);
}

struct TBadPost {
    const char* name;
    std::string body; // "{token}" stands for the session's token field
    const char* contentType;
    bool withCookie;
    int status;
};

void PrintTo(const TBadPost& c, std::ostream* os) {
    *os << c.name;
}

const std::string kFields = "NameEdit=x&_button=SaveButton";

// A good post padded with `count` fields of no meaning.
std::string WithExtraFields(int count) {
    std::string body = "{token}&" + kFields;
    for (int i = 0; i < count; ++i) body += "&f" + std::to_string(i) + "=1";
    return body;
}

const TBadPost kBadPosts[] = {
    {"NoToken", kFields, kForm, true, 403},
    {"WrongToken", "_token=00" + std::string(62, '0') + "&" + kFields, kForm, true, 403},
    {"RepeatedToken", "{token}&{token}&" + kFields, kForm, true, 400},
    {"NoSession", "{token}&" + kFields, kForm, false, 403},
    {"BadPercentEscape", "{token}&NameEdit=%ZZ&_button=SaveButton", kForm, true, 400},
    {"ShortPercentEscape", "{token}&_button=SaveButton&NameEdit=%4", kForm, true, 400},
    {"NotUtf8", "{token}&NameEdit=%FF%FE&_button=SaveButton", kForm, true, 400},
    {"OverlongUtf8", "{token}&NameEdit=%C0%AF&_button=SaveButton", kForm, true, 400},
    {"Utf16Surrogate", "{token}&NameEdit=%ED%A0%80&_button=SaveButton", kForm, true, 400},
    {"PairWithoutEquals", "{token}&NameEdit&_button=SaveButton", kForm, true, 400},
    {"EmptyName", "{token}&=x&" + kFields, kForm, true, 400},
    {"RepeatedField", "{token}&NameEdit=a&" + kFields, kForm, true, 400},
    {"MissingField", "{token}&_button=SaveButton", kForm, true, 400},
    {"UnknownField", "{token}&Other=1&" + kFields, kForm, true, 400},
    {"NoButton", "{token}&NameEdit=x", kForm, true, 400},
    {"UnknownButton", "{token}&NameEdit=x&_button=NameEdit", kForm, true, 400},
    {"DisabledButton", "{token}&NameEdit=x&_button=LockedButton", kForm, true, 409},
    {"TooManyFields", WithExtraFields(70), kForm, true, 400},
    {"HugeBody", "{token}&" + kFields + "&pad=" + std::string(9000, 'a'), kForm, true, 413},
    {"OtherContentType", "{token}&" + kFields, "text/plain", true, 415},
    {"Multipart", "{token}&" + kFields, "multipart/form-data; boundary=x", true, 415},
};

class WebApplicationRefuses : public WebApplication, public ::testing::WithParamInterface<TBadPost> {};

TEST_P(WebApplicationRefuses, AndChangesNothing) {
    const TBadPost& c = GetParam();
    Open();
    std::string body = c.body;
    for (auto at = body.find("{token}"); at != std::string::npos; at = body.find("{token}"))
        body.replace(at, 7, Token());
    if (!c.withCookie) cookie_ = "velmo_session=" + std::string(64, 'a');
    const TWebResponse answer = Post(body, c.contentType);
    EXPECT_EQ(answer.Status, c.status) << answer.Body;
    EXPECT_NE(answer.Body.find("Request refused"), std::string::npos);
    EXPECT_EQ(page_->clicks, 0);
    EXPECT_EQ(static_cast<TWebEdit*>(page_->FindComponent("NameEdit"))->Text(), "王小明");
    EXPECT_EQ(app_.SessionCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, WebApplicationRefuses, ::testing::ValuesIn(kBadPosts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebApplication, OtherPathsAndMethodsAreRefused) {
    Open();
    EXPECT_EQ(app_.Handle({"GET", "/admin", cookie_, "", ""}, now_).Status, 404);
    EXPECT_EQ(app_.Handle({"PUT", "/", cookie_, kForm, Token()}, now_).Status, 405);
    EXPECT_EQ(page_->clicks, 0);
}

TEST_F(WebApplication, SessionsAreApartAndTheirIdsAndTokensDiffer) {
    Open();
    const std::string firstCookie = cookie_, firstToken = token_;
    TTestPage* first = page_;
    Open();
    EXPECT_NE(cookie_, firstCookie);
    EXPECT_NE(token_, firstToken);
    EXPECT_NE(page_, first);
    EXPECT_TRUE(std::regex_match(app_.Handle({"GET", "/", "", "", ""}, now_).SetCookie,
                                 std::regex("velmo_session=[0-9a-f]{64}; Path=/; HttpOnly; SameSite=Strict")));
    // One session's token does not open another's.
    EXPECT_EQ(Post("_token=" + firstToken + "&" + kFields).Status, 403);
    EXPECT_EQ(page_->clicks + first->clicks, 0);
}

TEST_F(WebApplication, QuietSessionsAreFreedFormAndAll) {
    const auto timeout = app_.Limits().SessionTimeout;
    for (int i = 0; i < 150; ++i) Open();
    EXPECT_EQ(TTestPage::alive, 150);
    now_ += timeout - std::chrono::seconds(1);
    Open(); // keeps this one alive
    const std::string kept = cookie_;
    now_ += std::chrono::seconds(1);
    app_.Sweep(now_);
    EXPECT_EQ(app_.SessionCount(), 1u);
    EXPECT_EQ(TTestPage::alive, 1);
    cookie_ = kept;
    EXPECT_EQ(Post(Token() + "&" + kFields).Status, 303);
    now_ += timeout;
    EXPECT_EQ(Post(Token() + "&" + kFields).Status, 403) << "an expired session posts nothing";
    EXPECT_EQ(TTestPage::alive, 0);
    // Its cookie opens a new session on the next page.
    EXPECT_NE(app_.Handle({"GET", "/", cookie_, "", ""}, now_).SetCookie, "");
    app_.Clear();
    EXPECT_EQ(TTestPage::alive, 0);
}

TEST_F(WebApplication, NewSessionsBeyondTheLimitAreRefused) {
    for (std::size_t i = 0; i < app_.Limits().MaxSessions; ++i) Open();
    const TWebResponse refused = app_.Handle({"GET", "/", "", "", ""}, now_);
    EXPECT_EQ(refused.Status, 503);
    EXPECT_EQ(refused.SetCookie, "");
    EXPECT_EQ(app_.SessionCount(), app_.Limits().MaxSessions);
}

TEST(FormBody, DecodesPlusAndPercentEscapesInOrder) {
    const TFormFields fields = ParseFormBody("a=1+2&b=%E5%AD%B8%2B&c=&a=x%26y", 10);
    const TFormFields expected{{"a", "1 2"}, {"b", "學+"}, {"c", ""}, {"a", "x&y"}};
    EXPECT_EQ(fields, expected);
    EXPECT_TRUE(ParseFormBody("", 10).empty());
    EXPECT_THROW(ParseFormBody("a=1&b=2&c=3", 2), EWebRequestError);
}

} // namespace
} // namespace velmo
