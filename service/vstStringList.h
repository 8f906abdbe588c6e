// VSTStringList: an ordered list of strings that owns them. Appending hands a reference over to the
// list; destroying the list releases every string. Move-only; not thread-safe.
#pragma once

#include <cstddef>
#include <vector>

#include "support/stringEngine.h"

class VSTStringList {
 public:
  VSTStringList() = default;
  ~VSTStringList();
  VSTStringList(VSTStringList&& other) noexcept;
  VSTStringList& operator=(VSTStringList&& other) noexcept;
  VSTStringList(const VSTStringList&) = delete;
  VSTStringList& operator=(const VSTStringList&) = delete;

  // Takes over the caller's reference to `owned` (which must not be null).
  void Append(VSTString owned);
  size_t size() const { return strings_.size(); }
  bool empty() const { return strings_.empty(); }
  // Borrowed; valid while the list holds it.
  VSTString operator[](size_t index) const { return strings_[index]; }
  std::vector<VSTString>::const_iterator begin() const { return strings_.begin(); }
  std::vector<VSTString>::const_iterator end() const { return strings_.end(); }
  // For appending many at once; everything put in belongs to the list.
  std::vector<VSTString>* MutableStrings() { return &strings_; }

 private:
  void ReleaseAll();
  std::vector<VSTString> strings_;
};
