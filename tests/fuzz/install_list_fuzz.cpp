// Installer list texts of any bytes, parsed from memory: no read outside the text, and what a
// parse keeps is within its buffers and stays on its drive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/install_list.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly the input's size, without the zero the file reader puts behind it.
  std::vector<char> text(data, data + size);
  InstallList = {};
  if (ParseInstallText(text.data(), static_cast<uint32_t>(text.size()))) {
    Check(std::memchr(InstallList.marker_text, 0, kMarkerBytes) != nullptr);
    Check(IsSoundListPath(InstallList.marker_path, true));
    Check(IsSoundListPath(InstallList.picture_path, true));
    Check(InstallList.numbered_count >= 0 && InstallList.numbered_count <= kListFolderCount);
    for (int i = 0; i < InstallList.numbered_count; ++i)
      Check(IsSoundListPath(InstallList.numbered[i].path, false));
  }
  for (int full = 0; full < 2; ++full) {
    InstallList.FullInstall = full;
    if (ParseCopyText(text.data(), static_cast<uint32_t>(text.size()))) {
      Check(InstallList.copy_count >= 0 && InstallList.copy_count <= kListFolderCount);
      for (int i = 0; i < InstallList.copy_count; ++i)
        Check(IsSoundListPath(InstallList.copy[i], true));
    }
  }
  return 0;
}
