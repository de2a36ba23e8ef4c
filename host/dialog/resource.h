// The program's resources: dialog templates, bitmaps and icons, read from source files of our
// own text format (resources/README.md) that the build compiles into the program. Texts are
// UTF-8 in the files and code page 932 here, as the program sees them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What a control is; the names are the words of the format.
enum class ControlKind : uint8_t {
  kGroupBox,       // groupbox
  kStatic,         // text
  kPicture,        // picture: text is the bitmap's id ("119")
  kDropDownList,   // dropdown
  kListBox,        // listbox
  kPushButton,     // button
  kDefaultButton,  // defbutton
  kCheckBox,       // checkbox (automatic)
  kRadioButton,    // radio (automatic; a run of radio buttons is a group)
};

struct ControlTemplate {
  ControlKind kind = ControlKind::kStatic;
  int id = -1;
  std::string text;                         // code page 932
  int x = 0, y = 0, width = 0, height = 0;  // dialog units
  bool group = false;                       // "group": starts a new radio group
};

struct DialogTemplate {
  std::string name;  // "102" for a numeric id, else the name as written
  std::string caption;
  int font_size = 0;  // points; 0 = the default font
  std::string font_face;
  uint32_t style = 0;                       // WS_* and DS_* bits
  int x = 0, y = 0, width = 0, height = 0;  // dialog units
  std::vector<ControlTemplate> controls;
};

struct BitmapResource {
  std::string name;
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xAARRGGBB, rows top-down; alpha 0 = transparent (icons)
};

struct ResourceSet {
  std::vector<DialogTemplate> dialogs;
  std::vector<BitmapResource> bitmaps;
  std::vector<BitmapResource> icons;
};

// Limits that keep a hostile file from asking for much memory.
constexpr int kMaxBitmapSide = 1024;
constexpr size_t kMaxControls = 256;

// Reads one resource file into *out (adding to what it holds). On an error returns false with
// *error "line N: what is wrong"; *out is then unchanged.
bool ParseResources(const std::string& text, ResourceSet* out, std::string* error);

// The compiled-in resources, and the ones tests add.
const DialogTemplate* FindDialogTemplate(const std::string& name);
const BitmapResource* FindBitmapResource(const std::string& name);
const BitmapResource* FindIconResource(const std::string& name);
// Adds the resources of a source text (tests); false with *error when it does not parse.
bool HostAddResources(const std::string& text, std::string* error);

// The name of a resource argument: the decimal id of a MAKEINTRESOURCEA value, else the text.
std::string ResourceName(const char* name);
