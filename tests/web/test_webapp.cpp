// The web application's request handling, without a network: who may ask (host names, origins, the key),
// sessions, tokens and page nonces, the strict reading of posted pages, the limits, what failures show,
// and the freeing of quiet sessions. Every refused request must leave the form as it was: no text
// changed, no click.
#include "platform/core/ansi.h"
#include "platform/streaming/formstream.h"
#include "platform/web/webapp.h"

#include <functional>
#include <gtest/gtest.h>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmo {

// A page of one labelled edit and two buttons; counts its clicks and the pages alive.
class TTestPage : public TWebForm {
    VELMO_CLASS(TTestPage, TWebForm)

public:
    // The pair of counts in constructor and destructor lets tests see that the application really
    // frees a form with its session, and makes none for a refused request.
    explicit TTestPage(TComponent* owner) : TWebForm(owner) { ++alive; }
    ~TTestPage() override { --alive; }

    void SaveClick(TObject*) {
        ++clicks;
        // The click is counted before the failure is raised, so a click that fails still shows in
        // `clicks`.
        if (fail) fail();
    }
    // Stands for the record the page displays. When its value differs between showing the page and
    // posting it, the post is answered 409, as the ShownRecordChangedMeanwhile case checks.
    std::string ShownState() const override { return shown; }

    // Shared by the whole process, not by one application: checks against a fixed number such as 0
    // or 30 hold only if earlier tests have freed their pages.
    static inline int alive = 0;
    int clicks = 0;
    // Empty by default, which makes the click succeed; tests set it to a function that throws.
    std::function<void()> fail;
    std::string shown = "record 1";
};

VELMO_DEFINE_CLASS(TTestPage, TWebForm) {
    c.Handler("SaveClick", &TTestPage::SaveClick);
}

namespace {

// OnClick names the handler registered in VELMO_DEFINE_CLASS, so the two must stay in step. The
// angle brackets in the caption are there to check HTML escaping, the label before the edit to
// check that the page ties the two together, and LockedButton to have a button that exists but may
// not be clicked.
constexpr char kPage[] = R"({ "class": "TTestPage", "name": "Page", "properties": { "Caption": "Test <page>" },
  "components": [
    { "class": "TWebButton", "name": "SaveButton", "properties": { "Caption": "Save", "OnClick": "SaveClick" } },
    { "class": "TWebButton", "name": "LockedButton", "properties": { "Caption": "Locked", "Enabled": false } },
    { "class": "TWebLabel", "name": "NameLabel", "properties": { "Caption": "姓名" } },
    { "class": "TWebEdit", "name": "NameEdit", "properties": { "Text": "王小明" } } ] })";

constexpr char kForm[] = "application/x-www-form-urlencoded";
// The port must agree with the one given to ServeAt and with the session cookie's name,
// velmo_session_8080, in the tests below.
constexpr char kHost[] = "127.0.0.1:8080";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class WebApplication : public ::testing::Test {
protected:
    // The factory runs when a session is opened, not when the application is built, so registering
    // the classes in the body comes early enough for ReadForm.
    WebApplication()
        : app_([this]() -> std::unique_ptr<TWebForm> {
              // The host and port in this text are what the tests look for: they must reach the
              // log and stay out of the answer.
              if (factoryFails_) throw EEngineError("cannot reach register 'students' on db.office:5432/velmo");
              auto page = std::make_unique<TTestPage>(nullptr);
              ReadForm(*page, kPage);
              // Ownership moves to the application with the return, so a plain pointer is kept for
              // the test to look into the form. It dangles once the session is freed.
              last_ = page.get();
              return page;
          }) {
        RegisterWebClasses();
        RegisterClass(TTestPage::StaticClass());
        app_.ServeAt(8080);
        app_.SetLog([this](const std::string& line) { log_ += line + "\n"; });
    }

    // A request for the served host from this machine, with the session's cookie.
    TWebRequest Request(const std::string& method, const std::string& body = "") const {
        TWebRequest request;
        request.Method = method;
        request.Path = "/";
        request.Host = kHost;
        request.Cookie = cookie_;
        request.Client = client_;
        request.Body = body;
        // Only a POST gets a type and a length, and the length is the true size of the body. A
        // test that wants a wrong header overwrites it afterwards; one that uses another method
        // sets its own.
        if (method == "POST") {
            request.ContentType = kForm;
            request.ContentLength = std::to_string(body.size());
        }
        return request;
    }

    // Each page shown makes the nonce of the one before out of date. This call does not take over
    // the new nonce, so a Post with Hidden() after a bare Get would be refused; use Show before
    // posting.
    TWebResponse Get() { return app_.Handle(Request("GET"), now_); }

    // Opens a session with the key, as the printed address does: its cookie, then its page.
    void Open() {
        // Works without the old cookie, so each call opens a further session and points cookie_,
        // page_, token_ and render_ at it. The assertions leave only this method when they fail,
        // not the test that called it.
        TWebRequest withKey = Request("GET");
        withKey.Cookie.clear();
        withKey.Query = "key=" + app_.Key();
        const TWebResponse opened = app_.Handle(withKey, now_);
        // The redirect goes to the bare path, which takes the key out of the browser's address
        // bar.
        ASSERT_EQ(opened.Status, 303);
        ASSERT_EQ(opened.Location, "/");
        std::smatch match;
        // The group ends before the semicolon, so it holds just name=value, the form in which a
        // browser sends the cookie back, without Path and the other attributes.
        ASSERT_TRUE(std::regex_search(opened.SetCookie, match, std::regex("^(velmo_session_8080=[0-9a-f]{64});")));
        cookie_ = match[1].str();
        // The factory ran inside Handle above, so last_ is the form of this very session.
        page_ = last_;
        Show();
    }

    // Shows the session's page anew: its token and nonce.
    void Show() {
        const TWebResponse page = Get();
        ASSERT_EQ(page.Status, 200);
        TakeHidden(page.Body);
    }

    void TakeHidden(const std::string& body) {
        std::smatch match;
        // The exact lengths are part of the check: 64 hex digits for the token, 32 for the nonce.
        // Being plain hex, both can go into a posted body without percent-encoding.
        ASSERT_TRUE(std::regex_search(body, match, std::regex("name=\"_token\" value=\"([0-9a-f]{64})\"")));
        token_ = match[1].str();
        ASSERT_TRUE(std::regex_search(body, match, std::regex("name=\"_render\" value=\"([0-9a-f]{32})\"")));
        render_ = match[1].str();
    }

    TWebResponse Post(const std::string& body, const std::string& type = kForm) {
        TWebRequest request = Request("POST", body);
        request.ContentType = type;
        return app_.Handle(request, now_);
    }

    // The hidden fields of the page last shown.
    std::string Hidden() const { return "_token=" + token_ + "&_render=" + render_; }

    // Reads the edit in the form itself, not the HTML, so looking does not show the page again and
    // leaves the current nonce valid.
    std::string Shown() const { return static_cast<TWebEdit*>(page_->FindComponent("NameEdit"))->Text(); }

    TAnsiCodePageScope codePage_{"UTF-8"};
    // Time stands still unless a test moves it; passing it to each request lets the timeout test
    // run without waiting.
    TWebApplication::TClock::time_point now_ = TWebApplication::TClock::now();
    TTestPage* last_ = nullptr;
    bool factoryFails_ = false;
    std::string log_;
    // Declared after the members its factory and log function write to, so those are built before
    // it and outlive it.
    TWebApplication app_;
    TTestPage* page_ = nullptr;
    std::string client_ = "127.0.0.1";
    std::string cookie_;
    std::string token_;
    std::string render_;
};

TEST_F(WebApplication, APostSetsTheTextsThenClicksAndSendsTheBrowserBack) {
    Open();
    // The plus is a blank and each group of three escapes is one character in UTF-8: %E9%99%B3 is
    // 陳, so the edit receives "陳 志明".
    const TWebResponse answer = Post(Hidden() + "&NameEdit=%E9%99%B3+%E5%BF%97%E6%98%8E&_button=SaveButton");
    EXPECT_EQ(answer.Status, 303);
    EXPECT_EQ(answer.Location, "/");
    EXPECT_EQ(page_->clicks, 1);
    EXPECT_EQ(Shown(), "陳 志明");
    const TWebResponse again = Get();
    EXPECT_EQ(again.SetCookie, "") << "the session goes on";
    EXPECT_TRUE(Contains(again.Body, "value=\"陳 志明\""));
    EXPECT_TRUE(Contains(again.Body, "<title>Test &lt;page&gt;</title>"));
    EXPECT_TRUE(Contains(again.Body, "<label for=\"NameEdit\"><span id=\"NameLabel\">姓名</span></label>"));
    EXPECT_TRUE(Contains(again.Body, "value=\"LockedButton\" disabled>Locked</button>"));
}

TEST_F(WebApplication, AnErrorOfTheClickIsShownOnceWithTheTypedValueKept) {
    Open();
    page_->fail = [] { throw Exception("The record was changed by <another> user"); };
    EXPECT_EQ(Post(Hidden() + "&NameEdit=typed&_button=SaveButton").Status, 303);
    const std::string shown = Get().Body;
    EXPECT_TRUE(Contains(shown, "role=\"alert\">The record was changed by &lt;another&gt; user</p>"));
    EXPECT_TRUE(Contains(shown, "value=\"typed\""));
    // The second page no longer carries the alert: showing the message once uses it up.
    EXPECT_FALSE(Contains(Get().Body, "role=\"alert\""));
    EXPECT_EQ(log_, "") << "a message for the user is not the operator's business";
}

// What the user sees of a click's error, and what the server's log gets.
struct TClickFailure {
    const char* name;
    std::function<void()> raise;
    const char* shown; // nullptr: kFailedMessage, and the error's text in the log
};

void PrintTo(const TClickFailure& c, std::ostream* os) {
    *os << c.name;
}

// The first two cases throw the same class; the extra `true` marks a message meant for the user.
// Without it, or with an error of the standard library, the page shows the fixed text. Both of
// those errors name db.office:5432, so the test can search for it in page and log.
const TClickFailure kClickFailures[] = {
    {"EngineRefusal", [] { throw EEngineError("Key violation: 1110001 is taken", true); }, "Key violation: 1110001 is taken"},
    {"StoreFault", [] { throw EEngineError("register 'students' on db.office:5432/velmo: connection lost"); }, nullptr},
    {"ProgramFault", [] { throw std::runtime_error("basic_string::_M_create at db.office:5432"); }, nullptr},
};

class WebApplicationClickFails : public WebApplication, public ::testing::WithParamInterface<TClickFailure> {};

TEST_P(WebApplicationClickFails, TheUserSeesAShortMessageAndTheLogTheDetails) {
    const TClickFailure& c = GetParam();
    Open();
    page_->fail = c.raise;
    EXPECT_EQ(Post(Hidden() + "&NameEdit=typed&_button=SaveButton").Status, 303);
    const std::string page = Get().Body;
    if (c.shown) {
        EXPECT_TRUE(Contains(page, std::string("role=\"alert\">") + c.shown + "</p>"));
        EXPECT_EQ(log_, "");
    } else {
        // The page escapes what it shows, so the expected constant has to be escaped the same way
        // before comparing.
        EXPECT_TRUE(Contains(page, std::string("role=\"alert\">") + HtmlEscape(kFailedMessage) + "</p>"));
        EXPECT_FALSE(Contains(page, "db.office"));
        EXPECT_TRUE(Contains(log_, "db.office:5432")) << log_;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, WebApplicationClickFails, ::testing::ValuesIn(kClickFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebApplication, AMessageTheCodePageCannotHoldIsShownReplacedAndLaterPagesStillServe) {
    // Takes the place of the fixture's UTF-8 scope until the test ends.
    const TAnsiCodePageScope big5("Big5");
    Open();
    // A lead byte of Big5 followed by a blank is no character.
    page_->fail = [] { throw Exception("bad \xA4 byte"); };
    EXPECT_EQ(Post(Hidden() + "&NameEdit=x&_button=SaveButton").Status, 303);
    const TWebResponse shown = Get();
    EXPECT_EQ(shown.Status, 200);
    // The three bytes are U+FFFD in UTF-8. Only the lone lead byte is replaced; the blank after it
    // stays, as the expected text shows.
    EXPECT_TRUE(Contains(shown.Body, "bad \xEF\xBF\xBD byte")) << shown.Body;
    // Asks again because a message that could not be converted must not stay behind and spoil the
    // pages after it.
    EXPECT_EQ(Get().Status, 200);
}

// A posted page the application refuses; it must leave the page as it was.
struct TBadPost {
    const char* name;
    std::string body; // "{hidden}" stands for the page's token and nonce
    int status;
    // Runs on the finished request, after its length was computed, so a case can spoil one header
    // and leave the rest good.
    void (*tweak)(TWebRequest&) = nullptr;
    void (*meanwhile)(TTestPage&) = nullptr; // what changes behind the page after it was shown
};

void PrintTo(const TBadPost& c, std::ostream* os) {
    *os << c.name;
}

// This string, kGood and kBadPosts are built at start-up in the order they stand in the file; the
// table uses both strings, so they must stay above it.
const std::string kFields = "NameEdit=x&_button=SaveButton";
const std::string kGood = "{hidden}&" + kFields;

// A good post padded with `count` fields of no meaning.
std::string WithExtraFields(int count) {
    std::string body = kGood;
    // A count of 70 appends f0=1 to f69=1 to the four good fields (token, nonce, edit, button), 74
    // in all.
    for (int i = 0; i < count; ++i) body += "&f" + std::to_string(i) + "=1";
    return body;
}

// Each row spoils one thing in a post that would otherwise pass, so the status points to one rule.
// The wrong token and nonce have the right length and digits, so it is the value that fails, not
// the shape. In the encoding rows, %C0%AF is a two-byte spelling of "/", which UTF-8 forbids, and
// %ED%A0%80 would be the surrogate U+D800.
const TBadPost kBadPosts[] = {
    {"NoToken", "_render={render}&" + kFields, 403},
    {"WrongToken", "_token=00" + std::string(62, '0') + "&_render={render}&" + kFields, 403},
    {"RepeatedToken", "{hidden}&_token=x&" + kFields, 400},
    {"NoSession", kGood, 403, [](TWebRequest& r) { r.Cookie = "velmo_session_8080=" + std::string(64, 'a'); }},
    {"CookieOfAnotherPort", kGood, 403,
     [](TWebRequest& r) { r.Cookie.replace(0, r.Cookie.find('='), "velmo_session_8081"); }},
    {"BadPercentEscape", "{hidden}&NameEdit=%ZZ&_button=SaveButton", 400},
    {"ShortPercentEscape", "{hidden}&_button=SaveButton&NameEdit=%4", 400},
    {"NotUtf8", "{hidden}&NameEdit=%FF%FE&_button=SaveButton", 400},
    {"OverlongUtf8", "{hidden}&NameEdit=%C0%AF&_button=SaveButton", 400},
    {"Utf16Surrogate", "{hidden}&NameEdit=%ED%A0%80&_button=SaveButton", 400},
    {"PairWithoutEquals", "{hidden}&NameEdit&_button=SaveButton", 400},
    {"EmptyName", "{hidden}&=x&" + kFields, 400},
    {"RepeatedField", "{hidden}&NameEdit=a&" + kFields, 400},
    {"MissingField", "{hidden}&_button=SaveButton", 400},
    {"UnknownField", "{hidden}&Other=1&" + kFields, 400},
    {"NoButton", "{hidden}&NameEdit=x", 400},
    {"UnknownButton", "{hidden}&NameEdit=x&_button=NameEdit", 400},
    {"DisabledButton", "{hidden}&NameEdit=x&_button=LockedButton", 409},
    {"TooManyFields", WithExtraFields(70), 400},
    {"HugeBody", kGood + "&pad=" + std::string(9000, 'a'), 413},
    {"OtherContentType", kGood, 415, [](TWebRequest& r) { r.ContentType = "text/plain"; }},
    {"Multipart", kGood, 415, [](TWebRequest& r) { r.ContentType = "multipart/form-data; boundary=x"; }},
    // Who asks.
    {"ForeignHost", kGood, 421, [](TWebRequest& r) { r.Host = "rebind.attacker.example:8080"; }},
    {"ServedNameOnAnotherPort", kGood, 421, [](TWebRequest& r) { r.Host = "localhost:8081"; }},
    {"NoHost", kGood, 421, [](TWebRequest& r) { r.Host.clear(); }},
    {"ForeignOrigin", kGood, 403, [](TWebRequest& r) { r.Origin = "http://attacker.example"; }},
    {"NullOrigin", kGood, 403, [](TWebRequest& r) { r.Origin = "null"; }},
    {"NullOriginCrossSite", kGood, 403, [](TWebRequest& r) {
         // A null origin alone is not decisive: together with "same-origin" it passes in
         // PostsFromTheServedNamesPass, while with "cross-site" or with no fetch header it is
         // refused.
         r.Origin = "null";
         r.FetchSite = "cross-site";
     }},
    {"CrossSiteFetch", kGood, 403, [](TWebRequest& r) { r.FetchSite = "cross-site"; }},
    {"SameSiteOtherPort", kGood, 403, [](TWebRequest& r) { r.FetchSite = "same-site"; }},
    // How the body comes.
    {"Chunked", kGood, 411, [](TWebRequest& r) { r.TransferEncoding = "chunked"; }},
    {"Compressed", kGood, 415, [](TWebRequest& r) { r.ContentEncoding = "gzip"; }},
    {"NoLength", kGood, 411, [](TWebRequest& r) { r.ContentLength.clear(); }},
    {"LengthOverTheLimit", kGood, 413, [](TWebRequest& r) { r.ContentLength = "9000"; }},
    {"HugeLength", kGood, 413, [](TWebRequest& r) { r.ContentLength = "99999999999999999999999"; }},
    {"BadLength", kGood, 400, [](TWebRequest& r) { r.ContentLength = "12, 12"; }},
    {"TooManyHeaders", kGood, 431, [](TWebRequest& r) { r.HeaderCount = 65; }},
    // Which page it comes from.
    {"NoNonce", "_token={token}&" + kFields, 409},
    {"NonceOfAnEarlierPage", "_token={token}&_render=" + std::string(32, '0') + "&" + kFields, 409},
    {"RepeatedNonce", "{hidden}&_render={render}&" + kFields, 400},
    {"ShownRecordChangedMeanwhile", kGood, 409, nullptr, [](TTestPage& page) { page.shown = "record 2"; }},
};

class WebApplicationRefuses : public WebApplication, public ::testing::WithParamInterface<TBadPost> {};

TEST_P(WebApplicationRefuses, AndChangesNothing) {
    const TBadPost& c = GetParam();
    Open();
    std::string body = c.body;
    // The marks can be filled in only now, since token and nonce exist once Open has shown the
    // page. The inner loop replaces each occurrence and ends because the values contain no mark
    // themselves.
    for (const auto& [mark, value] : {std::pair<std::string, std::string>{"{hidden}", Hidden()},
                                      {"{token}", token_},
                                      {"{render}", render_}})
        for (auto at = body.find(mark); at != std::string::npos; at = body.find(mark)) body.replace(at, mark.size(), value);
    // Comes after Open has shown the page and before the post, so the form differs from what the
    // user saw.
    if (c.meanwhile) c.meanwhile(*page_);
    TWebRequest request = Request("POST", body);
    if (c.tweak) c.tweak(request);
    const TWebResponse answer = app_.Handle(request, now_);
    EXPECT_EQ(answer.Status, c.status) << answer.Body;
    // A 409 may come in two shapes, the page shown anew or a plain refusal; for the other statuses
    // only the refusal will do.
    if (c.status == 409 && !Contains(answer.Body, "Request refused")) {
        // Out of date: the page is shown anew, saying so, with a fresh nonce.
        EXPECT_TRUE(Contains(answer.Body, kOutOfDateMessage)) << answer.Body;
        // The page shown anew carries the form's own text, not the "x" that was posted.
        EXPECT_TRUE(Contains(answer.Body, "value=\"王小明\""));
    } else {
        EXPECT_TRUE(Contains(answer.Body, "Request refused"));
    }
    EXPECT_EQ(page_->clicks, 0);
    EXPECT_EQ(Shown(), "王小明");
    // The session from Open must survive: a refusal neither ends it nor opens another, not even in
    // the rows that send a foreign cookie.
    EXPECT_EQ(app_.SessionCount(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Cases, WebApplicationRefuses, ::testing::ValuesIn(kBadPosts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebApplication, APostIsTakenOnceAndOnlyFromTheLatestPage) {
    Open();
    // Kept as a string, because Show overwrites the nonce that Hidden() builds from.
    const std::string firstPage = Hidden();
    Show(); // a second tab of the same session
    const std::string secondPage = Hidden();
    EXPECT_EQ(Post(firstPage + "&NameEdit=from+tab+1&_button=SaveButton").Status, 409);
    EXPECT_EQ(page_->clicks, 0);
    EXPECT_EQ(Shown(), "王小明");

    // The refusal showed the page anew; the second tab's page is out of date now too.
    EXPECT_EQ(Post(secondPage + "&NameEdit=from+tab+2&_button=SaveButton").Status, 409);
    Show();
    const std::string current = Hidden();
    EXPECT_EQ(Post(current + "&NameEdit=once&_button=SaveButton").Status, 303);
    // The post before used up the nonce, so the same body sent again neither clicks nor changes
    // the text.
    EXPECT_EQ(Post(current + "&NameEdit=twice&_button=SaveButton").Status, 409) << "a double submit";
    EXPECT_EQ(page_->clicks, 1);
    EXPECT_EQ(Shown(), "once");
}

TEST_F(WebApplication, OnlyTheKeyOpensASessionAndTheAddressBarLosesIt) {
    // No key, a wrong key, a malformed query: a page that says where the address is, and no session.
    for (const std::string& query :
         std::vector<std::string>{"", "key=" + std::string(32, '0'), "key=" + app_.Key() + "&x=1", "%"}) {
        TWebRequest request = Request("GET");
        request.Query = query;
        const TWebResponse answer = app_.Handle(request, now_);
        // The right key followed by "&x=1" is refused like a wrong one: the query must be the key
        // and nothing else. A lone "%" is a broken escape, hence 400 instead of 403.
        EXPECT_EQ(answer.Status, query == "%" ? 400 : 403) << query;
        EXPECT_EQ(answer.SetCookie, "");
        if (query != "%") {
            EXPECT_TRUE(Contains(answer.Body, "?key=")) << answer.Body;
        }
    }
    EXPECT_EQ(app_.SessionCount(), 0u);
    EXPECT_EQ(TTestPage::alive, 0) << "no form is made for a request without the key";
    EXPECT_TRUE(std::regex_match(app_.Key(), std::regex("[0-9a-f]{32}")));

    Open();
    // The key again with the live cookie: the same session.
    TWebRequest again = Request("GET");
    // Request already carries the live cookie, so the key only leads to the redirect: no new
    // cookie, and the count stays at 1.
    again.Query = "key=" + app_.Key();
    const TWebResponse answer = app_.Handle(again, now_);
    EXPECT_EQ(answer.Status, 303);
    EXPECT_EQ(answer.SetCookie, "");
    EXPECT_EQ(app_.SessionCount(), 1u);
    // The key is no good for another server.
    TWebApplication other([] { return std::make_unique<TTestPage>(nullptr); });
    EXPECT_NE(other.Key(), app_.Key());
}

TEST_F(WebApplication, AnotherHostNameGetsNothingNotEvenASessionWithTheKey) {
    TWebRequest request = Request("GET");
    request.Query = "key=" + app_.Key();
    request.Host = "rebind.attacker.example:8080";
    // The key in this request is right, so the status shows that the host name is judged
    // regardless of it, and no form is made.
    EXPECT_EQ(app_.Handle(request, now_).Status, 421);
    EXPECT_EQ(TTestPage::alive, 0);
    // Names a proxy serves by are given to ServeAt, and compared without regard to case.
    app_.ServeAt(8080, {"card.example.org"});
    // Differs from the served name in case and carries no port, and is accepted all the same.
    request.Host = "Card.Example.ORG";
    EXPECT_EQ(app_.Handle(request, now_).Status, 303);
    // The local names stay served after the second ServeAt. These requests have neither key nor
    // cookie, since Open was not called, so 403 instead of 421 proves that the host was accepted.
    for (const char* host : {"localhost:8080", "[::1]:8080", "127.0.0.1:8080"}) {
        TWebRequest page = Request("GET");
        page.Host = host;
        EXPECT_EQ(app_.Handle(page, now_).Status, 403) << host << ": served, but without a session";
    }
}

TEST_F(WebApplication, PostsFromTheServedNamesPass) {
    // Each pair is an Origin and a fetch-site value, with an empty string for a header that was
    // not sent. The last pair sends neither and still passes on token and nonce.
    const std::pair<const char*, const char*> kSameOrigin[] = {
        {"http://localhost:8080", "same-origin"}, {"http://127.0.0.1:8080", ""}, {"null", "same-origin"}, {"", ""}};
    Open();
    for (const auto& [origin, site] : kSameOrigin) {
        TWebRequest post = Request("POST", Hidden() + "&" + kFields);
        post.Origin = origin;
        post.FetchSite = site;
        EXPECT_EQ(app_.Handle(post, now_).Status, 303) << origin << " " << site;
        // The post used up the nonce, so the next round needs a newly shown page; without this the
        // second pair would get 409.
        Show();
    }
    EXPECT_EQ(page_->clicks, 4);
}

TEST_F(WebApplication, SessionsAreApartAndTheirIdsAndTokensDiffer) {
    Open();
    // Copied because the second Open overwrites these members.
    const std::string firstCookie = cookie_, firstToken = token_;
    TTestPage* first = page_;
    cookie_.clear();
    Open();
    EXPECT_NE(cookie_, firstCookie);
    EXPECT_NE(token_, firstToken);
    EXPECT_NE(page_, first);
    TWebRequest fresh = Request("GET");
    fresh.Cookie.clear();
    fresh.Query = "key=" + app_.Key();
    EXPECT_TRUE(std::regex_match(app_.Handle(fresh, now_).SetCookie,
                                 std::regex("velmo_session_8080=[0-9a-f]{64}; Path=/; HttpOnly; SameSite=Strict")));
    // One session's token does not open another's.
    EXPECT_EQ(Post("_token=" + firstToken + "&_render=" + render_ + "&" + kFields).Status, 403);
    EXPECT_EQ(page_->clicks + first->clicks, 0);
}

TEST_F(WebApplication, QuietSessionsAreFreedFormAndAll) {
    const auto timeout = app_.Limits().SessionTimeout;
    for (int i = 0; i < 30; ++i) {
        // A different address for each session keeps the limit per client out of this test.
        client_ = "10.0.0." + std::to_string(i);
        cookie_.clear();
        Open();
    }
    EXPECT_EQ(TTestPage::alive, 30);
    // One second short of the timeout, Show renews the last session only. A second later the other
    // 29 are exactly as old as the timeout and are swept, while the last is one second old: an age
    // equal to the timeout already counts as expired.
    now_ += timeout - std::chrono::seconds(1);
    Show(); // keeps this one alive
    now_ += std::chrono::seconds(1);
    app_.Sweep(now_);
    EXPECT_EQ(app_.SessionCount(), 1u);
    EXPECT_EQ(TTestPage::alive, 1);
    EXPECT_EQ(Post(Hidden() + "&" + kFields).Status, 303);
    now_ += timeout;
    // No Sweep ran after the clock moved; handling the request is enough to find the session
    // expired and free its form, as the count of 0 below shows.
    EXPECT_EQ(Post(Hidden() + "&" + kFields).Status, 403) << "an expired session posts nothing";
    EXPECT_EQ(TTestPage::alive, 0);
    // The old cookie is still sent, and without a key it gets a page saying that the session has
    // ended.
    const TWebResponse ended = Get();
    EXPECT_EQ(ended.Status, 403);
    EXPECT_TRUE(Contains(ended.Body, "Your session has ended")) << ended.Body;
    app_.Clear();
    EXPECT_EQ(TTestPage::alive, 0);
}

TEST_F(WebApplication, NewSessionsBeyondTheLimitsAreRefused) {
    TWebLimits limits;
    limits.MaxSessions = 5;
    limits.MaxSessionsPerClient = 3;
    // Uses an application of its own because the limits are given at construction and the
    // fixture's has the default ones.
    TWebApplication small([] { return std::make_unique<TTestPage>(nullptr); }, limits);
    small.ServeAt(8080);
    const auto open = [&](const std::string& client) {
        TWebRequest request = Request("GET");
        request.Cookie.clear();
        request.Client = client;
        request.Query = "key=" + small.Key();
        return small.Handle(request, now_);
    };
    // Traced with the limits 5 and 3: the first client opens three and its fourth is refused, the
    // second client adds two, which makes five, and the third is refused although it has none yet.
    // The refused attempts do not count.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(open("10.0.0.1").Status, 303);
    const TWebResponse perClient = open("10.0.0.1");
    EXPECT_EQ(perClient.Status, 503);
    EXPECT_EQ(perClient.SetCookie, "");
    for (int i = 0; i < 2; ++i) EXPECT_EQ(open("10.0.0.2").Status, 303);
    EXPECT_EQ(open("10.0.0.3").Status, 503) << "the total";
    EXPECT_EQ(small.SessionCount(), 5u);
}

TEST_F(WebApplication, AFormThatCannotBeMadeAnswersAPlain500AndLogsWhy) {
    factoryFails_ = true;
    TWebRequest request = Request("GET");
    request.Query = "key=" + app_.Key();
    const TWebResponse answer = app_.Handle(request, now_);
    EXPECT_EQ(answer.Status, 500);
    EXPECT_FALSE(Contains(answer.Body, "db.office"));
    EXPECT_TRUE(Contains(log_, "db.office:5432")) << log_;
    // A factory that throws must leave no half-made session behind that would count against the
    // limits.
    EXPECT_EQ(app_.SessionCount(), 0u);
}

TEST_F(WebApplication, OtherPathsAndMethodsAreRefused) {
    Open();
    TWebRequest other = Request("GET");
    other.Path = "/admin";
    EXPECT_EQ(app_.Handle(other, now_).Status, 404);
    TWebRequest put = Request("PUT", Hidden() + "&" + kFields);
    // Set by hand because Request fills in a length only for POST.
    put.ContentLength = "10";
    EXPECT_EQ(app_.Handle(put, now_).Status, 405);
    EXPECT_EQ(page_->clicks, 0);
}

TEST(FormBody, DecodesPlusAndPercentEscapesInOrder) {
    // The body is split before it is decoded, so %26 becomes an ampersand inside a value instead
    // of a separator, and %2B stays a plus while a bare plus turns into a blank.
    const TFormFields fields = ParseFormBody("a=1+2&b=%E5%AD%B8%2B&c=&a=x%26y", 10);
    // Both fields named "a" are kept, in the order they came; refusing repeated fields, as the
    // RepeatedField row expects, is not done by this function.
    const TFormFields expected{{"a", "1 2"}, {"b", "學+"}, {"c", ""}, {"a", "x&y"}};
    EXPECT_EQ(fields, expected);
    // An empty body gives no fields at all, not one with an empty name.
    EXPECT_TRUE(ParseFormBody("", 10).empty());
    // The second argument is the largest number of fields allowed: three against a limit of 2
    // throw instead of being cut short.
    EXPECT_THROW(ParseFormBody("a=1&b=2&c=3", 2), EWebRequestError);
}

} // namespace
} // namespace velmo
