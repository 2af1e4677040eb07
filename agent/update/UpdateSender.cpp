#include "agent/update/UpdateSender.h"

#include "platform/codepage/Codepage.h"
#include "platform/db/Database.h"
#include "platform/db/Table.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace agent {

namespace {

using platform::db::Access;
using platform::db::Table;

constexpr std::size_t kShortStringCapacity = 255;

std::string LastVersion(platform::db::Database& database) {
    Table version(database, "version", Access::ReadOnly);
    version.Last();
    return version.IsEmpty() ? std::string() : version.FieldByName("num").AsString();
}

// host TAB path TAB document TAB category TAB allow ("0"/"1"), in Windows-1250.
std::string SendLine(Table& userUrl) {
    std::string line;
    for (const char* field : {"host", "path", "document", "category"})
        line += userUrl.FieldByName(field).AsString() + "\t";
    line += userUrl.FieldByName("allow").AsBoolean() ? "1" : "0";
    return platform::ToCp1250(line) + "\r\n";
}

} // namespace

std::string PrepareUpdateSend(const UpdateHost& host) {
    host.waitDatabaseOpen();
    std::lock_guard lock(*host.databaseLock);
    platform::db::Database& database = host.database();

    std::string param = "dbver=" + platform::ToCp1250(LastVersion(database));
    param.resize(std::min(param.size(), kShortStringCapacity));

    const std::string sendFile = host.updatesDir + "update.snd";
    std::ofstream out(sendFile, std::ios::binary | std::ios::trunc);
    if (!out)
        throw std::runtime_error("Nie można utworzyć pliku " + sendFile);
    Table userUrl(database, "userurl", Access::ReadOnly);
    userUrl.SetIndex("idxHost");
    userUrl.First();
    int written = 0;
    for (int row = 0, count = userUrl.RecordCount(); row < count; ++row, userUrl.Next()) {
        if (userUrl.FieldByName("send").AsBoolean())
            continue;
        out << SendLine(userUrl);
        ++written;
    }
    out.close();
    if (!out)
        throw std::runtime_error("Błąd zapisu pliku " + sendFile);
    if (written == 0)
        std::remove(sendFile.c_str());
    return param;
}

void MarkUserUrlSent(const UpdateHost& host) {
    host.waitDatabaseOpen();
    std::lock_guard lock(*host.databaseLock);
    Table userUrl(host.database(), "userurl", Access::ReadWrite);
    userUrl.First();
    for (int row = 0, count = userUrl.RecordCount(); row < count; ++row, userUrl.Next()) {
        if (userUrl.FieldByName("send").AsBoolean())
            continue;
        userUrl.Edit();
        userUrl.FieldByName("send").SetAsBoolean(true);
        userUrl.Post();
    }
}

} // namespace agent
