#include "tests/helpdesk/HelpCodeScanner.h"

#include "tests/common/FileText.h"

#include <filesystem>
#include <regex>
#include <set>

namespace helpdesk_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBaseDialog = "T_frmStdDlg";

bool IsSource(const fs::path& file) {
    const std::string extension = file.extension().string();
    return extension == ".cpp" || extension == ".h" || extension == ".ui";
}

std::string Place(const fs::path& file, const std::string& text, std::ptrdiff_t offset,
                  const std::string& root) {
    const auto line = 1 + std::count(text.begin(), text.begin() + offset, '\n');
    return fs::relative(file, root).string() + ":" + std::to_string(line);
}

std::vector<fs::path> SourceFiles(const std::string& root,
                                  const std::vector<std::string>& folders) {
    std::vector<fs::path> files;
    for (const auto& folder : folders) {
        const fs::path dir = fs::path(root) / folder;
        if (!fs::is_directory(dir))
            continue;
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (entry.is_regular_file() && IsSource(entry.path()))
                files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

void FindInText(const fs::path& file, const std::string& text, const std::string& root,
                std::map<std::string, std::string>& codes) {
    // "idh_" codes anywhere: literals, returned codes, links of a label.
    static const std::regex idh(R"((?:^|[^A-Za-z0-9_])(idh_[A-Za-z0-9_]+))");
    // A string literal handed to a help call.
    static const std::regex call(
        R"re(\b(?:\w*Help\w*|ShowTopicByStr)\s*\(\s*(?:QStringLiteral\s*\(\s*|QString::fromLatin1\s*\(\s*)?"([^"\\]+)")re");
    for (const std::regex* pattern : {&idh, &call})
        for (std::sregex_iterator it(text.begin(), text.end(), *pattern), end; it != end; ++it)
            codes.emplace((*it)[1].str(), Place(file, text, it->position(1), root));
}

// The classes of the dialog folders derived (at any depth) from the base
// dialog, with where each is declared.
void FindDialogs(const std::string& root, const std::vector<std::string>& folders,
                 std::map<std::string, std::string>& codes) {
    static const std::regex declaration(
        R"(\bclass\s+(\w+)\s*(?:final\s*)?:\s*public\s+(?:\w+::)*(\w+))");
    std::map<std::string, std::pair<std::string, std::string>> baseOf; // class: base, place
    for (const fs::path& file : SourceFiles(root, folders)) {
        if (file.extension() != ".h")
            continue;
        const std::string text = testing_support::ReadFile(file.string());
        for (std::sregex_iterator it(text.begin(), text.end(), declaration), end; it != end; ++it)
            baseOf[(*it)[1].str()] = {(*it)[2].str(), Place(file, text, it->position(1), root)};
    }
    for (const auto& [name, declared] : baseOf) {
        std::set<std::string> seen{name};
        std::string base = declared.first;
        while (base != kBaseDialog && baseOf.count(base) && seen.insert(base).second)
            base = baseOf.at(base).first;
        // The base dialogs themselves ("T_...") are no window of their own.
        if (base == kBaseDialog && name.rfind("T_", 0) != 0 && name.size() > 1 && name[0] == 'T')
            codes.emplace(name.substr(1), declared.second);
    }
}

} // namespace

std::map<std::string, std::string> FindHelpCodes(const std::string& SourceRoot,
                                                 const HelpCodeScan& Scan) {
    std::map<std::string, std::string> codes;
    for (const fs::path& file : SourceFiles(SourceRoot, Scan.Folders))
        FindInText(file, testing_support::ReadFile(file.string()), SourceRoot, codes);
    FindDialogs(SourceRoot, Scan.DialogFolders, codes);
    return codes;
}

} // namespace helpdesk_test
