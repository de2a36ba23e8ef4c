// Test drives for the installer and the launcher: a source drive d: holding "KOI\KOI.LST" and
// the product's folders, fixed targets c: (the Windows drive) and e:, a CD-ROM f: and a
// removable g: that also hold lists but are never searched; each with its free space set.
// Also the registry of our publisher's products, and scripted box and dialog answers.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace periphery {

namespace fs = std::filesystem;

// A 24-bit .bmp of one colour (0xRRGGBB), bottom-up.
inline std::string SolidBmp(int width, int height, uint32_t rgb) {
  const uint32_t row = ((width * 24 + 31) / 32) * 4;
  std::string s(54 + row * height, '\0');
  auto put = [&](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) s[at + i] = static_cast<char>(v >> (8 * i));
  };
  s[0] = 'B';
  s[1] = 'M';
  put(2, static_cast<uint32_t>(s.size()), 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, static_cast<uint32_t>(width), 4);
  put(22, static_cast<uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, 24, 2);
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) put(54 + y * row + 3 * x, rgb, 3);
  return s;
}

// The list every test drive holds unless a test writes another.
inline std::string GoodList() {
  return "InstCheckData 0 KOVA-INSTALLED-1\r\n"
         "InstCheckFile 0 C:\\VORTELIS\\RU_VODA\\koi.chk\r\n"
         "InstWaitFile 0 C:\\KOI\\wait.bmp\r\n"
         "DirNumList 0 C:\\VORTELIS 1 C:\\VORTELIS\\RU_VODA -1 END\r\n"
         "CopyMaxList 0 C:\\VORTELIS 1 C:\\VORTELIS\\RU_VODA 2 C:\\KOI -1 END\r\n"
         "CopyMinList 0 C:\\VORTELIS 1 C:\\VORTELIS\\RU_VODA -1 END\r\n";
}

// Every file below a folder with its bytes, by path relative to it.
inline std::map<std::string, std::string> Tree(const std::string& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string name = fs::relative(entry.path(), folder).string();
    files[name] = entry.is_directory() ? "<dir>" : ReadTestFile(entry.path().string());
  }
  return files;
}

inline std::string Drive(char letter, const std::string& path = "") {
  return TestPrefix() + "/drives/" + letter + (path.empty() ? "" : "/" + path);
}

// Fresh drives: the source's files and lists, the types and free space.
inline void MakeDrives() {
  std::error_code ignored;
  fs::remove_all(TestPrefix() + "/drives", ignored);
  for (char letter : {'c', 'd', 'e', 'f', 'g'}) fs::create_directories(Drive(letter));
  WriteTestFile(Drive('d', "KOI/KOI.LST"), GoodList());
  WriteTestFile(Drive('d', "KOI/wait.bmp"), SolidBmp(640, 480, 0x204060));
  WriteTestFile(Drive('d', "VORTELIS/a.dat"), "first file");
  WriteTestFile(Drive('d', "VORTELIS/sub/deep.dat"), "in a subfolder");
  WriteTestFile(Drive('d', "VORTELIS/RU_VODA/b.dat"), std::string(3000, 'b'));
  fs::permissions(Drive('d', "VORTELIS/RU_VODA/b.dat"), fs::perms::owner_read, ignored);
  for (char letter : {'f', 'g'}) WriteTestFile(Drive(letter, "KOI/KOI.LST"), GoodList());
  WriteTestFile(TestPrefix() + "/drives/f.type", "cdrom\n");
  WriteTestFile(TestPrefix() + "/drives/g.type", "removable\n");
  WriteTestFile(TestPrefix() + "/drives/c.free", "3000M\n");
  WriteTestFile(TestPrefix() + "/drives/d.free", "50M\n");
  WriteTestFile(TestPrefix() + "/drives/e.free", "200M\n");
}

// A registry in which our publisher's products (name, folder) are installed (Windows 5.1).
inline std::string ProductRegistry(const std::vector<std::pair<std::string, std::string>>& products) {
  const std::string installer =
      "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\"
      "S-1-5-18\\";
  std::string s = "REGEDIT4\r\n\r\n";
  int n = 0;
  for (const auto& [name, folder] : products) {
    std::string key = "K" + std::to_string(n++), escaped;
    for (char c : folder) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    s += "[" + installer + "Products\\" + key + "\\InstallProperties]\r\n\"DisplayName\"=\"" +
         name + "\"\r\n\"Publisher\"=\"VORTELIS SOFT\"\r\n\r\n[" + installer + "Components\\C" +
         key + "]\r\n\"" + key + "\"=\"" + escaped + "\"\r\n\r\n";
  }
  return s;
}

// The own program at program ("C:\\...\\KOVA.exe", made) and a decoy "C:\\Program" at the
// first blank of its folder, both mapped to scripts that write their name into the file whose
// path this returns (removed first); the caller waits for it with Started.
inline std::string MapProgramAndDecoy(const std::string& program) {
  std::string relative = program.substr(3);
  for (char& c : relative) c = c == '\\' ? '/' : c;
  WriteTestFile(Drive('c', relative), "MZ");
  WriteTestFile(Drive('c', "Program"), "MZ");
  std::string started = TestPrefix() + "/started";
  std::string real = TestPrefix() + "/real.sh", decoy = TestPrefix() + "/decoy.sh";
  WriteTestFile(real, "#!/bin/sh\necho real > '" + started + "'\n");
  WriteTestFile(decoy, "#!/bin/sh\necho decoy > '" + started + "'\n");
  fs::permissions(real, fs::perms::owner_all);
  fs::permissions(decoy, fs::perms::owner_all);
  WriteTestFile(TestPrefix() + "/exec.map", program + "=" + real + "\nC:\\Program=" + decoy + "\n");
  fs::remove(started);
  return started;
}

// What the started program wrote, after waiting up to 3 s for it.
inline std::string Started(const std::string& path) {
  for (int i = 0; i < 300 && ReadTestFile(path).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return ReadTestFile(path);
}

}  // namespace periphery
