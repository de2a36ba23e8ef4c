// The backends a run gets: headless ones under KOVA_HEADLESS, which never bring the display's
// libraries (SDL, GTK, the display module) into the process: mapping and linking those was over
// half of a headless start.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "backend/backend.h"
#include "core/settings.h"
#include "dsound/audio_backend.h"

namespace {

// The libraries of /proc/self/maps whose file name holds any of names.
std::string MappedLibraries(std::initializer_list<const char*> names) {
  std::ifstream maps("/proc/self/maps");
  std::string line, found;
  while (std::getline(maps, line)) {
    const size_t slash = line.rfind('/');
    if (slash == std::string::npos) continue;
    const std::string file = line.substr(slash + 1);
    for (const char* name : names)
      if (file.find(name) != std::string::npos && found.find(file) == std::string::npos)
        found += file + " ";
  }
  return found;
}

TEST(BackendChoice, HeadlessRunsNeverMapTheDisplayLibraries) {
  ASSERT_TRUE(GetHostSettings().headless);
  EXPECT_STREQ(HostWindows().name, "headless");
  EXPECT_TRUE(HostWindows().open_display());
  EXPECT_STREQ(HostDialogs().name, "headless");
  EXPECT_STREQ(HostAudioBackend().name, "headless");
  // X11 is not among them: the video decoders' libraries may bring it in of their own.
  EXPECT_EQ(MappedLibraries({"libSDL2", "libgtk-3", "libgdk-3", "libkova-display"}), "");
}

}  // namespace
