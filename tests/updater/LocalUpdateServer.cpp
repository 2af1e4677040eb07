#include "tests/updater/LocalUpdateServer.h"

#include "foundation/update/UpdateManifest.h"
#include "tests/common/FileText.h"
#include "tests/common/TestSandbox.h"
#include "tests/netlayer/support/RunProgram.h"

#include <filesystem>
#include <netinet/in.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

namespace updater_test {

using testing_support::ReadFile;
using testing_support::WriteFile;

namespace {

void OpenSsl(const std::vector<std::string>& args) {
    auto run = netlayer_test::RunProgram("/usr/bin/openssl", args);
    if (run.exitCode != 0)
        throw std::runtime_error("openssl: " + run.errors);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TestCertificates::TestCertificates(const std::string& folder)
    : caFile(folder + "/ca.pem"), certFile(folder + "/server.pem"),
      keyFile(folder + "/server.key") {
    const std::string caKey = folder + "/ca.key";
    const std::string request = folder + "/server.csr";
    const std::string extensions = folder + "/server.ext";
    OpenSsl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-days", "1", "-subj", "/CN=Vigilor Test CA", "-keyout", caKey, "-out", caFile});
    OpenSsl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-subj",
             "/CN=localhost", "-keyout", keyFile, "-out", request});
    WriteFile(extensions, "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
    OpenSsl({"x509", "-req", "-in", request, "-CA", caFile, "-CAkey", caKey, "-CAcreateserial",
             "-days", "1", "-extfile", extensions, "-out", certFile});
}

LocalUpdateServer::LocalUpdateServer(std::string folder, Options options)
    : folder_(std::move(folder)), scheme_(options.tls ? "https" : "http") {
    ::mkdir(folder_.c_str(), 0755);
    std::vector<std::string> args{testing_support::SourcePath("tests/updater/update_server.py"),
                                  folder_};
    if (options.tls)
        args.insert(args.end(), {"--tls", options.tls->certFile, options.tls->keyFile});
    if (!options.proxyCredentials.empty())
        args.insert(args.end(), {"--proxy", options.proxyCredentials});
    program_ = std::make_unique<netlayer_test::BackgroundProgram>("/usr/bin/python3", args);
    if (!program_->WaitForLine("port "))
        throw std::runtime_error("the update server did not start: " + program_->Output());
    port_ = std::stoi(program_->Output().substr(program_->Output().find("port ") + 5));
}

std::string LocalUpdateServer::Url(const std::string& path) const {
    return scheme_ + "://127.0.0.1:" + std::to_string(port_) + path;
}

void LocalUpdateServer::Script(const std::string& text) const {
    WriteFile(folder_ + "/script.txt", text);
}

void LocalUpdateServer::AddFile(const std::string& name, const std::string& content,
                                const testing_support::SigningKey* key) {
    WriteFile(folder_ + "/" + name, content);
    if (key) {
        key->Sign(folder_ + "/" + name);
        List(name, *key);
    }
}

void LocalUpdateServer::List(const std::string& name, const testing_support::SigningKey& key,
                             std::string savedName) {
    const std::filesystem::path served(name);
    const std::string folder = served.parent_path().string();
    if (savedName.empty())
        savedName = served.filename().string();
    std::int64_t size = 0;
    std::string digest;
    if (!foundation::FileDigest(folder_ + "/" + name, size, digest))
        throw std::runtime_error("cannot read " + name);
    std::vector<std::string>& lines = lists_[folder];
    lines.push_back(savedName + "\t" + std::to_string(size) + "\t" + digest);
    std::string text = "serial\t" + std::to_string(serial_) + "\r\n";
    for (const std::string& line : lines)
        text += line + "\r\n";
    WriteList(folder, text, key);
}

void LocalUpdateServer::WriteList(const std::string& folder, const std::string& text,
                                  const testing_support::SigningKey& key) const {
    const std::string path = folder_ + "/" + (folder.empty() ? "" : folder + "/") + "update.man";
    WriteFile(path, text);
    key.Sign(path);
}

void LocalUpdateServer::Rules(const std::string& json) const {
    WriteFile(folder_ + "/rules.json", json);
}

std::vector<std::string> LocalUpdateServer::Hits() const {
    return Lines(ReadFile(folder_ + "/hits.log"));
}

std::string LocalUpdateServer::PostBody(int n) const {
    return ReadFile(folder_ + "/post-" + std::to_string(n) + ".bin");
}

std::string LocalUpdateServer::PostType(int n) const {
    return ReadFile(folder_ + "/post-" + std::to_string(n) + ".type");
}

std::vector<std::string> LocalUpdateServer::ProxyLog() const {
    return Lines(ReadFile(folder_ + "/proxy.log"));
}

int ClosedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

ZipWriter::ZipWriter(std::string path) : path_(std::move(path)) {}

ZipWriter& ZipWriter::File(const std::string& name, const std::string& content) {
    entries_.push_back({name, content});
    return *this;
}

ZipWriter& ZipWriter::SignedFile(const std::string& name, const std::string& content,
                                 const testing_support::SigningKey& key) {
    File(name, content);
    return File(name + ".sig", key.Signature(content));
}

ZipWriter& ZipWriter::Symlink(const std::string& name, const std::string& target) {
    entries_.push_back({name, target, true});
    return *this;
}

ZipWriter& ZipWriter::Folder(const std::string& name) {
    entries_.push_back({name, "", false, true});
    return *this;
}

ZipWriter& ZipWriter::LyingFile(const std::string& name, const std::string& content,
                                std::uint32_t declaredSize,
                                const testing_support::SigningKey& key) {
    entries_.push_back({name, content, false, false, declaredSize});
    return File(name + ".sig", key.Signature(content));
}

// Writes the stated sizes of lying entries into their local and central
// headers (uncompressed size at offsets 22 and 24).
void ZipWriter::StateSizes() const {
    std::string bytes = ReadFile(path_);
    auto put32 = [&bytes](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    auto get32 = [&bytes](std::size_t at) {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
        return value;
    };
    for (const Entry& entry : entries_) {
        if (entry.declared < 0)
            continue;
        const std::string central = std::string("PK\x01\x02", 4);
        for (std::size_t at = bytes.find(central); at != std::string::npos;
             at = bytes.find(central, at + 4)) {
            const std::uint32_t nameLength = get32(at + 28) & 0xFFFF;
            if (bytes.compare(at + 46, nameLength, entry.name) != 0)
                continue;
            put32(at + 24, static_cast<std::uint32_t>(entry.declared));
            put32(get32(at + 42) + 22, static_cast<std::uint32_t>(entry.declared));
        }
    }
    WriteFile(path_, bytes);
}

void ZipWriter::Close() {
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path());
    int error = 0;
    zip_t* zip = zip_open(path_.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        throw std::runtime_error("zip_open " + path_);
    for (const Entry& entry : entries_) {
        zip_int64_t index;
        if (entry.folder) {
            index = zip_dir_add(zip, entry.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t* source =
                zip_source_buffer(zip, entry.content.data(), entry.content.size(), 0);
            index = zip_file_add(zip, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        }
        if (index < 0)
            throw std::runtime_error("zip entry " + entry.name + ": " + zip_strerror(zip));
        if (entry.symlink)
            zip_file_set_external_attributes(zip, index, 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
    if (zip_close(zip) != 0)
        throw std::runtime_error("zip_close " + path_);
    StateSizes();
}

} // namespace updater_test
