// tavlo-photos: the host application of the Tavlo Uploader plug-in as a GTK window.
#include "desktop/photosApplication.h"

int main(int argc, char** argv) { return desktop::RunTavloPhotos(argc, argv); }
