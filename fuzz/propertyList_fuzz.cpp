// The property-list reader on arbitrary bytes (XML and binary). Whatever it accepts is written back
// as an XML property list, which must read again as the same value: the preferences are rewritten
// this way, so a value that does not survive it would be lost on the next save. What the XML form
// cannot hold is left out of the comparison: texts count up to their first U+0000, dates to the
// whole second; and as NaN is unequal to itself, a NaN compares as a marker text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files/propertyList.h"

namespace {

using platform::PropertyValue;

// The value as its XML form can hold it (texts cut at their first U+0000, dates in whole seconds),
// with every NaN replaced by a marker text so that equal values compare equal.
void ReduceToXML(PropertyValue* value) {
  double date = 0;
  double real = 0;
  if (platform::UniString* text = value->AsString()) {
    const std::u16string_view units = text->View();
    const size_t nul = units.find(u'\0');
    if (nul != std::u16string_view::npos) *value = PropertyValue::String(units.substr(0, nul));
  } else if (platform::PropertyDictionary* entries = value->AsDictionary()) {
    for (auto& [key, item] : *entries) ReduceToXML(&item);
  } else if (platform::PropertyArray* items = value->AsArray()) {
    for (PropertyValue& item : *items) ReduceToXML(&item);
  } else if (value->GetDate(&date)) {
    // Split into seconds and rounded microseconds as the writer splits it, then cut toward zero as
    // libplist writes an XML date.
    const double seconds = std::floor(date);
    const double micros = double(std::lround((date - seconds) * 1e6));
    *value = PropertyValue::Date(std::trunc(seconds + micros / 1e6));
  } else if (value->type() == PropertyValue::Type::kReal && value->GetDouble(&real) &&
             std::isnan(real)) {
    *value = PropertyValue::String(std::string_view("NaN marker"));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PropertyValue value;
  if (platform::ParsePropertyList(data, size, &value) != platform::PlistStatus::kOK) {
    if (!value.IsNone()) __builtin_trap();  // nothing of a refused list is handed out
    return 0;
  }
  std::string xml;
  if (!platform::MakeXMLPropertyList(value, &xml)) return 0;  // e.g. a date libplist cannot hold
  PropertyValue again;
  if (platform::ParsePropertyList(xml.data(), xml.size(), &again) != platform::PlistStatus::kOK)
    __builtin_trap();
  ReduceToXML(&value);
  ReduceToXML(&again);
  if (!(again == value)) __builtin_trap();
  return 0;
}
