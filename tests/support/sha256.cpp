/*
 * Computes SHA-256 through nettle and returns it as hex text. Planes and pictures are fed row by
 * row into one running digest, so their dimensions do not enter it: 2 x 3 and 3 x 2 planes with
 * the same byte sequence give the same digest.
 */
#include "tests/support/sha256.h"

#include <nettle/sha2.h>

#include <cstdio>

namespace sd::test {
namespace {

class Digest {
 public:
  Digest() { sha256_init(&context_); }
  void Add(const std::uint8_t* bytes, std::size_t size) { sha256_update(&context_, size, bytes); }
  std::string Hex() {
    std::uint8_t digest[SHA256_DIGEST_SIZE];
    // Also resets the context, so a second Hex() would give the digest of no bytes.
    sha256_digest(&context_, SHA256_DIGEST_SIZE, digest);
    std::string hex;
    for (const std::uint8_t byte : digest) {
      // Two digits and the terminating zero.
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", byte);
      hex += pair;
    }
    return hex;
  }

 private:
  sha256_ctx context_;
};

}  // namespace

std::string Sha256Hex(const std::uint8_t* bytes, std::size_t size) {
  Digest digest;
  digest.Add(bytes, size);
  return digest.Hex();
}

std::string Sha256Of(const BytePlane& plane) {
  Digest digest;
  for (int y = 0; y < plane.Height(); ++y) digest.Add(plane.Row(y), static_cast<std::size_t>(plane.Width()));
  return digest.Hex();
}

std::string Sha256Of(const Bitmap& picture) {
  Digest digest;
  for (int y = 0; y < picture.Height(); ++y) digest.Add(picture.Row(y), picture.RowBytes());
  return digest.Hex();
}

}  // namespace sd::test
