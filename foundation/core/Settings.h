#pragma once

#include "foundation/core/Boolean.h"
#include "foundation/core/DateTime.h"
#include "foundation/core/ShortString.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace foundation {

// Proxy settings inside the settings record, 204 bytes.
struct ProxyRecord {
    Boolean FEnabled;
    ShortString<64> FServer;
    std::uint8_t alignment1[2];
    std::int32_t FPort; // -1 = none
    ShortString<64> FUser;
    ShortString<64> FPassword;
    std::uint8_t alignment2[2];
};

static_assert(sizeof(ProxyRecord) == 204);
static_assert(offsetof(ProxyRecord, FServer) == 1);
static_assert(offsetof(ProxyRecord, FPort) == 68);
static_assert(offsetof(ProxyRecord, FUser) == 72);
static_assert(offsetof(ProxyRecord, FPassword) == 137);

// The 736-byte record kept whole in "Vigilor.cfg"; strings in Windows-1250.
struct SettingsRecord {
    std::uint8_t FSkin;
    ShortString<70> FLastUserName;
    Boolean FAutoUpdateDb;
    Boolean FUpdateExeFiles;
    std::uint8_t alignment1[6];
    TDateTime FLastUpdate;
    std::int32_t FUpdateInterval; // days
    Boolean FFirstStart;
    std::uint8_t alignment2[3];
    std::uint8_t FSpare1;
    std::uint8_t alignment3[3];
    std::int32_t FSpare2;
    std::int32_t FSpare3;
    std::uint8_t FSpareBlock[220];
    ProxyRecord FProxy;
    ShortString<200> FExePath;
    Boolean FSimpleInterface;
    std::uint8_t alignment4[2];
};

static_assert(sizeof(double) == 8);
static_assert(sizeof(SettingsRecord) == 736);
static_assert(offsetof(SettingsRecord, FLastUserName) == 1);
static_assert(offsetof(SettingsRecord, FAutoUpdateDb) == 72);
static_assert(offsetof(SettingsRecord, FUpdateExeFiles) == 73);
static_assert(offsetof(SettingsRecord, FLastUpdate) == 80);
static_assert(offsetof(SettingsRecord, FUpdateInterval) == 88);
static_assert(offsetof(SettingsRecord, FFirstStart) == 92);
static_assert(offsetof(SettingsRecord, FSpare1) == 96);
static_assert(offsetof(SettingsRecord, FSpare2) == 100);
static_assert(offsetof(SettingsRecord, FSpare3) == 104);
static_assert(offsetof(SettingsRecord, FSpareBlock) == 108);
static_assert(offsetof(SettingsRecord, FProxy) == 328);
static_assert(offsetof(SettingsRecord, FExePath) == 532);
static_assert(offsetof(SettingsRecord, FSimpleInterface) == 733);

inline constexpr const char* kSettingsFileName = "Vigilor.cfg";

// The settings several programs share. The record starts zero-filled, takes
// the defaults, then whatever the file holds over them.
class TSettings {
public:
    // "Vigilor.cfg" in the running program's folder.
    TSettings();
    explicit TSettings(std::string fileName);

    void SetDefaults();
    // Reads up to 736 bytes from the start of the file over the record; a
    // missing file keeps the defaults, a short one only replaces the start.
    // Throws std::system_error when the file exists but cannot be opened or
    // is not a regular file.
    void Load();
    // Writes the 736 bytes at the start of the file (bytes beyond are kept);
    // true when all were written. The file is readable by its owner only
    // (a wider existing one is narrowed first): the record holds the proxy
    // password. Throws std::system_error when the file cannot be narrowed,
    // opened or created.
    bool Save();

    std::string FileName;
    SettingsRecord Record;
};

} // namespace foundation
