// The web record card's request rate on loopback, against a plain HTTP server of the same library.
//
//     web_bench [SECONDS]
//
// Every case runs for SECONDS (5 by default) with 1, 8 and 64 clients. A client is a thread of this
// process with its own keep-alive connection (httplib::Client, TCP_NODELAY set as browsers set it) and,
// for the card, its own browser session, opened once from the server's key and kept for all cases. The
// cases:
//   - page view: GET / of the card (the session's page, rendered with a new nonce);
//   - post: a POST of NextButton or PriorButton, by turns, so that the client's dataset moves between
//     records 1 and 2 and both buttons stay enabled, with every edit's value as the page showed it,
//     plus the GET / that follows it (the next post needs that page's nonce): one post is both requests;
//   - baseline: GET / of an httplib::Server with the library's default settings, on another port of this
//     process, answering a fixed string as long as the card's first page;
//   - baseline, no delay: the same server with TCP_NODELAY set, so that the body of an answer, which the
//     library sends apart from its header, leaves without waiting for the client's acknowledgement;
//   - page view, Handle and post, Handle: the card's own work for the same requests, TWebApplication::
//     Handle called on one thread without HTTP, with an application and a session of its own.
// The card runs as the program runs it: the web card form over the sample register, a TWebApplication
// and a TWebServer whose Run serves on a thread of its own. The register lives under a temporary
// XDG_DATA_HOME, removed at the end.
//
// Each case prints what was done per second (what ended within the time), the latency percentiles of one
// request (of one post for the posts) including the steps that ended after the time, how long the last
// of those ran over (tail), the fewest done by one client, and the errors: an answer other than the
// expected one (200 for a page, 303 for a post and for the key's address) or a failed exchange, with
// whether it went over a kept or a new connection, counted by kind and never left out.
#include "app/sampleregister.h"
#include "examples/webcard/WebCardForm.h"
#include "platform/core/ansi.h"
#include "platform/web/webserver.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <httplib.h>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace velmo;
using TClock = std::chrono::steady_clock;

constexpr int kClientCounts[] = {1, 8, 64};
constexpr int kMaxClients = 64;
// Long enough that a request waiting for the card's forms thread is answered by the server (503 after
// its BusyDeadline) rather than given up by the client.
constexpr time_t kClientTimeoutSeconds = 30;

// One client's tally for one case.
struct TTally {
    long done = 0;
    std::vector<double> latencies; // milliseconds
    std::map<std::string, long> errors;
};

// One request's outcome, and whether it went over a connection kept from an earlier request.
struct TExchange {
    httplib::Result result;
    bool kept = false;
};

TExchange Get(httplib::Client& client, const std::string& path, const httplib::Headers& headers) {
    const bool kept = client.is_socket_open() != 0;
    return {client.Get(path, headers), kept};
}

TExchange Post(httplib::Client& client, const httplib::Headers& headers, const std::string& body) {
    const bool kept = client.is_socket_open() != 0;
    return {client.Post("/", headers, body, "application/x-www-form-urlencoded"), kept};
}

std::string ErrorOf(const TExchange& exchange) {
    if (!exchange.result)
        return "failed exchange: " + httplib::to_string(exchange.result.error()) +
               (exchange.kept ? " on a kept connection" : " on a new connection");
    return "status " + std::to_string(exchange.result->status);
}

bool Answered(const TExchange& exchange, int expected) {
    return exchange.result && exchange.result->status == expected;
}

// The text of an attribute value as the page escaped it (HtmlEscapeUtf8's five entities).
std::string HtmlUnescape(const std::string& text) {
    static const std::pair<const char*, char> kEntities[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& [entity, c] : kEntities) {
                const std::size_t length = std::char_traits<char>::length(entity);
                if (text.compare(i, length, entity) == 0) {
                    out += c;
                    i += length;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += text[i++];
    }
    return out;
}

std::string UrlEncode(const std::string& text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            out += c;
        } else {
            out += '%';
            out += kDigits[byte >> 4];
            out += kDigits[byte & 0xF];
        }
    }
    return out;
}

// The value of `attribute` inside the tag text `tag`, unescaped, or empty.
std::string AttributeOf(const std::string& tag, const std::string& attribute) {
    const std::string start = " " + attribute + "=\"";
    const std::size_t at = tag.find(start);
    if (at == std::string::npos) return {};
    const std::size_t from = at + start.size();
    const std::size_t end = tag.find('"', from);
    return end == std::string::npos ? std::string() : HtmlUnescape(tag.substr(from, end - from));
}

// The body that posts `button` from `page`: every <input> of the page (the hidden token and nonce and
// each edit) with its value as shown, then the button. Empty when the page has no nonce.
std::string PostBody(const std::string& page, const std::string& button) {
    std::string body;
    bool hasRender = false;
    for (std::size_t at = page.find("<input "); at != std::string::npos; at = page.find("<input ", at + 1)) {
        const std::size_t end = page.find('>', at);
        if (end == std::string::npos) break;
        const std::string tag = page.substr(at, end - at);
        const std::string name = AttributeOf(tag, "name");
        if (name.empty()) continue;
        hasRender = hasRender || name == "_render";
        body += UrlEncode(name) + "=" + UrlEncode(AttributeOf(tag, "value")) + "&";
    }
    if (!hasRender) return {};
    return body + "_button=" + UrlEncode(button);
}

// A browser session of the card, opened by one client and kept for every case.
struct TSession {
    std::string cookie;        // "velmo_session_PORT=..."
    bool nextIsForward = true; // the dataset shows record 1: the next post is NextButton
};

std::unique_ptr<httplib::Client> NewClient(int port) {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_keep_alive(true);
    // As browsers do: a request's header and body go out without waiting for an acknowledgement.
    client->set_tcp_nodelay(true);
    client->set_read_timeout(kClientTimeoutSeconds, 0);
    client->set_write_timeout(kClientTimeoutSeconds, 0);
    return client;
}

httplib::Headers HeadersFor(int port, const std::string& cookie = {}) {
    httplib::Headers headers{{"Host", "127.0.0.1:" + std::to_string(port)}};
    if (!cookie.empty()) headers.emplace("Cookie", cookie);
    return headers;
}

struct TRow {
    std::string name;
    int clients = 0;
    double seconds = 0; // the time the steps were counted in
    double tail = 0;    // from the end of that time until the last client's step under way ended
    std::vector<TTally> tallies;
};

// One case: `clients` threads, each preparing untimed (`prepare(i, client, tally)`, false when it failed)
// and then, once all are prepared, running `step(i, client, tally)` (true for a step done) until the time
// is up. A step counts when it ended in time; the latencies hold every step done, also one that ended
// after the time (the row's tail), so that a stalled request shows.
template <class Prepare, class Step>
TRow RunCase(const char* name, int port, int clients, double seconds, Prepare prepare, Step step) {
    TRow row{name, clients, 0, 0, std::vector<TTally>(static_cast<std::size_t>(clients))};
    std::barrier prepared(clients + 1), go(clients + 1);
    TClock::time_point end;
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            TTally& tally = row.tallies[static_cast<std::size_t>(i)];
            tally.latencies.reserve(1 << 16);
            auto client = NewClient(port);
            const bool ready = prepare(i, *client, tally);
            prepared.arrive_and_wait();
            go.arrive_and_wait();
            if (!ready) return;
            while (TClock::now() < end) {
                const auto start = TClock::now();
                if (step(i, *client, tally)) {
                    const auto ended = TClock::now();
                    if (ended <= end) ++tally.done;
                    tally.latencies.push_back(
                        std::chrono::duration<double, std::milli>(ended - start).count());
                }
            }
        });
    }
    prepared.arrive_and_wait();
    const auto start = TClock::now();
    end = start + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(seconds));
    go.arrive_and_wait();
    for (auto& thread : threads)
        thread.join();
    row.seconds = std::chrono::duration<double>(end - start).count();
    row.tail = std::max(0.0, std::chrono::duration<double>(TClock::now() - end).count());
    return row;
}

double Percentile(std::vector<double>& sorted, double fraction) {
    if (sorted.empty()) return 0;
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(index, sorted.size() - 1)];
}

void PrintRow(const TRow& row) {
    long done = 0;
    long fewest = -1;
    std::vector<double> latencies;
    std::map<std::string, long> errors;
    for (const TTally& tally : row.tallies) {
        done += tally.done;
        fewest = fewest < 0 ? tally.done : std::min(fewest, tally.done);
        latencies.insert(latencies.end(), tally.latencies.begin(), tally.latencies.end());
        for (const auto& [kind, count] : tally.errors)
            errors[kind] += count;
    }
    std::sort(latencies.begin(), latencies.end());
    long errorCount = 0;
    std::string kinds;
    for (const auto& [kind, count] : errors) {
        errorCount += count;
        kinds += (kinds.empty() ? "" : "; ") + kind + " x" + std::to_string(count);
    }
    std::printf("| %-18s | %7d | %8ld | %9.0f | %7.2f | %7.2f | %8.1f | %6.2f | %10ld | %6ld | %s\n",
                row.name.c_str(), row.clients, done, static_cast<double>(done) / row.seconds,
                Percentile(latencies, 0.5), Percentile(latencies, 0.99),
                latencies.empty() ? 0.0 : latencies.back(), row.tail, fewest, errorCount, kinds.c_str());
    std::fflush(stdout);
}

// Runs `action` when the scope ends, also by an exception.
class TAtScopeEnd {
public:
    explicit TAtScopeEnd(std::function<void()> action) : action_(std::move(action)) {}
    ~TAtScopeEnd() { action_(); }
    TAtScopeEnd(const TAtScopeEnd&) = delete;
    TAtScopeEnd& operator=(const TAtScopeEnd&) = delete;

private:
    std::function<void()> action_;
};

// A temporary data root for the sample register, removed when the bench ends.
class TTemporaryDataHome {
public:
    TTemporaryDataHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmo-web-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        path_ = pattern;
        ::setenv("XDG_DATA_HOME", path_.c_str(), 1);
    }
    ~TTemporaryDataHome() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

private:
    std::filesystem::path path_;
};

// The card's page view and post timed on TWebApplication::Handle alone, on the calling thread, with an
// application and a session of their own (the names of `port`, which no socket serves here).
std::vector<TRow> HandleAlone(const TWebLimits& limits, int port, double seconds) {
    TWebApplication application([] { return std::make_unique<TWebCardForm>(nullptr); }, limits);
    application.ServeAt(port);
    TWebRequest request;
    request.Method = "GET";
    request.Path = "/";
    request.Host = "127.0.0.1:" + std::to_string(port);
    request.Client = "127.0.0.1";
    request.Query = "key=" + application.Key();
    const TWebResponse opened = application.Handle(request);
    if (opened.Status != 303)
        throw std::runtime_error("opening a session with Handle: status " + std::to_string(opened.Status));
    request.Query.clear();
    request.Cookie = opened.SetCookie.substr(0, opened.SetCookie.find(';'));

    const auto time = [&](const char* name, auto step) {
        TRow row{name, 1, 0, 0, std::vector<TTally>(1)};
        TTally& tally = row.tallies[0];
        const auto start = TClock::now();
        const auto end =
            start + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(seconds));
        while (TClock::now() < end) {
            const auto begun = TClock::now();
            if (step(tally)) {
                const auto ended = TClock::now();
                if (ended <= end) ++tally.done;
                tally.latencies.push_back(std::chrono::duration<double, std::milli>(ended - begun).count());
            }
        }
        row.seconds = std::chrono::duration<double>(end - start).count();
        row.tail = std::max(0.0, std::chrono::duration<double>(TClock::now() - end).count());
        return row;
    };
    const auto get = [&](TTally& tally, std::string* page) {
        TWebRequest get = request;
        const TWebResponse answer = application.Handle(get);
        if (answer.Status != 200) {
            ++tally.errors["GET: status " + std::to_string(answer.Status)];
            return false;
        }
        if (page) *page = answer.Body;
        return true;
    };
    std::vector<TRow> rows;
    rows.push_back(time("page view, Handle", [&](TTally& tally) { return get(tally, nullptr); }));

    std::string page;
    bool forward = true;
    TTally first;
    get(first, &page);
    rows.push_back(time("post, Handle", [&](TTally& tally) {
        TWebRequest post = request;
        post.Method = "POST";
        post.ContentType = "application/x-www-form-urlencoded";
        post.Body = PostBody(page, forward ? "NextButton" : "PriorButton");
        post.ContentLength = std::to_string(post.Body.size());
        const TWebResponse answer = application.Handle(post);
        const bool moved = answer.Status == 303;
        if (moved)
            forward = !forward;
        else
            ++tally.errors["POST: status " + std::to_string(answer.Status)];
        return get(tally, &page) && moved;
    }));
    rows.back().tallies[0].errors.insert(first.errors.begin(), first.errors.end());
    return rows;
}

int Bench(double seconds) {
    // The register's texts are Chinese; UTF-8 holds them whatever the locale names.
    SetAnsiCodePage("UTF-8");
    EnsureStudentRegister(kStudentRegisterFile);

    TWebLimits limits;
    limits.MaxSessions = kMaxClients;
    limits.MaxSessionsPerClient = kMaxClients;
    TWebApplication application([] { return std::make_unique<TWebCardForm>(nullptr); }, limits);
    TWebServer server(application, "127.0.0.1", 0);
    const int cardPort = server.Port();
    std::atomic<bool> stopCard = false;
    std::thread forms([&] { server.Run([&] { return stopCard.load(); }); });
    const TAtScopeEnd stopForms([&] {
        stopCard = true;
        forms.join();
    });

    // The sessions, opened one after another with the server's key; the first page gives the size.
    std::vector<TSession> sessions(kMaxClients);
    std::size_t pageBytes = 0;
    int opened = 0;
    for (TSession& session : sessions) {
        auto client = NewClient(cardPort);
        const auto answer = Get(*client, "/?key=" + application.Key(), HeadersFor(cardPort));
        if (!Answered(answer, 303)) {
            std::cerr << "web_bench: opening a session: " << ErrorOf(answer) << "\n";
            break;
        }
        const std::string setCookie = answer.result->get_header_value("Set-Cookie");
        session.cookie = setCookie.substr(0, setCookie.find(';'));
        const auto page = Get(*client, "/", HeadersFor(cardPort, session.cookie));
        if (!Answered(page, 200)) {
            std::cerr << "web_bench: the first page of a session: " << ErrorOf(page) << "\n";
            break;
        }
        if (pageBytes == 0) pageBytes = page.result->body.size();
        ++opened;
    }

    // The baselines: the library's server with its defaults, answering a page of the card's size, and the
    // same with TCP_NODELAY set, which sends the answer's body without waiting for the client to
    // acknowledge its header.
    const std::string staticPage(pageBytes, 'x');
    const auto answerStatic = [&staticPage](const httplib::Request&, httplib::Response& response) {
        response.set_content(staticPage, "text/html; charset=utf-8");
    };
    httplib::Server baseline, baselineNoDelay;
    baselineNoDelay.set_tcp_nodelay(true);
    baseline.Get("/", answerStatic);
    baselineNoDelay.Get("/", answerStatic);
    const int baselinePort = baseline.bind_to_any_port("127.0.0.1");
    const int noDelayPort = baselineNoDelay.bind_to_any_port("127.0.0.1");
    std::thread baselineThread([&] { baseline.listen_after_bind(); });
    std::thread noDelayThread([&] { baselineNoDelay.listen_after_bind(); });
    const TAtScopeEnd stopBaselines([&] {
        baseline.stop();
        baselineNoDelay.stop();
        baselineThread.join();
        noDelayThread.join();
    });

    std::printf("web_bench: %.1f s per case, %u cores, clients and servers in this process; the card's page: "
                "%zu bytes; %d sessions open\n\n",
                seconds, std::thread::hardware_concurrency(), pageBytes, opened);
    std::printf("| case               | clients |     done |     per s |  p50 ms |  p99 ms |   max ms | tail "
                "s | fewest one | errors | kinds\n");
    std::printf("|--------------------|--------:|---------:|----------:|--------:|--------:|---------:|------"
                "-:|-----------:|-------:|------\n");

    const auto nothingToPrepare = [](int, httplib::Client&, TTally&) { return true; };
    const auto recordError = [](TTally& tally, const TExchange& exchange, const char* what) {
        ++tally.errors[std::string(what) + ": " + ErrorOf(exchange)];
        return false;
    };
    int failed = opened == kMaxClients ? 0 : 1;

    if (opened == kMaxClients) {
        for (const int clients : kClientCounts) {
            const auto pageView = [&](int i, httplib::Client& client, TTally& tally) {
                const auto page =
                    Get(client, "/", HeadersFor(cardPort, sessions[static_cast<std::size_t>(i)].cookie));
                return Answered(page, 200) || recordError(tally, page, "GET");
            };
            PrintRow(RunCase("page view", cardPort, clients, seconds, nothingToPrepare, pageView));
        }

        // The latest page of each session, which the next post is made from.
        std::vector<std::string> pages(kMaxClients);
        for (const int clients : kClientCounts) {
            const auto fetch = [&](int i, httplib::Client& client, TTally& tally) {
                const auto page =
                    Get(client, "/", HeadersFor(cardPort, sessions[static_cast<std::size_t>(i)].cookie));
                if (!Answered(page, 200)) return recordError(tally, page, "GET");
                pages[static_cast<std::size_t>(i)] = page.result->body;
                return true;
            };
            const auto post = [&](int i, httplib::Client& client, TTally& tally) {
                TSession& session = sessions[static_cast<std::size_t>(i)];
                const std::string body = PostBody(pages[static_cast<std::size_t>(i)],
                                                  session.nextIsForward ? "NextButton" : "PriorButton");
                if (body.empty()) {
                    ++tally.errors["a page without a nonce"];
                    fetch(i, client, tally);
                    return false;
                }
                const auto posted = Post(client, HeadersFor(cardPort, session.cookie), body);
                const bool moved = Answered(posted, 303);
                if (moved)
                    session.nextIsForward = !session.nextIsForward;
                else
                    recordError(tally, posted, "POST");
                // The page after the post, or after a refusal the page to post from anew.
                const bool fetched = fetch(i, client, tally);
                return moved && fetched;
            };
            // The page to post from is fetched before the time starts, over a connection closed at once:
            // kept open, it would hold one of the server's pool threads while the client waits for the
            // others, and the server would close it after its idle time just as the first post goes out.
            const auto prepare = [&](int i, httplib::Client& client, TTally& tally) {
                const bool fetched = fetch(i, client, tally);
                client.stop();
                return fetched;
            };
            PrintRow(RunCase("post", cardPort, clients, seconds, prepare, post));
        }
    }

    for (const auto& [name, port] :
         {std::pair{"baseline", baselinePort}, std::pair{"baseline, no delay", noDelayPort}}) {
        for (const int clients : kClientCounts) {
            const auto get = [&, port = port](int, httplib::Client& client, TTally& tally) {
                const auto page = Get(client, "/", HeadersFor(port));
                return Answered(page, 200) || recordError(tally, page, "GET");
            };
            PrintRow(RunCase(name, port, clients, seconds, nothingToPrepare, get));
        }
    }

    // The card's own work, which the forms thread does for each request: TWebApplication::Handle called on
    // this thread, without HTTP, with an application and a session of its own.
    if (opened == kMaxClients) {
        for (TRow& row : HandleAlone(limits, cardPort, seconds))
            PrintRow(row);
    }

    return failed;
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 5;
    if (argc > 2 || (argc == 2 && (seconds = std::atof(argv[1])) <= 0)) {
        std::cerr << "usage: web_bench [SECONDS per case, default 5]\n";
        return 2;
    }
    std::signal(SIGPIPE, SIG_IGN);
    try {
        // Before anything reads the data root.
        TTemporaryDataHome home;
        return Bench(seconds);
    } catch (const std::exception& error) {
        std::cerr << "web_bench: " << error.what() << "\n";
        return 1;
    }
}
