// The backends that need a display (the SDL windows and audio, the GTK dialogs) are a module of
// their own, libkova-display.so, loaded the first time a program that is not headless asks for
// a window, dialog or audio backend. A headless run never loads SDL, GTK and the eighty-odd
// libraries under them: mapping and linking those was over half of what a headless start spent
// before its first frame.
//
// The module calls back into the host only through the table below, handed to it when it is
// opened: it links no copy of the host, so its calls reach the program's own modules and state.
#pragma once

#include <host/win32.h>

#include <cstdint>
#include <string>

struct AudioBackend;
struct BitmapResource;
struct HostDialog;
struct HostDialogBackend;
struct HostEventSink;
struct HostSettings;
struct HostWindowBackend;

// The host's calls that the module's backends make, one entry per function of the same name.
struct HostCallsForDisplay {
  const HostSettings& (*GetHostSettings)();
  const HostEventSink& (*HostEvents)();
  const HostWindowBackend& (*HostWindows)();
  void (*MixerRender)(int16_t* out, uint32_t frames);
  void (*MixerSetDeviceRate)(uint32_t rate);
  bool (*FaceIsProportional)(const char* face_cp932);
  const BitmapResource* (*FindBitmapResource)(const std::string& name);
  std::string (*HostTextToUtf8)(const std::string& cp932);
  std::string (*HostTextLineBreaks)(const std::string& text);
  int (*HostHeadlessMessageBoxAnswer)(UINT type);
  bool (*HostDialogApplyAnswers)(HostDialog* dialog, const std::string& answers,
                                 std::string* error);
  int (*HostDialogControlIndex)(const HostDialog* dialog, int id);
  void (*HostDialogUserSelect)(HostDialog* dialog, int control_index, int row);
  void (*HostDialogUserClick)(HostDialog* dialog, int control_index);
  void (*HostDialogUserCommand)(HostDialog* dialog, int id);
};

// A function of the module that the programs linked with it may call (the tests that drive GTK
// widgets); every other name in the module is hidden.
#define KOVA_DISPLAY_SHOWN __attribute__((visibility("default")))

// What the module offers: its three backend tables.
struct DisplayBackends {
  const HostWindowBackend* windows;
  const HostDialogBackend* dialogs;
  const AudioBackend* audio;
};

// The module's one entry point, found by this name: keeps calls (which must outlive the module's
// use) and returns the tables.
using OpenDisplayModuleEntry = const DisplayBackends* (*)(const HostCallsForDisplay* calls);
inline constexpr const char kDisplayModuleFile[] = "libkova-display.so";
inline constexpr const char kDisplayModuleEntryName[] = "KovaOpenDisplayModule";

// The module's tables, loaded once: found among the program's libraries, else on its library
// path, else beside the program. Null when the module cannot be loaded (the reason is on stderr,
// said once).
const DisplayBackends* LoadDisplayModule();
