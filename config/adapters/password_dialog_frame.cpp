/*
 * Builds a password dialog in two steps: PasswordDialogPanel makes the panel and measures the
 * scale, the dialog's constructor adds its fields, and FinishPasswordDialog sets the buttons under
 * them and sizes the window. Only y values go through PasswordDialogY; x values are plain pixels.
 */
#include "config/adapters/password_dialog_frame.h"

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/panel.h>

#include <algorithm>
#include <cmath>

#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"
#include "config/frame/panel_build.h"

namespace config {
namespace {

using namespace password_layout;

constexpr int kButtonWidth = 100;
constexpr int kButtonHeight = 25;
constexpr int kButtonGap = 10;

}  // namespace

wxPanel* PasswordDialogPanel(wxDialog* dialog, double* scale) {
  auto* panel = new wxPanel(dialog, kPanelId, wxPoint(0, 0), wxDefaultSize,
                            wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
  *scale = FieldHeightScale(panel);
  return panel;
}

// Rounds to the nearest pixel: 25 units at a scale of 1.5 are 37.5 and give 38.
int PasswordDialogY(double scale, int units) { return static_cast<int>(std::lround(units * scale)); }

void FinishPasswordDialog(wxDialog* dialog, wxPanel* panel, double scale, int top, int okId,
                          bool hasHelp) {
  const int by = PasswordDialogY(scale, top);
  const wxSize bs(kButtonWidth, std::max(kButtonHeight, PasswordDialogY(scale, kButtonHeight)));
  int bx = kMargin;
  auto* ok = new wxButton(panel, okId, Tr("ok"), wxPoint(bx, by), bs, 0, wxDefaultValidator,
                          "m_btOK");
  // The buttons start at 10, 120 and 230; the last ends at 330, one margin short of the panel
  // width 340.
  bx += kButtonWidth + kButtonGap;
  new wxButton(panel, kCancelId, Tr("abbrechen"), wxPoint(bx, by), bs, 0, wxDefaultValidator,
               "m_btCancel");
  bx += kButtonWidth + kButtonGap;
  auto* help = new wxButton(panel, kHelpId, Tr("hilfe (f1)"), wxPoint(bx, by), bs, 0,
                            wxDefaultValidator, "m_btHelp");
  ok->SetDefault();
  // wxDialog itself closes on its escape id, so the cancel button needs no handler.
  dialog->SetEscapeId(kCancelId);
  const wxSize client(kPanelWidth, by + bs.y + PasswordDialogY(scale, kMargin));
  panel->SetSize(client);
  dialog->SetClientSize(client);

  FitLabelsToText(dialog);
  AddHelpAccelerator(dialog, kHelpId, hasHelp);
  help->Enable(hasHelp);
  FitWindowToTexts(dialog);
  // Centred last, because the calls above settle the size.
  dialog->Centre(wxBOTH);
}

}  // namespace config
