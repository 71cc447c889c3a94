// The manifest's form and its signature, on both systems: OpenSSL makes the
// test key on Linux, CNG on Windows, and each client's own crypto checks it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "engine/update/packagesignature.h"
#ifdef _WIN32
#include "support/windows/cngkey.h"
#else
#include "support/updatekey.h"
#endif

namespace tarvox {
namespace {

TEST(PackageSignatureTest, OnlyTheTrustedKeyOverTheSameBytesVerifies) {
  test::TestSigningKey key;
  test::TestSigningKey other;
  ASSERT_TRUE(key.ok() && other.ok());
  const std::string data = "package bytes";
  // The signature comes back as 64 raw bytes, the size the next assertion pins.
  const std::string sig = key.Sign(data);
  ASSERT_EQ(sig.size(), 64u);
  EXPECT_TRUE(VerifyEcdsaP256(data, sig, key.PublicKeyBase64()));
  // Each of the following is expected to fail verification: one extra byte in the data, another
  // key, a signature one byte short, an empty key, and a key string that is not a usable key.
  EXPECT_FALSE(VerifyEcdsaP256(data + " ", sig, key.PublicKeyBase64()));
  EXPECT_FALSE(VerifyEcdsaP256(data, sig, other.PublicKeyBase64()));
  EXPECT_FALSE(VerifyEcdsaP256(data, sig.substr(1), key.PublicKeyBase64()));
  EXPECT_FALSE(VerifyEcdsaP256(data, sig, ""));
  EXPECT_FALSE(VerifyEcdsaP256(data, sig, "bm90IGEga2V5"));
  EXPECT_TRUE(IsUsablePublicKey(key.PublicKeyBase64()));
}

TEST(PackageSignatureTest, TheManifestIsReadOnlyInItsExactForm) {
  test::TestSigningKey key;
  ASSERT_TRUE(key.ok());
  // This manifest is signed for version 1.1.5, kind deb, the given file name and the five bytes
  // "bytes", with the mandatory flag set. Size 5 and the SHA-256 of those bytes are expected back.
  const std::string good = key.Manifest("1.1.5", "deb", "T_1.1.5.deb", "bytes", true);
  std::string why;
  const std::optional<UpdateManifest> m = VerifyUpdateManifest(good, key.PublicKeyBase64(), &why);
  ASSERT_TRUE(m) << why;
  EXPECT_EQ(m->version, "1.1.5");
  EXPECT_EQ(m->kind, "deb");
  EXPECT_EQ(m->name, "T_1.1.5.deb");
  EXPECT_EQ(m->size, 5u);
  EXPECT_EQ(m->sha256, test::TestSigningKey::Sha256Hex("bytes"));
  EXPECT_TRUE(m->mandatory);
  // Replaces the first occurrence of from in the good manifest. Each bad case changes one thing,
  // so the returned reason can be checked, not just the refusal.
  auto edited = [&](const std::string& from, const std::string& to) {
    std::string t = good;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  // Edits to Mandatory or Version keep the form and fail only on the signature. A wrong name, zero
  // size, missing line, trailing text, missing last byte, bytes before the heading or oversize
  // text are each refused with a reason about the form.
  const struct {
    std::string text;
    const char* why;
  } bad[] = {
      {edited("Mandatory=1", "Mandatory=0"), "signature does not verify"},
      {edited("Version=1.1.5", "Version=1.1.6"), "signature does not verify"},
      {edited("Name=T_1.1.5.deb", "Name=T_1.1.5.AppImage"), "plain file name of its kind"},
      {edited("Name=T_1.1.5.deb", "Name=../T.deb"), "plain file name"},
      {edited("Size=5", "Size=0"), "positive number"},
      {edited("Kind=deb\n", ""), "is not Kind"},
      {good + "more\n", "more after its signature"},
      {good.substr(0, good.size() - 1), "ends early"},
      {"\xef\xbb\xbf" + good, "heading"},
      {std::string(kManifestMax + 1, 'x'), "too long"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.text);
    // why is reused across the cases, so each expectation reads the text left by that call's
    // refusal.
    EXPECT_FALSE(VerifyUpdateManifest(b.text, key.PublicKeyBase64(), &why));
    EXPECT_NE(why.find(b.why), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace tarvox
