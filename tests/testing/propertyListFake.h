// Test double for property list files: forwards to another implementation (the real one by default)
// and fails chosen calls, counted from 1, to exercise error paths. Header-only; used by tests.
//
//   platform::FailingPropertyListFiles faulty;
//   faulty.failWriteAt = 2;                 // the second write fails with dskFulErr, the others pass
//   platform::ScopedOverride<platform::PropertyListFiles> use(&faulty);
#pragma once

#include "platform/files/propertyList.h"

namespace platform {

class FailingPropertyListFiles : public PropertyListFilesWrapper {
 public:
  explicit FailingPropertyListFiles(PropertyListFiles* target = &PropertyListFiles::Default())
      : PropertyListFilesWrapper(target) {}

  int failReadAt = 0;        // 0: never; N: the Nth read fails
  bool failReadsFromThenOn = false;
  PlistStatus readFailure = PlistStatus::kUnreadable;
  OSErr readError = macerr::ioErr;
  int failWriteAt = 0;       // 0: never; N: the Nth write fails (nothing is written)
  bool failWritesFromThenOn = false;
  OSErr writeError = macerr::dskFulErr;
  int reads = 0;
  int writes = 0;

  PlistStatus ReadFile(const std::string& path, PropertyValue* out, OSErr* fileError) override {
    ++reads;
    if (Hits(reads, failReadAt, failReadsFromThenOn)) {
      *out = PropertyValue();
      if (fileError) *fileError = readError;
      return readFailure;
    }
    return target_->ReadFile(path, out, fileError);
  }

  OSErr WriteDictionaryFile(const std::string& path, const PropertyValue& dictionary,
                            mode_t newFileMode) override {
    ++writes;
    if (Hits(writes, failWriteAt, failWritesFromThenOn)) return writeError;
    return target_->WriteDictionaryFile(path, dictionary, newFileMode);
  }

 private:
  static bool Hits(int count, int at, bool fromThenOn) {
    return at > 0 && (count == at || (fromThenOn && count > at));
  }
};

}  // namespace platform
