// What the D3DX modules share.
#pragma once

// True between D3DXInitialize and D3DXUninitialize.
bool D3dxStarted();
