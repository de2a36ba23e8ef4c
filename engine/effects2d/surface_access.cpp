/*
 * Describes, locks and unlocks the one or two surfaces of an effect kernel. DescribePair reads
 * both sizes before anything is locked, so the area can be clipped first; LockPair then locks in
 * the rule's order, and UnlockPair undoes it. The two lock calls must be paired, and a pair whose
 * lock failed must not be unlocked.
 */
#include "engine/effects2d/surface_access.h"

#include "engine/platform/surface2d.h"

SurfaceMemory DescribeSurface(IDirectDrawSurface7* surface) {
  DDSURFACEDESC2 desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT;
  SurfaceMemory m;
  if (FAILED(surface->GetSurfaceDesc(&desc))) return m;  // size 0: every area clips to empty
  m.pitch = desc.lPitch;
  m.width = desc.dwWidth;
  m.height = desc.dwHeight;
  m.bitsPerPixel = desc.ddpfPixelFormat.dwRGBBitCount;
  return m;
}

DWORD SourceColorKey(IDirectDrawSurface7* surface) {
  return GetSurfaceColorKey(surface);
}

LockedPair DescribePair(IDirectDrawSurface7* destination, IDirectDrawSurface7* source,
                        LockRule rule) {
  LockedPair pair;
  pair.destination = destination;
  pair.source = source;
  pair.rule = rule;
  pair.shared = rule.oneLockForSame && destination == source;
  pair.destinationMemory = DescribeSurface(destination);
  // One surface as both sides is described once, and its copy serves the source.
  pair.sourceMemory = destination == source ? pair.destinationMemory : DescribeSurface(source);
  return pair;
}

HRESULT LockPair(LockedPair* pair) {
  SurfaceMemory* first = pair->rule.sourceFirst ? &pair->sourceMemory : &pair->destinationMemory;
  SurfaceMemory* second = pair->rule.sourceFirst ? &pair->destinationMemory : &pair->sourceMemory;
  IDirectDrawSurface7* first_surface = pair->rule.sourceFirst ? pair->source : pair->destination;
  IDirectDrawSurface7* second_surface = pair->rule.sourceFirst ? pair->destination : pair->source;
  first->bits = static_cast<uint8_t*>(LockSurface(first_surface));
  if (!first->bits) return DDERR_GENERIC;
  if (pair->shared) {
    second->bits = first->bits;
    return DD_OK;
  }
  second->bits = static_cast<uint8_t*>(LockSurface(second_surface));
  if (!second->bits) {
    // Undoing the first lock leaves nothing locked after a failure, so the caller must not call
    // UnlockPair.
    first_surface->Unlock(nullptr);
    first->bits = nullptr;
    return DDERR_GENERIC;
  }
  return DD_OK;
}

HRESULT UnlockPair(const LockedPair& pair) {
  // A shared pair holds a single lock, so it gets a single Unlock.
  if (pair.shared) return pair.destination->Unlock(nullptr);
  // The two flags are compared with not-equal, which acts as XOR. For example, with sourceFirst
  // and reverseUnlock both true, the destination is unlocked before the source, the reverse of the
  // lock order.
  bool source_first = pair.rule.sourceFirst != pair.rule.reverseUnlock;
  IDirectDrawSurface7* first = source_first ? pair.source : pair.destination;
  IDirectDrawSurface7* second = source_first ? pair.destination : pair.source;
  first->Unlock(nullptr);
  return second->Unlock(nullptr);
}
