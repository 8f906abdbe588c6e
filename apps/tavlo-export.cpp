// tavlo-export: the host application of the Tavlo Uploader plug-in on the command line.
#include "host/commandLine.h"

int main(int argc, char** argv) { return host::RunTavloExport(argc, argv); }
