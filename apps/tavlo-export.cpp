// tavlo-export: the host application of the Tavlo Uploader plug-in on the command line.
#include "host/commandLine.h"
#include "host/processMemory.h"

int main(int argc, char** argv) {
  host::ConfigureHostMemory();
  return host::RunTavloExport(argc, argv);
}
