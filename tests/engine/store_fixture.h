// The engine's tests run over both stores: a record file and a register on a PostgreSQL server. A fixture
// deriving from StoreTest is instantiated once per store kind:
//
//     TEST_P(FileDataSetTest, ...) { ... AccessName("students.XDB") ... }
//     INSTANTIATE_TEST_SUITE_P(Stores, FileDataSetTest, StoreKinds(), StoreKindName);
//
// which names the tests ".../File" and ".../Server". The server's instances share one cluster per test
// process (SharedPgCluster) and skip when no server can start; every test gets registers of its own,
// named after it. Tests of what only files have stay on the file (a fixture overriding Kind()).
#pragma once

#include "tests/support/pgcluster.h"

#include <gtest/gtest.h>
#include <string>

namespace velmo::testing {

enum class TStoreKind { File, Server };

inline auto StoreKinds() {
    return ::testing::Values(TStoreKind::File, TStoreKind::Server);
}

inline std::string StoreKindName(const ::testing::TestParamInfo<TStoreKind>& info) {
    return info.param == TStoreKind::File ? "File" : "Server";
}

class StoreTest : public ::testing::TestWithParam<TStoreKind> {
protected:
    void SetUp() override {
        if (Kind() != TStoreKind::Server) return;
        if (const std::string why = testsupport::PgClusterUnavailable(); !why.empty()) GTEST_SKIP() << why;
    }

    // The store this test runs over.
    virtual TStoreKind Kind() const { return GetParam(); }

    // The name of this test's register `name` (unique to the test and its parameter, so tests never see
    // each other's registers), and its address on the shared cluster.
    static std::string RegisterName(const std::string& name) {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        return std::string(test->test_suite_name()) + "." + test->name() + " " + name;
    }
    static std::string RegisterAddress(const std::string& name) {
        return testsupport::SharedPgCluster().RegisterAddress(RegisterName(name));
    }

    // Runs `sql` in the register `name` (its tables unqualified, as in a file) and answers the first value.
    static std::string RegisterValue(const std::string& name, const std::string& sql) {
        const testsupport::PgCluster& cluster = testsupport::SharedPgCluster();
        std::string quoted;
        for (char c : RegisterName(name))
            quoted += c == '\'' ? std::string("''") : std::string(1, c);
        const std::string id = cluster.Query("SELECT id FROM velmo.registers WHERE name = '" + quoted + "'");
        return cluster.Query("SET search_path TO velmo_r" + id + "; " + sql);
    }
};

} // namespace velmo::testing
