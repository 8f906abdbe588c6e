/*
 * Loads a JSON interface definition, builds its view tree and connects it to an owner object.
 * LoadBundleInterface finds the file in a bundle, LoadInterfaceDefinition checks the file's size
 * and reads it, and LoadInterfaceDefinitionText validates the document and drives a Builder.
 * BuildView creates views recursively and records ids, outlets and actions; Connect then checks
 * them before setting owner outlets and wiring actions. Any definition or JSON error clears the
 * owner outlets set so far, frees every view built and returns paramErr with a located message.
 * Registered view classes live in a process-wide, mutex-guarded map.
 */
#include "platform/ui/interfaceLoader.h"

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/text/bundle.h"
#include "platform/text/uniString.h"

using json = nlohmann::json;

namespace {

// Required value of the top-level "format" property.
constexpr char kFormatName[] = "tavlo-interface";
// The only "version" value accepted.
constexpr int kFormatVersion = 1;
constexpr char kOwner[] = "owner";                // the owner in outlet destinations and targets
constexpr size_t kMaxDefinitionBytes = 4u << 20;  // larger files are refused
constexpr int kMaxDepth = 64;                     // deeper view trees are refused

// A definition error: where it is and what is wrong.
struct DefinitionError {
  // Path in the document, such as "objects[0].subviews[1]"; it is empty only when UTF16 throws,
  // and Text fills it in before the error goes further.
  std::string where;
  std::string what;
};

// Throws a DefinitionError without a place, which Text completes with the property's location.
std::u16string UTF16(const std::string& utf8) {
  std::u16string text;
  if (!platform::unicode::DecodeUTF8(reinterpret_cast<const uint8_t*>(utf8.data()), utf8.size(),
                                     &text)) {
    throw DefinitionError{"", "text is not valid UTF-8"};
  }
  return text;
}

// The built-in classes, which a registered class may be configured as.
bool IsBuiltInClass(std::string_view name) {
  // Exactly the five names BuildView has branches for, which both RegisterInterfaceViewClass and
  // BuildView rely on.
  return name == "View" || name == "Box" || name == "TextField" || name == "Button" ||
         name == "PopUpButton";
}

// The registered view classes, by name.
struct ViewClassRegistry {
  // Guards classes. Lookups copy the shared_ptr out under the lock, so a class replaced by a later
  // registration stays alive for a build still using it.
  std::mutex lock;
  std::map<std::string, std::shared_ptr<const InterfaceViewClass>, std::less<>> classes;
};

ViewClassRegistry& Registry() {
  // Allocated once and never deleted, so it stays usable even while other static objects are being
  // destroyed.
  static ViewClassRegistry* registry = new ViewClassRegistry;  // never destroyed
  return *registry;
}

// nullptr for a name that was never registered.
std::shared_ptr<const InterfaceViewClass> RegisteredClass(std::string_view name) {
  ViewClassRegistry& registry = Registry();
  std::lock_guard<std::mutex> hold(registry.lock);
  const auto it = registry.classes.find(name);
  return it == registry.classes.end() ? nullptr : it->second;
}

// Holds the state of one load. BuildView fills ids_, the outlet lists and actions_ while it
// builds. Connect resolves them against owner_ afterwards, and Disconnect undoes the owner outlets
// that Connect set.
class Builder {
 public:
  explicit Builder(InterfaceOwner* owner) : owner_(owner) {}

  std::unique_ptr<platform::View> BuildView(const json& spec, const std::string& where, int depth);
  void Connect(InterfaceObjects* objects);
  void Disconnect();

 private:
  // An owner outlet to point at object, taken from a view's "ownerOutlets"; where is kept for
  // messages.
  struct OwnerOutlet {
    std::string name;
    platform::Object* object;
    std::string where;
  };
  // An outlet of the view itself, from its "outlets" map: name is the outlet and destination is
  // the id it names.
  struct ObjectOutlet {
    platform::View* view;
    std::shared_ptr<const InterfaceViewClass> viewClass;  // null for a built-in class
    std::string name;
    std::string destination;
    std::string where;
  };
  // An action for the owner; Connect checks that the owner responds to selector before any of them
  // is wired.
  struct ActionLink {
    platform::Control* control;  // one of control, item
    platform::MenuItem* item;
    std::string selector;
    std::string where;
  };

  // Rejects any key of spec that is in none of the allowed groups; the groups let each class
  // combine the shared view and control key lists with its own.
  static void CheckKeys(const json& spec, const std::string& where,
                        std::initializer_list<std::initializer_list<const char*>> allowed);
  static std::string String(const json& spec, const char* key, const std::string& where);
  static std::u16string Text(const json& spec, const char* key, const std::string& where);
  static bool Bool(const json& spec, const char* key, const std::string& where);
  static int32_t Int(const json& spec, const char* key, const std::string& where);

  void ReadViewKeys(const json& spec, platform::View* view,
                    const std::shared_ptr<const InterfaceViewClass>& viewClass,
                    const std::string& where);
  std::unique_ptr<platform::View> Create(const std::string& cls, const std::string& baseClass,
                                         const InterfaceViewClass* viewClass,
                                         const std::string& where);
  void ReadControlKeys(const json& spec, platform::Control* control, const std::string& where);
  void ReadAction(const json& spec, platform::Control* control, platform::MenuItem* item,
                  const std::string& where);
  std::unique_ptr<platform::MenuItem> BuildItem(const json& spec, const std::string& where);

  InterfaceOwner* owner_;
  // Every id across all top-level objects, mapped to its view; here it serves to reject
  // duplicates.
  std::map<std::string, platform::View*, std::less<>> ids_;
  std::vector<OwnerOutlet> ownerOutlets_;
  std::vector<ObjectOutlet> objectOutlets_;
  std::vector<ActionLink> actions_;
  std::vector<std::string> connected_;  // owner outlets connected so far
};

// The keys every view takes, and those of each kind.
#define VIEW_KEYS "class", "id", "toolTip", "hidden", "subviews", "ownerOutlets", "outlets"
#define CONTROL_KEYS "stringValue", "enabled", "action", "target"

void Builder::CheckKeys(const json& spec, const std::string& where,
                        std::initializer_list<std::initializer_list<const char*>> allowed) {
  for (auto it = spec.begin(); it != spec.end(); ++it) {
    bool known = false;
    for (const auto& group : allowed) {
      // it.key() is a std::string, so == compares text with the C string and not pointers.
      for (const char* key : group) known = known || it.key() == key;
    }
    if (!known) throw DefinitionError{where, "unknown property \"" + it.key() + "\""};
  }
}

std::string Builder::String(const json& spec, const char* key, const std::string& where) {
  // Callers check contains() first; a missing key would make at() throw a json exception, which
  // the loader also reports.
  const json& v = spec.at(key);
  if (!v.is_string()) throw DefinitionError{where, std::string("\"") + key + "\" must be a string"};
  return v.get<std::string>();
}

std::u16string Builder::Text(const json& spec, const char* key, const std::string& where) {
  try {
    return UTF16(String(spec, key, where));
  } catch (DefinitionError& e) {
    // The same exception object is rethrown, now carrying the property's place if it had none.
    if (e.where.empty()) e.where = where;
    throw;
  }
}

bool Builder::Bool(const json& spec, const char* key, const std::string& where) {
  const json& v = spec.at(key);
  if (!v.is_boolean())
    throw DefinitionError{where, std::string("\"") + key + "\" must be true or false"};
  return v.get<bool>();
}

int32_t Builder::Int(const json& spec, const char* key, const std::string& where) {
  const json& v = spec.at(key);
  // The range is checked on the 64-bit value, so 3000000000 is refused here instead of being
  // narrowed to a negative int32.
  if (!v.is_number_integer() || v.get<int64_t>() < INT32_MIN || v.get<int64_t>() > INT32_MAX) {
    throw DefinitionError{where, std::string("\"") + key + "\" must be a 32-bit integer"};
  }
  return static_cast<int32_t>(v.get<int64_t>());
}

void Builder::ReadViewKeys(const json& spec, platform::View* view,
                           const std::shared_ptr<const InterfaceViewClass>& viewClass,
                           const std::string& where) {
  // An id must be non-empty, must not be "owner" (which names the owner in destinations and
  // targets), and must be unique across the whole definition.
  if (spec.contains("id")) {
    const std::string id = String(spec, "id", where);
    if (id.empty() || id == kOwner) throw DefinitionError{where, "bad id \"" + id + "\""};
    if (!ids_.emplace(id, view).second)
      throw DefinitionError{where, "id \"" + id + "\" used twice"};
    view->setIdentifier(id);
  }
  if (spec.contains("toolTip")) view->setToolTip(Text(spec, "toolTip", where));
  if (spec.contains("hidden")) view->setHidden(Bool(spec, "hidden", where));
  if (spec.contains("ownerOutlets")) {
    const json& names = spec.at("ownerOutlets");
    if (!names.is_array()) throw DefinitionError{where, "\"ownerOutlets\" must be a list of names"};
    for (const json& n : names) {
      if (!n.is_string()) throw DefinitionError{where, "\"ownerOutlets\" must be a list of names"};
      // Only recorded here; Connect sets them after all checks pass.
      ownerOutlets_.push_back({n.get<std::string>(), view, where});
    }
  }
  if (spec.contains("outlets")) {
    const json& outlets = spec.at("outlets");
    if (!outlets.is_object()) throw DefinitionError{where, "\"outlets\" must map names to ids"};
    for (auto it = outlets.begin(); it != outlets.end(); ++it) {
      if (!it.value().is_string())
        throw DefinitionError{where, "\"outlets\" must map names to ids"};
      // The view's class travels with the outlet because only a registered class declares outlets;
      // built-in views carry null and fail in Connect.
      objectOutlets_.push_back({view, viewClass, it.key(), it.value().get<std::string>(), where});
    }
  }
}

void Builder::ReadAction(const json& spec, platform::Control* control, platform::MenuItem* item,
                         const std::string& where) {
  // "owner" is the only target allowed; an action without a target is still aimed at the owner in
  // Connect.
  if (spec.contains("target") && String(spec, "target", where) != kOwner) {
    throw DefinitionError{where, "the only target is \"owner\""};
  }
  if (!spec.contains("action")) {
    if (spec.contains("target")) throw DefinitionError{where, "a target without an action"};
    return;
  }
  const std::string selector = String(spec, "action", where);
  if (selector.empty()) throw DefinitionError{where, "empty action"};
  actions_.push_back({control, item, selector, where});
}

void Builder::ReadControlKeys(const json& spec, platform::Control* control,
                              const std::string& where) {
  if (spec.contains("stringValue")) control->setStringValue(Text(spec, "stringValue", where));
  if (spec.contains("enabled")) control->setEnabled(Bool(spec, "enabled", where));
  // Control actions take the same path as menu items, with item null.
  ReadAction(spec, control, nullptr, where);
}

// A separator needs "separator": true and no other key. With "separator": false the key is ignored
// and the rest builds a normal item.
std::unique_ptr<platform::MenuItem> Builder::BuildItem(const json& spec, const std::string& where) {
  if (!spec.is_object()) throw DefinitionError{where, "a menu item must be an object"};
  CheckKeys(spec, where, {{"title", "action", "target", "enabled", "keyEquivalent", "separator"}});
  if (spec.contains("separator") && Bool(spec, "separator", where)) {
    if (spec.size() != 1) throw DefinitionError{where, "a separator takes no other properties"};
    return platform::MenuItem::separatorItem();
  }
  auto item = std::make_unique<platform::MenuItem>();
  if (spec.contains("title")) item->setTitle(Text(spec, "title", where));
  if (spec.contains("enabled")) item->setEnabled(Bool(spec, "enabled", where));
  if (spec.contains("keyEquivalent")) item->setKeyEquivalent(Text(spec, "keyEquivalent", where));
  ReadAction(spec, nullptr, item.get(), where);
  return item;
}

// Validates and builds one view and its subviews recursively, and returns it owned by the caller.
// Keys are checked against the base class's list, so a registered class accepts exactly what its
// base does. here adds the id to messages, but subviews extend where and not here, so ids do not
// pile up in paths.
std::unique_ptr<platform::View> Builder::BuildView(const json& spec, const std::string& where,
                                                   int depth) {
  using namespace platform;
  // depth is 0 for top-level objects, so a tree of more than 65 levels is refused before the
  // recursion goes deeper.
  if (depth > kMaxDepth) throw DefinitionError{where, "views nested too deeply"};
  if (!spec.is_object()) throw DefinitionError{where, "a view must be an object"};
  if (!spec.contains("class")) throw DefinitionError{where, "no \"class\""};
  const std::string cls = String(spec, "class", where);
  std::string here = where;
  // The id enters messages only if it is a string; a non-string id is reported later by
  // ReadViewKeys.
  if (spec.contains("id") && spec.at("id").is_string()) {
    here += " (id \"" + spec.at("id").get<std::string>() + "\")";
  }

  // A registered class is built as its base class, from the view its factory creates.
  std::shared_ptr<const InterfaceViewClass> viewClass;
  std::string base = cls;
  // A registered name must resolve now, and its base (checked at registration to be built in)
  // picks the branch below.
  if (!IsBuiltInClass(cls)) {
    viewClass = RegisteredClass(cls);
    if (!viewClass) throw DefinitionError{where, "unknown class \"" + cls + "\""};
    base = viewClass->baseClass;
  }
  // The view of kind T: the registered class's own, or a plain T made by `make`.
  auto create = [&]<class T>(auto make) -> std::unique_ptr<T> {
    if (!viewClass) return make();
    std::unique_ptr<View> made = viewClass->create();
    if (!dynamic_cast<T*>(made.get())) {
      throw DefinitionError{here, "class \"" + cls + "\" does not create a " + base};
    }
    return std::unique_ptr<T>(static_cast<T*>(made.release()));
  };

  std::unique_ptr<View> view;
  if (base == "View") {
    CheckKeys(spec, here, {{VIEW_KEYS}});
    // operator()<View> is spelled out because T cannot be deduced from the arguments.
    view = create.operator()<View>([] { return std::make_unique<View>(); });
  } else if (base == "Box") {
    CheckKeys(spec, here, {{VIEW_KEYS}, {"title"}});
    std::unique_ptr<Box> box = create.operator()<Box>([] { return std::make_unique<Box>(); });
    if (spec.contains("title")) box->setTitle(Text(spec, "title", here));
    view = std::move(box);
  } else if (base == "TextField") {
    CheckKeys(spec, here, {{VIEW_KEYS}, {CONTROL_KEYS}, {"placeholder", "editable", "secure"}});
    std::unique_ptr<TextField> field =
        create.operator()<TextField>([] { return std::make_unique<TextField>(); });
    ReadControlKeys(spec, field.get(), here);
    if (spec.contains("placeholder")) field->setPlaceholderString(Text(spec, "placeholder", here));
    if (spec.contains("editable")) field->setEditable(Bool(spec, "editable", here));
    if (spec.contains("secure")) field->setSecure(Bool(spec, "secure", here));
    view = std::move(field);
  } else if (base == "Button") {
    CheckKeys(spec, here,
              {{VIEW_KEYS}, {CONTROL_KEYS}, {"title", "buttonType", "state", "keyEquivalent"}});
    Button::Kind kind = Button::Kind::kPush;
    if (spec.contains("buttonType")) {
      const std::string type = String(spec, "buttonType", here);
      if (type == "checkbox") {
        kind = Button::Kind::kCheckBox;
      } else if (type != "push") {
        throw DefinitionError{here, "unknown buttonType \"" + type + "\" (push or checkbox)"};
      }
    }
    std::unique_ptr<Button> button =
        create.operator()<Button>([kind] { return std::make_unique<Button>(kind); });
    // A registered class's factory fixes the button's kind, so a buttonType that disagrees with it
    // is an error; without buttonType, kind stays push.
    if (button->kind() != kind) {
      throw DefinitionError{here, "buttonType does not match class \"" + cls + "\""};
    }
    ReadControlKeys(spec, button.get(), here);
    if (spec.contains("title")) button->setTitle(Text(spec, "title", here));
    if (spec.contains("state"))
      button->setState(Bool(spec, "state", here) ? Button::kOnState : Button::kOffState);
    if (spec.contains("keyEquivalent")) button->setKeyEquivalent(Text(spec, "keyEquivalent", here));
    view = std::move(button);
  } else {  // PopUpButton
    CheckKeys(spec, here, {{VIEW_KEYS}, {CONTROL_KEYS}, {"items", "pullsDown", "selectedIndex"}});
    std::unique_ptr<PopUpButton> popUp =
        create.operator()<PopUpButton>([] { return std::make_unique<PopUpButton>(); });
    ReadControlKeys(spec, popUp.get(), here);
    if (spec.contains("pullsDown")) popUp->setPullsDown(Bool(spec, "pullsDown", here));
    // The menu is filled before setMenu, and selectedIndex is checked afterwards against
    // numberOfItems of the installed menu.
    auto menu = std::make_unique<Menu>();
    if (spec.contains("items")) {
      const json& items = spec.at("items");
      if (!items.is_array()) throw DefinitionError{here, "\"items\" must be a list"};
      for (size_t i = 0; i < items.size(); ++i) {
        menu->addItem(BuildItem(items[i], here + ".items[" + std::to_string(i) + "]"));
      }
    }
    popUp->setMenu(std::move(menu));
    if (spec.contains("selectedIndex")) {
      const int32_t index = Int(spec, "selectedIndex", here);
      // -1 is accepted and passed through; with 3 items, for example, the accepted range is -1 to
      // 2.
      if (index < -1 || index >= popUp->numberOfItems()) {
        throw DefinitionError{here, "selectedIndex outside the menu"};
      }
      popUp->selectItemAtIndex(index);
    }
    view = std::move(popUp);
  }

  // The common view keys are read after the class-specific ones, and subviews come last, each path
  // extended from where.
  ReadViewKeys(spec, view.get(), viewClass, here);
  if (spec.contains("subviews")) {
    const json& subviews = spec.at("subviews");
    if (!subviews.is_array()) throw DefinitionError{here, "\"subviews\" must be a list"};
    for (size_t i = 0; i < subviews.size(); ++i) {
      view->addSubview(
          BuildView(subviews[i], where + ".subviews[" + std::to_string(i) + "]", depth + 1));
    }
  }
  return view;
}

// View outlets are connected through their classes' functions, and every action is checked, before
// anything is set on the owner. Owner outlets are then set one by one, each recorded in connected_
// so that Disconnect can clear them if a later one fails, and actions are wired last.
void Builder::Connect(InterfaceObjects* /*objects*/) {
  // The views' own outlets (only registered classes have any; the owner is their only destination).
  for (const ObjectOutlet& o : objectOutlets_) {
    if (!o.viewClass || !o.viewClass->ownerOutlets.contains(o.name)) {
      throw DefinitionError{o.where, "unknown outlet \"" + o.name + "\" of this view"};
    }
    const auto& connect = o.viewClass->ownerOutlets.find(o.name)->second;
    // The class's connect function decides whether the owner is of a kind the outlet accepts; a
    // false result, or a destination other than "owner", fails the load.
    if (o.destination != kOwner || !connect(o.view, owner_)) {
      throw DefinitionError{o.where, "outlet \"" + o.name +
                                         "\" must connect to the owner, of a kind it accepts"};
    }
  }
  // Actions, checked before anything of the owner is touched.
  for (const ActionLink& a : actions_) {
    if (!owner_->respondsToAction(a.selector)) {
      throw DefinitionError{a.where, "unknown action \"" + a.selector + "\" of the owner"};
    }
  }
  // The owner's outlets.
  for (const OwnerOutlet& o : ownerOutlets_) {
    // A false result covers both an unknown outlet name and a view of the wrong kind.
    if (!owner_->setOutlet(o.name, o.object)) {
      throw DefinitionError{o.where, "unknown outlet \"" + o.name +
                                         "\" of the owner, or a view of the wrong kind for it"};
    }
    connected_.push_back(o.name);
  }
  for (const ActionLink& a : actions_) {
    if (a.control) {
      a.control->setAction(a.selector);
      a.control->setTarget(owner_);
    } else {
      a.item->setAction(a.selector);
      a.item->setTarget(owner_);
    }
  }
}

// Sets each owner outlet this load connected back to nullptr, so a failed load leaves the owner
// pointing at none of the views about to be freed; on an untouched Builder it does nothing.
void Builder::Disconnect() {
  for (const std::string& name : connected_) owner_->setOutlet(name, nullptr);
  connected_.clear();
}

}  // namespace

bool RegisterInterfaceViewClass(const std::string& name, InterfaceViewClass viewClass) {
  // Refuses a built-in name, a base that is not built in (so no registered class is based on
  // another) and a class without a factory; registering a name again replaces the earlier class.
  if (IsBuiltInClass(name) || !IsBuiltInClass(viewClass.baseClass) || !viewClass.create) {
    return false;
  }
  ViewClassRegistry& registry = Registry();
  std::lock_guard<std::mutex> hold(registry.lock);
  registry.classes[name] = std::make_shared<const InterfaceViewClass>(std::move(viewClass));
  return true;
}

// Searches the top-level trees in order and returns the first view findViewWithIdentifier reports;
// nullptr when none has the id.
platform::View* InterfaceObjects::find(std::string_view id) const {
  for (const auto& top : topLevelObjects) {
    if (platform::View* v = top->findViewWithIdentifier(id)) return v;
  }
  return nullptr;
}

// Each failure returns paramErr and, when error is non-null, a message prefixed with sourceName.
// Views move into objects->topLevelObjects only after everything has connected, and then the
// owner's awakeFromNib runs; on failure objects is left unchanged.
OSStatus LoadInterfaceDefinitionText(std::string_view text, const std::string& sourceName,
                                     InterfaceOwner* owner, InterfaceObjects* objects,
                                     std::string* error) {
  auto fail = [&](const std::string& message) {
    if (error) *error = sourceName + ": " + message;
    return OSStatus(macerr::paramErr);
  };
  if (!owner || !objects) return fail("no owner or no place for the objects");
  // Checked before parsing, so that text passed in directly faces the same size limit as a file.
  if (text.size() > kMaxDefinitionBytes) return fail("definition too large");

  json root;
  try {
    root = json::parse(text.begin(), text.end(), nullptr, true, /*ignore_comments=*/true);
  } catch (const json::exception& e) {  // also out_of_range, for a number too large for a double
    return fail(std::string("not valid JSON (") + e.what() + ")");
  }
  // root is not const, so operator[] would insert a null for a missing key; contains() is
  // therefore checked first.
  if (!root.is_object() || !root.contains("format") || root["format"] != kFormatName) {
    return fail(std::string("not an interface definition (\"format\" must be \"") + kFormatName +
                "\")");
  }
  // Compared as a JSON number, so 1 and 1.0 both match.
  if (!root.contains("version") || root["version"] != kFormatVersion) {
    return fail("unsupported version (this loader reads version " + std::to_string(kFormatVersion) +
                ")");
  }
  // Only format, version, objects and comment are allowed at the top level.
  for (auto it = root.begin(); it != root.end(); ++it) {
    if (it.key() != "format" && it.key() != "version" && it.key() != "objects" &&
        it.key() != "comment") {
      return fail("unknown property \"" + it.key() + "\"");
    }
  }
  if (!root.contains("objects") || !root["objects"].is_array()) return fail("no \"objects\" list");

  Builder builder(owner);
  std::vector<std::unique_ptr<platform::View>> created;
  try {
    const json& list = root["objects"];
    for (size_t i = 0; i < list.size(); ++i) {
      // Every top-level object starts at depth 0 and shares the builder, so ids must be unique
      // across all of them.
      created.push_back(builder.BuildView(list[i], "objects[" + std::to_string(i) + "]", 0));
    }
    // Runs only once every view is built, so that outlets and actions are resolved after the whole
    // file has been read.
    builder.Connect(objects);
  } catch (const DefinitionError& e) {
    // Owner outlets set before the failure are cleared, and created frees every view built so far
    // when it goes out of scope.
    builder.Disconnect();
    // An error without a place is shown on its own, without the "where: " prefix.
    return fail(e.where.empty() ? e.what : e.where + ": " + e.what);
  } catch (const json::exception& e) {
    builder.Disconnect();
    return fail(e.what());
  }
  for (auto& view : created) objects->topLevelObjects.push_back(std::move(view));
  owner->awakeFromNib();
  return macerr::noErr;
}

OSStatus LoadInterfaceDefinition(const std::string& path, InterfaceOwner* owner,
                                 InterfaceObjects* objects, std::string* error) {
  // stat refuses non-regular files and oversized ones before any reading, so a device or a huge
  // file is never read in.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    const int err = errno;
    if (error) *error = path + ": cannot be read";
    // The errno from stat is converted to the returned OSStatus.
    return platform::OSErrFromErrno(err);
  }
  if (!S_ISREG(st.st_mode) || uint64_t(st.st_size) > kMaxDefinitionBytes) {
    if (error) *error = path + ": not a definition file of a sensible size";
    return macerr::paramErr;
  }
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A stream that failed without reaching end of file, as when the file cannot be opened, is
  // reported as ioErr.
  if (!in.good() && !in.eof()) {
    if (error) *error = path + ": cannot be read";
    return macerr::ioErr;
  }
  // The path serves as the source name in messages.
  return LoadInterfaceDefinitionText(text, path, owner, objects, error);
}

OSStatus LoadBundleInterface(std::string_view bundleIdentifier, std::string_view name,
                             InterfaceOwner* owner, InterfaceObjects* objects, std::string* error) {
  const std::shared_ptr<platform::Bundle> bundle =
      platform::Bundles().bundleWithIdentifier(bundleIdentifier);
  // An unknown bundle identifier gives fnfErr, as a missing resource does below.
  if (!bundle) {
    if (error) *error = "no bundle with the identifier \"" + std::string(bundleIdentifier) + "\"";
    return macerr::fnfErr;
  }
  // Looks for the resource name with the extension json; an empty path means the bundle has no
  // such resource.
  const std::string path = bundle->pathForResource(name, "json");
  if (path.empty()) {
    if (error)
      *error =
          bundle->resourcePath() + ": no interface definition \"" + std::string(name) + ".json\"";
    return macerr::fnfErr;
  }
  return LoadInterfaceDefinition(path, owner, objects, error);
}
