// A folder of the program's own under the user's temporary folder, for work files that nobody
// else may see or plant: each PrivateFolder makes a new, uniquely named folder (a name that
// exists already is never reused, so two saves at once each get their own), and removes every
// file in it and the folder itself when it goes, however the work ended. A finished output
// assembled inside is put in place with CopyOver, which leaves the target as it was unless the
// whole file got there.
#pragma once

#include <string>
#include <string_view>

class PrivateFolder {
 public:
  PrivateFolder() = default;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder() { Remove(); }

  // Makes the folder; false (and nothing made) when the temporary folder can't be found or no
  // new folder could be made in it. A second call on a made folder changes nothing.
  bool Create();
  bool created() const { return !path_.empty(); }

  // The folder's path, ending in a backslash (Shift-JIS, as the file calls take it); empty
  // before Create.
  const std::string& path() const { return path_; }
  // The path of a file in the folder.
  std::string PathOf(std::string_view name) const;

  // Copies the folder's file name over target: true when the whole file is there; otherwise
  // false, with an existing target left as it was.
  bool CopyOver(std::string_view name, const char* target) const;

  // Deletes every file in the folder and the folder. Files still open stay until closed; the
  // folder then stays too, empty of everything that could be deleted.
  void Remove();

 private:
  std::string path_;
};
