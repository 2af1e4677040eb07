#pragma once

#include <QByteArray>
#include <cstdio>
#include <string>

// Questions to the session bus of an ordinary user (a bus that refuses root),
// asked as that user with dbus-send, for the help program's window that a
// root program started there.
namespace testing_support {

// A command run as nobody (the tests' child and session user) on its bus;
// its output.
inline std::string AsUser(const QByteArray& bus, const std::string& command) {
    std::string line = "setpriv --reuid=65534 --regid=65534 --clear-groups env "
                       "DBUS_SESSION_BUS_ADDRESS='" +
                       bus.toStdString() + "' " + command + " 2>&1";
    std::string output;
    if (FILE* pipe = popen(line.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        pclose(pipe);
    }
    return output;
}

inline std::string BusProperty(const QByteArray& bus, const std::string& name) {
    return AsUser(bus, "dbus-send --session --print-reply --dest=pl.quillmoor.Scrollbinder /View "
                       "org.freedesktop.DBus.Properties.Get "
                       "string:pl.quillmoor.Scrollbinder.View string:" +
                           name);
}

inline std::string BusCall(const QByteArray& bus, const std::string& method) {
    return AsUser(bus, "dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                       "/org/freedesktop/DBus org.freedesktop.DBus." +
                           method + " string:pl.quillmoor.Scrollbinder");
}

// The last number of a dbus-send reply ("uint32 65534").
inline long LastNumber(const std::string& reply) {
    std::size_t end = reply.find_last_of("0123456789");
    if (end == std::string::npos)
        return -1;
    std::size_t start = reply.find_last_not_of("0123456789", end) + 1;
    return std::stol(reply.substr(start, end - start + 1));
}

} // namespace testing_support
