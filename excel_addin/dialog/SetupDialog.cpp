/*
 * Builds the modal set-up window and ties its widgets to the values in TMain's Controls. Most
 * controls are made from tables whose rows name a form field by a pointer to member; Build turns
 * each row into widgets, a signal handler and a reader. A user's change goes into the form first,
 * then Sync runs the readers, so the window shows what the form made of it. The flag syncing_
 * stops signals raised by the readers from being taken for the user's. ShowModal must run Sync
 * before the window appears, since Build leaves the values unset.
 */
#include "SetupDialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "DataGrid.h"
#include "Hints.h"
#include "PageControl.h"
#include "QuillonFigure.h"
#include "SpriteControls.h"

namespace quillon {
namespace {

using C = SetupControls;

// A tag is the number of the assistant's clip; the control's hint is what that clip says.
struct Hinted {
  int tag;
};

// One spin edit of the form. The handlers made in Build keep references to these rows, so the
// table must outlive the dialog; a row in a local table would dangle.
struct SpinDef {
  Page page;
  int inner;  // the inner page
  const char* name;
  const char* caption;
  SpinEdit C::*field;
  int step;
  // When null, the new value goes straight into the field through its Set.
  void (TMain::*set)(double);  // the field's change event, when it has one
  bool points;                 // the up button's 11/101/1001 rule
  bool bar;
  Hinted hint;
  // Left null, the bar takes its end from the field's max and its tick spacing from a fortieth of
  // that. It comes last with a default so that rows can omit it.
  TrackBar C::*track = nullptr;  // the bar's maximum and ticks, where the form sets them
};

// Rows are added to a page's layout in this order, so moving one here moves it on the screen. Page
// and inner must name an inner page listed in kPages, as they index the layouts directly.
const SpinDef kSpins[] = {
    {Page::AIn, 0, "AInStartRow", "Start &row:", &C::AInStartRow, 1, nullptr, false, false, {15}},
    {Page::AIn, 0, "AInPoints", "&Points:", &C::AInPoints, 10, nullptr, true, false, {17}},
    {Page::AIn, 0, "AInUpdateRate", "&Update rate (msec):", &C::AInUpdateRate, 100, &TMain::SetAInUpdateRate, false, true, {18}},
    {Page::AIn, 1, "AInSampRate", "&Sampling rate (Hz):", &C::AInSampRate, 10, &TMain::SetAInSampRate, false, true, {21}, &C::AInSampRateBar},
    {Page::AOut, 0, "AOutStartRow", "Start &row:", &C::AOutStartRow, 1, nullptr, false, false, {31}},
    {Page::AOut, 0, "AOutPoints", "&Points:", &C::AOutPoints, 10, nullptr, true, false, {33}},
    {Page::AOut, 0, "AOutUpdateRate", "&Update rate (msec):", &C::AOutUpdateRate, 100, &TMain::SetAOutUpdateRate, false, true, {34}},
    {Page::AOut, 1, "AOutSampRate", "&Output rate (Hz):", &C::AOutSampRate, 100, &TMain::SetAOutSampRate, false, true, {36}, &C::AOutSampRateBar},
    {Page::DIn, 0, "DInStartRow", "Start &row:", &C::DInStartRow, 1, nullptr, false, false, {41}},
    {Page::DIn, 0, "DInPoints", "&Rows:", &C::DInPoints, 10, nullptr, true, false, {43}},
    {Page::DIn, 0, "DInUpdateRate", "&Update rate (msec):", &C::DInUpdateRate, 100, &TMain::SetDInUpdateRate, false, true, {44}},
    {Page::DOut, 0, "DOutStartRow", "Start &row:", &C::DOutStartRow, 1, nullptr, false, false, {50}},
    {Page::DOut, 0, "DOutPoints", "&Rows:", &C::DOutPoints, 10, nullptr, true, false, {52}},
    {Page::DOut, 0, "DOutUpdateRate", "&Update rate (msec):", &C::DOutUpdateRate, 100, &TMain::SetDOutUpdateRate, false, true, {53}},
    {Page::Timers, 0, "CntUpdateRate", "&Update rate (msec):", &C::CntUpdateRate, 100, &TMain::SetCntUpdateRate, false, true, {62}},
};

// One group of radio buttons. An item's position in the list is the index stored in the form, so
// reordering the items changes what a stored index means.
struct RadioDef {
  Page page;
  int inner;
  const char* name;
  const char* caption;
  std::vector<const char*> items;  // empty: captions given by the refresh
  RadioGroup C::*field;
  // When set, it is called in place of the field's Set, so it has to record the choice itself.
  void (TMain::*click)(std::int32_t);
  Hinted hint;
};

const RadioDef kRadios[] = {
    {Page::AIn, 0, "AInUpdateMode", " Update mode ", {"Continuous", "Oscilloscope", "One shot"}, &C::AInUpdateMode, nullptr, {19}},
    {Page::AIn, 2, "ModesGroup", " Mode ", {"Single-ended", "Differential"}, &C::ModesGroup, nullptr, {23}},
    {Page::AIn, 2, "RangesGroup", " Range ", {}, &C::RangesGroup, &TMain::RangesGroupClick, {24}},
    {Page::AIn, 2, "TypesGroup", " Type ", {"Bipolar", "Unipolar"}, &C::TypesGroup, &TMain::TypesGroupClick, {25}},
    {Page::AIn, 2, "StartTrgGroup", " Start trigger ", {"None", "Rising edge", "Falling edge"}, &C::StartTrgGroup, nullptr, {26}},
    {Page::AIn, 2, "StopTrgGroup", " Stop trigger ", {"None", "Rising edge", "Falling edge"}, &C::StopTrgGroup, nullptr, {27}},
    {Page::AOut, 0, "AOutUpdateMode", " Update mode ", {"Continuous", "Wave generator", "One shot"}, &C::AOutUpdateMode, nullptr, {35}},
    {Page::DIn, 0, "DInUpdateMode", " Update mode ", {"Continuous", "One shot"}, &C::DInUpdateMode, nullptr, {45}},
    {Page::DIn, 1, "DInPortCfg", " Configure port ", {"as integer", "as bit notation", "as boolean (bit notation)"}, &C::DInPortCfg, nullptr, {46}},
    {Page::DOut, 0, "DOutUpdateMode", " Update mode ", {"Continuous", "One shot"}, &C::DOutUpdateMode, nullptr, {54}},
    {Page::DOut, 1, "DOutPortCfg", " Configure port ", {"as integer", "as bit notation", "as boolean (bit notation)"}, &C::DOutPortCfg, nullptr, {55}},
};

// One subsystem's tab with its inner pages. A row's position is used as the Page value, as the
// index into the form's tabVisible and as the offset from kFirstTabSprite, so all of these must
// keep the same order.
struct PageDef {
  const char* name;
  const char* title;
  bool C::*enabled;
  const char* enabledName;
  int tag, enabledTag, columnTag;
  std::vector<std::pair<const char*, int>> inner;  // name and tag of each inner page
};

const PageDef kPages[] = {
    {"AInTab", "Analog input subsystem", &C::AInEnabled, "AInEnabled", 4, 14, 16, {{"AInExcelTab", 11}, {"AInSetupTab", 12}, {"AInSetup2Tab", 13}}},
    {"AOutTab", "Analog output subsystem", &C::AOutEnabled, "AOutEnabled", 5, 30, 32, {{"AOutExcelTab", 28}, {"AOutSetupTab", 29}}},
    {"DInTab", "Digital input subsystem", &C::DInEnabled, "DInEnabled", 6, 40, 42, {{"DInExcelTab", 38}, {"DInSetupTab", 39}}},
    {"DOutTab", "Digital output subsystem", &C::DOutEnabled, "DOutEnabled", 7, 49, 51, {{"DOutExcelTab", 47}, {"DOutSetupTab", 48}}},
    {"TimersTab", "Counters / timers subsystem", &C::CntEnabled, "CntEnabled", 8, 58, 59, {{"CntExcelTab", 56}, {"CntSetupTab", 57}}},
};
// Shared by the five subsystems. The position also picks the sprite: 0, 1 and 2 give
// kWorksheetSprite, kSetupSprite and kSetup2Sprite.
const char* const kInnerTitles[] = {"Worksheet", "Setup", "Setup 2"};

// Stores the clip number as a dynamic property, which any widget can carry, and shows its text as
// the tool tip. The length is passed along because a string_view need not end in a null.
void Tag(QWidget* w, Hinted h) {
  w->setProperty("tag", h.tag);
  const std::string_view hint = HintText(h.tag);
  w->setToolTip(QString::fromUtf8(hint.data(), qsizetype(hint.size())));
}

// The up button of a spin edit has an event of its own.
class TSpin : public QSpinBox {
public:
  using QSpinBox::QSpinBox;
  std::function<void()> OnTop;
  // The base class steps first, and its valueChanged has put the new number into the form by the
  // time OnTop runs. Qt also calls this for the arrow keys and the wheel, so OnTop follows those
  // upward steps too.
  void stepBy(int steps) override {
    QSpinBox::stepBy(steps);
    if (steps > 0 && OnTop) OnTop();
  }
};

// A user's click asks the form; the box shows what the form then holds.
class TPortBox : public QCheckBox {
public:
  using QCheckBox::QCheckBox;
  std::function<void()> OnClick;

protected:
  // Qt calls this on a click to move the box to its next state. The base version is deliberately
  // not called: the box keeps its look until a reader sets the state the form settled on.
  void nextCheckState() override {
    if (OnClick) OnClick();
  }
};

// The caption beside a check box, which toggles the box when clicked (BoolLabelClick).
class TBoolLabel : public QLabel {
 public:
  TBoolLabel(const QString& caption, QCheckBox* box) : QLabel(caption) { setBuddy(box); }

 protected:
  void mouseReleaseEvent(QMouseEvent* e) override {
    QLabel::mouseReleaseEvent(e);
    // Only a left button released over the label counts, so dragging off it cancels the click, as
    // on a real button.
    if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint())) return;
    // click() rather than setChecked: it acts like a user's click and does nothing while the box
    // is disabled.
    if (auto* box = qobject_cast<QCheckBox*>(buddy())) box->click();
  }
};

// Grayed becomes Qt's partly checked state; anything other than Checked and Grayed shows as
// unchecked.
Qt::CheckState ToQt(CheckState s) {
  return s == CheckState::Checked ? Qt::Checked : s == CheckState::Grayed ? Qt::PartiallyChecked : Qt::Unchecked;
}

}  // namespace

TSetupDialog::TSetupDialog(TMain& main, std::unique_ptr<ClipPlayer> player, std::optional<SpeechLibrary> clips,
                           QWidget* parent)
    : QDialog(parent), main_(main), assistant_(main.Assistant) {
  // The order matters: the voice is handed over before the widgets are made, and the form is given
  // this window as its view only once Build has made them.
  assistant_.SetVoice(std::move(player), std::move(clips));
  setObjectName("Main");
  Build();
  main_.SetDialogView(this);
  // Installed on the application, so the filter also sees events bound for objects other than the
  // dialog itself.
  qApp->installEventFilter(this);
}

// The widgets go while the dialog is whole: their last signals still find it.
TSetupDialog::~TSetupDialog() {
  if (main_.DialogView() == this) main_.SetDialogView(nullptr);  // a newer window may have taken over
  // Never cleared again: a field losing focus as it is destroyed may still signal, and this makes
  // the handlers drop it instead of changing the form.
  syncing_ = true;
  qApp->removeEventFilter(this);
  ReleaseAssistant();
  // Left to the base class, the children would be deleted only after this class's own members,
  // readers_ among them, were gone. Direct children are enough, as each one deletes its own.
  qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

// True only when the dialog was accepted, which OkButtonClick does once the form agrees. Cancel
// and closing the window give false.
bool TSetupDialog::ShowModal() {
  setWindowTitle("Quillon data acquisition laboratory. Ver 2.0");
  Sync();
  return exec() == QDialog::Accepted;
}

// Rereads the whole form, because one change can alter other fields, ranges or lists. The readers
// run in the order Build added them. syncing_ is a flag and not a count, so a reader must not call
// Sync: the inner call would clear it while the outer one was still working.
void TSetupDialog::Sync() {
  syncing_ = true;
  for (auto& read : readers_) read();
  syncing_ = false;
}

// Called once, by the constructor; a second call would add every reader again. Widgets are mostly
// made without a parent and get one when their layout is attached, which is how the dialog comes
// to own them.
void TSetupDialog::Build() {
  setFixedSize(459, 443);
  QFont small = font();
  small.setPointSize(8);
  setFont(small);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(4, 4, 4, 4);
  outer->setSpacing(3);

  // A user's change: into the form, then the window from the form.
  auto changed = [this](std::function<void()> apply) {
    // Returns a function without arguments. Signals without a needed value are connected to it
    // directly; handlers that receive a value wrap it in a lambda and call the result at once,
    // hence the trailing ().
    return [this, apply = std::move(apply)] {
      // Readers set widgets, and some of those emit the same signals as a user would. Without this
      // test such a signal would write back to the form and start another Sync inside the first.
      if (syncing_) return;
      apply();
      Sync();
    };
  };

  auto* top = new QHBoxLayout;
  auto* boardLabel = new QLabel("&Corvane board:");
  board_ = new QComboBox;
  board_->setObjectName("Board");
  boardLabel->setBuddy(board_);
  Tag(board_, {2});
  top->addWidget(boardLabel);
  top->addWidget(board_, 1);
  outer->addLayout(top);
  connect(board_, &QComboBox::activated, this, [this, changed](int i) {
    changed([this, i] {
      // The choice is stored first, because BoardChange is told nothing about which board was
      // picked.
      main_.Controls.SelectBoard(i);
      main_.BoardChange();
    })();
  });
  readers_.push_back([this] {
    QSignalBlocker block(board_);
    QStringList names;
    for (const auto& b : main_.Controls.boards) names << QString::fromStdString(b);
    QStringList shown;
    for (int i = 0; i < board_->count(); ++i) shown << board_->itemText(i);
    // The list is rebuilt only when the names differ. Clearing it loses the current index, so that
    // is set afterwards in either case.
    if (shown != names) {
      board_->clear();
      board_->addItems(names);
    }
    board_->setCurrentIndex(main_.Controls.boardIndex);
  });

  auto* middle = new QHBoxLayout;
  auto* stage = new QWidget;
  BuildAssistant(stage);
  middle->addWidget(stage, 0, Qt::AlignTop);

  pages_ = new TPageControl98;
  pages_->setObjectName("MainPageControl");
  pages_->SetBmpList(strip_);
  pages_->SetDefaultDrawing(TDefaultDrawingType::ddMode4);
  pages_->SetTabPosition(TTabPosition::tpRight);
  QFont tabFont("Arial");
  tabFont.setPointSize(8);
  middle->addWidget(pages_, 1);
  outer->addLayout(middle, 1);

  // The inner pages' form layouts, by page and inner page.
  std::array<std::array<QFormLayout*, 3>, 5> forms{};
  // For p = 4 this makes the TimersTab page with sprite 15. Layouts for inner pages a subsystem
  // lacks stay null: only the analog input has a third one.
  for (std::size_t p = 0; p < 5; ++p) {
    const PageDef& def = kPages[p];
    TTabSheet98* sheet = pages_->AddPage(def.title);
    sheet->setObjectName(def.name);
    sheet->setProperty("tag", def.tag);
    sheet->TabFont = tabFont;
    sheet->SetImageIndex(kFirstTabSprite + int(p));
    auto* lay = new QVBoxLayout(sheet);
    lay->setContentsMargins(2, 2, 2, 2);
    inner_[p] = new TPageControl98;
    inner_[p]->SetBmpList(strip_);
    inner_[p]->SetDefaultDrawing(TDefaultDrawingType::ddMode4);
    lay->addWidget(inner_[p]);
    for (std::size_t i = 0; i < def.inner.size(); ++i) {
      TTabSheet98* page = inner_[p]->AddPage(kInnerTitles[i]);
      page->TabFont = tabFont;
      page->SetImageIndex(kWorksheetSprite + int(i));
      page->setObjectName(def.inner[i].first);
      page->setProperty("tag", def.inner[i].second);
      forms[p][i] = new QFormLayout(page);
      forms[p][i]->setVerticalSpacing(2);
      forms[p][i]->setContentsMargins(4, 4, 4, 4);
    }
    auto* enabled = new QCheckBox;
    enabled->setObjectName(def.enabledName);
    auto* caption = new TBoolLabel("Task enabled", enabled);
    caption->setObjectName(QString(def.enabledName) + "Label");
    Tag(enabled, {def.enabledTag});
    Tag(caption, {def.enabledTag});
    // Added before the tables are read, so this row stands at the top of each worksheet page.
    forms[p][0]->addRow(caption, enabled);
    // A pointer to the form, not the dialog, under pointers to members: the sanitizer's
    // vptr check misreads a captured this there.
    TMain* m = &main_;
    // def refers to a row of the static table, so it stays valid after the loop. toggled also
    // fires on the reader's setChecked below; there the syncing_ test in changed stops it.
    connect(enabled, &QCheckBox::toggled, this, [m, changed, &def](bool on) { changed([m, &def, on] { m->Controls.*def.enabled = on; })(); });
    readers_.push_back([m, enabled, &def] { enabled->setChecked(m->Controls.*def.enabled); });
  }
  pages_->OnChange = [this] {
    if (syncing_ || !pages_->ActivePage()) return;
    // The control already shows the page, so only the form's record is updated and no Sync
    // follows. The page's index is taken as its Page value.
    main_.Controls.activePage = Page(pages_->ActivePage()->PageIndex());
  };
  readers_.push_back([this] {
    // Tabs are shown or hidden first and the form's page is selected last, so its choice stands
    // whatever hiding a tab does to the selection.
    for (int p = 0; p < 5; ++p) pages_->Page(p)->SetTabVisible(main_.Controls.tabVisible[std::size_t(p)]);
    pages_->SetActivePage(pages_->Page(int(main_.Controls.activePage)));
  });

  // The buddy makes the caption's & shortcut lead to the field. Both carry the tag, so the hint
  // appears over the caption as well.
  auto addRow = [](QFormLayout* form, const char* caption, QWidget* field, Hinted h) {
    auto* label = new QLabel(QString::fromUtf8(caption));
    label->setBuddy(field);
    Tag(label, h);
    Tag(field, h);
    form->addRow(label, field);
  };

  // A spin edit over a form field, with its bar when it has one.
  auto addSpin = [this, changed, addRow](QFormLayout* form, const char* name, const char* caption, int step,
                                         std::function<SpinEdit&()> field, std::function<void(double)> set,
                                         bool points, bool bar, Hinted h, std::function<TrackBar*()> track = {}) {
    auto* spin = new TSpin;
    spin->setObjectName(name);
    spin->setSingleStep(step);
    // Reports a typed number when it is complete, not at each key. Otherwise typing 250 would send
    // 2, 25 and 250, and the Sync after each would rewrite the field under the user's hands.
    spin->setKeyboardTracking(false);
    Tag(spin, h);
    QWidget* shown = spin;
    QSlider* slider = nullptr;
    if (bar) {
      shown = new QWidget;
      auto* row = new QHBoxLayout(shown);
      row->setContentsMargins(0, 0, 0, 0);
      slider = new QSlider(Qt::Horizontal);
      slider->setObjectName(QString(name) + "Bar");
      slider->setTickPosition(QSlider::TicksBelow);
      Tag(slider, h);
      row->addWidget(spin);
      row->addWidget(slider, 1);
      // Bar and spin edit use the same setter; the Sync that follows brings the other one into
      // line.
      connect(slider, &QSlider::valueChanged, this, [changed, set](int v) { changed([set, v] { set(v); })(); });
    }
    addRow(form, caption, shown, h);
    connect(spin, &QSpinBox::valueChanged, this, [changed, set](int v) { changed([set, v] { set(v); })(); });
    // Works on the number already stepped: with a step of 10, going up from 1 hands 11 to the
    // rule, as TSpin steps before it calls OnTop.
    if (points)
      spin->OnTop = changed([field] { field().Set(PointsTopQuirk(field().value)); });
    readers_.push_back([spin, slider, field, track] {
      QSignalBlocker b(spin);
      // The range goes first, since a spin box forces a value into its present range. Changing the
      // range can itself change the value, hence the blocker.
      spin->setRange(field().min, field().max);
      spin->setValue(field().value);
      if (slider) {
        QSignalBlocker bs(slider);
        // The update-rate bars keep ticks at 1/40 of their range.
        const TrackBar* t = track ? track() : nullptr;
        // With a track the bar may end below the field's max. A larger value then leaves the bar
        // at its end while the spin edit shows the true number, and the blocker keeps the
        // shortened one out of the form.
        slider->setRange(field().min, t ? t->max : field().max);
        // For a max of 10000 the ticks are 250 apart. Below 40 the division gives 0, which would
        // let Qt choose the spacing, so it is raised to 1.
        slider->setTickInterval(std::max(1, t ? t->frequency : field().max / 40));
        slider->setValue(field().value);
      }
    });
  };

  for (const SpinDef& d : kSpins) {
    TMain* m = &main_;
    auto field = [m, &d]() -> SpinEdit& { return m->Controls.*d.field; };
    auto set = [m, &d](double v) {
      if (d.set) (m->*d.set)(v);
      else (m->Controls.*d.field).Set(v);
    };
    std::function<TrackBar*()> track;
    // Stays an empty function for rows without a track, which the reader in addSpin tests for.
    if (d.track) track = [m, &d] { return &(m->Controls.*d.track); };
    addSpin(forms[std::size_t(d.page)][std::size_t(d.inner)], d.name, d.caption, d.step, field, set, d.points, d.bar, d.hint, track);
  }

  // A two-letter column field with its spin button: selector n (1 … 7).
  auto addColumn = [this, changed, addRow](QFormLayout* form, int n, const char* caption, Hinted h) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* edit = new QLineEdit;
    edit->setObjectName(QString("StartCol%1").arg(n));
    edit->setMaxLength(2);
    edit->setFixedWidth(36);
    auto* up = new QToolButton;
    auto* down = new QToolButton;
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    up->setObjectName(QString("RxSpinButton%1Top").arg(n));
    down->setObjectName(QString("RxSpinButton%1Bottom").arg(n));
    row->addWidget(edit);
    row->addWidget(up);
    row->addWidget(down);
    row->addStretch();
    addRow(form, caption, box, h);
    Tag(edit, h);
    // Upper case as the user types; the text is kept or replaced when the field is left.
    connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& t) {
      // setText moves the cursor to the end, which would spoil typing in front of an existing
      // letter. It does not emit textEdited, so this handler does not call itself.
      const int at = edit->cursorPosition();
      edit->setText(t.toUpper());
      edit->setCursorPosition(at);
    });
    connect(edit, &QLineEdit::editingFinished, this, [this, changed, edit, n] {
      changed([this, edit, n] {
        // The text is stored before the call, as StartColChange is given only the selector. The
        // Sync after it shows the text the form ended up with.
        main_.Controls.StartCol[std::size_t(n - 1)] = edit->text().toStdString();
        main_.StartColChange(n);
      })();
    });
    connect(up, &QToolButton::clicked, this, changed([this, n] { main_.ColBtnTopClick(n); }));
    connect(down, &QToolButton::clicked, this, changed([this, n] { main_.ColBtnBottomClick(n); }));
    // Needs no blocker: setText emits neither textEdited nor editingFinished.
    readers_.push_back([this, edit, n] { edit->setText(QString::fromStdString(main_.Controls.StartCol[std::size_t(n - 1)])); });
  };
  for (int n = 1; n <= 4; ++n) {
    const std::size_t p = std::size_t(n - 1);
    // After the start row: the column belongs beside it.
    addColumn(forms[p][0], n, "Start &column:", {kPages[p].columnTag});
  }

  // Builds a group box whose button ids are the item indices, and returns the button group so that
  // the caller can set the captions later.
  auto addRadio = [this, changed](QFormLayout* form, const char* name, const char* caption, std::vector<QString> items,
                                  std::function<RadioGroup&()> field, std::function<void(int)> click, Hinted h) {
    auto* group = new QGroupBox(QString::fromUtf8(caption));
    group->setObjectName(name);
    Tag(group, h);
    // Long item texts go one under another.
    const bool tall = std::any_of(items.begin(), items.end(), [](const QString& t) { return t.size() > 16; });
    QBoxLayout* lay = tall ? static_cast<QBoxLayout*>(new QVBoxLayout(group)) : new QHBoxLayout(group);
    lay->setContentsMargins(4, 2, 4, 2);
    auto* buttons = new QButtonGroup(group);
    for (std::size_t i = 0; i < items.size(); ++i) {
      auto* b = new QRadioButton(items[i]);
      b->setObjectName(QString("%1%2").arg(name).arg(i));
      buttons->addButton(b, int(i));
      lay->addWidget(b);
    }
    form->addRow(group);
    // idClicked comes from clicks only, not from the setChecked calls in the reader below.
    connect(buttons, &QButtonGroup::idClicked, this, [changed, field, click](int i) {
      changed([field, click, i] {
        if (click) click(i);
        else field().Set(i);
      })();
    });
    readers_.push_back([buttons, field] {
      for (QAbstractButton* b : buttons->buttons()) {
        QSignalBlocker block(b);
        // In an exclusive group Qt ignores unchecking the checked button; it goes out when another
        // is checked. The result therefore does not depend on the order of the buttons.
        b->setChecked(buttons->id(b) == field().index);
      }
    });
    return buttons;
  };

  for (const RadioDef& d : kRadios) {
    std::vector<QString> items;
    for (const char* i : d.items) items.push_back(QString::fromUtf8(i));
    // Two blank buttons stand in for the captions, which the extra reader below fills in at each
    // Sync.
    if (items.empty()) items = {QString(), QString()};
    TMain* m = &main_;
    auto field = [m, &d]() -> RadioGroup& { return m->Controls.*d.field; };
    std::function<void(int)> click;
    if (d.click) click = [m, &d](int i) { (m->*d.click)(i); };
    QButtonGroup* buttons = addRadio(forms[std::size_t(d.page)][std::size_t(d.inner)], d.name, d.caption, items, field, click, d.hint);
    if (d.items.empty())  // the range captions follow the type
      readers_.push_back([this, buttons] {
        // Index 1 is "Unipolar" in kRadios. The captions are fetched anew at each Sync, so a
        // change of type relabels both buttons.
        const auto captions = RangeCaptions(main_.Controls.TypesGroup.index != 1);
        for (int i = 0; i < 2; ++i) buttons->button(i)->setText(QString::fromStdString(captions[std::size_t(i)]));
      });
  }

  // The analog channel counts and lists.
  auto* ainCount = new QSpinBox;
  ainCount->setObjectName("AInNumChannels");
  ainCount->setKeyboardTracking(false);
  addRow(forms[0][1], "&Number of channels:", ainCount, {20});
  connect(ainCount, &QSpinBox::valueChanged, this, [this, changed](int n) { changed([this, n] { main_.AInNumChannelsChange(n); })(); });
  auto* aoutCount = new QSpinBox;
  aoutCount->setObjectName("AOutNumChannels");
  aoutCount->setKeyboardTracking(false);
  addRow(forms[1][1], "&Number of channels:", aoutCount, {29});
  connect(aoutCount, &QSpinBox::valueChanged, this, [this, changed](int n) { changed([this, n] { main_.AOutNumChannelsChange(n); })(); });
  readers_.push_back([this, ainCount, aoutCount] {
    QSignalBlocker a(ainCount), b(aoutCount);
    // The board's count, but no more than kMaxEntries; a board that reports 0 gets 16. The
    // comparison is made unsigned, before the conversion to int, so a huge count cannot turn
    // negative.
    const auto most = [](std::uint32_t channels) { return channels ? int(std::min<std::uint32_t>(channels, kMaxEntries)) : 16; };
    ainCount->setRange(1, most(main_.Board().analog_in.channels));
    ainCount->setValue(main_.AInChannels);
    aoutCount->setRange(1, most(main_.Board().analog_out.channels));
    aoutCount->setValue(main_.AOutChannels);
  });

  auto* ainGrid = new TExDataGrid;
  ainGrid->setObjectName("ChanListGrid");
  Tag(ainGrid, {22});
  ainGrid->Grid().SetColCount(3);
  const char* titles[] = {"Channel", "Range", "Type"};
  for (int c = 0; c < 3; ++c) {
    ainGrid->Grid().Column(c).Title().SetCaption(titles[c]);
    ainGrid->Grid().Column(c).LimitToList = true;
  }
  auto* listLabel = new QLabel("&Channel list:");
  listLabel->setBuddy(ainGrid);
  forms[0][1]->addRow(listLabel);
  forms[0][1]->addRow(ainGrid);
  // Follows the same path as changed: the cell's text goes to the form, then Sync rewrites the
  // grid, so an entry the form altered appears as altered.
  ainGrid->OnUserChanged = [this, ainGrid](int col, int row) {
    if (syncing_) return;
    main_.ChanListGridSetEditText(col, row, ainGrid->Grid().Cell(col, row));
    Sync();
  };
  auto* aoutGrid = new TExDataGrid;
  aoutGrid->setObjectName("AOutChanListGrid");
  Tag(aoutGrid, {37});
  aoutGrid->Grid().Column(0).Title().SetCaption("Channel");
  aoutGrid->Grid().Column(0).LimitToList = true;
  forms[1][1]->addRow(aoutGrid);
  aoutGrid->OnUserChanged = [this, aoutGrid](int, int row) {
    if (syncing_) return;
    main_.AOutChanListGridSetEditText(row, aoutGrid->Grid().Cell(0, row));
    Sync();
  };
  readers_.push_back([this, ainGrid, aoutGrid] {
    auto& in = ainGrid->Grid();
    in.Column(0).PickList = main_.AInChannelPicks();
    in.Column(1).PickList = main_.AInRangePicks();
    in.Column(2).PickList = TypePickList();
    // Row 0 holds the titles, so there is one row more than channels, and grid row r shows the
    // form's entry r - 1. With 4 channels there are 5 rows, filled from 1 to 4.
    in.SetRowCount(main_.AInChannels + 1);
    for (int r = 1; r <= main_.AInChannels; ++r) {
      const auto row = main_.AInGridRow(std::size_t(r - 1));
      for (int c = 0; c < 3; ++c) in.SetCell(c, r, row[std::size_t(c)]);
    }
    ainGrid->Refresh();
    auto& out = aoutGrid->Grid();
    out.Column(0).PickList = main_.AOutChannelPicks();
    out.SetRowCount(main_.AOutChannels + 1);
    for (int r = 1; r <= main_.AOutChannels; ++r) out.SetCell(0, r, main_.AOutGridRow(std::size_t(r - 1)));
    aoutGrid->Refresh();
  });

  // The port boxes.
  for (int dir = 0; dir < 2; ++dir) {
    const bool input = dir == 0;
    auto* group = new QGroupBox(" Select ports ");
    auto* grid = new QGridLayout(group);
    grid->setContentsMargins(4, 2, 4, 2);
    for (int p = 0; p < kPorts; ++p) {
      auto* box = new TPortBox(QString("Port %1").arg(p));
      box->setObjectName(QString(input ? "DInPort%1" : "DOutPort%1").arg(p));
      // Lets the box show the form's Grayed state.
      box->setTristate(true);
      Tag(box, {input ? 67 : 68});
      // Four boxes to a row: port 5 goes to the second row, second column.
      grid->addWidget(box, p / 4, p % 4);
      box->OnClick = changed([this, input, p] {
        // The next state is worked out from the form's state, not from the box, which a click
        // leaves as it was.
        auto& state = (input ? main_.Controls.DInPort : main_.Controls.DOutPort)[std::size_t(p)].state;
        input ? main_.SetDInPort(p, ClickedState(state)) : main_.SetDOutPort(p, ClickedState(state));
      });
      readers_.push_back([this, box, input, p] {
        const PortBox& m = (input ? main_.Controls.DInPort : main_.Controls.DOutPort)[std::size_t(p)];
        box->setEnabled(m.enabled);
        box->setCheckState(ToQt(m.state));
      });
    }
    forms[input ? 2 : 3][1]->addRow(group);
  }

  // The counters: row and column on the worksheet page, mode, type, clock and gate on set-up.
  for (int n = 0; n < 3; ++n) {
    auto* box = new QGroupBox(QString(" Counter/Timer %1 ").arg(n));
    auto* form = new QFormLayout(box);
    form->setContentsMargins(4, 2, 4, 2);
    form->setVerticalSpacing(1);
    forms[4][0]->addRow(box);
    // Tags 59, 60 and 61: a counter's row and column fields share one hint.
    const Hinted where{59 + n};
    // The converted name lives only until this call ends. That is enough because addSpin copies it
    // into QStrings and its handlers do not keep the pointer.
    addSpin(form, QString("Cnt%1Row").arg(n).toUtf8().constData(), "&Row:", 1,
            [this, n]() -> SpinEdit& { return main_.Controls.CntRow[std::size_t(n)]; },
            [this, n](double v) { main_.Controls.CntRow[std::size_t(n)].Set(v); }, false, false, where);
    addColumn(form, 5 + n, "&Column:", where);

    auto* setup = new QWidget;
    auto* lay = new QHBoxLayout(setup);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* sub = new QFormLayout;
    lay->addLayout(sub, 1);
    addRadio(sub, QString("Timer%1Mode").arg(n).toUtf8().constData(),
             QString(" Counter/Timer %1 mode").arg(n).toUtf8().constData(), {"Counter", "Timer"},
             [this, n]() -> RadioGroup& { return main_.Controls.TimerMode[std::size_t(n)]; },
             [this, n](int i) {
               // Stored before the call, since TimerModeClick receives neither the counter nor the
               // mode.
               main_.Controls.TimerMode[std::size_t(n)].Set(i);
               main_.TimerModeClick();
             },
             {63});
    auto* type = new QComboBox;
    type->setObjectName(QString("Timer%1Type").arg(n));
    type->addItems({"Square", "Pulse"});
    Tag(type, {66});
    auto* clk = new QCheckBox("Ext. clock");
    clk->setObjectName(QString("ExtClk%1").arg(n));
    Tag(clk, {64});
    auto* gate = new QCheckBox("Ext. gate");
    gate->setObjectName(QString("ExtGate%1").arg(n));
    Tag(gate, {65});
    auto* right = new QVBoxLayout;
    right->addWidget(type);
    right->addWidget(clk);
    right->addWidget(gate);
    lay->addLayout(right);
    forms[4][1]->addRow(setup);
    connect(type, &QComboBox::activated, this, [this, changed, n](int i) {
      changed([this, n, i] { main_.Controls.TimerType[std::size_t(n)].Set(i); })();
    });
    connect(clk, &QCheckBox::toggled, this, [this, changed, n](bool on) { changed([this, n, on] { main_.Controls.ExtClk[std::size_t(n)] = on; })(); });
    connect(gate, &QCheckBox::toggled, this, [this, changed, n](bool on) { changed([this, n, on] { main_.Controls.ExtGate[std::size_t(n)] = on; })(); });
    readers_.push_back([this, type, clk, gate, n] {
      QSignalBlocker a(type), b(clk), c(gate);
      type->setCurrentIndex(main_.Controls.TimerType[std::size_t(n)].index);
      // Asked again at each Sync, so a change elsewhere in the form can enable or disable the box.
      type->setEnabled(main_.Controls.TimerTypeEnabled(n));
      clk->setChecked(main_.Controls.ExtClk[std::size_t(n)]);
      gate->setChecked(main_.Controls.ExtGate[std::size_t(n)]);
    });
  }

  auto* buttons = new QHBoxLayout;
  auto* ok = AnimatedButton("OkButton", "OK", kOkSprite);
  Tag(ok, {9});
  ok->OnClick = [this] { OkButtonClick(); };
  auto* cancel = AnimatedButton("CancelButton", "Cancel", kCancelSprite);
  Tag(cancel, {10});
  cancel->OnClick = [this] { CancelButtonClick(); };
  speak_ = AnimatedButton("SpeakButton", "Tell me ...", kTellMeSprite);
  // Set directly instead of through Tag, so this button gets no tool tip here.
  speak_->setProperty("tag", 0);
  // Speech is no part of the form's values, so this goes round changed and refreshes only the
  // assistant's side.
  speak_->OnClick = [this] {
    assistant_.SpeakButtonClick();
    SyncAssistant();
  };
  buttons->addWidget(speak_);
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  outer->addLayout(buttons);
}

// Makes a button whose face is a sprite of the strip. The size and the number of frames must be
// those the strip was drawn with: five frames of 88 by 25 pixels for each button.
TAnimatedButton* TSetupDialog::AnimatedButton(const char* name, const char* caption, int sprite) {
  auto* button = new TAnimatedButton;
  button->setObjectName(name);
  button->setFixedSize(kButtonWidth, kButtonHeight);
  button->CaptionTop = (kButtonHeight - button->fontMetrics().height()) / 2;
  button->TransparentColor = kFigureKey;  // the face is opaque: drawn over the dialog's colour
  button->SetNumGlyphs(kButtonFrames);
  button->SetBmpList(strip_);
  button->SetImageIndex(sprite);
  button->SetCaption(QString::fromUtf8(caption));
  return button;
}

void TSetupDialog::OkButtonClick() {
  // The form has the last word: when it returns false the window stays open for the user to
  // correct the entries.
  if (main_.OkButtonClick()) accept();
}

void TSetupDialog::CancelButtonClick() {
  // The form is told before reject ends the modal loop, so it has dealt with the cancel by the
  // time ShowModal returns false.
  main_.CancelButtonClick();
  reject();
}

}  // namespace quillon
