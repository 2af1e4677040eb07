// A second process for the cross-process tests:
//   send <command> <lparam>   SendAgentCommand; prints "result=<FResult>",
//                             exit 0 when the agent answered 7427
//   block-write <id> <name>   opens the shared block and writes the user
//   block-read                prints "id=<FUserId> name=<FUserName>"
#include "foundation/core/AgentChannel.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int Send(int command, int lParam) {
    foundation::OpenSharedBlock();
    bool answered = foundation::SendAgentCommand(static_cast<std::uint8_t>(command), lParam);
    std::printf("result=%d\n", foundation::Shared()->FResult);
    return answered ? 0 : 1;
}

int WriteBlock(int id, const std::string& name) {
    foundation::OpenSharedBlock();
    foundation::Shared()->FUserId = id;
    foundation::Shared()->FUserName.Set(name);
    return 0;
}

int ReadBlock() {
    foundation::OpenSharedBlock();
    std::printf("id=%d name=%s\n", foundation::Shared()->FUserId,
                foundation::Shared()->FUserName.Get().c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "send" && argc == 4)
        return Send(std::atoi(argv[2]), std::atoi(argv[3]));
    if (mode == "block-write" && argc == 4)
        return WriteBlock(std::atoi(argv[2]), argv[3]);
    if (mode == "block-read")
        return ReadBlock();
    std::fprintf(stderr, "usage: %s send|block-write|block-read ...\n", argv[0]);
    return 2;
}
