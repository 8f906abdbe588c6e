// localizedStrings: numbered, localised texts. A (table, index) pair becomes the key
// "STR#<table>:<index>" (both 16-bit signed, decimal) and is looked up in the "Localizable" table
// of the string bundle (the plug-in's own bundle, set once by initStringBundle) in the user's
// language. A key missing from the table gives the key text back, e.g. STR#1100:7. Numbers in use:
// table 999 (web addresses: 1 photo-book page, 2 end of a run with positions, 3 end of a run with
// photos without position), 1100 and 1001 (interface texts, written "##n" and "+#n" in the
// interface definition).
//
// Ownership: results are new strings owned by the caller (release with VSTStringRelease).
// Threads: initStringBundle runs once on the interface thread before any lookup; lookups may then
// run on any thread (the bundle is only read).
#pragma once

#include <cstdint>

#include "support/stringEngine.h"

// Looks the bundle up by identifier and keeps it as the string bundle. An identifier that matches
// no bundle leaves no string bundle set.
void initStringBundle(VSTString bundleIdentifier);
// The text for (table, index), or the key text when the table has no such entry (also while no
// string bundle is set); null only when the key cannot be made (written to the debug log as an
// assertion).
VSTString iuGetIndCFString(int16_t table, int16_t index);
// The text under the key "<index>" in the main application's "Localizable" table; the key text when
// there is none; null when the key cannot be made.
VSTString iuGetIndCMMCFString(int16_t index);
