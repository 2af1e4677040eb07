// platform-secure-env-probe: prints what the platform layer makes of this
// program's environment, one "name=value" line each, and shows a message box
// (which a test's message log would capture):
//
//   secure=<1 when the program runs with more rights than its caller's>
//   root=<SystemRoot()>
//   config=<the current user's registry folder>
//   tool=<FindTool("vigilor-probe-tool"), empty when not found>

#include "platform/notify/MessageBox.h"
#include "platform/process/Process.h"
#include "platform/registry/RegistryKey.h"
#include "platform/sysroot/SystemRoot.h"

#include <cstdio>
#include <sys/auxv.h>

int main() {
    std::printf("secure=%lu\n", ::getauxval(AT_SECURE));
    std::printf("root=%s\n", platform::SystemRoot().c_str());
    std::printf("config=%s\n",
                platform::RegistryKey::HiveFolder(platform::Hive::CurrentUser).c_str());
    std::printf("tool=%s\n", platform::FindTool("vigilor-probe-tool").c_str());
    platform::MessageBox("probe", "probe", platform::MB_SERVICE_NOTIFICATION);
    return 0;
}
