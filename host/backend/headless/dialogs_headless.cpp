// The headless dialog backend: a dialog gets the next KOVA_DIALOG answers as the user's
// actions, a message box the next KOVA_MSGBOX answer. Nothing waits for a person.
#include <cstdio>

#include "backend/backend.h"
#include "core/capture.h"
#include "dialog/dialog.h"
#include "dialog/text.h"

int HostHeadlessMessageBoxAnswer(UINT type);

namespace {

void Run(HostDialog* dialog) {
  std::string answers = HostNextDialogAnswers();
  std::string error;
  const std::string& name = dialog->spec->name;
  if (!HostDialogApplyAnswers(dialog, answers, &error))
    std::fprintf(stderr, "host: KOVA_DIALOG for dialog %s: %s\n", name.c_str(), error.c_str());
  HostCaptureEvent("dialog-answer", "name=%s answers=%s", HostTextLogField(name).c_str(),
                   HostTextLogField(answers).c_str());
  if (!dialog->ended) {
    // No one else can end it: waiting would hang the run, so it ends as failed.
    std::fprintf(stderr, "host: dialog %s did not end after its answers; it returns -1\n",
                 name.c_str());
    dialog->ended = true;
    dialog->result = -1;
  }
}

void Changed(HostDialog*, int) {}

int MessageBox(const std::string&, const std::string&, UINT type) {
  return HostHeadlessMessageBoxAnswer(type);
}

}  // namespace

const HostDialogBackend kHeadlessDialogBackend = {"headless", Run, Changed, MessageBox};
