// A register reached over TLS, as an office's administrator sets it up: a server whose certificate a
// certificate authority of the office signed, and an address that asks for the server's name to be
// checked against that authority (sslmode=verify-full). Certificates are made by the test with openssl.
#include "engine/server/store.h"
#include "engine/storeaddress.h"

#include "tests/support/pgcluster.h"
#include "tests/support/programrun.h"
#include "tests/support/statusassert.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace velmo {
namespace {

namespace fs = std::filesystem;
using Code = TStatus::Code;
using testsupport::PgCluster;
using testsupport::RunProgram;

class ServerTlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = testsupport::PgClusterUnavailable(); !why.empty()) GTEST_SKIP() << why;
        if (access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "openssl is not installed";
        folder_ = fs::temp_directory_path() / ("velmo-tls-" + std::to_string(getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        MakeAuthority("office-ca");
        MakeAuthority("other-ca");
        // The server's certificate, for the names the desktops use, signed by the office's authority.
        std::ofstream(folder_ / "names.cnf") << "subjectAltName = DNS:localhost, IP:127.0.0.1\n";
        Openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                 "server.key", "-out", "server.csr", "-subj", "/CN=localhost"});
        Openssl({"x509", "-req", "-in", "server.csr", "-CA", "office-ca.crt", "-CAkey", "office-ca.key",
                 "-CAcreateserial", "-out", "server.crt", "-days", "2", "-extfile", "names.cnf"});
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    // Runs openssl in the test's folder (the arguments are the test's own).
    void Openssl(const std::vector<std::string>& args) {
        std::string command = "cd " + testsupport::ShellQuote(folder_.string()) + " && openssl";
        for (const std::string& a : args)
            command += " " + testsupport::ShellQuote(a);
        ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
    }
    void MakeAuthority(const std::string& name) {
        Openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                 name + ".key", "-out", name + ".crt", "-days", "2", "-subj", "/CN=" + name});
    }
    // The register's address over TCP to 127.0.0.1, by the name `host`, checking the server against
    // `authority`'s certificate.
    TRegisterAddress Address(const PgCluster& cluster, const std::string& host, const std::string& authority) {
        TRegisterAddress address;
        const TStatus st = ParseRegisterAddress(
            "postgresql://velmo@" + host + ":" + std::to_string(cluster.TcpPort()) +
                "/velmo?hostaddr=127.0.0.1&register=students&sslmode=verify-full&sslrootcert=" +
                (folder_ / (authority + ".crt")).string(),
            &address);
        EXPECT_TRUE(st.ok()) << st.Message();
        return address;
    }

    fs::path folder_;
};

TEST_F(ServerTlsTest, VerifyFullAcceptsTheOfficesServerAndRefusesAnyOther) {
    const PgCluster cluster(PgCluster::Options{}, PgCluster::Tls{folder_ / "server.crt", folder_ / "server.key"});
    std::unique_ptr<TServerStore> store;
    ASSERT_OK(TServerStore::Create(Address(cluster, "localhost", "office-ca"), {{"學號", 8, true, false, true}}, &store));
    ASSERT_OK(store->Insert({"S1"}, nullptr));
    EXPECT_EQ(cluster.Query("SELECT count(*) FROM pg_stat_ssl s JOIN pg_stat_activity a USING (pid)"
                            " WHERE s.ssl AND a.application_name = 'velmodb'"),
              "1");

    struct TCase {
        const char* what;
        std::string host, authority;
        std::string says;
    };
    const std::vector<TCase> refused = {
        {"a certificate another authority signed", "localhost", "other-ca", "certificate verify failed"},
        {"a name the certificate does not hold", "elsewhere.example", "office-ca", "does not match"},
    };
    for (const TCase& c : refused) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<TServerStore> other;
        const TStatus st = TServerStore::Open(Address(cluster, c.host, c.authority), TOpenMode::AsAllowed, &other);
        EXPECT_EQ(st.code(), Code::IOError) << st.Message();
        EXPECT_NE(st.Message().find(c.says), std::string::npos) << st.Message();
        EXPECT_NE(st.Message().find("Cannot connect to register 'students'"), std::string::npos) << st.Message();
    }
}

} // namespace
} // namespace velmo
