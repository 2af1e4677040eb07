#pragma once

#include <string>

namespace testing_support {

// A stored password for a fixture's user whose test is not about the hash:
// a real argon2id string at libsodium's lowest cost, which the product
// verifies as it verifies any stored hash (the cost is read from the
// string). The product's own hash costs about 0.2 s of processor time and
// 64 MiB, once per user in hundreds of fixtures.
std::string FixturePasswordHash(const std::string& plain);

} // namespace testing_support
