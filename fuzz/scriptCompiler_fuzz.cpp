// The script runner's compiler on arbitrary script texts. A text that compiles is one of the two
// forms; a text that does not gets a syntax error with a message. Nothing is run.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/system/scriptRunner.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string source(reinterpret_cast<const char*>(data), size);
  platform::ScriptRequest request;
  platform::ScriptResult error;
  if (platform::CompileScript(source, &request, &error)) {
    if (request.application.size() > size) __builtin_trap();
    if (request.kind == platform::ScriptRequest::Kind::kAppendToPhotoComment && request.photoID.empty())
      __builtin_trap();
  } else if (error.error != macerr::errOSASyntaxError || error.message.empty()) {
    __builtin_trap();
  }
  return 0;
}
