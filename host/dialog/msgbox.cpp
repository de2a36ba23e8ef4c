// Message boxes: the text and caption go to the backend in UTF-8 with their line breaks made
// LF; each box and its answer is a line of the capture log.
#include <cstdio>

#include "backend/backend.h"
#include "core/capture.h"
#include "dialog/dialog.h"
#include "dialog/text.h"

namespace {

const char* AnswerName(int id) {
  switch (id) {
    case IDOK:
      return "ok";
    case IDCANCEL:
      return "cancel";
    case IDYES:
      return "yes";
    case IDNO:
      return "no";
    default:
      return "none";
  }
}

}  // namespace

// The answer a headless run gives: KOVA_MSGBOX's next one when it fits the box's buttons,
// else the box's default (first) button.
int HostHeadlessMessageBoxAnswer(UINT type) {
  UINT buttons = type & 0xF;
  int first = buttons == MB_YESNO ? IDYES : IDOK;
  std::string answer = HostNextMessageBoxAnswer();
  if (answer.empty()) return first;
  int id = answer == "ok"       ? IDOK
           : answer == "cancel" ? IDCANCEL
           : answer == "yes"    ? IDYES
           : answer == "no"     ? IDNO
                                : 0;
  bool fits = buttons == MB_YESNO      ? (id == IDYES || id == IDNO)
              : buttons == MB_OKCANCEL ? (id == IDOK || id == IDCANCEL)
                                       : id == IDOK;
  if (!fits) {
    std::fprintf(stderr, "host: KOVA_MSGBOX answer '%s' does not fit the box; %s taken\n",
                 answer.c_str(), AnswerName(first));
    return first;
  }
  return id;
}

int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
  std::string body = HostTextToUtf8(HostTextLineBreaks(text ? text : ""));
  std::string title = caption ? HostTextToUtf8(caption) : "Error";
  int answer = HostDialogs().message_box(body, title, type);
  HostCaptureEvent("msgbox", "text=%s caption=%s type=0x%x answer=%s",
                   HostTextLogField(body).c_str(), HostTextLogField(title).c_str(), type,
                   AnswerName(answer));
  return answer;
}
