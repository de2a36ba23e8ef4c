// The run of the game: device start-up, the frame loop, teardown. Every shutdown step is
// harmless when its start never ran (a cancelled setup dialog goes straight to ShutdownApp).
#include "game/shell.h"

#include <cmath>

#include "engine/base/memory.h"
#include "engine/modelio/motion_set.h"
#include "engine/platform/mouse.h"
#include "engine/platform/sound.h"
#include "engine/platform/surface2d.h"
#include "engine/render/camera.h"
#include "engine/render/device.h"
#include "engine/render/render_queue.h"
#include "engine/render/traversal.h"
#include "game/app_state.h"
#include "game/bindings.h"
#include "game/flow.h"
#include "game/setup.h"
#include "game/timing.h"

// WM_CREATE only raises StartPending; every other message gets the default handling.
LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CREATE) {
    StartPending = 1;
    return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// The setup dialog comes first. On cancel or context failure, nothing else starts and 0 is
// returned. On success, the IME, 2D surfaces, sound, motion module and mouse are started in that
// order.
int InitDevices(HWND window) {
  if (!RunSetupDialog(window)) return 0;
  DisableIme();
  InitSurface2D();
  InitSound(window, 1);
  InitMotionModule(0);
  InitMouse(AppInstance, window, 0, 640, 480);
  ShowCursor(FALSE);
  // The shading, dither and antialias states are set only when a device exists.
  if (D3dDevice != nullptr) {
    D3dDevice->SetRenderState(D3DRENDERSTATE_SHADEMODE, D3DSHADE_GOURAUD);
    D3dDevice->SetRenderState(D3DRENDERSTATE_DITHERENABLE, TRUE);
    D3dDevice->SetRenderState(D3DRENDERSTATE_ANTIALIAS, FALSE);
  }
  return 1;
}

// Centres the window on the desktop. For example, a 1920 x 1080 desktop and an 800 x 600 mode give
// centre 960, 540 and the rect 560, 240, 1360, 840. That rect is adjusted for a WS_POPUP, topmost
// window before the final MoveWindow.
int CreateDisplay(HWND window) {
  if (!InitDevices(window)) return 0;
  RECT desktop = {};
  GetWindowRect(GetDesktopWindow(), &desktop);
  const LONG cx = desktop.right / 2, cy = desktop.bottom / 2;
  const uint32_t w = GetScreenWidth(), h = GetScreenHeight();
  const LONG half_w = static_cast<LONG>(w >> 1), half_h = static_cast<LONG>(h >> 1);
  WindowRect = {cx - half_w, cy - half_h, cx + half_w, cy + half_h};
  MoveWindow(window, 0, 0, static_cast<int>(w) + 1, static_cast<int>(h) + 1, TRUE);
  AdjustWindowRectEx(&WindowRect, WS_POPUP, FALSE, WS_EX_TOPMOST);
  MoveWindow(window, WindowRect.left, WindowRect.top, WindowRect.right - WindowRect.left,
             WindowRect.bottom - WindowRect.top, TRUE);
  return 1;
}

void RunGame(HWND window) {
  if (CreateDisplay(window)) {
    SetFieldOfView(static_cast<float>(2.0 * std::sin(0.698)));
    SetAspectRatio(0.9f);
    SetClipRange(0.5f, 126384.0f);
    EngineOptions.NoMeshSharing = 1;
    EngineOptions.NoTextureSharing = 1;
    EngineOptions.MaterialNamesWithFile = 1;
    EngineOptions.AllowDuplicateNames = 1;
    EngineOptions.NoModelSharing = 1;
    SetLighting(1);
    InitGame();
    // Each frame updates the time, clears, and runs scene, queue flush and game update only when
    // BeginScene succeeds. EndScene always runs. Then the back buffer is locked and unlocked, the
    // mouse is polled and recentred, the story steps and the frame is presented.
    for (;;) {
      UpdateFrameTime();
      if (D3dxContext != nullptr) D3dxContext->SetClearColor(0x000000FF);
      ClearScreen(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
      if (BeginScene() >= 0) {
        RenderScene(SceneFrame);
        FlushRenderQueues(1);
        UpdateGame();
      }
      EndScene();
      if (BackBuffer != nullptr) {
        DDSURFACEDESC2 desc = {};
        desc.dwSize = sizeof desc;
        BackBuffer->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_NOSYSLOCK, nullptr);
        BackBuffer->Unlock(nullptr);
      }
      PollMouse(&GameMouse);
      SetMousePosition(WindowRect.right / 2, WindowRect.bottom / 2);
      StepStory();
      PresentScreen(0);
      // The loop ends on a held Escape, on GameQuit, or on the engine's quit request.
      if ((GetAsyncKeyState(VK_ESCAPE) & 0x8000) != 0 || GameState == GameQuit) break;
      if (EngineQuitRequested) break;  // Escape during the wait for a lost device
    }
    // These steps run only when the display was created; ShutdownApp runs in both cases.
    ClearScreen(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER);
    ShutdownGame();
    SysMemTerm();
  }
  ShutdownApp(window);
}

// Releases the mouse, motion module, sound and engine, then restores the IME. DestroyWindow and
// PostQuitMessage (which posts WM_QUIT) end the message loop.
void ShutdownApp(HWND window) {
  ReleaseMouse();
  ShutdownMotionModule();
  ShutdownSound();
  ShutdownEngine();
  RestoreIme();
  DestroyWindow(window);
  PostQuitMessage(0);
}
