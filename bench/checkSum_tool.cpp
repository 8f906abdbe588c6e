// checkSum_tool FILE...: prints "<md5>  <file>" for each file as md5sum does, computed with
// csGetCheckSum, so the whole command can be timed next to md5sum and openssl (checkSum_bench.sh).
#include <cstdio>

#include "platform/files/fileManager.h"
#include "support/checkSum.h"

int main(int argc, char** argv) {
  int exitCode = 0;
  for (int i = 1; i < argc; ++i) {
    FSRef ref;
    Checksum sum;
    OSStatus status = platform::Files().FSPathMakeRef(argv[i], &ref, nullptr);
    if (status == 0) status = csGetCheckSum(ref, &sum, nullptr, nullptr);
    if (status != 0) {
      fprintf(stderr, "checkSum_tool: %s: status %d\n", argv[i], int(status));
      exitCode = 1;
      continue;
    }
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(sum.word);
    for (int b = 0; b < 16; ++b) printf("%02x", bytes[b]);
    printf("  %s\n", argv[i]);
  }
  return exitCode;
}
