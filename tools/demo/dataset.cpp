// The demo data set: our product "KOVA_voduzovozezi" (the script, pictures, title music and
// title calls under Data\) and its parent "KOVA" (the logo, voices, effect and story music under
// KOI\), both from "VORTELIS SOFT", registered in both installer layouts.
#include "tools/demo/dataset.h"

#include <cstdio>

#include "tools/demo/pictures.h"
#include "tools/demo/sounds.h"
#include "tools/demo/story.h"
#include "tools/packwriter/pack_writer.h"

// Windows form with the drive and a trailing backslash: LinuxPath skips exactly the first three
// characters, and AddProduct appends the file inside with no separator of its own.
const char kOwnInstallFolder[] = "C:\\Program Files\\VORTELIS SOFT\\KOVA_voduzovozezi\\";
const char kParentInstallFolder[] = "C:\\Program Files\\VORTELIS SOFT\\KOVA\\";
// Used as key names under both installer layouts and as the value name inside every component key
// of that product.
const char kOwnProductKey[] = "4B7D1E93A05C26F8B1D3E5A7C9F02468";
const char kParentProductKey[] = "9E2C4A6081F3B5D7E9A1C3E5F7092B4D";

namespace {

// Written as the Publisher value of each product's InstallProperties key; the product names become
// its DisplayName and the per-user ProductName.
const char kPublisher[] = "VORTELIS SOFT";
const char kOwnProduct[] = "KOVA_voduzovozezi";
const char kParentProduct[] = "KOVA";
// Each product has two components: its folder and one file inside it, so that the shortest
// path (the folder) is the one the game takes.
const char kOwnFolderComponent[] = "1A3C5E7092B4D6F8A0C2E4F6081A3C5E";
const char kOwnFileComponent[] = "2B4D6F8103C5E7092B1D3F5A7C9E0B2D";
const char kParentFolderComponent[] = "3C5E7092B4D6F8A1C3E5A7092B4D6F81";
const char kParentFileComponent[] = "4D6F8103C5E7092B4D6F8A1C3E5A7092";
// Each is the path of a pack that PlanDataSet writes (the script pack and the voice pack), so the
// file component of each product names a file the set contains.
const char kOwnFileInside[] = "Data\\o.pp";
const char kParentFileInside[] = "KOI\\wav\\n_0.pp";
// The user under which the installer records per-machine products (Windows 5.0 on).
const char kInstallUser[] = "S-1-5-18";

// A Windows path as a REGEDIT4 string: backslashes doubled.
std::string RegString(const std::string& s) {
  std::string r = "\"";
  for (char c : s) {
    if (c == '\\' || c == '"') r += '\\';
    r += c;
  }
  return r + "\"";
}

std::string LinuxPath(const char* windows_folder, const std::string& relative) {
  std::string p = "drives/c/";
  std::string w = std::string(windows_folder + 3) + relative;  // drop "C:\"
  for (char& c : w)
    if (c == '\\') c = '/';
  return p + w;
}

// Appends, in order, the product's InstallProperties block, its two component blocks under
// UserData, then a per-user product block and the two component blocks again without the UserData
// level; every block ends in an empty line and every line in CR LF.
void AddProduct(std::string* reg, const char* product, const char* key, const char* folder,
                const char* folder_component, const char* file_component, const char* file_inside) {
  const std::string base =
      "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer";
  const std::string crlf = "\r\n";
  // Windows 5.0 and later.
  *reg += "[" + base + "\\UserData\\" + kInstallUser + "\\Products\\" + key +
          "\\InstallProperties]" + crlf;
  *reg += "\"DisplayName\"=" + RegString(product) + crlf;
  *reg += "\"Publisher\"=" + RegString(kPublisher) + crlf;
  *reg += "\"Version\"=dword:01000000" + crlf + crlf;
  // The comparison is of pointers, not text: only the pointer passed as file_component gets
  // file_inside appended, and the folder component's value is the bare folder.
  for (const char* comp : {folder_component, file_component}) {
    std::string path = std::string(folder) + (comp == file_component ? file_inside : "");
    *reg += "[" + base + "\\UserData\\" + kInstallUser + "\\Components\\" + comp + "]" + crlf;
    *reg += "\"" + std::string(key) + "\"=" + RegString(path) + crlf + crlf;
  }
  // Before Windows 5.0.
  *reg += "[HKEY_CURRENT_USER\\Software\\Microsoft\\Installer\\Products\\" + std::string(key) +
          "]" + crlf;
  *reg += "\"ProductName\"=" + RegString(product) + crlf;
  *reg += "\"Version\"=dword:01000000" + crlf + crlf;
  for (const char* comp : {folder_component, file_component}) {
    std::string path = std::string(folder) + (comp == file_component ? file_inside : "");
    *reg += "[" + base + "\\Components\\" + comp + "]" + crlf;
    *reg += "\"" + std::string(key) + "\"=" + RegString(path) + crlf + crlf;
  }
}

using Entries = std::vector<PackWriterEntry>;

// The items are made only when make runs, not when the plan is built, so the paths are ready at
// once; a pack failure is reported with the pack's Windows-form path in front of the reason.
DataGroup InlineGroup(const char* folder, const std::string& rel, std::function<Entries()> items) {
  return {{LinuxPath(folder, rel)}, [rel, items](std::vector<std::string>* out, std::string* why) {
            out->resize(1);
            if (BuildInlinePack(items(), &(*out)[0], why)) return true;
            *why = rel + ": " + *why;
            return false;
          }};
}

DataGroup IndexedGroup(const char* folder, const std::string& rel_pp, const std::string& rel_tbl,
                       std::function<Entries()> items) {
  return {{LinuxPath(folder, rel_pp), LinuxPath(folder, rel_tbl)},
          [rel_pp, items](std::vector<std::string>* out, std::string* why) {
            // Two outputs in the order of the paths: the pack at index 0 and its table at index 1.
            out->resize(2);
            if (BuildIndexedPack(items(), &(*out)[0], &(*out)[1], why)) return true;
            *why = rel_pp + ": " + *why;
            return false;
          }};
}

// The path is taken as given, not through LinuxPath, so registry.reg lands at the prefix root;
// this maker never fails and leaves why untouched.
DataGroup PlainGroup(const std::string& path, std::function<std::string()> bytes) {
  return {{path}, [bytes](std::vector<std::string>* out, std::string*) {
            out->assign(1, bytes());
            return true;
          }};
}

}  // namespace

std::string BuildRegistry() {
  // The header and a blank line, then our product and the parent, each through AddProduct; main
  // merges this text into any registry already at the prefix.
  std::string reg = "REGEDIT4\r\n\r\n";
  AddProduct(&reg, kOwnProduct, kOwnProductKey, kOwnInstallFolder, kOwnFolderComponent,
             kOwnFileComponent, kOwnFileInside);
  AddProduct(&reg, kParentProduct, kParentProductKey, kParentInstallFolder, kParentFolderComponent,
             kParentFileComponent, kParentFileInside);
  return reg;
}

std::vector<DataGroup> PlanDataSet() {
  std::vector<DataGroup> plan;
  // Registry first as dataset.h promises; main later moves it behind every data file so that it is
  // put in place after what it points to.
  plan.push_back(PlainGroup("registry.reg", BuildRegistry));

  // Our own folder.
  const char* own = kOwnInstallFolder;
  plan.push_back(InlineGroup(own, "Data\\o.pp", [] {
    return Entries{{"KOVA_mini.txt", BuildScript()}};
  }));
  plan.push_back(InlineGroup(own, "Data\\n.pp", [] {
    Entries sounds = {{"GGM0X.wav", MakeMusic(0, {22050, 2, true})}};
    for (int i = 0; i < 5; ++i) {
      char name[16];
      // 'A' + i names the five calls P57000A to P57000E for i from 0 to 4.
      std::snprintf(name, sizeof name, "P57000%c.wav", 'A' + i);
      sounds.push_back({name, MakeTitleCall(i)});
    }
    sounds.push_back({"P56005.wav", MakeWave()});
    return sounds;
  }));
  plan.push_back(IndexedGroup(own, "Data\\a.pp", "Data\\a.tbl", [] {
    Entries pictures;
    for (PictureFile& p : MakeDataPictures()) pictures.push_back({p.name, std::move(p.bytes)});
    return pictures;
  }));
  plan.push_back(PlainGroup(LinuxPath(own, "Data\\kuro.bmp"), MakeGlyphBackground));

  // The parent's folder.
  const char* parent = kParentInstallFolder;
  plan.push_back(IndexedGroup(parent, "KOI\\top_cg\\a.pp", "KOI\\top_cg\\a.tbl", [] {
    PictureFile logo = MakeParentLogo();
    return Entries{{logo.name, logo.bytes}};
  }));
  plan.push_back(InlineGroup(parent, "KOI\\wav\\n_0.pp", [] {
    Entries voices;
    for (int number : StoryMessageNumbers()) {
      char name[16];
      // %04d pads to four digits, so message number 7 gives P0007.wav; any non-negative int still
      // fits the 16-byte buffer.
      std::snprintf(name, sizeof name, "P%04d.wav", number);
      voices.push_back({name, MakeVoice(number)});
    }
    return voices;
  }));
  plan.push_back(InlineGroup(parent, "KOI\\wav\\n_1.pp", [] {
    return Entries{{"g_00.wav", MakeChime()}};
  }));
  plan.push_back(InlineGroup(parent, "KOI\\wav\\n_2.pp", [] {
    return Entries{{"BGM01.wav", MakeMusic(1, {44100, 2, false})},
                   {"BGM02.wav", MakeMusic(2, {22050, 2, false})},
                   {"BGM12.wav", MakeMusic(3, {44100, 1, true})}};
  }));
  plan.push_back(InlineGroup(parent, "KOI\\H_P\\koe.pp", [] {
    return Entries{{"P46088.wav", MakeHum()}, {"P46090.wav", MakeSwell()}};
  }));
  return plan;
}
