#include "service/VigilorService.h"

int main(int argc, char** argv) {
    return service::RunVigilorService(std::vector<std::string>(argv + 1, argv + argc));
}
