// The fitting of windows laid out at fixed positions to the toolkit's font
// and control heights (FitWindowToTexts): rows closer than the toolkit's
// combo boxes are tall move apart while a layout that fits stays as it is,
// a notebook whose page the toolkit has not sized yet keeps its width,
// fitting again changes nothing, a control wider than its group box stays
// in it while the box beside moves, a list grows to hold its columns (within
// the screen), the main window stays near its content's width with every
// panel and is centred again when a panel widens it, and its Cancel button
// shows the catalogue's text.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/listctrl.h>
#include <wx/notebook.h>
#include <wx/panel.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#ifdef __WXGTK__
#include <dlfcn.h>
#endif

#include "config/app/wfrm_main.h"
#include "config/frame/wdlg_base.h"
#include "config/frame/window_functions.h"
#include "config/frame/wx_texts.h"
#include "config/panels/install_panels.h"
#include "tests/config/main_window_fixture.h"
#include "tests/support/wx_layout_check.h"
#include "tests/support/wx_test_kit.h"

namespace {

// A dialog never shown, holding a page of rows: a label and a combo box
// each, the combo boxes' height plus `spacing` apart (less than the combo
// boxes' height where it is negative), inside a group box sized for them,
// and a button below the box; the dialog's client area holds exactly that.
struct RowsDialog {
  static constexpr int kRows = 4;
  static constexpr int kTop = 20;
  wxDialog* dialog = nullptr;
  wxPanel* page = nullptr;
  wxStaticBox* box = nullptr;
  std::vector<wxComboBox*> combos;
  std::vector<wxStaticText*> labels;
  wxButton* button = nullptr;

  explicit RowsDialog(int spacing) {
    dialog = new wxDialog(nullptr, wxID_ANY, "rows");
    page = new wxPanel(dialog, wxID_ANY, wxPoint(0, 0), wxSize(400, 10));
    const int comboHeight = ComboHeight(page);
    const int pitch = comboHeight + spacing;
    const int boxHeight = kTop + (kRows - 1) * pitch + comboHeight + 8;
    box = new wxStaticBox(page, wxID_ANY, "Box", wxPoint(6, 2), wxSize(380, boxHeight));
    for (int i = 0; i < kRows; ++i) {
      const int y = kTop + i * pitch;
      labels.push_back(new wxStaticText(page, wxID_ANY, "Row", wxPoint(20, y + 4)));
      const wxString items[] = {"one", "two"};
      combos.push_back(new wxComboBox(page, wxID_ANY, wxString(), wxPoint(200, y), wxSize(150, -1), 2,
                                      items, wxCB_READONLY));
    }
    button = new wxButton(page, wxID_ANY, "Button", wxPoint(6, 2 + boxHeight + 6), wxSize(120, -1));
    const int height = button->GetRect().GetBottom() + 1 + 6;
    page->SetSize(400, height);
    dialog->SetClientSize(400, height);
  }
  ~RowsDialog() { dialog->Destroy(); }

  static int ComboHeight(wxWindow* parent) {
    const wxString items[] = {"one"};
    auto* probe = new wxComboBox(parent, wxID_ANY, wxString(), wxDefaultPosition, wxSize(150, -1), 1, items,
                                 wxCB_READONLY);
    const int height = probe->GetSize().y;
    delete probe;
    return height;
  }

  std::vector<wxRect> Rects() const {
    std::vector<wxRect> rects;
    for (wxWindow* w : page->GetChildren()) rects.push_back(w->GetRect());
    return rects;
  }
};

TEST(WindowFit, RowsCloserThanTheirControlsMoveApartAndTheWindowGrows) {
  // Closer than the combo boxes are tall, as the Windows dialog font's rows
  // are under GTK.
  RowsDialog rows(-6);
  ASSERT_FALSE(wxtest::LayoutReport(rows.dialog).empty()) << "the fixture's rows must overlap";
  const wxSize client = rows.dialog->GetClientSize();
  config::FitWindowToTexts(rows.dialog);

  EXPECT_EQ(wxtest::LayoutReport(rows.dialog), "");
  for (int i = 1; i < RowsDialog::kRows; ++i) {
    const wxRect above = rows.combos[i - 1]->GetRect(), below = rows.combos[i]->GetRect();
    EXPECT_GT(below.y, above.GetBottom()) << "row " << i;
    EXPECT_EQ(below.x, above.x) << "row " << i;
    // A row's label moved with its combo box.
    EXPECT_EQ(rows.labels[i]->GetPosition().y - below.y, 4) << "row " << i;
  }
  EXPECT_TRUE(rows.box->GetRect().Contains(rows.combos.back()->GetRect()));
  EXPECT_GT(rows.button->GetPosition().y, rows.box->GetRect().GetBottom());
  EXPECT_GT(rows.dialog->GetClientSize().y, client.y);
  EXPECT_EQ(rows.dialog->GetClientSize().x, client.x);
}

TEST(WindowFit, RowsThatFitTheirControlsStayWhereTheLayoutPutThem) {
  RowsDialog rows(3);
  const std::vector<wxRect> before = rows.Rects();
  const wxSize client = rows.dialog->GetClientSize();
  config::FitWindowToTexts(rows.dialog);
  EXPECT_EQ(rows.Rects(), before);
  EXPECT_EQ(rows.dialog->GetClientSize(), client);
}

// A tall field above a row whose label starts a little higher than its
// combo box: the tall field's middle lies between the two, and it reaches
// into the combo box. Fitting moves the combo box below the tall field; its
// label must go with it, not stay on the row above, where the layout check
// (which sees no overlap any more) reports it standing apart.
TEST(WindowFit, ALabelMovesWithItsFieldWhenRowsMoveApart) {
  auto* dialog = new wxDialog(nullptr, wxID_ANY, "label");
  auto* page = new wxPanel(dialog, wxID_ANY, wxPoint(0, 0), wxSize(400, 160));
  auto* tall = new wxTextCtrl(page, wxID_ANY, wxString(), wxPoint(200, 0), wxSize(150, 82), wxTE_MULTILINE);
  auto* label = new wxStaticText(page, wxID_ANY, "Name", wxPoint(20, 40));
  const wxString items[] = {"one", "two"};
  auto* combo = new wxComboBox(page, wxID_ANY, wxString(), wxPoint(200, 44), wxSize(150, -1), 2, items,
                               wxCB_READONLY);
  dialog->SetClientSize(400, 160);
  ASSERT_GT(tall->GetRect().GetBottom(), combo->GetPosition().y) << "the fixture's fields must overlap";
  ASSERT_NE(wxtest::LayoutReport(dialog).find("lies on"), std::string::npos);
  const int labelBelowCombo = label->GetPosition().y - combo->GetPosition().y;

  config::FitWindowToTexts(dialog);
  EXPECT_GT(combo->GetPosition().y, tall->GetRect().GetBottom());
  EXPECT_EQ(label->GetPosition().y - combo->GetPosition().y, labelBelowCombo);
  EXPECT_EQ(wxtest::LayoutReport(dialog), "");
  dialog->Destroy();
}

// A label whose field a layout put elsewhere: the check reports it, and
// only it (a label before a button or another label names no field).
TEST(WindowFit, LayoutCheckReportsALabelApartFromItsField) {
  struct Case {
    const char* what;
    wxPoint field;
    bool apart;
  };
  const Case cases[] = {
      {"beside on its row", wxPoint(200, 20), false},
      {"right below", wxPoint(20, 40), false},
      {"a row lower", wxPoint(200, 80), true},
      {"beside, behind another control", wxPoint(300, 20), true},
      {"below in another column", wxPoint(250, 40), true},
  };
  for (const Case& c : cases) {
    auto* dialog = new wxDialog(nullptr, wxID_ANY, "label");
    auto* page = new wxPanel(dialog, wxID_ANY, wxPoint(0, 0), wxSize(420, 160));
    new wxStaticText(page, wxID_ANY, "Name", wxPoint(20, 20));
    auto* field = new wxTextCtrl(page, wxID_ANY, wxString(), c.field, wxSize(90, -1));
    if (c.field.x == 300) new wxButton(page, wxID_ANY, "Go", wxPoint(200, 20), wxSize(80, -1));
    new wxStaticText(page, wxID_ANY, "Note", wxPoint(20, 120));
    new wxButton(page, wxID_ANY, "Button", wxPoint(300, 120), wxSize(100, -1));
    dialog->SetClientSize(420, 160);
    const std::string report = wxtest::LayoutReport(dialog);
    EXPECT_EQ(report.find("stands apart from its field") != std::string::npos, c.apart)
        << c.what << " (field at " << field->GetPosition().x << "," << field->GetPosition().y << "): " << report;
    dialog->Destroy();
  }
}

// A notebook's page that was never shown still has the toolkit's first
// small size: the notebook measures its pages against its own page area.
TEST(WindowFit, NotebookWithAPageNotYetShownKeepsItsWidth) {
  auto* dialog = new wxDialog(nullptr, wxID_ANY, "book");
  auto* book = new wxNotebook(dialog, wxID_ANY, wxPoint(0, 0), wxSize(500, 400));
  auto* page = new wxPanel(book, wxID_ANY);
  book->AddPage(page, "Page", true);
  new wxStaticBox(page, wxID_ANY, "Box", wxPoint(6, 2), wxSize(420, 100));
  dialog->SetClientSize(500, 400);
  config::FitWindowToTexts(dialog);
  EXPECT_EQ(book->GetSize(), wxSize(500, 400));
  EXPECT_EQ(dialog->GetClientSize(), wxSize(500, 400));
  dialog->Destroy();
}

// Every window's rectangle below the root, in creation order; not a book
// control's pages' own, which the toolkit gives them when it lays the book
// out.
std::vector<wxRect> AllRects(wxWindow* root) {
  std::vector<wxRect> rects;
  const bool book = dynamic_cast<wxBookCtrlBase*>(root) != nullptr;
  for (wxWindow* child : root->GetChildren()) {
    if (child->IsTopLevel()) continue;
    if (!book) rects.push_back(child->GetRect());
    for (const wxRect& r : AllRects(child)) rects.push_back(r);
  }
  return rects;
}

// A device panel as the program builds them: its notebook follows the
// panel's size and its page is set to reach the panel's bottom from where
// the page lies (before the toolkit has placed the page, from the top of
// the notebook, so the page is taller than the notebook's page area); the
// page's inner panel follows the page. The page's rows are closer than the
// combo boxes are tall, so that the fitting has to move them apart.
struct FollowingPanelDialog {
  static constexpr int kPageGap = 4;
  wxDialog* dialog = nullptr;
  wxPanel* panel = nullptr;
  wxNotebook* book = nullptr;
  wxPanel* page = nullptr;
  wxPanel* inner = nullptr;

  FollowingPanelDialog() {
    dialog = new wxDialog(nullptr, wxID_ANY, "panel");
    panel = new wxPanel(dialog, wxID_ANY, wxPoint(0, 0), wxSize(500, 300));
    book = new wxNotebook(panel, wxID_ANY, wxPoint(0, 0), wxSize(500, 300));
    page = new wxPanel(book, wxID_ANY);
    book->AddPage(page, "Page", true);
    page->SetSize(496, 300 - kPageGap);
    inner = new wxPanel(page, wxID_ANY, wxPoint(0, 0), page->GetSize());
    const int comboHeight = RowsDialog::ComboHeight(inner);
    for (int i = 0; i < 5; ++i) {
      const wxString items[] = {"one", "two"};
      new wxComboBox(inner, wxID_ANY, wxString(), wxPoint(20, 10 + i * (comboHeight - 6)), wxSize(150, -1), 2,
                     items, wxCB_READONLY);
    }
    panel->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
      book->SetSize(event.GetSize());
      const wxRect r = page->GetRect();
      page->SetSize(r.width, event.GetSize().y - r.y - kPageGap);
    });
    page->Bind(wxEVT_SIZE, [this](wxSizeEvent& event) { inner->SetSize(event.GetSize()); });
    dialog->SetClientSize(500, 300);
  }
  ~FollowingPanelDialog() { dialog->Destroy(); }
};

// The fitting reads what the layout and the texts give, not sizes that
// follow the window's own (a page sized from the panel, an inner panel
// following its page) nor what the toolkit has applied so far: fitted
// again, at any later moment, nothing moves or grows.
TEST(WindowFit, FittingAgainChangesNothing) {
  FollowingPanelDialog d;
  config::FitWindowToTexts(d.dialog);
  const wxSize client = d.dialog->GetClientSize();
  const wxSize panel = d.panel->GetSize();
  EXPECT_GT(panel.y, 300) << "the rows moved apart, the panel grew";
  const std::vector<wxRect> rects = AllRects(d.dialog);
  for (int again = 1; again <= 3; ++again) {
    config::FitWindowToTexts(d.dialog);
    EXPECT_EQ(d.dialog->GetClientSize(), client) << "fitted again " << again << " time(s)";
    EXPECT_EQ(d.panel->GetSize(), panel) << "fitted again " << again << " time(s)";
    EXPECT_EQ(AllRects(d.dialog), rects) << "fitted again " << again << " time(s)";
  }
}

// A group box whose check box's text is wider than the box (a larger text
// size, a longer language), with another box right of it. The check box
// was fitted to its text before (as a page's labels are when it is
// filled): it starts inside its box but ends beyond it. It stays where it
// is, its box grows over it and the box right of it moves (all of the
// box's content was pushed by the box's width, far off the window).
TEST(WindowFit, ControlWiderThanItsGroupBoxStaysInItAndTheBoxBesideMoves) {
  auto* dialog = new wxDialog(nullptr, wxID_ANY, "boxes");
  auto* page = new wxPanel(dialog, wxID_ANY, wxPoint(0, 0), wxSize(340, 80));
  auto* left = new wxStaticBox(page, wxID_ANY, "Left", wxPoint(6, 6), wxSize(200, 66));
  auto* check = new wxCheckBox(page, wxID_ANY, "A check box whose text is far wider than its box",
                               wxPoint(12, 30), wxSize(100, 17));
  auto* right = new wxStaticBox(page, wxID_ANY, "Right", wxPoint(212, 6), wxSize(120, 66));
  dialog->SetClientSize(340, 80);
  config::FitLabelsToText(page);
  ASSERT_GT(check->GetRect().GetRight(), left->GetRect().GetRight()) << "the fixture's text must be wider";

  config::FitWindowToTexts(dialog);
  EXPECT_EQ(check->GetPosition(), wxPoint(12, 30));
  EXPECT_TRUE(left->GetRect().Contains(check->GetRect()));
  EXPECT_GT(right->GetPosition().x, left->GetRect().GetRight());
  EXPECT_LT(dialog->GetClientSize().x, right->GetRect().GetRight() + 40);
  EXPECT_EQ(wxtest::LayoutReport(dialog), "");
  dialog->Destroy();
}

// A dialog never shown with a report list of the layout's width and a
// button right of it; the columns together are wider than the list.
struct ListDialog {
  static constexpr int kListWidth = 200;
  static constexpr int kColumnWidth = 100;
  wxDialog* dialog = nullptr;
  wxListCtrl* list = nullptr;
  wxButton* button = nullptr;

  ListDialog() {
    dialog = new wxDialog(nullptr, wxID_ANY, "list");
    auto* page = new wxPanel(dialog, wxID_ANY, wxPoint(0, 0), wxSize(320, 140));
    list = new wxListCtrl(page, wxID_ANY, wxPoint(6, 6), wxSize(kListWidth, 120), wxLC_REPORT);
    for (int c = 0; c < 3; ++c) list->AppendColumn(wxString::Format("C%d", c), wxLIST_FORMAT_LEFT, kColumnWidth);
    list->InsertItem(0, "1");
    button = new wxButton(page, wxID_ANY, "Edit", wxPoint(6 + kListWidth + 8, 6), wxSize(90, -1));
    dialog->SetClientSize(320, 140);
  }
  ~ListDialog() { dialog->Destroy(); }

  int Columns() const {
    int total = 0;
    for (int c = 0; c < list->GetColumnCount(); ++c) total += list->GetColumnWidth(c);
    return total;
  }
};

// A list's columns fit within it: the list grows to hold them, what lies
// right of it moves, the window grows; a value found later (rows filled
// once the window is up) grows them again.
TEST(WindowFit, ListGrowsToHoldItsColumnsAndItsWindowWithIt) {
  ListDialog d;
  const std::string before = wxtest::LayoutReport(d.dialog);
  EXPECT_NE(before.find("columns need 300 together"), std::string::npos) << before;
  const wxSize client = d.dialog->GetClientSize();
  config::FitWindowToTexts(d.dialog);
  EXPECT_GE(d.list->GetClientSize().x, d.Columns());
  EXPECT_GT(d.button->GetPosition().x, d.list->GetRect().GetRight());
  EXPECT_GT(d.dialog->GetClientSize().x, client.x);
  EXPECT_EQ(wxtest::LayoutReport(d.dialog), "");

  const int listWidth = d.list->GetSize().x;
  d.list->SetItem(0, 2, wxString('W', 30));
  config::FitColumnsToTexts(d.list);
  EXPECT_GT(d.list->GetSize().x, listWidth);
  EXPECT_GE(d.list->GetClientSize().x, d.Columns());
  EXPECT_GT(config::FittedClientSize(d.dialog).x, d.list->GetRect().GetRight());
  EXPECT_EQ(wxtest::LayoutReport(d.dialog), "");
}

// A value wider than the screen (a long path) leaves the window within the
// screen's width; the list scrolls over the rest.
TEST(WindowFit, ListGrowsNoFurtherThanTheScreen) {
  ListDialog d;
  config::FitWindowToTexts(d.dialog);
  const int screen = wxGetClientDisplayRect().width;
  d.list->SetItem(0, 1, wxString('W', 800));
  config::FitColumnsToTexts(d.list);
  EXPECT_GT(d.Columns(), screen);
  EXPECT_LE(d.dialog->GetSize().x, screen);
}

constexpr const char* kAllTypes =
    "S7_TCPIP,S7_ZV,S7_ZV50,S7_ZVPRO,S7_ZVUSB,S7_SOFTING,S7_CIF,S7_CIFX,S7_MPI_SER,S7_PPI,S7_TS_AT,"
    "S7_TS_TAPI,RK,S5_AS511,S7_TCPIP_TIA,S7_PCCP,S7CONN_IE,S5_TCPIP,S7_RED_CONN,RFC_1006";

class MainWindowFitTest : public configtest::MainWindowTest,
                          public ::testing::WithParamInterface<const char*> {
 protected:
  MainWindowFitTest() { config::InstallPanels(); }
};

// The right edge of the shown panel's content, its widest page's, in the
// window's client area (from the positions, as a page not yet laid out on
// the screen has its place only there); 0 for a panel without pages.
int ShownPanelContentRight(wxWindow* frame, wxWindow* host) {
  auto offsetX = [frame](wxWindow* w) {
    int x = 0;
    for (wxWindow* p = w; p != nullptr && p != frame; p = p->GetParent()) x += p->GetPosition().x;
    return x;
  };
  int right = 0;
  for (wxWindow* panel : host->GetChildren()) {
    if (!panel->IsShown()) continue;
    auto* book = dynamic_cast<wxNotebook*>(panel->FindWindow("notebook"));
    if (book == nullptr) continue;
    for (size_t i = 0; i < book->GetPageCount(); ++i)
      for (wxWindow* w : book->GetPage(i)->GetChildren())
        if (w->IsShown()) right = std::max(right, offsetX(w) + w->GetSize().x);
  }
  return right;
}

// Lets the toolkit apply the client size the fitting gave the window: it
// does so some time later, the later the busier the display. False when it
// has not within a few seconds.
bool WaitForFittedSize(wxWindow* frame) {
  const wxSize want = config::FittedClientSize(frame);
  wxStopWatch watch;
  while (frame->GetClientSize() != want) {
    if (watch.Time() > 5000) return false;
    wxtest::ProcessEvents();
    wxMilliSleep(5);
  }
  return true;
}

// The window with each device type's panel shown in turn is about as wide
// as the widest panel made so far needs (it grew to hundreds of pixels
// beyond it, more with each panel made), every panel reads as it should,
// and fitting the window again changes nothing (its height grew with each
// panel made while the toolkit had not yet laid out the panels' pages).
TEST_P(MainWindowFitTest, EveryPanelKeepsTheWindowNearItsContentsWidth) {
  // The panel's own margin right of its group boxes, the page's, the
  // notebooks' frames and the window's border.
  constexpr int kMaxMargin = 90;
  language_ = GetParam();
  Start("", kAllTypes);
  config::wFrmMain* frame = Frame();
  wxComboBox* combo = frame->DeviceCombo(0);
  ASSERT_NE(combo, nullptr);
  auto* host = wxtest::Find<wxPanel>(frame, config::wFrmMain::ID_PANEL_HOST);
  ASSERT_NE(host, nullptr);
  ASSERT_GT(combo->GetCount(), 20u);
  SelectDevice(0);
  int widest = 0;
  for (unsigned int item = 0; item < combo->GetCount(); ++item) {
    const std::string type = combo->GetString(item).utf8_str().data();
    wxtest::Choose(combo, static_cast<int>(item));
    wxtest::ProcessEvents();
    const wxSize fitted = config::FittedClientSize(frame);
    const std::vector<wxRect> rects = AllRects(frame);
    config::FitWindowToTexts(frame);
    EXPECT_EQ(config::FittedClientSize(frame), fitted) << type << ": fitted again";
    EXPECT_TRUE(AllRects(frame) == rects) << type << ": fitted again, a window moved or grew";
    ASSERT_TRUE(WaitForFittedSize(frame))
        << type << ": the toolkit kept the client size at " << frame->GetClientSize().x << "x"
        << frame->GetClientSize().y << ", not " << fitted.x << "x" << fitted.y;
    widest = std::max(widest, ShownPanelContentRight(frame, host));
    if (widest == 0) continue;  // no device type: no panel's pages
    EXPECT_LE(frame->GetClientSize().x - widest, kMaxMargin)
        << type << ": window " << frame->GetSize().x << " px wide, content " << widest;
    EXPECT_EQ(wxtest::LayoutReport(frame), "") << type;
  }
}

// A panel made after the start that makes the window larger centres it
// again, as the start does once the texts have sized it.
TEST_P(MainWindowFitTest, APanelThatWidensTheWindowCentresItAgain) {
  language_ = GetParam();
  Start("", kAllTypes);
  config::wFrmMain* frame = Frame();
  wxComboBox* combo = frame->DeviceCombo(0);
  ASSERT_NE(combo, nullptr);
  SelectDevice(0);
  const wxSize start = config::FittedClientSize(frame);
  unsigned int item = 0;
  for (; item < combo->GetCount(); ++item) {
    wxtest::Choose(combo, static_cast<int>(item));
    wxtest::ProcessEvents();
    if (config::FittedClientSize(frame).x > start.x) break;
  }
  ASSERT_LT(item, combo->GetCount()) << "no panel made the window wider";
  ASSERT_TRUE(WaitForFittedSize(frame));
  const wxRect area = wxDisplay(frame).GetClientArea();
  auto centred = [&] {
    const wxRect r = frame->GetRect();
    return std::abs(r.x - (area.x + (area.width - r.width) / 2)) <= 1 &&
           std::abs(r.y - (area.y + (area.height - r.height) / 2)) <= 1;
  };
  // The toolkit moves the window some time later, too.
  wxStopWatch watch;
  while (!centred() && watch.Time() < 5000) {
    wxtest::ProcessEvents();
    wxMilliSleep(5);
  }
  EXPECT_TRUE(centred()) << combo->GetString(item).utf8_str().data() << ": window at "
                         << frame->GetPosition().x << "," << frame->GetPosition().y << ", "
                         << frame->GetSize().x << "x" << frame->GetSize().y << " on a display area of "
                         << area.width << "x" << area.height;
}

// GTK gives a button with the standard Cancel id its own stock text in the
// process's language; the window shows the catalogue's.
TEST_P(MainWindowFitTest, CancelShowsTheCataloguesText) {
  language_ = GetParam();
  Start("");
  auto* cancel = wxtest::Find<wxButton>(Frame(), wxID_CANCEL);
  ASSERT_NE(cancel, nullptr);
  EXPECT_EQ(cancel->GetLabel(), config::Tr("abbrechen"));
#ifdef __WXGTK__
  using LabelOf = const char* (*)(void*);
  auto labelOf = reinterpret_cast<LabelOf>(dlsym(RTLD_DEFAULT, "gtk_button_get_label"));
  ASSERT_NE(labelOf, nullptr);
  const char* shown = labelOf(cancel->GetHandle());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(std::string(shown), std::string(config::Tr("abbrechen").utf8_str().data()));
#endif
}

INSTANTIATE_TEST_SUITE_P(Languages, MainWindowFitTest, ::testing::Values("de", "en"));

}  // namespace
