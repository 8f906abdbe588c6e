/*
 * Checks the MD5 helpers of checkSum against known digests, for both the string and the raw-data
 * entry points. It also covers the lowercase hex text form, byte-wise comparison of Checksum
 * values and the token built from a digest of a digest. When the crypto library refuses MD5, every
 * helper must report failure instead of a made-up value. The fixed expected digests are compared
 * verbatim and are not derived here.
 */
#include "support/checkSum.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>

#include "tests/testing/testing.h"

using tavlo::testing::Owned;
using tavlo::testing::Str;
using tavlo::testing::UTF8;

namespace {

TEST(CheckSum, StringDigestsAreTheStandardTestValues) {
  struct Case {
    std::string text;
    const char* md5;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {"\xC3\xA9", "66ddcd97cfdeabb2f6fb8a999b4bc76f"},  // é digested as its two UTF-8 bytes
  };
  for (const Case& c : cases) {
    Owned text(Str(c.text));
    Owned digest(csMakeMD5OfString(text));
    // Each case goes through both the string and the raw-data entry points, which must agree for
    // the same bytes.
    Owned data(csMakeMD5OfData(c.text.data(), c.text.size()));
    EXPECT_EQ(UTF8(digest), c.md5) << c.text;
    EXPECT_EQ(UTF8(data), c.md5) << c.text;
  }
  // A null string yields the same text as the first case in the table.
  Owned ofNull(csMakeMD5OfString(nullptr));
  EXPECT_EQ(UTF8(ofNull), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(CheckSum, RefusedMD5GivesNullNotADigestOfZeros) {
  // Setting the default property query to FIPS makes MD5 unavailable, so the digest helpers meet a
  // failure.
  EVP_set_default_properties(nullptr, "fips=yes");  // the crypto library now refuses MD5
  Owned text(Str("abc"));
  Owned ofString(csMakeMD5OfString(text));
  Owned ofData(csMakeMD5OfData("abc", 3));
  Checksum sum;
  const bool computed = csComputeChecksumOfData("abc", 3, &sum);
  // The default is restored before any check, so a failing expectation cannot leave later tests
  // without MD5.
  EVP_set_default_properties(nullptr, "");
  EXPECT_EQ(ofString.get(), nullptr);
  EXPECT_EQ(ofData.get(), nullptr);
  EXPECT_FALSE(computed);
  // Once MD5 is allowed again the same call works, so the refusal does not outlast the property
  // change.
  Owned again(csMakeMD5OfData("abc", 3));
  EXPECT_EQ(UTF8(again), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(CheckSum, TextFormIsDigestBytesInOrder) {
  Checksum sum;
  const uint8_t bytes[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                             0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0xfe, 0xff};
  // The raw bytes go straight into word, so the text must follow memory order: byte 0 first, and
  // each byte as two lowercase hex digits.
  memcpy(sum.word, bytes, 16);
  Owned text(csMakeStringFromChecksum(sum));
  EXPECT_EQ(UTF8(text), "000102030405060708090a0b0c0dfeff");
}

TEST(CheckSum, ComparisonSeesEveryByte) {
  Checksum a = csMakeChecksumOfData("abc", 3);
  Checksum b = a;
  EXPECT_TRUE(csIsSameChecksum(a, b));
  for (int i = 0; i < 16; ++i) {
    Checksum c = a;
    // Flipping the lowest bit of one byte at a time shows that every one of the 16 bytes takes
    // part in the comparison.
    reinterpret_cast<uint8_t*>(c.word)[i] ^= 0x01;
    EXPECT_FALSE(csIsSameChecksum(a, c)) << "byte " << i;
  }
}

TEST(CheckSum, TokenIsMD5TextOfMD5Text) {
  // md5hex(md5hex(password) + signature): the text form feeds the next digest byte for byte.
  Owned first(csMakeMD5OfString(Owned(Str("secret")).get()));
  // %@%@ joins the hex text of the first digest and the signature with nothing between them.
  Owned joined(VSTStringCreateWithFormat(VSTSTR("%@%@"), first.get(), VSTSTR("sig123")));
  Owned token(csMakeMD5OfString(joined));
  std::string expectedInput = UTF8(first) + "sig123";
  Owned direct(csMakeMD5OfData(expectedInput.data(), expectedInput.size()));
  EXPECT_EQ(UTF8(token), UTF8(direct));
  EXPECT_EQ(UTF8(first), "5ebe2294ecd0e0f08eab7690d2a6ee69");
}

}  // namespace
