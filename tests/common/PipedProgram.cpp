#include "tests/common/PipedProgram.h"

#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <unistd.h>

namespace testing_support {

PipedProgram StartWithPipes(const std::string& path, const std::vector<std::string>& args,
                            const platform::EnvironmentAdditions& environment) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<std::string> argv{path};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> envp = platform::BuildEnvironment(environment);
    PipedProgram program;
    int failed =
        ::posix_spawn(&program.pid, path.c_str(), &actions, nullptr,
                      platform::ExecPointers(argv).data(), platform::ExecPointers(envp).data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    program.input = in[1];
    program.output = out[0];
    if (failed) {
        ::close(program.input);
        ::close(program.output);
        throw std::runtime_error("cannot start " + path + ": " + std::strerror(failed));
    }
    return program;
}

} // namespace testing_support
