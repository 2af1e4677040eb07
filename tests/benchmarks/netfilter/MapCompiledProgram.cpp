// One new process's use of a compiled word list: mapped, opened for every
// category, one line of a page searched, unmapped. Prints the microseconds
// of CPU time that took (on a loaded machine wall time is mostly waiting). Usage:
// netfilter_map_compiled <file> whole|placement; "whole" checks the file as an image of unknown
// origin (the checksum and every table, as every process did before), "placement" as a file only
// root can have written (where its tables lie, and where the search reads).
#include "netfilter/wordsearch/FilterLists.h"
#include "netfilter/wordsearch/FlatImage.h"

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

namespace {

class UnknownOrigin : public netfilter::ImageBytes {
public:
    explicit UnknownOrigin(std::shared_ptr<const netfilter::ImageBytes> bytes)
        : bytes_(std::move(bytes)) {}
    std::span<const std::byte> Bytes() const override { return bytes_->Bytes(); }

private:
    std::shared_ptr<const netfilter::ImageBytes> bytes_;
};

double CpuMicroseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <file> whole|placement\n", argv[0]);
        return 2;
    }
    const bool whole = std::string(argv[2]) == "whole";
    const double start = CpuMicroseconds();
    std::string error;
    std::shared_ptr<const netfilter::ImageBytes> image =
        netfilter::MapImageFile(argv[1], std::size_t{1} << 30, error);
    if (image && whole) {
        image = std::make_shared<UnknownOrigin>(image);
    }
    auto lists = std::make_unique<netfilter::FilterLists>();
    if (!lists->UseCompiled(std::move(image), "PSVD")) {
        std::fprintf(stderr, "refused: %s\n", error.c_str());
        return 1;
    }
    std::string category;
    lists->FindListedWord(netfilter::TWordListId::PageWordList,
                          "<p>mały kot śpi na kanapie w pokoju</p>", category);
    lists.reset();
    std::printf("%.1f\n", CpuMicroseconds() - start);
    return 0;
}
