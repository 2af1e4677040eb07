// The check of a 50 MB update file against reading it: the signed list's
// SHA-256 read in large blocks (what the agent does for every download),
// the detached Ed25519 signature over the whole file (what archive entries
// still carry), and the plain read both start from.
#include "foundation/update/UpdateManifest.h"
#include "foundation/update/UpdateSignature.h"
#include "tests/common/FileText.h"
#include "tests/common/SigningKey.h"
#include "tests/common/TestSandbox.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t kFileSize = 50u << 20;

struct Fixture {
    Fixture() {
        std::string content(kFileSize, '\0');
        std::mt19937_64 random(42);
        for (std::size_t i = 0; i + 8 <= content.size(); i += 8) {
            std::uint64_t value = random();
            std::memcpy(content.data() + i, &value, 8);
        }
        testing_support::WriteFile(path, content);
        key.Sign(path);
    }
    testing_support::TestSandbox sandbox;
    testing_support::SigningKey key;
    std::string path = sandbox.Root() + "/big.bin";
};

Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

void BM_ReadFile(benchmark::State& state) {
    Fixture& fixture = Shared();
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        int fd = ::open(fixture.path.c_str(), O_RDONLY | O_CLOEXEC);
        std::size_t total = 0;
        for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;)
            total += static_cast<std::size_t>(got);
        ::close(fd);
        if (total != kFileSize)
            state.SkipWithError("short read");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond);

void BM_FileDigest(benchmark::State& state) {
    Fixture& fixture = Shared();
    for (auto _ : state) {
        std::int64_t size = 0;
        std::string digest;
        if (!foundation::FileDigest(fixture.path, size, digest) ||
            size != static_cast<std::int64_t>(kFileSize))
            state.SkipWithError("digest failed");
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_FileDigest)->Unit(benchmark::kMillisecond);

void BM_VerifyUpdateSignature(benchmark::State& state) {
    Fixture& fixture = Shared();
    const std::string publicKey = fixture.key.PublicHex();
    for (auto _ : state)
        if (!foundation::VerifyUpdateSignature(fixture.path, publicKey))
            state.SkipWithError("signature refused");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kFileSize));
}
BENCHMARK(BM_VerifyUpdateSignature)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
