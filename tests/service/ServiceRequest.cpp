// Asks the service for the program of a control code, as a program without
// rights does, and ends: `service_test_request <code>`. Exit code 0 when
// the request was delivered.
#include "tests/platform/service/ServiceClient.h"

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    return service_test::ControlService(static_cast<unsigned>(std::atoi(argv[1]))) == 0 ? 0 : 1;
}
