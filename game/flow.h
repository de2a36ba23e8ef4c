// The game flow: the game state (logo, title, story, quit), the game's records and their
// creation and release, the per-frame update of the current state, and the story's chapter
// handlers, which run just before each script message loads and place pictures, music, voices
// and text settings by message number.
#pragma once

#include <cstdint>

#include "game/clips.h"
#include "game/picture.h"
#include "game/script.h"

enum : uint8_t { GameLogo = 0, GameTitle = 1, GameStory = 2, GameQuit = 'X' };
extern uint8_t GameState;

extern int32_t TitleCallVoice;  // 0..4: "P57000A.wav" .. "P57000E.wav"
extern ScriptPlayer GameScript;
extern SoundClip MusicClip;
extern SoundClip EffectClip;
extern PictureLayer BlackBackLayer, BlackFadeLayer, LogoLayer, TitleBackLayer, TitleLogoLayer,
    StartLabelLayer, OverlayLayer, StoryLayer;

// The eleven chapter handlers, indexed by the script player's chapter index.
extern void (*const ChapterHandlers[11])(ScriptPlayer* player);

void InitGame();
void ShutdownGame();
void UpdateGame();
void StepStory();
bool RunLogo();
bool RunTitle();
void SwapPictureForMessage(PictureLayer* layer);
bool PlaySpecialVoice(ScriptPlayer* player);
void EndStory(ScriptPlayer* player);

// Offered, not called by the game.
void DrawFps();
void BeginAlphaOverlay();
void EndAlphaOverlay();
