// The command line of `tavlo-export`, the host application as a terminal program: building and
// listing a photo library, running the plug-in's album chooser, and exporting photos to the service
// through the plug-in. apps/tavlo-export.cpp only calls RunTavloExport.
#pragma once

namespace host {

// Runs the program; returns its exit status (0 success, 1 failure, 2 bad arguments, 130 cancelled).
int RunTavloExport(int argc, char** argv);

}  // namespace host
