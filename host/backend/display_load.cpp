// Loads the display module (display_module.h) and hands it the host's calls.
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "backend/backend.h"
#include "backend/display_module.h"
#include "core/settings.h"
#include "dialog/dialog.h"
#include "dialog/resource.h"
#include "dialog/text.h"
#include "dsound/mixer.h"
#include "text/fonts.h"

int HostHeadlessMessageBoxAnswer(UINT type);

namespace {

const HostCallsForDisplay kCalls = {
    GetHostSettings,        HostEvents,
    HostWindows,            MixerRender,
    MixerSetDeviceRate,     FaceIsProportional,
    FindBitmapResource,     HostTextToUtf8,
    HostTextLineBreaks,     HostHeadlessMessageBoxAnswer,
    HostDialogApplyAnswers, HostDialogControlIndex,
    HostDialogUserSelect,   HostDialogUserClick,
    HostDialogUserCommand,
};

// A program linked with the module (the tests that drive GTK) has it loaded already; one that is
// not finds it on its library path (its run path names the build folder), else beside itself.
void* OpenModule(std::string* error) {
  if (void* module = dlopen(kDisplayModuleFile, RTLD_NOW | RTLD_NOLOAD)) return module;
  if (void* module = dlopen(kDisplayModuleFile, RTLD_NOW | RTLD_LOCAL)) return module;
  *error = dlerror();
  std::error_code failed;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failed);
  if (failed) return nullptr;
  const std::string beside = (self.parent_path() / kDisplayModuleFile).string();
  if (void* module = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
  *error = dlerror();
  return nullptr;
}

const DisplayBackends* Load() {
  std::string error;
  void* module = OpenModule(&error);
  auto open = module ? reinterpret_cast<OpenDisplayModuleEntry>(
                           dlsym(module, kDisplayModuleEntryName))
                     : nullptr;
  if (module && !open) error = dlerror();
  const DisplayBackends* backends = open ? open(&kCalls) : nullptr;
  if (!backends) {
    std::fprintf(stderr, "host: the display backends (%s) could not be loaded: %s\n",
                 kDisplayModuleFile, error.c_str());
  }
  // The module stays loaded for the rest of the process: its tables and threads live in it.
  return backends;
}

}  // namespace

const DisplayBackends* LoadDisplayModule() {
  static const DisplayBackends* backends = Load();
  return backends;
}
