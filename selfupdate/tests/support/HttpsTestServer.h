#pragma once

#include <string>
#include <sys/types.h>

namespace selfupdate::test {

// A real HTTPS server on loopback for tests: makes a throw-away CA and a server
// certificate for 127.0.0.1/localhost with openssl in a private temp folder, then runs
// https_test_server.py (routes listed in its header) on free ports. rootDir() is the
// served folder; put packages in rootDir()/packages to see them in /catalog.json.
class HttpsTestServer
{
public:
    HttpsTestServer();
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    // Throws std::runtime_error when the certificates or the server cannot be made.
    void start();
    void stop();

    std::string baseUrl() const;     // https://127.0.0.1:<port>
    std::string httpBaseUrl() const; // http://127.0.0.1:<port> (same routes, no TLS)
    std::string url(const std::string& path) const { return baseUrl() + path; }
    std::string caFile() const;      // trust anchor that signed the server certificate
    std::string rogueCaFile() const; // an unrelated CA: verification with it must fail
    std::string rootDir() const;
    std::string workDir() const { return workDir_; }

    // Writes a file below rootDir() (parent folders created); returns its full path.
    std::string writeFile(const std::string& relativePath, const std::string& content) const;

private:
    void makeCertificates() const;
    void launch();

    std::string workDir_;
    pid_t pid_ = -1;
    int httpsPort_ = 0;
    int httpPort_ = 0;
};

// Runs a program (no shell) with stdout and stderr discarded; returns its exit status or -1.
int runProgram(const std::string& program, const std::initializer_list<std::string>& args);

// The SHA-256 of a file as the independent tool sha256sum computes it (64 hex digits),
// for expectations that must not come from the code under test. Empty on failure.
std::string sha256sumOf(const std::string& path);

} // namespace selfupdate::test
