// vigilor-mkdb: builds the shipped database and adds child profiles for
// set-up scripts and tests.
#include "console/core/DatabasePassword.h"
#include "data/mkdb/ShippedDatabase.h"
#include "platform/sysroot/AsciiText.h"

#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char* const kUsage =
    "usage: vigilor-mkdb build <source folder> <DB folder> [--secrets <Secrets.ini>]\n"
    "       vigilor-mkdb add-child <DB folder> <name> [--password <password>] "
    "[--secrets <Secrets.ini>]\n"
    "Without --secrets the database password is read from the installation settings.\n";

struct Arguments {
    std::vector<std::string> positional;
    std::map<std::string, std::string> options;
};

Arguments Parse(int argc, char** argv) {
    Arguments args;
    for (int i = 2; i < argc; ++i) {
        std::string word = argv[i];
        if (word.rfind("--", 0) == 0) {
            if (i + 1 >= argc)
                throw std::invalid_argument("option " + word + " needs a value");
            args.options[word] = argv[++i];
        } else {
            args.positional.push_back(word);
        }
    }
    return args;
}

std::string PasswordFromSecrets(const std::string& file) {
    std::ifstream in(file);
    if (!in)
        throw std::runtime_error("Cannot read " + file);
    const std::string key = "DatabasePassword=";
    for (const std::string& line : platform::SplitLines(in)) {
        if (line.rfind(key, 0) == 0)
            return line.substr(key.size());
    }
    throw std::runtime_error(file + " holds no DatabasePassword");
}

std::string DatabasePassword(const Arguments& args) {
    auto it = args.options.find("--secrets");
    return it != args.options.end() ? PasswordFromSecrets(it->second) : console::DatabasePassword();
}

int Run(int argc, char** argv) {
    if (argc < 2)
        throw std::invalid_argument("no command");
    std::string command = argv[1];
    Arguments args = Parse(argc, argv);
    if (command == "build" && args.positional.size() == 2) {
        mkdb::BuildShippedDatabase(args.positional[0], args.positional[1], DatabasePassword(args));
        return 0;
    }
    if (command == "add-child" && args.positional.size() == 2) {
        auto password = args.options.count("--password") ? args.options.at("--password") : "";
        std::cout << mkdb::AddChild(args.positional[0], DatabasePassword(args), args.positional[1],
                                    password)
                  << "\n";
        return 0;
    }
    throw std::invalid_argument("unknown command or wrong arguments");
}

} // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::invalid_argument& e) {
        std::cerr << "vigilor-mkdb: " << e.what() << "\n" << kUsage;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "vigilor-mkdb: " << e.what() << "\n";
        return 1;
    }
}
