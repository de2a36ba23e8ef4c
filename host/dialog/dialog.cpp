/*
 * Runs template dialogs entirely in host window records. DialogBoxParamA builds a top-level window
 * and one child window per control, and pushes the dialog on a stack of running dialogs. It then
 * sends WM_INITDIALOG and hands the dialog to the backend's run loop unless the procedure has
 * already ended it. Messages to a control window go through ControlProc into that control's record
 * (items, selection, check state), and only the backend view hears of those changes. The
 * HostDialogUser* actions change the record and then send WM_COMMAND notifications to the
 * procedure. The KOVA_DIALOG and KOVA_MSGBOX answers are handed out in order by counters that
 * HostResetAnswers sets back to zero.
 */
#include "dialog/dialog.h"

#include <cstdio>
#include <cstring>
#include <sstream>

#include "backend/backend.h"
#include "core/capture.h"
#include "core/settings.h"
#include "core/video.h"
#include "dialog/text.h"
#include "text/sjis.h"
#include "user/window.h"

namespace {

// Counters of answers already given, so each HostNext* call takes the next one in the list.
struct AnswerState {
  size_t dialogs_used = 0;   // KOVA_DIALOG lists handed out
  size_t msgboxes_used = 0;  // KOVA_MSGBOX answers handed out
};

AnswerState g_answers;
// Holds the address of a HostDialog that lives on DialogBoxParamA's stack; the entry is popped
// before that frame returns, so a nested dialog sits above its parent.
std::vector<HostDialog*> g_running;  // innermost last

// Upper-cases ASCII letters only; every other byte, including code page 932 bytes, passes through
// unchanged.
char Fold(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

// *control gets the window record's control index: EndDialog and GetDlgItem accept only -1 (the
// dialog window itself), and ControlProc only an index that is not negative.
HostDialog* DialogOf(HWND window, int* control) {
  HostWindowRecord* w = HostWindowFind(window);
  if (!w || !w->dialog) return nullptr;
  if (control) *control = w->control;
  return w->dialog;
}

bool IsList(const HostControl& c) {
  return c.spec.kind == ControlKind::kDropDownList || c.spec.kind == ControlKind::kListBox;
}

void Notify(HostDialog* d, const HostControl& c, int code) {
  // Once EndDialog has run, the procedure gets no further notifications.
  if (d->ended) return;
  SendMessageA(d->handle, WM_COMMAND, MAKEWPARAM(c.spec.id, code),
               reinterpret_cast<LPARAM>(c.handle));
}

void Changed(HostDialog* d, int index) {
  // Only a backend that holds a view for the dialog hears of the change; the procedure is never
  // told of it.
  if (d->view) HostDialogs().changed(d, index);
}

int CopyText(const std::string& text, LPARAM out) {
  // Copies the terminating NUL too, so the caller's buffer must hold size + 1 bytes; a null lparam
  // only yields the length.
  if (out) std::memcpy(reinterpret_cast<char*>(out), text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}

// The combo and list box messages; both kinds keep the same record.
LRESULT ListMessage(HostDialog* d, int index, UINT message, WPARAM wparam, LPARAM lparam) {
  HostControl& c = d->controls[index];
  bool combo = c.spec.kind == ControlKind::kDropDownList;
  const LRESULT err = combo ? CB_ERR : LB_ERR;
  int count = static_cast<int>(c.items.size());
  // The row is read as a signed value, so a wparam of -1 stays -1 and fails every range check
  // below.
  int row = static_cast<int>(static_cast<intptr_t>(wparam));
  switch (message) {
    case CB_ADDSTRING:
    case LB_ADDSTRING:
      if (!lparam) return err;
      c.items.push_back(reinterpret_cast<const char*>(lparam));
      Changed(d, index);
      // The count taken before the push is the new row's index: with 3 items, the added string is
      // row 3.
      return count;
    case CB_DELETESTRING:
    case LB_DELETESTRING:
      if (row < 0 || row >= count) return err;
      c.items.erase(c.items.begin() + row);
      // Keeps the selection on the same item: with row 4 selected, deleting row 2 leaves row 3
      // selected.
      if (c.selected == row)
        c.selected = -1;
      else if (c.selected > row)
        --c.selected;
      Changed(d, index);
      return count - 1;
    case CB_RESETCONTENT:
    case LB_RESETCONTENT:
      c.items.clear();
      c.selected = -1;
      Changed(d, index);
      return 0;
    case CB_GETCOUNT:
    case LB_GETCOUNT:
      return count;
    case CB_GETCURSEL:
    case LB_GETCURSEL:
      return c.selected;
    case CB_SETCURSEL:
    case LB_SETCURSEL:
      // An out-of-range row, -1 included, clears the selection and also returns the error value.
      c.selected = (row >= 0 && row < count) ? row : -1;
      Changed(d, index);
      return (row >= 0 && row < count) ? row : err;
    case CB_GETLBTEXT:
    case LB_GETTEXT:
      if (row < 0 || row >= count) return err;
      return CopyText(c.items[row], lparam);
    case LB_GETTEXTLEN:
      if (row < 0 || row >= count) return err;
      return static_cast<LRESULT>(c.items[row].size());
    case LB_SELECTSTRING: {
      // Searches from the row after wparam (from the top for -1), wrapping round once.
      if (!lparam || count == 0) return err;
      std::string prefix = reinterpret_cast<const char*>(lparam);
      // With 5 rows and a wparam of 2, rows 3, 4, 0, 1, 2 are tried in that order; a wparam of 4
      // starts at 0 after wrapping.
      int start = row < 0 || row >= count ? 0 : row + 1;
      for (int i = 0; i < count; ++i) {
        int r = (start + i) % count;
        if (HostTextStartsWithNoCase(c.items[r], prefix)) {
          c.selected = r;
          Changed(d, index);
          return r;
        }
      }
      return err;
    }
    default:
      // Any other message is answered with 0 and changes nothing.
      return 0;
  }
}

LRESULT CALLBACK ControlProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  int index = -1;
  HostDialog* d = DialogOf(window, &index);
  if (!d || index < 0) return 0;
  HostControl& c = d->controls[index];
  if (IsList(c)) return ListMessage(d, index, message, wparam, lparam);
  switch (message) {
    case BM_GETCHECK:
      return c.checked ? BST_CHECKED : BST_UNCHECKED;
    case BM_SETCHECK:
      // Only BST_CHECKED checks the box; BST_INDETERMINATE or any other value unchecks it.
      c.checked = wparam == BST_CHECKED;
      Changed(d, index);
      return 0;
    default:
      return 0;
  }
}

LRESULT CALLBACK DialogWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  HostDialog* d = DialogOf(window, nullptr);
  if (!d || !d->procedure) return 0;
  return static_cast<LRESULT>(d->procedure(window, message, wparam, lparam));
}

// Dialog units to pixels with the base units of the template's font as the headless backend
// sees it (a 9-point face at 96 dpi: 6 x 12 pixels); the GTK view lays out with real metrics.
RECT DialogPixels(const DialogTemplate& t, int x, int y, int width, int height) {
  // With the default 9 points, base_x = (18 + 2) / 3 = 6 and base_y = 12, so x = 20 dialog units
  // gives 20 * 6 / 4 = 30 pixels and y = 16 gives 16 * 12 / 8 = 24.
  int size = t.font_size > 0 ? t.font_size : 9;
  int base_x = (size * 2 + 2) / 3, base_y = size * 4 / 3;
  RECT r = {x * base_x / 4, y * base_y / 8, 0, 0};
  r.right = r.left + width * base_x / 4;
  r.bottom = r.top + height * base_y / 8;
  return r;
}

void Build(HostDialog* d, const DialogTemplate& t) {
  RECT r = DialogPixels(t, 0, 0, t.width, t.height);
  int screen_w = 0, screen_h = 0;
  HostScreenSize(&screen_w, &screen_h);
  int w = r.right, h = r.bottom;
  // Centres the dialog on the screen that HostScreenSize reports.
  RECT placed = {(screen_w - w) / 2, (screen_h - h) / 2, 0, 0};
  placed.right = placed.left + w;
  placed.bottom = placed.top + h;
  HostWindowRecord* window = HostWindowAdd("#32770", DialogWindowProc, t.style, nullptr, placed);
  window->title = t.caption;
  window->dialog = d;
  d->handle = window->handle;
  int group = 0;
  bool in_radio_run = false;
  // Sized before the loop, so the references taken below stay valid and each control window's
  // index matches the control's position in the template.
  d->controls.resize(t.controls.size());
  for (size_t i = 0; i < t.controls.size(); ++i) {
    const ControlTemplate& ct = t.controls[i];
    HostControl& c = d->controls[i];
    c.spec = ct;
    bool radio = ct.kind == ControlKind::kRadioButton;
    // A new radio group starts at the first radio of each consecutive run, or at a radio whose
    // template sets group. For example, radio, radio(group), check box, radio gives the groups 1,
    // 2, none, 3.
    if (radio && (!in_radio_run || ct.group)) ++group;
    in_radio_run = radio;
    c.group = radio ? group : 0;
    HostWindowRecord* cw = HostWindowAdd("Control", ControlProc, WS_CHILD | WS_VISIBLE, d->handle,
                                         DialogPixels(t, ct.x, ct.y, ct.width, ct.height));
    cw->title = ct.text;
    cw->dialog = d;
    cw->control = static_cast<int>(i);
    c.handle = cw->handle;
  }
}

// Destroys the dialog's windows without calling its procedure again: it has ended.
void TearDown(HostDialog* d) {
  if (HostWindowRecord* w = HostWindowFind(d->handle)) w->procedure = nullptr;
  DestroyWindow(d->handle);
}

// Always returns at least one part: "" gives {""}, "a,,b" gives "a", "", "b", and a trailing
// separator adds an empty last part.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

bool ParseInt(const std::string& text, int* out) {
  // Seven characters at most keeps the value within 9,999,999, so the sum cannot overflow. A lone
  // "-", a "+" and spaces are all rejected.
  if (text.empty() || text.size() > 7) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  int v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *out = text[0] == '-' ? -v : v;
  return true;
}

}  // namespace

bool HostTextStartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (prefix.size() > text.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    // A lead byte counts as one only when its trail byte is also inside prefix. Reading text[i +
    // 1] stays in bounds because prefix is no longer than text.
    if (IsSjisLeadByte(static_cast<uint8_t>(prefix[i])) && i + 1 < prefix.size()) {
      // A double-byte character compares exactly; its trail byte is no letter.
      if (text[i] != prefix[i] || text[i + 1] != prefix[i + 1]) return false;
      ++i;
      continue;
    }
    if (Fold(text[i]) != Fold(prefix[i])) return false;
  }
  return true;
}

int HostDialogControlIndex(const HostDialog* d, int id) {
  for (size_t i = 0; i < d->controls.size(); ++i)
    if (d->controls[i].spec.id == id) return static_cast<int>(i);
  return -1;
}

int HostDialogDefaultButton(const HostDialog* d) {
  for (const HostControl& c : d->controls)
    if (c.spec.kind == ControlKind::kDefaultButton) return c.spec.id;
  // When no control is a default push button, Enter maps to IDOK.
  return IDOK;
}

HostDialog* HostActiveDialog() {
  return g_running.empty() ? nullptr : g_running.back();
}

void HostDialogUserSelect(HostDialog* d, int index, int row) {
  if (index < 0 || index >= static_cast<int>(d->controls.size())) return;
  HostControl& c = d->controls[index];
  // A row of -1 is accepted: it clears the selection and still sends the notifications.
  if (!IsList(c) || row < -1 || row >= static_cast<int>(c.items.size())) return;
  c.selected = row;
  if (c.spec.kind == ControlKind::kDropDownList) {
    // A drop-down list sends CBN_SELCHANGE, then CBN_SELENDOK.
    Notify(d, c, CBN_SELCHANGE);
    Notify(d, d->controls[index], CBN_SELENDOK);
  } else {
    Notify(d, c, LBN_SELCHANGE);
  }
}

void HostDialogUserClick(HostDialog* d, int index) {
  if (index < 0 || index >= static_cast<int>(d->controls.size())) return;
  HostControl& c = d->controls[index];
  if (c.spec.kind == ControlKind::kCheckBox) {
    // A check box toggles. A radio button first unchecks every other checked radio of its group,
    // reporting each one to the view, and then checks itself.
    c.checked = !c.checked;
    Changed(d, index);
  } else if (c.spec.kind == ControlKind::kRadioButton) {
    for (size_t i = 0; i < d->controls.size(); ++i) {
      HostControl& other = d->controls[i];
      if (other.spec.kind == ControlKind::kRadioButton && other.group == c.group &&
          static_cast<int>(i) != index && other.checked) {
        other.checked = false;
        Changed(d, static_cast<int>(i));
      }
    }
    c.checked = true;
    Changed(d, index);
  } else if (c.spec.kind != ControlKind::kPushButton &&
             c.spec.kind != ControlKind::kDefaultButton) {
    // Lists and other kinds are not clicked: no state change and no BN_CLICKED.
    return;
  }
  Notify(d, d->controls[index], BN_CLICKED);
}

void HostDialogUserCommand(HostDialog* d, int id) {
  if (d->ended) return;
  int index = HostDialogControlIndex(d, id);
  // An id with no control, such as IDCANCEL in a dialog without a cancel button, is sent with a
  // null control handle.
  HWND control = index >= 0 ? d->controls[index].handle : nullptr;
  SendMessageA(d->handle, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
               reinterpret_cast<LPARAM>(control));
}

bool HostDialogApplyAnswers(HostDialog* d, const std::string& answers, std::string* error) {
  // For "1013=0,1005=1,ok", the last entry has no '=' and so is taken as the button; the two
  // ID=VALUE entries are applied in order first.
  std::vector<std::string> entries =
      answers.empty() ? std::vector<std::string>{} : Split(answers, ',');
  std::string button;
  if (!entries.empty() && entries.back().find('=') == std::string::npos) {
    button = entries.back();
    entries.pop_back();
  }
  for (const std::string& entry : entries) {
    // A procedure that called EndDialog in response to an earlier entry stops the rest from being
    // applied.
    if (d->ended) break;
    size_t eq = entry.find('=');
    int id = 0, value = 0;
    if (eq == std::string::npos || !ParseInt(entry.substr(0, eq), &id) ||
        !ParseInt(entry.substr(eq + 1), &value)) {
      *error = "bad entry '" + entry + "' (expected ID=VALUE)";
      return false;
    }
    int index = HostDialogControlIndex(d, id);
    if (index < 0) {
      *error = "no control " + std::to_string(id);
      return false;
    }
    HostControl& c = d->controls[index];
    if (IsList(c)) {
      if (value < 0 || value >= static_cast<int>(c.items.size())) {
        *error = "control " + std::to_string(id) + " has no row " + std::to_string(value);
        return false;
      }
      HostDialogUserSelect(d, index, value);
    } else if (c.spec.kind == ControlKind::kCheckBox) {
      // A check box is clicked only when its state differs from the value, so the value 1 leaves
      // an already checked box checked. A radio given 0 is left alone.
      if (c.checked != (value != 0)) HostDialogUserClick(d, index);
    } else if (c.spec.kind == ControlKind::kRadioButton) {
      if (value != 0) HostDialogUserClick(d, index);
    } else {
      *error = "control " + std::to_string(id) + " takes no value";
      return false;
    }
  }
  // When an entry has ended the dialog, no button is pressed.
  if (d->ended) return true;
  if (button.empty()) {
    HostDialogUserCommand(d, HostDialogDefaultButton(d));
  } else if (button == "ok") {
    HostDialogUserCommand(d, IDOK);
  } else if (button == "cancel") {
    HostDialogUserCommand(d, IDCANCEL);
  } else {
    int id = 0;
    int index = ParseInt(button, &id) ? HostDialogControlIndex(d, id) : -1;
    if (index < 0) {
      *error = "no button '" + button + "'";
      return false;
    }
    // A numeric button that names a push button sends its command; any other control kind is
    // clicked instead, so a check box named here toggles.
    if (d->controls[index].spec.kind == ControlKind::kPushButton ||
        d->controls[index].spec.kind == ControlKind::kDefaultButton)
      HostDialogUserCommand(d, id);
    else
      HostDialogUserClick(d, index);
  }
  return true;
}

std::string HostNextDialogAnswers() {
  std::vector<std::string> lists = Split(GetHostSettings().dialog_answers, ';');
  // The counter advances even past the last list, so every later dialog gets "" and presses its
  // default button.
  size_t i = g_answers.dialogs_used++;
  return i < lists.size() ? lists[i] : std::string();
}

std::string HostNextMessageBoxAnswer() {
  const std::string& all = GetHostSettings().msgbox_answers;
  // An unset KOVA_MSGBOX does not advance the counter.
  if (all.empty()) return "";
  std::vector<std::string> answers = Split(all, ',');
  size_t i = g_answers.msgboxes_used++;
  return i < answers.size() ? answers[i] : std::string();
}

void HostResetAnswers() {
  g_answers = AnswerState{};
}

// ---- The calls --------------------------------------------------------------------------------

INT_PTR WINAPI DialogBoxParamA(HINSTANCE, LPCSTR template_name, HWND owner, DLGPROC procedure,
                               LPARAM init_param) {
  std::string name = ResourceName(template_name);
  const DialogTemplate* t = FindDialogTemplate(name);
  if (!t || !procedure) {
    HostCaptureEvent("dialog-missing", "name=%s", HostTextLogField(name).c_str());
    return -1;
  }
  // The record lives in this frame; its g_running entry and its windows are removed before the
  // function returns.
  HostDialog dialog;
  dialog.spec = t;
  dialog.owner = owner;
  dialog.procedure = procedure;
  Build(&dialog, *t);
  g_running.push_back(&dialog);
  HostCaptureEvent("dialog-show", "name=%s caption=%s", HostTextLogField(name).c_str(),
                   HostTextLogField(HostTextToUtf8(t->caption)).c_str());
  HWND first = dialog.controls.empty() ? nullptr : dialog.controls[0].handle;
  // The procedure receives the first control's handle as wparam, or null when the template has no
  // controls.
  SendMessageA(dialog.handle, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), init_param);
  // The procedure may call EndDialog during WM_INITDIALOG; the backend's loop is then never
  // entered.
  if (!dialog.ended) HostDialogs().run(&dialog);
  g_running.pop_back();
  HostCaptureEvent("dialog-end", "name=%s result=%lld", HostTextLogField(name).c_str(),
                   static_cast<long long>(dialog.result));
  TearDown(&dialog);
  return dialog.result;
}

BOOL WINAPI EndDialog(HWND window, INT_PTR result) {
  int control = -1;
  HostDialog* d = DialogOf(window, &control);
  // Only the dialog window ends the dialog; a control's handle is refused.
  if (!d || control != -1) return FALSE;
  d->ended = true;
  d->result = result;
  return TRUE;
}

HWND WINAPI GetDlgItem(HWND window, int id) {
  int control = -1;
  HostDialog* d = DialogOf(window, &control);
  if (!d || control != -1) return nullptr;
  int index = HostDialogControlIndex(d, id);
  return index < 0 ? nullptr : d->controls[index].handle;
}

LRESULT WINAPI SendDlgItemMessageA(HWND window, int id, UINT message, WPARAM wparam,
                                   LPARAM lparam) {
  HWND control = GetDlgItem(window, id);
  // An unknown id yields 0 without any message being sent.
  return control ? SendMessageA(control, message, wparam, lparam) : 0;
}

BOOL WINAPI CheckDlgButton(HWND window, int id, UINT check) {
  HWND control = GetDlgItem(window, id);
  if (!control) return FALSE;
  SendMessageA(control, BM_SETCHECK, check, 0);
  return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND window, int id) {
  HWND control = GetDlgItem(window, id);
  return control ? static_cast<UINT>(SendMessageA(control, BM_GETCHECK, 0, 0)) : 0;
}
