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

void WriteWordList(platform::db::Table& Words, std::string_view Key, const std::string& FileName) {
    std::string text;
    std::exception_ptr failure;
    try {
        Words.First();
        for (int row = 0, count = Words.RecordCount(); row < count; ++row) {
            text += EncodeWordLine(Key, Words.FieldByName("word").AsString(),
                                   Words.FieldByName("category").AsString(),
                                   Words.FieldByName("flag").AsString());
            text += "\r\n";
            Words.Next();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    SaveLines(text, FileName);
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace agent
