#include "agent/WordListExport.h"

#include "foundation/core/Exception.h"
#include "foundation/core/Tekst.h"
#include "netfilter/wordsearch/FilterLists.h"
#include "platform/codepage/Codepage.h"
#include "platform/registry/SystemSettings.h"
#include "platform/sysroot/DescriptorIo.h"

#include <cerrno>
#include <exception>
#include <fstream>
#include <optional>
#include <span>
#include <stdlib.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace agent {
namespace {

// The lines of every row of Words; after a failure, the rows read until then
// and the exception. The rows are converted to Windows-1250 in one piece,
// each ended by a NUL, which no text of the database holds.
std::string ReadLines(platform::db::Table& Words, std::string_view Key,
                      std::exception_ptr& failure) {
    std::string rows;
    try {
        Words.First();
        for (int row = 0, count = Words.RecordCount(); row < count; ++row) {
            rows += Words.FieldByName("word").AsString() + '\t' +
                    Words.FieldByName("category").AsString() + '\t' +
                    Words.FieldByName("flag").AsString() + '\0';
            Words.Next();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    std::string cp1250 = platform::ToCp1250(rows);
    std::string lines;
    lines.reserve(cp1250.size() * 2 + cp1250.size() / 4);
    for (std::size_t start = 0; start < cp1250.size();) {
        std::size_t end = cp1250.find('\0', start);
        lines += foundation::XorHexEncode(Key, std::string_view(cp1250).substr(start, end - start));
        lines += "\r\n";
        start = end + 1;
    }
    return lines;
}

void SaveLines(const std::string& text, const std::string& fileName) {
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    if (!out || ::chmod(fileName.c_str(), 0644) != 0)
        throw std::system_error(errno, std::generic_category(),
                                "Cannot write \"" + fileName + "\"");
}

// Writes a new file beside fileName and renames it over fileName: a program
// that has the former file mapped keeps it whole. The file reaches the disk
// before the rename, so after a crash the name holds the former file or the
// new one, whole: the filter checks only where its tables lie.
void SaveImage(std::span<const std::byte> bytes, const std::string& fileName) {
    std::string temporary = fileName + ".XXXXXX";
    platform::Descriptor file(::mkstemp(temporary.data()));
    auto fail = [&](int error) {
        ::unlink(temporary.c_str());
        throw std::system_error(error, std::generic_category(),
                                "Cannot write \"" + fileName + "\"");
    };
    if (file.Get() < 0)
        throw std::system_error(errno, std::generic_category(),
                                "Cannot write \"" + fileName + "\"");
    if (!platform::WriteFully(file.Get(), bytes.data(), bytes.size()) ||
        ::fchmod(file.Get(), 0644) != 0 || ::fsync(file.Get()) != 0)
        fail(errno);
    file.Reset(-1);
    if (::rename(temporary.c_str(), fileName.c_str()) != 0)
        fail(errno);
}

} // namespace

// The filter library decodes with the same setting and refuses any other
// length, so a file written with a wrong key would only be lost on it.
std::string WordListKey() {
    std::optional<std::string> key = platform::ReadInstallSetting(kWordListKeySetting);
    if (!key || key->size() != kWordListKeyLength)
        throw foundation::Exception(std::string("The installation setting \"") +
                                    kWordListKeySetting + "\" is missing or not " +
                                    std::to_string(kWordListKeyLength) + " characters long");
    return *key;
}

std::string EncodeWordLine(std::string_view Key, const std::string& Word,
                           const std::string& Category, const std::string& Flag) {
    return foundation::XorHexEncode(Key, platform::ToCp1250(Word + '\t' + Category + '\t' + Flag));
}

bool TWordListExport::ReadIfChanged(platform::db::Database& Database, platform::db::Table& Words,
                                    std::string_view Key, std::exception_ptr& failure) {
    std::int64_t version = Database.DataVersion();
    if (dataVersion_ == version && key_ == Key)
        return true;
    Forget();
    {
        platform::db::ReadBatch oneSnapshot(Database);
        lines_ = ReadLines(Words, Key, failure);
    }
    if (failure)
        return false;
    key_ = Key;
    dataVersion_ = version;
    return true;
}

void TWordListExport::Export(platform::db::Database& Database, platform::db::Table& Words,
                             std::string_view Key, const std::string& FileName) {
    std::exception_ptr failure;
    if (!ReadIfChanged(Database, Words, Key, failure)) {
        // The lines read until the failure are still written.
        SaveLines(lines_, FileName);
        Forget();
        std::rethrow_exception(failure);
    }
    SaveLines(lines_, FileName);
}

std::optional<platform::FileIdentity>
TWordListExport::ExportCompiled(platform::db::Database& Database, platform::db::Table& Words,
                                std::string_view Key, const std::string& FileName) {
    std::exception_ptr failure;
    if (!ReadIfChanged(Database, Words, Key, failure)) {
        Forget();
        std::rethrow_exception(failure);
    }
    if (compiled_ && compiledName_ == FileName && IdentityOf(FileName) == compiled_)
        return compiled_;
    netfilter::FilterLists lists;
    lists.AddEveryWordFileText(lines_, key_);
    SaveImage(lists.CompiledList()->Bytes(), FileName);
    compiled_ = IdentityOf(FileName);
    compiledName_ = FileName;
    return compiled_;
}

std::optional<platform::FileIdentity> TWordListExport::IdentityOf(const std::string& FileName) {
    struct stat status {};
    if (::lstat(FileName.c_str(), &status) != 0)
        return std::nullopt;
    return platform::IdentityOf(status);
}

void TWordListExport::Forget() {
    key_.clear();
    lines_.clear();
    dataVersion_.reset();
    compiled_.reset();
}

} // namespace agent
