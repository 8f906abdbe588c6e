// Exit statuses of tavlo-export, as documented in its --help and the README.
#pragma once

namespace host {

constexpr int kExitAllUploaded = 0;    // every selected photo is on the service (or the command succeeded)
constexpr int kExitFailure = 1;        // nothing was uploaded, or the command could not be carried out
constexpr int kExitUsage = 2;          // bad command line: unknown option, bad value, missing argument
constexpr int kExitSomeUploaded = 3;   // some of the selected photos were uploaded, not all
constexpr int kExitCancelled = 130;    // cancelled by Ctrl-C or SIGTERM

}  // namespace host
