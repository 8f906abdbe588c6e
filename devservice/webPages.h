// webPages: the local service's HTML pages: one per uploaded photo (image, title, description, tags,
// position, album, privacy) and an index of the newest uploads. Every stored text is HTML-escaped.
#pragma once

#include <string>
#include <vector>

#include "devservice/serviceStore.h"

namespace devservice {

// Path of the page of photo `id` ("/photos/<id>") and of its image ("/photos/<id>/image.jpg").
std::string PhotoPagePath(int64_t id);
std::string PhotoImagePath(int64_t id);

std::string PhotoPage(const PhotoRecord& photo);
std::string IndexPage(const std::vector<PhotoRecord>& photos);
std::string NotFoundPage();

}  // namespace devservice
