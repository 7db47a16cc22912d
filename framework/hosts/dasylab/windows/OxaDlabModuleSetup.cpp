// The module setup dialogs and "Channel Setup": widgets bound to their models, which hold the
// working copy and decide every state; the views only mirror them.
#include "OxaDlabModuleSetup.h"

#include <array>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

#include "OxaDlabDialogWindow.h"
#include "OxaDlabHostBinding.h"
#include "OxaDlabModuleSetupModel.h"
#include "OxaDlabSetupHelp.h"
#include "OxaDlabStripControls.h"
#include "OxaDlabText.h"
#include "OxaDlabUi.h"

namespace oxadl {
namespace {

// Found by name at compile time, so the index follows the name table if its order changes.
constexpr std::size_t kCreateStackedFontIndirect = IndexOf(kHostFunctionNames, "CreateStackedFontIndirect");

std::string Std(const QString& text) { return text.toStdString(); }

DialogRect RectOf(const QRect& r) { return {r.x(), r.y(), r.width(), r.height()}; }

// Edit, list and combo controls keep their own font.
bool KeepsOwnFont(const QWidget* widget) {
  return qobject_cast<const QLineEdit*>(widget) != nullptr || qobject_cast<const QComboBox*>(widget) != nullptr ||
         qobject_cast<const QAbstractItemView*>(widget) != nullptr ||
         qobject_cast<const QAbstractSpinBox*>(widget) != nullptr;
}

void FillList(QComboBox& list, std::span<const ListEntry> entries) {
  for (const ListEntry& entry : entries) list.addItem(entry.text, entry.code);
}

// The code of the item shown; one the list does not offer stays as it was stored.
std::int32_t CodeOf(const QComboBox& list, std::int32_t stored) {
  return list.currentIndex() >= 0 ? list.currentData().toInt() : stored;
}

// A code the list does not offer gives index -1, an empty selection. CodeOf() then falls back to
// the stored code, so an unknown value survives being shown and gathered again.
void SelectCode(QComboBox& list, std::int32_t code) { list.setCurrentIndex(list.findData(code)); }

// Edits one channel through its model. A change in any list gathers all fields, stores them and
// shows the model's answer, since one choice can alter units and visible rows. Typed text triggers
// nothing by itself; it reaches the model with the next list change or with OK.
class ChannelSetupDialog : public QDialog {
 public:
  ChannelSetupDialog(QWidget* parent, void* block, int channel)
      : QDialog(parent), model_(block, channel, HostDecimalSeparator()) {
    setObjectName("channelSetupDialog");
    setWindowTitle("Channel Setup");
    auto* grid = new QGridLayout(this);
    int row = 0;
    // Returns the caption label, so that a row which can be hidden takes its caption with it.
    auto addRow = [&](const char* caption, QWidget* field, QLabel* unit = nullptr) {
      auto* label = new QLabel(caption, this);
      grid->addWidget(label, row, 0);
      grid->addWidget(field, row, 1);
      if (unit != nullptr) grid->addWidget(unit, row, 2);
      ++row;
      return label;
    };
    auto list = [this](const char* name, std::span<const ListEntry> entries) {
      auto* box = new QComboBox(this);
      box->setObjectName(name);
      // Filled before the signal is connected: the first addItem() changes the current index, and
      // ListChanged() would then gather from fields that have not been created.
      FillList(*box, entries);
      connect(box, &QComboBox::currentIndexChanged, this, [this] { ListChanged(); });
      return box;
    };
    auto edit = [this](const char* name) {
      auto* line = new QLineEdit(this);
      line->setObjectName(name);
      return line;
    };
    auto unitLabel = [this](const char* name) {
      auto* label = new QLabel(this);
      label->setObjectName(name);
      return label;
    };
    measurement_ = list("measurementType", ChannelSetupModel::MeasurementTypes());
    addRow("Measurement type:", measurement_);
    inputMode_ = list("inputMode", ChannelSetupModel::InputModes());
    addRow("Input mode:", inputMode_);
    high_ = edit("high");
    highUnit_ = unitLabel("highUnit");
    addRow("High limit:", high_, highUnit_);
    low_ = edit("low");
    lowUnit_ = unitLabel("lowUnit");
    addRow("Low limit:", low_, lowUnit_);
    thermocouple_ = list("thermocoupleType", ChannelSetupModel::ThermocoupleTypes());
    scale_ = list("temperatureScale", ChannelSetupModel::TemperatureScales());
    coldJunction_ = list("coldJunctionType", ChannelSetupModel::ColdJunctionTypes());
    constant_ = edit("constant");
    // Four fields and their captions fill the eight places. A braced list is evaluated from left
    // to right, so the addRow() calls inside it also lay the rows out in the order written.
    thermocoupleWidgets_ = {thermocouple_, addRow("Thermocouple type:", thermocouple_),
                            scale_,        addRow("Temperature scale:", scale_),
                            coldJunction_, addRow("Cold junction:", coldJunction_),
                            constant_,     addRow("Constant:", constant_)};
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
      // Takes in any text typed since the last list change before the dialog closes.
      model_.Store(Gathered());
      accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    grid->addWidget(buttons, row, 0, 1, 3);
    Show();
  }

 private:
  ChannelSetupModel::Fields Gathered() const {
    // Supplies the codes for lists that show no selection.
    const ChannelSetupModel::Fields stored = model_.Shown();
    ChannelSetupModel::Fields f;
    f.measurementType = CodeOf(*measurement_, stored.measurementType);
    f.thermocoupleType = CodeOf(*thermocouple_, stored.thermocoupleType);
    f.temperatureScale = CodeOf(*scale_, stored.temperatureScale);
    f.coldJunctionType = CodeOf(*coldJunction_, stored.coldJunctionType);
    f.inputMode = CodeOf(*inputMode_, stored.inputMode);
    // The limits and the constant are handed over as typed; this dialog does no number parsing.
    f.low = Std(low_->text());
    f.high = Std(high_->text());
    f.constant = Std(constant_->text());
    return f;
  }

  void ListChanged() {
    // Show() sets the lists one after another and each change lands here. Without this check the
    // first would store a mixture: the new measurement type together with texts and codes not yet
    // refreshed.
    if (showing_) return;
    model_.Store(Gathered());
    Show();
  }

  void Show() {
    showing_ = true;
    const ChannelSetupModel::Fields f = model_.Shown();
    SelectCode(*measurement_, f.measurementType);
    SelectCode(*thermocouple_, f.thermocoupleType);
    SelectCode(*scale_, f.temperatureScale);
    SelectCode(*coldJunction_, f.coldJunctionType);
    SelectCode(*inputMode_, f.inputMode);
    low_->setText(Text(f.low));
    high_->setText(Text(f.high));
    constant_->setText(Text(f.constant));
    // Fields and captions are shown or hidden together; adjustSize() below then fits the dialog to
    // the rows that remain.
    for (QWidget* widget : thermocoupleWidgets_) widget->setVisible(model_.ThermocoupleShown());
    constant_->setEnabled(model_.ConstantEnabled());
    lowUnit_->setText(Text(model_.UnitLabel()));
    highUnit_->setText(Text(model_.UnitLabel()));
    adjustSize();
    showing_ = false;
  }

  ChannelSetupModel model_;
  QComboBox *measurement_, *inputMode_, *thermocouple_, *scale_, *coldJunction_;
  QLineEdit *low_, *high_, *constant_;
  QLabel *lowUnit_, *highUnit_;
  std::array<QWidget*, 8> thermocoupleWidgets_{};
  bool showing_ = false;
};

// The name and unit fields belong to the strip's current channel. Each action that can change that
// channel therefore keeps one order: StoreChannel() while the model still points to the old
// channel, then the change, then DrawStrip() and ShowChannel() for the new one. The model and the
// window are references and must outlive the dialog.
class ModuleSetupDialog : public QDialog {
 public:
  ModuleSetupDialog(ModuleSetupModel& model, DialogWindow& window) : model_(model), window_(window) {
    setObjectName("moduleSetupDialog");
    setWindowTitle(ModuleSetupModel::Caption(model.Kind()));
    auto* layout = new QVBoxLayout(this);
    auto* names = new QGridLayout;
    moduleName_ = Edit("moduleName", kModuleNameLimit, model.Module().name, kModuleNameControl);
    description_ = Edit("description", kDescriptionLimit, model.Module().description, kDescriptionControl);
    names->addWidget(new QLabel("Module name:", this), 0, 0);
    names->addWidget(moduleName_, 0, 1);
    names->addWidget(new QLabel("Description:", this), 1, 0);
    names->addWidget(description_, 1, 1);
    names->addWidget(new QLabel("Resource:", this), 2, 0);
    resource_ = new QLabel(this);
    resource_->setObjectName("resource");
    names->addWidget(resource_, 2, 1);
    layout->addLayout(names);
    layout->addLayout(MakeStrip());

    auto* channel = new QGridLayout;
    channelName_ = Edit("channelName", kChannelNameLimit, "", kChannelNameControl);
    unit_ = new QComboBox(this);
    unit_->setObjectName("unit");
    unit_->setEditable(true);
    // The line edit exists only once the combo box has been made editable, so setEditable() must
    // come first.
    unit_->lineEdit()->setMaxLength(static_cast<int>(kUnitRead));
    // Needed before ShowChannel(), where the host is asked to fill this list through the window.
    window_.AddList(kUnitControl, unit_);
    channel->addWidget(new QLabel("Channel name:", this), 0, 0);
    channel->addWidget(channelName_, 0, 1);
    channel->addWidget(new QLabel("Unit:", this), 1, 0);
    channel->addWidget(unit_, 1, 1);
    layout->addLayout(channel);
    // The signal covers the whole application, and FocusMoved() picks out the moves into and out
    // of the unit field. The connection is kept so that the destructor can cut it before the
    // children go.
    focusWatch_ = connect(qApp, &QApplication::focusChanged, this,
                          [this](QWidget* old, QWidget* now) { FocusMoved(old, now); });

    if (model.HasBitPort()) {
      bitPort_ = new QCheckBox("Separate Handling of Digital Bits", this);
      bitPort_->setObjectName("bitPort");
      // Set before the signal is connected, so showing the stored state does not count as a
      // toggle, which would store channel fields that are still empty.
      bitPort_->setChecked(model.BitPort());
      connect(bitPort_, &QCheckBox::toggled, this, [this](bool on) { BitPortToggled(on); });
      layout->addWidget(bitPort_);
    }
    if (model.AnalogInputBlock() != nullptr) {
      auto* setup = new QPushButton("Channel Setup...", this);
      setup->setObjectName("channelSetup");
      connect(setup, &QPushButton::clicked, this, [this] { OpenChannelSetup(); });
      layout->addWidget(setup, 0, Qt::AlignLeft);
    }
    // The copy messages, as the host's global-strings menu sends them, and that menu's two
    // commands for a host that shows none.
    window_.SetHandler([this](std::uint32_t message, std::uintptr_t, std::intptr_t) { return Message(message); });
    AddCommand("copyEdited", "Copy to All Channels", kCopyNameOrUnitMessage);
    AddCommand("copyChannel", "Copy Channel to All", kCopyChannelMessage);
    setContextMenuPolicy(Qt::ActionsContextMenu);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] { Ok(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [this] { ShowSetupHelp(lastEdited_); });
    layout->addWidget(buttons);

    DrawStrip();
    ShowResource();
    ShowChannel();
    moduleName_->setFocus();
  }
  // The children's focus moves while they are destroyed, after this dialog has ceased to be one.
  ~ModuleSetupDialog() override {
    disconnect(focusWatch_);
    // The handler captures this dialog, while the window lives on in RunModuleSetup(). Once it is
    // cleared, a late message is answered with -1 instead of reaching a destroyed object.
    window_.SetHandler({});
  }

 private:
  QLineEdit* Edit(const char* name, int limit, const std::string& text, std::int32_t control) {
    auto* edit = new QLineEdit(Text(text), this);
    edit->setObjectName(name);
    // Also cuts an initial text that is longer than the limit.
    edit->setMaxLength(limit);
    // textEdited reports typing but not setText(), so ShowChannel() can refill the name field
    // without changing lastEdited_.
    connect(edit, &QLineEdit::textEdited, this, [this, control] { lastEdited_ = control; });
    return edit;
  }

  void AddCommand(const char* name, const char* text, std::uint32_t message) {
    auto* action = new QAction(text, this);
    action->setObjectName(name);
    // Sent through the window rather than called directly, so that the command takes the same path
    // as the host's own message: DialogWindow::Procedure(), the handler, then Message().
    connect(action, &QAction::triggered, this, [this, message] { DlabSendMessage(window_.Handle(), message, 0, 0); });
    addAction(action);
  }

  std::intptr_t Message(std::uint32_t message) {
    if (message != kCopyNameOrUnitMessage && message != kCopyChannelMessage) return -1;
    // Text still being typed has to be in the model before it can be copied to the other channels.
    StoreChannel();
    ShowChannel();
    if (message == kCopyNameOrUnitMessage)
      model_.CopyNameOrUnitToAll(lastEdited_);
    else
      model_.CopyChannelToAll();
    return 0;
  }

  // Creates all kStripChannels places once. DrawStrip() later only changes their visibility, state
  // and label, so the pointers stay valid as long as the dialog does.
  QLayout* MakeStrip() {
    auto* strip = new QHBoxLayout;
    strip->setSpacing(2);
    less_ = new LessMoreControl(this, false);
    less_->setObjectName("less");
    more_ = new LessMoreControl(this, true);
    more_->setObjectName("more");
    for (LessMoreControl* control : {less_, more_}) control->activated = [this](bool more) { LessOrMore(more); };
    strip->addWidget(less_, 0, Qt::AlignBottom);
    for (int i = 0; i < kStripChannels; ++i) {
      auto* column = new QVBoxLayout;
      column->setSpacing(1);
      labels_[i] = new QLabel(this);
      labels_[i]->setObjectName(QString("label%1").arg(i));
      labels_[i]->setAlignment(Qt::AlignCenter);
      channels_[i] = new ChannelControl(this, i);
      channels_[i]->setObjectName(QString("channel%1").arg(i));
      channels_[i]->pressed = [this](ChannelControl& control, std::uint16_t state) { ChannelPressed(control, state); };
      column->addWidget(labels_[i]);
      column->addWidget(channels_[i]);
      strip->addLayout(column);
    }
    strip->addWidget(more_, 0, Qt::AlignBottom);
    strip->addStretch();
    return strip;
  }

  void DrawStrip() {
    const ChannelStrip& strip = model_.Strip();
    for (int i = 0; i < kStripChannels; ++i) {
      // Places from Maximum() on are hidden: with a maximum of 4, places 0 to 3 show.
      const bool there = i < strip.Maximum();
      channels_[i]->setVisible(there);
      labels_[i]->setVisible(there);
      channels_[i]->SetState(strip.ChannelState(i));
      labels_[i]->setText(Text(strip.Label(i)));
    }
    less_->SetState(strip.LessState());
    more_->SetState(strip.MoreState());
  }

  void ShowResource() { resource_->setText(Text(model_.Resource())); }

  // The host fills the unit list; the channel's unit shows even where it offers no list.
  void ShowChannel() {
    model_.FillUnits(window_.Handle());
    // Must follow the fill, because clearing and refilling an editable combo box also overwrites
    // its edit text.
    unit_->setEditText(Text(model_.Unit()));
    channelName_->setText(Text(model_.ChannelName()));
  }

  // Files both texts under the model's current channel, so it has to run before that channel
  // changes.
  void StoreChannel() { model_.StoreChannel(Std(channelName_->text()), Std(unit_->currentText())); }

  // The focus can be on the combo box or on the line edit inside it. Both count as the unit field,
  // so a move between them is neither entering nor leaving.
  bool IsUnit(const QWidget* widget) const { return widget != nullptr && (widget == unit_ || widget == unit_->lineEdit()); }

  void FocusMoved(QWidget* old, QWidget* now) {
    // Entering the unit field is enough to make it the last edited control, whereas the name
    // fields need typing.
    if (IsUnit(now) && !IsUnit(old)) lastEdited_ = kUnitControl;
    // Leaving the field stores the unit and shows it as the model now holds it. closing_ keeps the
    // focus changes during OK and while the dialog closes from doing so.
    if (IsUnit(old) && !IsUnit(now) && !closing_) {
      StoreChannel();
      ShowChannel();
    }
  }

  void LessOrMore(bool more) {
    // Files the fields under the old channel before the strip moves.
    StoreChannel();
    if (more)
      model_.More();
    else
      model_.Less();
    DrawStrip();
    ShowChannel();
    lastEdited_ = kFirstChannelControl;
    // The arrows do not take the focus, so the unit field may still have it. This call then runs
    // FocusMoved(), which stores the fields; by now they show the new current channel, so the old
    // one's texts cannot end up there.
    channels_[0]->setFocus();
    ShowResource();
  }

  void ChannelPressed(ChannelControl& control, std::uint16_t state) {
    // Only a present channel that is not current can be chosen: the selected one needs no change
    // and an absent place has no channel.
    if (state != kChannelPresent) return;
    StoreChannel();
    model_.Select(control.Place());
    DrawStrip();
    ShowChannel();
    lastEdited_ = kFirstChannelControl;
  }

  void BitPortToggled(bool on) {
    // Saved before the switch; the strip and the fields are read from the model again after it.
    StoreChannel();
    model_.SetBitPort(on);
    DrawStrip();
    ShowChannel();
  }

  void OpenChannelSetup() {
    // Hands over the pending name and unit before the second dialog starts on the current channel.
    StoreChannel();
    ChannelSetupDialog dialog(this, model_.AnalogInputBlock(), model_.Strip().Current());
    PrepareDialog(dialog);
    dialog.exec();
  }

  void Ok() {
    closing_ = true;
    StoreChannel();
    // An answer other than 1 leaves the dialog open. closing_ is then cleared below, so that
    // leaving the unit field stores it again.
    if (model_.Ok(Std(moduleName_->text()), Std(description_->text())) == 1) accept();
    closing_ = false;
  }

  // Both accept() and reject() end here. Hiding the dialog moves the focus, and with closing_ set
  // this no longer stores the unit, so Cancel does not file a half-typed one.
  void done(int result) override {
    closing_ = true;
    QDialog::done(result);
  }

  ModuleSetupModel& model_;
  DialogWindow& window_;
  QLineEdit *moduleName_, *description_, *channelName_;
  QLabel* resource_;
  QComboBox* unit_;
  QCheckBox* bitPort_ = nullptr;
  LessMoreControl *less_ = nullptr, *more_ = nullptr;
  std::array<ChannelControl*, kStripChannels> channels_{};
  std::array<QLabel*, kStripChannels> labels_{};
  // The control id that tells the copy command which field is meant and the help which topic to
  // show; 0 until a field has been used.
  std::int32_t lastEdited_ = 0;
  bool closing_ = false;
  QMetaObject::Connection focusWatch_;
};

}  // namespace

void PrepareDialog(QWidget& dialog) {
  // Comes first because the placement below uses the final width and height, and the dialog has
  // not been shown yet.
  dialog.adjustSize();
  const QScreen* screen = dialog.screen() != nullptr ? dialog.screen() : QGuiApplication::primaryScreen();
  // The dialog is not visible yet, so the active window is the one it will cover. Without one,
  // PlaceDialog() gets a null owner and only the screen's rectangle.
  const QWidget* owner = QApplication::activeWindow();
  if (screen != nullptr) {
    const DialogRect ownerRect = owner != nullptr && owner != &dialog ? RectOf(owner->geometry()) : DialogRect{};
    const DialogRect placed = PlaceDialog(owner != nullptr && owner != &dialog ? &ownerRect : nullptr,
                                          RectOf(screen->availableGeometry()), dialog.width(), dialog.height());
    dialog.move(placed.x, placed.y);
  }
  QFont font = dialog.font();
  font.setWeight(QFont::Normal);
  // DialogFont() hands out a shared handle, with 0 meaning not made yet. The first dialog has the
  // host create the font and later ones reuse it.
  if (DialogFont() == 0)
    DialogFont() = CallHost<DlabCreateStackedFontIndirectFn>(kCreateStackedFontIndirect, Std(font.family()).c_str(),
                                                             font.pointSize(), 400);
  // The search goes down into composite controls, whose inner parts can be plain widgets, such as
  // the viewport of a list. Checking the parent as well keeps those parts in their control's own
  // font.
  for (QWidget* child : dialog.findChildren<QWidget*>())
    if (!KeepsOwnFont(child) && !KeepsOwnFont(child->parentWidget())) child->setFont(font);
}

std::int32_t RunModuleSetup(DlabModule* module, std::int32_t kind) {
  // Declared first because the model needs the handle, and destroyed last, after the dialog's
  // destructor has removed its handler from it. The model likewise outlives the dialog that refers
  // to it.
  DialogWindow window;
  std::unique_ptr<ModuleSetupModel> model = ModuleSetupModel::Open(module, kind, window.Handle());
  if (model == nullptr) return 0;
  ModuleSetupDialog dialog(*model, window);
  PrepareDialog(dialog);
  return dialog.exec() == QDialog::Accepted ? 1 : 0;
}

}  // namespace oxadl
