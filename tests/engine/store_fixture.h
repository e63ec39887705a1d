// The engine's tests run over both stores: a record file and a register on a PostgreSQL server. A fixture
// deriving from StoreTest is instantiated once per store kind:
//
//     TEST_P(FileDataSetTest, ...) { ... AccessName("students.XDB") ... }
//     INSTANTIATE_TEST_SUITE_P(Stores, FileDataSetTest, StoreKinds(), StoreKindName);
//
// which names the tests ".../File" and ".../Server". The server's instances share one cluster per test
// process (SharedPgCluster) and skip when no server can start; every test gets registers of its own,
// named after it. Tests of what only files have stay on the file (a fixture overriding Kind()). A build
// without the server store (VELMO_SERVER_STORE undefined) instantiates the file's alone.
#pragma once

#ifdef VELMO_SERVER_STORE
#include "tests/support/pgcluster.h"
#endif

#include <gtest/gtest.h>
#include <string>

namespace velmo::testing {

enum class TStoreKind { File, Server };

// How a register address that names no register is refused: by the server store, which reads it, or by a
// build without one.
#ifdef VELMO_SERVER_STORE
inline constexpr char kBadRegisterAddress[] = "The register address is not valid";
#else
inline constexpr char kBadRegisterAddress[] = "The register address is refused: this build opens no registers on a server";
#endif

inline auto StoreKinds() {
#ifdef VELMO_SERVER_STORE
    return ::testing::Values(TStoreKind::File, TStoreKind::Server);
#else
    return ::testing::Values(TStoreKind::File);
#endif
}

inline std::string StoreKindName(const ::testing::TestParamInfo<TStoreKind>& info) {
    return info.param == TStoreKind::File ? "File" : "Server";
}

class StoreTest : public ::testing::TestWithParam<TStoreKind> {
protected:
    void SetUp() override {
        if (Kind() != TStoreKind::Server) return;
#ifdef VELMO_SERVER_STORE
        if (const std::string why = testsupport::PgClusterUnavailable(); !why.empty()) GTEST_SKIP() << why;
#else
        GTEST_SKIP() << "this build opens no registers on a server";
#endif
    }

    // The store this test runs over.
    virtual TStoreKind Kind() const { return GetParam(); }

    // The name of this test's register `name` (unique to the test and its parameter, so tests never see
    // each other's registers), and its address on the shared cluster.
    static std::string RegisterName(const std::string& name) {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        return std::string(test->test_suite_name()) + "." + test->name() + " " + name;
    }
#ifdef VELMO_SERVER_STORE
    static std::string RegisterAddress(const std::string& name) {
        return testsupport::SharedPgCluster().RegisterAddress(RegisterName(name));
    }

    // Runs `sql` in the register `name` (its tables unqualified, as in a file) and answers the first value.
    static std::string RegisterValue(const std::string& name, const std::string& sql) {
        const testsupport::PgCluster& cluster = testsupport::SharedPgCluster();
        return cluster.Query("SET search_path TO " + cluster.RegisterSchema(RegisterName(name)) + "; " + sql);
    }
#else
    static std::string RegisterAddress(const std::string&) { return {}; }
    static std::string RegisterValue(const std::string&, const std::string&) { return {}; }
#endif
};

} // namespace velmo::testing
