#pragma once

#include "tests/common/SigningKey.h"
#include "tests/netlayer/support/BackgroundProgram.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace updater_test {

// Certificates made for one test with openssl: a test CA and a server
// certificate it signed for 127.0.0.1 and localhost.
struct TestCertificates {
    explicit TestCertificates(const std::string& folder);
    std::string caFile;
    std::string certFile;
    std::string keyFile;
};

// tests/updater/update_server.py serving a folder of prepared updates on
// 127.0.0.1: the answer to the POST is the folder's "script.txt".
class LocalUpdateServer {
public:
    struct Options {
        const TestCertificates* tls = nullptr; // HTTPS with these certificates
        std::string proxyCredentials;          // "user:password": a proxy instead
    };
    LocalUpdateServer(std::string folder, Options options);
    explicit LocalUpdateServer(std::string folder) : LocalUpdateServer(std::move(folder), {}) {}

    int Port() const { return port_; }
    const std::string& Folder() const { return folder_; }
    // http(s)://127.0.0.1:port + path
    std::string Url(const std::string& path) const;

    void Script(const std::string& text) const;
    // A served file; signed with key when given, and then also on the signed
    // list of its folder under its own name.
    void AddFile(const std::string& name, const std::string& content,
                 const testing_support::SigningKey* key);
    // Puts the served file name (below the folder) on the signed list
    // "update.man" of its folder, saved as savedName (its own name when
    // empty), with its current size and SHA-256; the list is signed with key.
    void List(const std::string& name, const testing_support::SigningKey& key,
              std::string savedName = "");
    // The serial the lists written from now on carry (1 at the start).
    void SetSerial(std::uint64_t serial) { serial_ = serial; }
    // The list of folder (below the server's) written as text, signed with key.
    void WriteList(const std::string& folder, const std::string& text,
                   const testing_support::SigningKey& key) const;
    // rules.json (see update_server.py).
    void Rules(const std::string& json) const;
    // "METHOD PATH" of each request, in order.
    std::vector<std::string> Hits() const;
    // The body and the Content-Type of the n-th POST (from 1).
    std::string PostBody(int n) const;
    std::string PostType(int n) const;
    // proxy.log's lines.
    std::vector<std::string> ProxyLog() const;

private:
    std::string folder_;
    std::string scheme_;
    std::unique_ptr<netlayer_test::BackgroundProgram> program_;
    int port_ = 0;
    std::uint64_t serial_ = 1;
    // Each folder's listed files: "name<TAB>size<TAB>digest".
    std::map<std::string, std::vector<std::string>> lists_;
};

// A loopback port where nothing listens.
int ClosedPort();

// A ZIP archive written with libzip; entries are added in order.
class ZipWriter {
public:
    explicit ZipWriter(std::string path);
    ZipWriter& File(const std::string& name, const std::string& content);
    // The entry and its signature entry name + ".sig".
    ZipWriter& SignedFile(const std::string& name, const std::string& content,
                          const testing_support::SigningKey& key);
    ZipWriter& Symlink(const std::string& name, const std::string& target);
    ZipWriter& Folder(const std::string& name);
    // An entry (with its signature) whose headers state declaredSize instead
    // of the content's size.
    ZipWriter& LyingFile(const std::string& name, const std::string& content,
                         std::uint32_t declaredSize, const testing_support::SigningKey& key);
    void Close();

private:
    struct Entry {
        std::string name;
        std::string content;
        bool symlink = false;
        bool folder = false;
        std::int64_t declared = -1; // the headers' size when >= 0
    };
    void StateSizes() const;
    std::string path_;
    std::vector<Entry> entries_;
};

} // namespace updater_test
