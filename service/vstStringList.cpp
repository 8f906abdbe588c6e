/*
 * Owns string references in a vector and releases them all on destruction or move-assignment;
 * moves empty the source so that no string is released twice.
 */
#include "service/vstStringList.h"

#include <utility>

VSTStringList::~VSTStringList() { ReleaseAll(); }

VSTStringList::VSTStringList(VSTStringList&& other) noexcept : strings_(std::move(other.strings_)) {
  other.strings_.clear();
}

VSTStringList& VSTStringList::operator=(VSTStringList&& other) noexcept {
  if (this != &other) {
    ReleaseAll();
    strings_ = std::move(other.strings_);
    other.strings_.clear();
  }
  return *this;
}

void VSTStringList::Append(VSTString owned) {
  if (owned) strings_.push_back(owned);
}

void VSTStringList::ReleaseAll() {
  for (VSTString& s : strings_) VSTStringRelease(&s);
  strings_.clear();
}
