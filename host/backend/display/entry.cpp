// The display module's entry, and the host calls its backends make, each forwarded through the
// table the host hands over when it opens the module. The module is built with hidden symbols,
// so these definitions serve its own calls only and never stand in for the program's.
#include "backend/backend.h"
#include "backend/display_module.h"
#include "core/settings.h"
#include "dialog/dialog.h"
#include "dialog/resource.h"
#include "dialog/text.h"
#include "dsound/audio_backend.h"
#include "dsound/mixer.h"
#include "text/fonts.h"

namespace {

const HostCallsForDisplay* g_host = nullptr;  // set once, before any backend entry is called

const DisplayBackends kBackends = {&kSdlWindowBackend, &kGtkDialogBackend, &kSdlAudioBackend};

}  // namespace

extern "C" __attribute__((visibility("default"))) const DisplayBackends* KovaOpenDisplayModule(
    const HostCallsForDisplay* calls) {
  g_host = calls;
  return &kBackends;
}

int HostHeadlessMessageBoxAnswer(UINT type);

const HostSettings& GetHostSettings() { return g_host->GetHostSettings(); }
const HostEventSink& HostEvents() { return g_host->HostEvents(); }
const HostWindowBackend& HostWindows() { return g_host->HostWindows(); }
void MixerRender(int16_t* out, uint32_t frames) { g_host->MixerRender(out, frames); }
void MixerSetDeviceRate(uint32_t rate) { g_host->MixerSetDeviceRate(rate); }
bool FaceIsProportional(const char* face_cp932) { return g_host->FaceIsProportional(face_cp932); }
const BitmapResource* FindBitmapResource(const std::string& name) {
  return g_host->FindBitmapResource(name);
}
std::string HostTextToUtf8(const std::string& cp932) { return g_host->HostTextToUtf8(cp932); }
std::string HostTextLineBreaks(const std::string& text) { return g_host->HostTextLineBreaks(text); }
int HostHeadlessMessageBoxAnswer(UINT type) { return g_host->HostHeadlessMessageBoxAnswer(type); }
bool HostDialogApplyAnswers(HostDialog* dialog, const std::string& answers, std::string* error) {
  return g_host->HostDialogApplyAnswers(dialog, answers, error);
}
int HostDialogControlIndex(const HostDialog* dialog, int id) {
  return g_host->HostDialogControlIndex(dialog, id);
}
void HostDialogUserSelect(HostDialog* dialog, int control_index, int row) {
  g_host->HostDialogUserSelect(dialog, control_index, row);
}
void HostDialogUserClick(HostDialog* dialog, int control_index) {
  g_host->HostDialogUserClick(dialog, control_index);
}
void HostDialogUserCommand(HostDialog* dialog, int id) { g_host->HostDialogUserCommand(dialog, id); }
