// A program of the table for the restart tests: once its rights check lets
// it go on, it appends who it runs as and in which session to the file named
// by $VIGILOR_PROBE_REPORT.
#include "foundation/core/AdminRights.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

const char* Variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "-";
}

} // namespace

int main() {
    if (!foundation::CheckIsAdminRights())
        return 1;
    std::FILE* report = std::fopen(Variable("VIGILOR_PROBE_REPORT"), "a");
    if (!report)
        return 2;
    std::fprintf(report, "uid=%u RunFromService=%s VIGILOR_SESSION=%s DISPLAY=%s LOGNAME=%s\n",
                 static_cast<unsigned>(::getuid()), Variable("RunFromService"),
                 Variable("VIGILOR_SESSION"), Variable("DISPLAY"), Variable("LOGNAME"));
    std::fclose(report);
    return 0;
}
