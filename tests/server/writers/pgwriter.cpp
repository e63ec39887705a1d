// A writer of the many-writers tests (test_writers.cpp): opens a register on a server and posts into it in
// a loop, inserts mostly, and updates and deletes of its own records, until its time is up.
//
//     pgwriter CONNINFO REGISTER WRITER SECONDS
//
// Every post is announced on stdout before it is sent and reported when it is acknowledged, a line each,
// flushed at once, so that whoever reads the log knows which posts were acknowledged and which one, at
// most, was in flight when the writer stopped:
//
//     > I               an insert is sent          I <id> <key> <value>   acknowledged
//     > U <id>          an update of record id     U <id> <key> <value>   acknowledged
//     > D <id>          a delete of record id      D <id>                 acknowledged
//
// Keys are the writer's own ("W<writer>-<n>"), so that writers never refuse each other's keys. Exit
// status: 0 when the time was up, 2 after an IOError (a lost server), 1 after any other error, 3 for a
// wrong command line; the error, naming the register, on stderr.
#include "engine/server/store.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using velmo::TRecord;
using velmo::TServerStore;
using velmo::TStatus;

void Say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

int Failed(const TStatus& status) {
    std::fprintf(stderr, "pgwriter: %s\n", status.Message().c_str());
    return status.code() == TStatus::Code::IOError ? 2 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: pgwriter CONNINFO REGISTER WRITER SECONDS\n");
        return 3;
    }
    const std::string registerName = argv[2];
    const std::string writer = argv[3];
    const velmo::TRegisterAddress address{argv[1], registerName, "register '" + registerName + "'"};
    std::unique_ptr<TServerStore> store;
    if (TStatus st = TServerStore::Open(address, velmo::TOpenMode::ReadWrite, &store); !st.ok()) return Failed(st);
    store->SetBlockSize(4); // many splits and merges between the writers

    std::mt19937 random(static_cast<unsigned>(std::atoi(argv[3])));
    std::vector<TRecord> mine; // live records of this writer, as last written
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(std::atoi(argv[4]));
    for (long n = 0; std::chrono::steady_clock::now() < until; ++n) {
        const unsigned dice = random() % 100;
        const std::string value = "v" + std::to_string(n);
        if (mine.size() < 5 || dice < 70) {
            const std::string key = "W" + writer + "-" + std::to_string(n);
            Say("> I");
            TRecord r;
            if (TStatus st = store->Insert({key, value}, &r); !st.ok()) return Failed(st);
            Say("I " + std::to_string(r.Id) + " " + key + " " + value);
            mine.push_back(r);
            continue;
        }
        const std::size_t which = random() % mine.size();
        TRecord& r = mine[which];
        if (dice < 85) {
            // Every other update moves the record to a new key: between blocks, often.
            const std::string key = dice % 2 ? "W" + writer + "-" + std::to_string(n) : r.Values[0];
            Say("> U " + std::to_string(r.Id));
            TRecord updated;
            if (TStatus st = store->Update(r, {key, value}, &updated); !st.ok()) return Failed(st);
            Say("U " + std::to_string(r.Id) + " " + key + " " + value);
            r = updated;
        } else {
            Say("> D " + std::to_string(r.Id));
            if (TStatus st = store->Remove(r); !st.ok()) return Failed(st);
            Say("D " + std::to_string(r.Id));
            mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(which));
        }
    }
    return 0;
}
