// The demo pictures: every picture the game shows, drawn by code (seaside scenes of the demo
// story), deterministic, as file images in the layouts the engine's readers take.
#pragma once

#include <string>
#include <vector>

struct PictureFile {
  std::string name;   // the entry name, lower case as the index pack requires ("m01.bmp")
  std::string bytes;  // the whole .bmp or .tga file
};

// The pictures of our own data folder's "a.pp", in the order they are stored.
std::vector<PictureFile> MakeDataPictures();

// The parent's logo ("logologo.tga", for "KOI\top_cg\a.pp").
PictureFile MakeParentLogo();

// "kuro.bmp": the plain black 24-bit bitmap behind every text glyph.
std::string MakeGlyphBackground();
