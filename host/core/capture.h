// The capture log (KOVA_CAPTURE=DIR): DIR/events.log, one event a line,
//   frame=812 ms=13533 sound-play id=7 loop=0 fnv=9f3a6c0d1e2b4a58
// frame and virtual milliseconds first, then the event name and its key=value fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// True when a capture folder is set.
bool HostCaptureEnabled();

// The capture folder, or "" when capture is off.
const std::string& HostCaptureDir();

// Appends one line: "frame=F ms=M <event> <fields>". Does nothing when capture is off.
// fields is printf-formatted, already "key=value key=value".
void HostCaptureEvent(const char* event, const char* fields_format = "", ...)
    __attribute__((format(printf, 2, 3)));

// 64-bit FNV-1a over bytes, the hash the log gives for sound data.
uint64_t HostFnv1a64(const void* data, size_t bytes);

// Closes the log (end of the program; tests).
void HostCaptureClose();

// A capture file (the log, audio.wav, a frame) could not be written whole: says so on stderr,
// once for each file, naming it; the program's exit status then is not 0 (host/entry). The
// capture goes on with what can still be written. The log itself holds whole lines only: it ends
// at the last line that could be written whole.
void HostCaptureFailed(const std::string& path);
bool HostCaptureHasFailed();
