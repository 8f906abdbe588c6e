// renderOnly_tool: the render-only baseline of bench/export_bench.sh, one process doing nothing but
// libvips' thumbnail and a JPEG save (quality 90) of each photo, one after another, with libvips'
// default threading. `--shrink` renders instead as the host does for a JPEG (the JPEG loader at the
// largest power-of-two decode scale that still covers the box, then resized), for the comparison in
// docs/export-speed.md; `--out DIR` keeps the outputs (1.jpg, 2.jpg, ...) for the quality check.
//
//   renderOnly_tool [--size N] [--shrink] [--out DIR] FILE...     prints the seconds it took
#include <vips/vips8>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (VIPS_INIT(argv[0])) return 1;
  vips_cache_set_max(0);
  int size = 1600;
  bool shrink = false;
  std::string out;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (!strcmp(argv[i], "--size") && i + 1 < argc) size = atoi(argv[++i]);
    else if (!strcmp(argv[i], "--shrink")) shrink = true;
    else if (!strcmp(argv[i], "--out") && i + 1 < argc) out = argv[++i];
    else files.push_back(argv[i]);
  }
  const auto start = std::chrono::steady_clock::now();
  int n = 0;
  for (const std::string& file : files) {
    try {
      vips::VImage image;
      if (shrink) {
        vips::VImage header = vips::VImage::jpegload(file.c_str());
        const double factor = std::max(header.width(), header.height()) / double(size);
        int scale = 1;
        while (scale < 8 && scale * 2 <= factor) scale *= 2;
        image = vips::VImage::jpegload(file.c_str(), vips::VImage::option()
                                                         ->set("shrink", scale)
                                                         ->set("access", VIPS_ACCESS_SEQUENTIAL))
                    .thumbnail_image(size, vips::VImage::option()->set("height", size)->set("size", VIPS_SIZE_DOWN));
      } else {
        image = vips::VImage::thumbnail(file.c_str(), size,
                                        vips::VImage::option()->set("height", size)->set("size", VIPS_SIZE_DOWN));
      }
      ++n;
      if (out.empty()) {
        VipsBlob* blob = image.jpegsave_buffer(vips::VImage::option()->set("Q", 90));
        vips_area_unref(VIPS_AREA(blob));
      } else {
        image.jpegsave((out + "/" + std::to_string(n) + ".jpg").c_str(), vips::VImage::option()->set("Q", 90));
      }
    } catch (const vips::VError& e) {
      fprintf(stderr, "%s: %s\n", file.c_str(), e.what());
      return 1;
    }
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  printf("%.3f\n", seconds);
  return 0;
}
