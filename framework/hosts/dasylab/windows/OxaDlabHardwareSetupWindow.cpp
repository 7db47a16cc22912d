// The Hardware Setup window: device and subsystem tabs over the Hardware Setup model, the clock
// buttons, the host's time-base list and the clock, trigger, timeout and frame controls. The
// host fills the time-base list through a desktop window of the dialog that answers the host's
// list messages.
#include "OxaDlabHardwareSetupWindow.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabBar>
#include <QVBoxLayout>

#include "OxaDlabDeviceList.h"
#include "OxaDlabDialogWindow.h"
#include "OxaDlabHardwareSetupModel.h"
#include "OxaDlabHostBinding.h"

namespace oxadl {
namespace {

// The id under which the time-base list is registered with window_ and passed to the host's fill
// call. The two must agree, or the host's list messages find no list and get -1.
constexpr std::int32_t kTimeBaseList = 1021;

// An entry of a fixed list. The settings hold the code, not the position: "Digital" is the second
// trigger entry but has code 2.
struct Choice {
  const char* text;
  std::int32_t code;
};
constexpr Choice kClockChoices[] = {{"Internal", 0}, {"External", 1}, {"Continuous", 2}};
constexpr Choice kTriggerChoices[] = {{"Immediate", 0}, {"Digital", 2}};

// Settings go round in one loop: Current() gathers them from the controls, the model takes them
// and returns those to show next, and Show() writes these back and keeps them in shown_ as the
// fallback for the next Current().
class HardwareSetupDialog : public QDialog {
 public:
  explicit HardwareSetupDialog(QWidget* parent = nullptr) : QDialog(parent), model_(Devices()) {
    setObjectName("hardwareSetupDialog");
    setWindowTitle("Hardware Setup");
    auto* layout = new QVBoxLayout(this);

    devices_ = new QTabBar(this);
    devices_->setObjectName("devices");
    for (std::size_t i = 0; i < model_.DeviceCount(); ++i) devices_->addTab(QString::fromStdString(model_.DeviceLabel(i)));
    layout->addWidget(devices_);
    subsystems_ = new QTabBar(this);
    subsystems_->setObjectName("subsystems");
    // The tab's position is passed to the model as the subsystem kind, so the order of
    // kSubsystemTabs carries meaning.
    for (const char* tab : kSubsystemTabs) subsystems_->addTab(tab);
    layout->addWidget(subsystems_);

    auto* clock = new QGroupBox("Clock", this);
    auto* clockLayout = new QHBoxLayout(clock);
    hardware_ = new QRadioButton("Hardware Clock", clock);
    hardware_->setObjectName("hardwareClock");
    software_ = new QRadioButton("Software Clock", clock);
    software_->setObjectName("softwareClock");
    auto* clocks = new QButtonGroup(this);
    clocks->addButton(hardware_);
    clocks->addButton(software_);
    clockLayout->addWidget(hardware_);
    clockLayout->addWidget(software_);
    layout->addWidget(clock);

    timeBases_ = new QComboBox(this);
    timeBases_->setObjectName("timeBases");
    timeBases_->setMinimumContentsLength(24);
    // Must come before the first Show(), whose fill call makes the host address this list by its
    // id.
    window_.AddList(kTimeBaseList, timeBases_);
    timeout_ = Spin("timeout", kTimeoutRange);
    frames_ = Spin("frames", kFramesRange);
    scanClock_ = List("scanClock", kClockChoices);
    sampleClock_ = List("sampleClock", kClockChoices);
    startTrigger_ = List("startTrigger", kTriggerChoices);
    stopTrigger_ = List("stopTrigger", kTriggerChoices);
    auto* form = new QFormLayout;
    for (const auto& [label, widget] : {std::pair<const char*, QWidget*>{"Time Base", timeBases_},
                                        {"Timeout (ms)", timeout_},
                                        {"Number of Frames", frames_},
                                        {"Scan Clock Source", scanClock_},
                                        {"Sample Clock Source", sampleClock_},
                                        {"Start Trigger", startTrigger_},
                                        {"Stop Trigger", stopTrigger_}})
      form->addRow(label, widget);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
      model_.Ok(Current());
      accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Connected only after the tabs are filled, because the first addTab() already changes the
    // current tab, when most controls do not exist yet. Current() is evaluated before ChooseKind()
    // runs, so the model receives the controls' values while the old subsystem is still chosen.
    connect(subsystems_, &QTabBar::currentChanged, this, [this](int kind) { Show(model_.ChooseKind(kind, Current())); });
    connect(devices_, &QTabBar::currentChanged, this, [this](int device) {
      Show(model_.ChooseDevice(static_cast<std::size_t>(device), Current()));
      // Show() has already displayed the new device's settings. Without the blocker, moving the
      // subsystem tab to match would run ChooseKind() and gather the controls a second time.
      const QSignalBlocker quiet(subsystems_);
      subsystems_->setCurrentIndex(model_.Kind());
    });
    // clicked comes from the user's action and not from setChecked(), so Show() can set a button
    // without coming back here.
    for (QRadioButton* button : {hardware_, software_})
      connect(button, &QRadioButton::clicked, this, [this] {
        // Stored first, so that the settings shown next and the enabled states follow the newly
        // chosen clock.
        model_.Store(Current());
        Show(model_.Show());
      });
    Show(model_.Show());
  }

 private:
  // The range is {lowest, highest}. A spin box moves a value outside it to the nearer bound, so a
  // setting beyond the range is shown, and later gathered, as that bound.
  QSpinBox* Spin(const char* name, const std::int32_t (&range)[2]) {
    auto* spin = new QSpinBox(this);
    spin->setObjectName(name);
    spin->setRange(range[0], range[1]);
    return spin;
  }

  template <std::size_t N>
  QComboBox* List(const char* name, const Choice (&choices)[N]) {
    auto* list = new QComboBox(this);
    list->setObjectName(name);
    // The code travels as item data, which is what findData() in Show() and CodeOf() work with.
    for (const Choice& choice : choices) list->addItem(choice.text, choice.code);
    return list;
  }

  // A list's code; a code the list does not offer stays as it was shown.
  static std::int32_t CodeOf(const QComboBox* list, std::int32_t shown) {
    return list->currentIndex() >= 0 ? list->currentData().toInt() : shown;
  }

  TimingSettings Current() const {
    // Without state Show() leaves the values in the controls untouched, so they say nothing about
    // the settings and the last shown ones are returned unchanged.
    if (!model_.HasState()) return shown_;
    TimingSettings s;
    s.hardwareClock = hardware_->isChecked();
    const int timeBase = timeBases_->currentIndex();
    // The list gives only a position; the host translates it into the time base's id. With nothing
    // selected the id last shown is kept.
    s.timeBaseId = timeBase >= 0 ? CallHost<DlabGetTimeBaseComboIDFn>(kGetTimeBaseComboID, timeBase) : shown_.timeBaseId;
    s.scanClockSource = CodeOf(scanClock_, shown_.scanClockSource);
    s.sampleClockSource = CodeOf(sampleClock_, shown_.sampleClockSource);
    s.startTriggerSource = CodeOf(startTrigger_, shown_.startTriggerSource);
    s.stopTriggerSource = CodeOf(stopTrigger_, shown_.stopTriggerSource);
    s.timeout = timeout_->value();
    s.frames = frames_->value();
    return s;
  }

  void Show(const TimingSettings& s) {
    shown_ = s;
    const TimingEnabled on = model_.Enabled(s);
    // Without state only the enabled flags below are applied.
    if (model_.HasState()) {
      (s.hardwareClock ? hardware_ : software_)->setChecked(true);
      // The handle and id lead the host to timeBases_: its reset, add and select messages arrive
      // in DialogWindow::List().
      CallHost<DlabFillTimeBaseComboFn>(kFillTimeBaseCombo, window_.Handle(), kTimeBaseList, s.timeBaseId);
      // findData() gives -1 for a code the list does not offer. A start trigger code of 1, for
      // example, leaves the list without a selection, and CodeOf() then returns the 1 kept in
      // shown_, so OK does not change it.
      for (const auto& [list, code] : {std::pair{scanClock_, s.scanClockSource}, {sampleClock_, s.sampleClockSource},
                                       {startTrigger_, s.startTriggerSource}, {stopTrigger_, s.stopTriggerSource}})
        list->setCurrentIndex(list->findData(code));
      timeout_->setValue(s.timeout);
      frames_->setValue(s.frames);
    }
    hardware_->setEnabled(on.hardwareClock);
    software_->setEnabled(on.softwareClock);
    timeBases_->setEnabled(on.timeBaseList);
    timeout_->setEnabled(on.timeout);
    frames_->setEnabled(on.frames);
    scanClock_->setEnabled(on.scanClock);
    sampleClock_->setEnabled(on.sampleClock);
    startTrigger_->setEnabled(on.startTrigger);
    stopTrigger_->setEnabled(on.stopTrigger);
  }

  HardwareSetupModel model_;
  TimingSettings shown_;
  // Destroyed before the QDialog base deletes the child widgets, so its plain pointer to
  // timeBases_ does not outlive the list.
  DialogWindow window_;
  QTabBar* devices_ = nullptr;
  QTabBar* subsystems_ = nullptr;
  QRadioButton* hardware_ = nullptr;
  QRadioButton* software_ = nullptr;
  QComboBox* timeBases_ = nullptr;
  QSpinBox* timeout_ = nullptr;
  QSpinBox* frames_ = nullptr;
  QComboBox* scanClock_ = nullptr;
  QComboBox* sampleClock_ = nullptr;
  QComboBox* startTrigger_ = nullptr;
  QComboBox* stopTrigger_ = nullptr;
};

}  // namespace

std::int32_t RunHardwareSetup(HWND) {
  // exec() returns only when the dialog is closed, so the dialog and its desktop window can live
  // on the stack.
  HardwareSetupDialog dialog;
  return dialog.exec() == QDialog::Accepted ? 1 : 0;
}

}  // namespace oxadl
