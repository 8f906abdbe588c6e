// The streaming multipart reader of the local service.
#include "devservice/multipartReader.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using devservice::MultipartPart;
using devservice::MultipartReader;

// Tests the streaming multipart reader by feeding it whole bodies and checking the parts it
// reports. Parse splits a body into chunks of given sizes, sends them through Feed until one call
// fails, then asks Complete whether the body ended properly. The header and data callbacks collect
// results into Parsed. The tests cover a single large file part, several parts with preamble and
// epilogue, malformed bodies, padding after a delimiter, a callback that stops the read, random
// input, and reading the boundary out of a Content-Type value.
struct Parsed {
  std::vector<MultipartPart> parts;
  std::vector<std::string> data;
  // Becomes false after the first Feed that fails, and stays false because Parse feeds nothing
  // more after that.
  bool fed = true;
  // Set from Complete once feeding stops, so a body cut short can be fed without error yet still
  // not be complete.
  bool complete = false;
};

// Feeds the body in chunks of the given sizes (cycled), 0 meaning all at once.
Parsed Parse(const std::string& body, const std::string& boundary, std::vector<size_t> chunks = {0}) {
  // The callbacks capture p by reference, so p must outlive the reader; both live in this
  // function.
  Parsed p;
  MultipartReader reader(
      boundary,
      [&p](const MultipartPart& part) {
        p.parts.push_back(part);
        // Adds an empty string for each part, so a part with no data still has an entry, as the
        // empty file part in the preamble test expects.
        p.data.emplace_back();
        return true;
      },
      [&p](const char* d, size_t n) {
        // Refuses data that arrives before any part header, since it would have no entry to go
        // into.
        if (p.data.empty()) return false;
        p.data.back().append(d, n);
        return true;
      });
  // at is the offset into the body and k counts chunks; the loop ends at the body's end or after a
  // failed Feed.
  size_t at = 0, k = 0;
  while (at < body.size() && p.fed) {
    // Cycles through the sizes: with {2, 3, 5} the chunks are 2, 3, 5, 2, 3, 5 and so on.
    size_t n = chunks[k++ % chunks.size()];
    // A size of 0 means the whole body in one Feed.
    if (n == 0) n = body.size();
    // Shortens the last chunk to what is left of the body.
    n = std::min(n, body.size() - at);
    p.fed = reader.Feed(body.data() + at, n);
    at += n;
  }
  // Runs even when nothing was fed: an empty body never enters the loop, and only Complete then
  // decides the result.
  p.complete = reader.Complete();
  return p;
}

const std::string kB = "---------------------------9a204deec472b8187c713b8c573c22e0";

std::string FilePart(const std::string& name, const std::string& bytes) {
  return "Content-Disposition: form-data; name=\"file\"; filename=\"" + name +
         "\"\r\nContent-Type: image/jpeg\r\n\r\n" + bytes;
}

TEST(MultipartReader, ReadsThePluginsBodyWithoutATrailingLineBreak) {
  std::string bytes;
  // The multiplier is odd, so over 5000 bytes every byte value appears, including carriage return,
  // line feed and the dash.
  for (int i = 0; i < 5000; ++i) bytes.push_back(char(i * 7));
  bytes += "\r\n--" + kB.substr(0, 20);  // a near-delimiter inside the data
  // Nothing follows the close delimiter, not even a line break, so the reader has to accept a body
  // that ends right after the closing dashes.
  const std::string body = "--" + kB + "\r\n" + FilePart("\xC3\xA9 & x.jpg", bytes) + "\r\n--" + kB + "--";
  // Whole, byte by byte, cycling odd sizes, and several fixed sizes, so the delimiter and the
  // near-delimiter fall across chunk edges in different places.
  for (const auto& chunks : std::vector<std::vector<size_t>>{{0}, {1}, {2, 3, 5}, {63}, {64}, {4096}}) {
    const Parsed p = Parse(body, kB, chunks);
    ASSERT_TRUE(p.fed);
    EXPECT_TRUE(p.complete);
    ASSERT_EQ(p.parts.size(), 1u);
    EXPECT_EQ(p.parts[0].name, "file");
    EXPECT_EQ(p.parts[0].fileName, "\xC3\xA9 & x.jpg");
    EXPECT_EQ(p.parts[0].contentType, "image/jpeg");
    EXPECT_EQ(p.data[0], bytes) << "chunks of " << chunks[0];
  }
}

TEST(MultipartReader, ReadsSeveralPartsWithPreambleAndEpilogue) {
  // Text before the first delimiter, an unquoted name, two spaces after the second delimiter, an
  // empty file part, and an epilogue after the close delimiter that contains the boundary again;
  // only the two parts may come out.
  const std::string body = "preamble\r\n--" + kB + "\r\nContent-Disposition: form-data; name=a\r\n\r\n1\r\n--" +
                           kB + "  \r\n" + FilePart("f", "") + "\r\n--" + kB + "--\r\nepilogue --" + kB;
  const Parsed p = Parse(body, kB, {7});
  ASSERT_TRUE(p.fed);
  EXPECT_TRUE(p.complete);
  ASSERT_EQ(p.parts.size(), 2u);
  EXPECT_EQ(p.parts[0].name, "a");
  EXPECT_EQ(p.data[0], "1");
  EXPECT_EQ(p.parts[1].name, "file");
  EXPECT_EQ(p.data[1], "");
}

TEST(MultipartReader, RefusesMalformedBodies) {
  const struct {
    const char* what;
    std::string body;
  } cases[] = {
      {"no close delimiter", "--" + kB + "\r\n" + FilePart("f", "data")},
      {"cut inside the close delimiter", "--" + kB + "\r\n" + FilePart("f", "d") + "\r\n--" + kB + "-"},
      {"junk after a delimiter", "--" + kB + "x\r\n" + FilePart("f", "d") + "\r\n--" + kB + "--"},
      {"no Content-Disposition", "--" + kB + "\r\nContent-Type: a/b\r\n\r\nd\r\n--" + kB + "--"},
      {"header line without colon", "--" + kB + "\r\nbroken\r\n\r\nd\r\n--" + kB + "--"},
      {"headers never end", "--" + kB + "\r\n" + std::string(20000, 'h')},
      {"no delimiter at all", std::string(70000, 'x')},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    const Parsed p = Parse(c.body, kB, {3});
    // Either failure counts: a refused Feed, or a body that was fed but never completed.
    EXPECT_FALSE(p.fed && p.complete) << c.what;
  }
}

// Blanks after a delimiter are allowed up to a limit; beyond it the body is refused whether it
// arrives at once or in pieces (found by fuzzing: fed at once, a long run of blanks was accepted).
TEST(MultipartReader, PaddingAfterADelimiterReadsTheSameWhicheverWayItArrives) {
  // 256 blanks is the most that is accepted and 257 is the first count refused; odd counts use
  // spaces and even counts use tabs.
  for (size_t blanks : {size_t(0), size_t(256), size_t(257), size_t(600)}) {
    const std::string body = "--" + kB + std::string(blanks, blanks % 2 ? ' ' : '\t') + "\r\n" +
                             FilePart("f", "d") + "\r\n--" + kB + "--";
    const Parsed atOnce = Parse(body, kB, {0});
    for (const auto& chunks : std::vector<std::vector<size_t>>{{1}, {2, 3, 5}, {64}}) {
      const Parsed inPieces = Parse(body, kB, chunks);
      EXPECT_EQ(inPieces.fed, atOnce.fed) << blanks << " blanks, chunks of " << chunks[0];
      EXPECT_EQ(inPieces.complete, atOnce.complete) << blanks << " blanks";
    }
    // For example, 257 blanks gives false whether fed whole or in chunks, and 256 gives true.
    EXPECT_EQ(atOnce.fed && atOnce.complete, blanks <= 256) << blanks << " blanks";
  }
}

TEST(MultipartReader, StopsWhenACallbackSaysSo) {
  MultipartReader reader(
      "b", [](const MultipartPart&) { return false; }, [](const char*, size_t) { return true; });
  const std::string body = "--b\r\nContent-Disposition: form-data; name=file\r\n\r\nx\r\n--b--";
  EXPECT_FALSE(reader.Feed(body.data(), body.size()));
  EXPECT_FALSE(reader.Complete());
}

TEST(MultipartReader, SurvivesRandomBytes) {
  // A fixed seed makes all 3000 rounds repeat exactly from run to run.
  std::mt19937 rng(99);
  const std::string pieces[] = {"--b", "\r\n", "--", "Content-Disposition: form-data; name=file",
                                "\r\n\r\n", "x", "\"", ";", ":", std::string(1, '\0')};
  for (int round = 0; round < 3000; ++round) {
    std::string body;
    // Up to 29 pieces, built from delimiter, header and quoting fragments and a zero byte.
    for (int i = int(rng() % 30); i > 0; --i) body += pieces[rng() % std::size(pieces)];
    // The result is ignored: the test only requires that no input crashes the reader or makes it
    // hang.
    Parse(body, "b", {size_t(1 + rng() % 9)});
  }
}

TEST(MultipartReader, FindsTheBoundaryInTheContentType) {
  EXPECT_EQ(MultipartReader::BoundaryOf("multipart/form-data; boundary=" + kB), kB);
  // The media type and the parameter name are matched without regard to case, and a quoted value
  // is returned without its quotes.
  EXPECT_EQ(MultipartReader::BoundaryOf("Multipart/Form-Data;boundary=\"a b\"; charset=x"), "a b");
  EXPECT_EQ(MultipartReader::BoundaryOf("multipart/form-data; charset=x; BOUNDARY=z"), "z");
  EXPECT_FALSE(MultipartReader::BoundaryOf("multipart/form-data"));
  EXPECT_FALSE(MultipartReader::BoundaryOf("multipart/form-data; boundary="));
  EXPECT_FALSE(MultipartReader::BoundaryOf("multipart/mixed; boundary=z"));
  EXPECT_FALSE(MultipartReader::BoundaryOf("image/jpeg"));
  // A 71-character boundary is refused, one more than the 70 characters that multipart allows.
  EXPECT_FALSE(MultipartReader::BoundaryOf("multipart/form-data; boundary=" + std::string(71, 'x')));
}

}  // namespace
