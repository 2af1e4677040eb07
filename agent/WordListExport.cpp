#include "agent/WordListExport.h"

#include "foundation/core/Exception.h"
#include "foundation/core/Tekst.h"
#include "platform/codepage/Codepage.h"
#include "platform/registry/SystemSettings.h"

#include <cerrno>
#include <exception>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <system_error>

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

void TWordListExport::Export(platform::db::Database& Database, platform::db::Table& Words,
                             std::string_view Key, const std::string& FileName) {
    std::int64_t version = Database.DataVersion();
    if (dataVersion_ != version || key_ != Key) {
        Forget();
        std::exception_ptr failure;
        {
            platform::db::ReadBatch oneSnapshot(Database);
            lines_ = ReadLines(Words, Key, failure);
        }
        if (failure) {
            // The lines read until the failure are still written.
            SaveLines(lines_, FileName);
            Forget();
            std::rethrow_exception(failure);
        }
        key_ = Key;
        dataVersion_ = version;
    }
    SaveLines(lines_, FileName);
}

void TWordListExport::Forget() {
    key_.clear();
    lines_.clear();
    dataVersion_.reset();
}

} // namespace agent
