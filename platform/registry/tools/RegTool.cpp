// vigilor-reg: reads and writes registry values for set-up scripts.
//
// Exit codes: 0 done, 1 key or value not found, 2 wrong command line,
// 3 registry error (message on stderr).
#include "platform/registry/RegistryKey.h"
#include "platform/registry/SystemSettings.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// Exit codes returned by the commands. main prints the usage text or a not-found message for them,
// and any exception becomes kError.
constexpr int kNotFound = 1;
constexpr int kUsage = 2;
constexpr int kError = 3;

constexpr const char* kUsageText =
    "usage: vigilor-reg set <HKLM|HKCU> <key> <name> <value> [--root-only]\n"
    "       vigilor-reg get <HKLM|HKCU> <key> <name>\n"
    "       vigilor-reg delete <HKLM|HKCU> <key> [<name>]\n"
    "       vigilor-reg import-settings <Settings.ini> <Secrets.ini>\n"
    "A binary value is printed as hex:<bytes>.\n";

using Args = std::vector<std::string>;

std::optional<platform::Hive> ParseHive(const std::string& text) {
    if (text == "HKLM" || text == "HKEY_LOCAL_MACHINE")
        return platform::Hive::LocalMachine;
    if (text == "HKCU" || text == "HKEY_CURRENT_USER")
        return platform::Hive::CurrentUser;
    return std::nullopt;
}

std::string Hex(const std::vector<std::uint8_t>& data) {
    std::string out = "hex:";
    char pair[3];
    for (auto byte : data) {
        // Each byte becomes two lower-case hex digits, so pair needs room for two characters and
        // the terminator. The bytes {10, 255} print as "hex:0aff".
        std::snprintf(pair, sizeof pair, "%02x", byte);
        out += pair;
    }
    return out;
}

int Set(platform::Hive hive, const Args& args) {
    // The arguments are hive, key, name, value and then an optional "--root-only". Any other
    // count, or any other fifth word, is a usage error.
    bool rootOnly = args.size() == 5 && args[4] == "--root-only";
    if (args.size() != 4 && !rootOnly)
        return kUsage;
    auto visibility =
        rootOnly ? platform::KeyVisibility::RootOnly : platform::KeyVisibility::Everyone;
    platform::RegistryKey::Open(hive, args[1], platform::Access::ReadWrite, true, visibility)
        .WriteString(args[2], args[3]);
    return 0;
}

int Get(platform::Hive hive, const Args& args) {
    if (args.size() != 3)
        return kUsage;
    // Checking first reports a missing key as not found, since Open without create would throw and
    // turn it into exit code 3.
    if (!platform::RegistryKey::KeyExists(hive, args[1]))
        return kNotFound;
    auto key = platform::RegistryKey::Open(hive, args[1], platform::Access::Read, false);
    auto type = key.GetValueType(args[2]);
    if (!type)
        return kNotFound;
    // The type decides which reader runs, so neither reader throws on a type mismatch here.
    std::string text = *type == platform::ValueType::Binary ? Hex(*key.ReadBinary(args[2]))
                                                            : *key.ReadString(args[2]);
    std::printf("%s\n", text.c_str());
    return 0;
}

int Delete(platform::Hive hive, const Args& args) {
    // Two arguments (hive and key) delete the whole key. Three delete one value and keep the key.
    if (args.size() == 2)
        return platform::RegistryKey::DeleteKey(hive, args[1]) ? 0 : kNotFound;
    if (args.size() != 3)
        return kUsage;
    if (!platform::RegistryKey::KeyExists(hive, args[1]))
        return kNotFound;
    auto key = platform::RegistryKey::Open(hive, args[1], platform::Access::ReadWrite, false);
    return key.DeleteValue(args[2]) ? 0 : kNotFound;
}

int Run(const std::string& command, const Args& args) {
    // This is the only command without a hive argument. Its two arguments are the settings file
    // and the secrets file.
    if (command == "import-settings") {
        if (args.size() != 2)
            return kUsage;
        platform::InstallDefaultSettings(args[0], args[1]);
        return 0;
    }
    if (args.empty())
        return kUsage;
    auto hive = ParseHive(args[0]);
    if (!hive)
        return kUsage;
    if (command == "set")
        return Set(*hive, args);
    if (command == "get")
        return Get(*hive, args);
    if (command == "delete")
        return Delete(*hive, args);
    return kUsage;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fputs(kUsageText, stderr);
        return kUsage;
    }
    try {
        // The command word is argv[1], and everything after it goes to Run, with the hive first
        // where the command takes one.
        int rc = Run(argv[1], Args(argv + 2, argv + argc));
        if (rc == kUsage)
            std::fputs(kUsageText, stderr);
        else if (rc == kNotFound)
            std::fputs("vigilor-reg: not found\n", stderr);
        return rc;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vigilor-reg: %s\n", error.what());
        return kError;
    }
}
