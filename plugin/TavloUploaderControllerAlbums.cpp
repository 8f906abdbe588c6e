// The album chooser: albumToolMenu filled with the account's albums on the service and the albums
// of the host's library; choosing one puts its name into the album field.
#include <memory>

#include "iphoto/iPhotoDBAccess.h"
#include "plugin/TavloUploaderController.h"

namespace {

// Number of items the interface definition gives the menu; they are never removed.
constexpr int32_t kFixedAlbumMenuItems = 3;

std::u16string TextOf(VSTString h) { return h ? std::u16string(h->View()) : std::u16string(); }

}  // namespace

void TavloUploaderController::loadAlbumList(platform::Object* /*sender*/) {
  if (!getNameAndPassword()) return;
  platform::Menu* menu = albumToolMenu ? albumToolMenu->menu() : nullptr;
  if (!menu) return;
  while (menu->numberOfItems() > kFixedAlbumMenuItems) menu->removeItemAtIndex(kFixedAlbumMenuItems);

  auto addAlbumItem = [&](std::u16string title) {
    auto item = std::make_unique<platform::MenuItem>();
    item->setTitle(std::move(title));
    item->setAction("albumHit:");
    item->setTarget(this);
    item->setKeyEquivalent(u"");
    menu->addItem(std::move(item));
  };

  size_t serviceAlbums = 0;
  if (std::unique_ptr<VSTStringList> names = getAlbumNamesInTavloSync()) {
    for (VSTString name : *names) addAlbumItem(TextOf(name));
    serviceAlbums = names->size();
  }

  iPhotoDBAccess library;
  if (library.findAndOpeniPhotoDatabase() != 0) return;
  const std::vector<std::u16string> libraryAlbums = library.getAlbumNames();
  if (!libraryAlbums.empty()) {
    if (serviceAlbums > 0) menu->addItem(platform::MenuItem::separatorItem());
    auto header = std::make_unique<platform::MenuItem>();
    header->setTitle(u"iPhoto");
    header->setEnabled(false);
    menu->addItem(std::move(header));
    for (const std::u16string& name : libraryAlbums) addAlbumItem(name);
  }
  library.closeiPhotoDatabase();
}

void TavloUploaderController::albumHit(platform::Object* sender) {
  auto* item = dynamic_cast<platform::MenuItem*>(sender);
  if (item && tavloAlbumName) tavloAlbumName->setStringValue(item->title());
}
