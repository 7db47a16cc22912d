// The module setup dialogs and Channel Setup offscreen: driven through their widgets while the
// module's setup call waits in them, and what reaches the module's parameter block.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>

#include "DlabHostWindow.h"
#include "OxaDlabModule.h"
#include "OxaDlabSetupModels.h"
#include "bound_host.h"
#include "dasylab/DlabWorksheet.h"
#include "scripted_ui.h"
#include "setup_classes.h"
#include "window_driving.h"

namespace {

using namespace oxadl;

// sendEvent delivers the event before it returns, so a state can be checked on the next line
// without running the event loop. The position is the widget's centre, in its own and in global
// coordinates. A release reports no button as still held, as Qt does for the button that was just
// let go.
void Mouse(QWidget& widget, QEvent::Type type) {
  const QPointF at(widget.width() / 2.0, widget.height() / 2.0);
  QMouseEvent event(type, at, widget.mapToGlobal(at), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&widget, &event);
}
void Click(QWidget& widget) {
  Mouse(widget, QEvent::MouseButtonPress);
  Mouse(widget, QEvent::MouseButtonRelease);
}
// Sends one key press for each character, with key code 0 and the character carried as the event's
// text. Unlike setText, this makes a QLineEdit emit textEdited, so the cases that depend on which
// control was edited last type into it.
void Type(QWidget& edit, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent event(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(&edit, &event);
  }
}

// Searches the dialog's descendants by object name and type. The expectation names the missing
// control before the abort, which is needed because a reference has to be returned.
template <typename W>
W& Child(QWidget& dialog, const char* name) {
  W* widget = dialog.findChild<W*>(name);
  EXPECT_NE(widget, nullptr) << name;
  if (widget == nullptr) std::abort();  // the dialog lacks a control every case relies on
  return *widget;
}
// Reads the state a strip control holds in its "state" property. A missing control fails the
// expectation and gives -1; a control without the property would read as 0, since an invalid
// QVariant converts to 0.
int StateOf(QWidget& dialog, const QString& name) {
  QWidget* control = dialog.findChild<QWidget*>(name);
  EXPECT_NE(control, nullptr) << name.toStdString();
  return control != nullptr ? control->property("state").toInt() : -1;
}

// Setup waits inside the dialog until it is closed. A case therefore hands its steps to WhenOpen
// first and calls Setup afterwards, and each set of steps has to end by pressing Ok or Cancel.
class ModuleSetupWindowTest : public BoundHostTest {
 protected:
  // The modules leave the worksheet while the extension is bound, as a host closing it does.
  void TearDown() override {
    host->Sheet().RemoveAll();
    BoundHostTest::TearDown();
  }

  // A module made without the channel-group dialog: the group is scripted.
  DlabModule* Make(const char* cls, const std::string& group, std::uint32_t inputs, std::uint32_t outputs) {
    ScriptedUi scripted;
    scripted.choices.push_back(group);
    // The scripted service stands in just for Create and is taken out again before this function
    // returns, because it is a local that would otherwise leave a dangling pointer behind.
    SetUi(&scripted);
    DlabModule* module = host->Sheet().Create(cls, "m" + std::to_string(made_++), inputs, outputs);
    SetUi(nullptr);
    EXPECT_NE(module, nullptr);
    return module;
  }
  // Calls the window service directly with the class's kind, 0 for analog input and 3 for digital
  // output in the cases below. It answers 1 after Ok and 0 after Cancel; -1 matches neither, so a
  // missing service also fails the caller's check.
  static std::int32_t Setup(DlabModule* module, std::int32_t kind) {
    OxaDlabUi* windows = WindowUi();
    EXPECT_NE(windows, nullptr);
    return windows != nullptr ? windows->ModuleSetup(module, kind) : -1;
  }

  int made_ = 0;
};

TEST_F(ModuleSetupWindowTest, EachClassShowsItsDialog) {
  for (const SetupClassCase& c : kSetupClasses) {
    SCOPED_TRACE(c.cls);
    DlabModule* module = Make(c.cls, c.group, c.inputs, c.outputs);
    // A copy of the block before the dialog opens, for the comparison after Cancel. 1728 bytes are
    // the whole block of the AO, DI and DO classes and the leading part of the 2432 bytes of an AI
    // block.
    const std::vector<std::uint8_t> before(static_cast<std::uint8_t*>(module->parameterBlock),
                                           static_cast<std::uint8_t*>(module->parameterBlock) + 1728);
    // Without this flag a dialog that does not open would pass unnoticed, as the expectations
    // inside the steps would not run.
    bool shown = false;
    WhenOpen([&](QWidget& dialog) {
      shown = true;
      EXPECT_EQ(dialog.windowTitle(), c.caption);
      EXPECT_EQ(Child<QLabel>(dialog, "label0").text(), c.firstLabel);
      // The limits keep texts within their fields: 20 characters of a channel name leave room for
      // the terminator in its 24 bytes, and 12 is the length ApplyModuleSetup cuts a module name
      // to.
      EXPECT_EQ(Child<QLineEdit>(dialog, "moduleName").maxLength(), 12);
      EXPECT_EQ(Child<QLineEdit>(dialog, "description").maxLength(), 40);
      EXPECT_EQ(Child<QLineEdit>(dialog, "channelName").maxLength(), 20);
      EXPECT_EQ(Child<QLineEdit>(dialog, "moduleName").text(), module->name);
      EXPECT_EQ(Child<QLabel>(dialog, "resource").text().toStdString(),
                FieldText(Read<BlockTexts>(module->parameterBlock).Device_Resource));
      EXPECT_EQ(Child<QLineEdit>(dialog, "channelName").text().toStdString(),
                FieldText(Read<BlockTexts>(module->parameterBlock).Channel_Name[0]));
      // The dialogs differ by kind: the separate-bits box exists from kind 2 upwards, the digital
      // classes, and the Channel Setup button for kind 0 alone.
      EXPECT_EQ(dialog.findChild<QCheckBox*>("bitPort") != nullptr, c.kind >= 2);
      EXPECT_EQ(dialog.findChild<QWidget*>("channelSetup") != nullptr, c.kind == 0);
      // An edit left pending, so that the unchanged block below shows Cancel dropping it and not
      // merely a dialog in which nothing was done.
      Child<QLineEdit>(dialog, "channelName").setText("not kept");
      Picture(dialog, c.picture);
      Press(dialog, QDialogButtonBox::Cancel);
    });
    EXPECT_EQ(Setup(module, c.kind), 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(std::memcmp(module->parameterBlock, before.data(), before.size()), 0);
  }
}

TEST_F(ModuleSetupWindowTest, TheStripChannelTextsAndChannelSetupReachTheBlockOnOk) {
  DlabModule* ai = Make("OXA:OXADAQ_AI", "simu://127.0.0.1/Dev1/AI0:15", 0, 2);
  WhenOpen([&](QWidget& dialog) {
    // Two outputs make channels 0 and 1 present. Channel 0 starts as the current one, channel 2 is
    // free to be added, and "less" is enabled because one channel would still remain.
    EXPECT_EQ(StateOf(dialog, "channel0"), kChannelSelected);
    EXPECT_EQ(StateOf(dialog, "channel1"), kChannelPresent);
    EXPECT_EQ(StateOf(dialog, "channel2"), kChannelAbsent);
    EXPECT_EQ(StateOf(dialog, "less"), kLessEnabled);
    EXPECT_EQ(Child<QLabel>(dialog, "label15").text(), "15");
    auto& name = Child<QLineEdit>(dialog, "channelName");
    name.setText("inlet");

    // "more" shows its press until released, then adds a channel.
    QWidget& more = Child<QWidget>(dialog, "more");
    Mouse(more, QEvent::MouseButtonPress);
    EXPECT_EQ(StateOf(dialog, "more"), kMorePressed);
    Mouse(more, QEvent::MouseButtonRelease);
    EXPECT_EQ(StateOf(dialog, "more"), kMoreEnabled);
    EXPECT_EQ(StateOf(dialog, "channel2"), kChannelPresent);
    // The label follows the count at once: three channels from AI0 on are AI0:2. The block itself
    // gets this resource on Ok.
    EXPECT_EQ(Child<QLabel>(dialog, "resource").text(), "simu://Dev1/AI0:2");

    // A present channel becomes current; its texts are shown, the others' kept.
    Click(Child<QWidget>(dialog, "channel2"));
    EXPECT_EQ(StateOf(dialog, "channel2"), kChannelSelected);
    EXPECT_EQ(StateOf(dialog, "channel0"), kChannelPresent);
    // The module's block still has the name given at creation, so channel 2 must show that one and
    // not the "inlet" typed for channel 0.
    EXPECT_EQ(name.text().toStdString(), FieldText(Read<BlockTexts>(ai->parameterBlock).Channel_Name[2]));
    name.setText("outlet");
    Child<QComboBox>(dialog, "unit").setEditText("bar");

    // Registered before the button is clicked, because click() does not return until Channel Setup
    // has closed again.
    WhenOpen([&](QWidget& setup) {
      EXPECT_EQ(setup.windowTitle(), "Channel Setup");
      auto& type = Child<QComboBox>(setup, "measurementType");
      EXPECT_FALSE(Child<QComboBox>(setup, "thermocoupleType").isVisibleTo(&setup));
      EXPECT_EQ(Child<QLabel>(setup, "highUnit").text(), "V");
      // Entries are found by their data and not by row. The data is the value stored in
      // Measurement_Type, and 1 brings up the thermocouple controls and turns the range's unit
      // from V to deg C.
      type.setCurrentIndex(type.findData(1));
      EXPECT_TRUE(Child<QComboBox>(setup, "thermocoupleType").isVisibleTo(&setup));
      EXPECT_EQ(Child<QLabel>(setup, "highUnit").text(), "deg C");
      auto& cold = Child<QComboBox>(setup, "coldJunctionType");
      // Cold junction type 1 is the constant one, which is why the field for the constant becomes
      // enabled.
      cold.setCurrentIndex(cold.findData(1));
      EXPECT_TRUE(Child<QLineEdit>(setup, "constant").isEnabled());
      EXPECT_EQ(Child<QLineEdit>(setup, "high").text(), "10.000000");
      // A decimal comma is accepted as well as a point: this arrives in the block as 2.5, and the
      // constant below as 21.5.
      Child<QLineEdit>(setup, "high").setText("2,5");
      Child<QLineEdit>(setup, "constant").setText("21.5");
      Picture(setup, "channel_setup");
      Press(setup, QDialogButtonBox::Ok);
    });
    Child<QPushButton>(dialog, "channelSetup").click();

    // Help answers the context of the control edited last.
    auto& description = Child<QLineEdit>(dialog, "description");
    // clear() does not count as an edit by the user; the typed characters do, and they make the
    // description the control that Help answers for.
    description.clear();
    Type(description, "pumps");
    Press(dialog, QDialogButtonBox::Help);
    ASSERT_EQ(host->HelpRequests().size(), 1u);
    EXPECT_EQ(host->HelpRequests()[0].owner, host->MainWindow());
    EXPECT_EQ(host->HelpRequests()[0].file, dlab::kHelpFile);
    EXPECT_EQ(host->HelpRequests()[0].data, 13030u);
    Child<QLineEdit>(dialog, "moduleName").setText("station");
    Picture(dialog, "module_setup_ai_edited");
    Press(dialog, QDialogButtonBox::Ok);
  });
  // As the host asks for it: the module's setup message.
  EXPECT_EQ(host->Sheet().Send(ai, 103), 1);

  EXPECT_STREQ(ai->name, "station");
  EXPECT_STREQ(ai->description, "pumps");
  EXPECT_EQ(ai->numberOfOutputs, 3u);
  const auto block = Read<AIParameterBlock>(ai->parameterBlock);
  EXPECT_EQ(FieldText(block.texts.Channel_Name[0]), "inlet");
  EXPECT_EQ(FieldText(block.texts.Channel_Name[2]), "outlet");
  EXPECT_EQ(FieldText(block.texts.Unit[2]), "bar");
  EXPECT_EQ(FieldText(block.texts.Device_Resource), "simu://Dev1/AI0:2");
  EXPECT_EQ(block.Measurement_Type[2], 1);
  EXPECT_EQ(block.ColdJunctionComp_Type[2], 1);
  EXPECT_EQ(block.Maximum_Range[2], 2.5);
  EXPECT_EQ(block.ColdJunction_Comp_Constant[2], 21.5);
  // Channel Setup was opened with channel 2 current, so channel 0 keeps its measurement type 0.
  EXPECT_EQ(block.Measurement_Type[0], 0);
}

TEST_F(ModuleSetupWindowTest, TheHostFillsTheUnitListAndItsMenuCopiesTheNameEditedLast) {
  DlabModule* ai = Make("OXA:OXADAQ_AI", "simu://127.0.0.1/Dev1/AI0:15", 0, 3);
  WhenOpen([&](QWidget& dialog) {
    auto& unit = Child<QComboBox>(dialog, "unit");
    // Counted before anything is edited, so that the one unit added later shows up as a
    // difference.
    const auto hostUnits = static_cast<int>(host->Units().size());
    EXPECT_EQ(unit.count(), hostUnits);
    EXPECT_EQ(unit.currentText(), "V");
    const HWND menuDialog = host->GlobalStringsMenuDialog();
    auto& name = Child<QLineEdit>(dialog, "channelName");
    // The name is typed while the unit is set by setEditText, which emits no textEdited. That
    // leaves the name as the text edited last, although the unit changed after it.
    name.clear();
    Type(name, "probe");
    unit.setEditText("l/min");
    // The copy stores and shows the channel first: its own unit joins the host's list.
    EXPECT_EQ(DlabSendMessage(menuDialog, 1031, 0, 0), 0);
    // The list is filled again with the new unit in it, and the text shown must survive that.
    EXPECT_EQ(unit.count(), hostUnits + 1);
    EXPECT_EQ(unit.currentText(), "l/min");
    Press(dialog, QDialogButtonBox::Ok);
  });
  EXPECT_EQ(Setup(ai, 0), 1);
  const auto block = Read<AIParameterBlock>(ai->parameterBlock);
  // Channels 1 and 2 were not shown in the dialog at all, yet the copy reaches them.
  for (int i : {0, 1, 2}) EXPECT_EQ(FieldText(block.texts.Channel_Name[i]), "probe") << i;
  EXPECT_EQ(FieldText(block.texts.Unit[0]), "l/min");
  EXPECT_EQ(FieldText(block.texts.Unit[1]), "V");  // the name was edited last, not the unit
}

TEST_F(ModuleSetupWindowTest, SeparateBitsAndCopyToAllThroughTheDialog) {
  DlabModule* out = Make("OXA:OXADAQ_DO", "simu://127.0.0.1/Dev0/DO0", 1, 0);
  WhenOpen([&](QWidget& dialog) {
    // A digital port taken as a whole is one channel, so there is nothing to add and the rest of
    // the strip is hidden until the bits are separated.
    EXPECT_EQ(StateOf(dialog, "more"), kMoreDisabled);
    EXPECT_FALSE(Child<QWidget>(dialog, "channel1").isVisibleTo(&dialog));
    auto& bits = Child<QCheckBox>(dialog, "bitPort");
    bits.setChecked(true);
    EXPECT_EQ(StateOf(dialog, "more"), kMoreEnabled);
    EXPECT_TRUE(Child<QWidget>(dialog, "channel15").isVisibleTo(&dialog));
    // Three presses take the count from 1 to 4, which makes channel 3 the last one present.
    for (int i = 0; i < 3; ++i) Click(Child<QWidget>(dialog, "more"));
    EXPECT_EQ(StateOf(dialog, "channel3"), kChannelPresent);
    Child<QLineEdit>(dialog, "channelName").setText("valve");
    Child<QComboBox>(dialog, "unit").setEditText("bit");
    // This action copies the current channel's name and unit to the other channels, with no regard
    // to which was edited last: channel 3 shows the name, and Unit[1] is checked after Ok.
    Child<QAction>(dialog, "copyChannel").trigger();
    Click(Child<QWidget>(dialog, "channel3"));
    EXPECT_EQ(Child<QLineEdit>(dialog, "channelName").text(), "valve");
    Picture(dialog, "module_setup_do_bits");
    Press(dialog, QDialogButtonBox::Ok);
  });
  EXPECT_EQ(Setup(out, 3), 1);
  EXPECT_EQ(out->numberOfInputs, 4u);
  const auto block = Read<DOParameterBlock>(out->parameterBlock);
  EXPECT_EQ(block.Bit_Port, 1);
  EXPECT_EQ(FieldText(block.texts.Channel_Name[3]), "valve");
  EXPECT_EQ(FieldText(block.texts.Unit[1]), "bit");
  // The resource still names the port: four separate bits do not extend it the way analog channels
  // do.
  EXPECT_EQ(FieldText(block.texts.Device_Resource), "simu://Dev0/DO0");

  // Clearing the bits again cuts the count to the port's one channel.
  WhenOpen([&](QWidget& dialog) {
    Child<QCheckBox>(dialog, "bitPort").setChecked(false);
    EXPECT_EQ(StateOf(dialog, "channel1"), kChannelAbsent);
    EXPECT_EQ(StateOf(dialog, "more"), kMoreDisabled);
    EXPECT_EQ(StateOf(dialog, "less"), kLessDisabled);
    Press(dialog, QDialogButtonBox::Ok);
  });
  EXPECT_EQ(Setup(out, 3), 1);
  EXPECT_EQ(out->numberOfInputs, 1u);
  EXPECT_EQ(Read<DOParameterBlock>(out->parameterBlock).Bit_Port, 0);
}

// dlab-host's window opens a module's setup dialog by a double click on the module and by
// "Setup...", which keeps to the module chosen after the first dialog closed.
TEST_F(ModuleSetupWindowTest, TheHostWindowOpensTheSetupDialogOfTheModuleChosen) {
  Make("OXA:OXADAQ_AI", "simu://127.0.0.1/Dev1/AI0:15", 0, 1);
  Make("OXA:OXADAQ_DO", "simu://127.0.0.1/Dev0/DO0", 1, 0);
  std::vector<std::string> opened;
  // RunHostWindow does not return until the window is closed, so the steps are queued beforehand
  // and run once its event loop has started.
  QTimer::singleShot(0, [&] {
    QWidget* window = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->objectName() == "hostWindow") window = top;
    ASSERT_NE(window, nullptr);
    auto& modules = Child<QListWidget>(*window, "modules");
    // Guards the row used below: row 0 is the analog input module, row 1 the digital output.
    ASSERT_EQ(modules.count(), 2);
    const auto cancel = [&](QWidget& dialog) {
      opened.push_back(dialog.windowTitle().toStdString());
      Press(dialog, QDialogButtonBox::Cancel);
    };
    modules.setCurrentRow(1);
    // Steps are registered anew for each of the two dialogs, each time before the action that
    // opens it.
    WhenOpen(cancel);
    // Emitting the list's signal reaches the window's handler without working out where the item
    // lies on the screen.
    emit modules.itemDoubleClicked(modules.item(1));
    for (QPushButton* button : window->findChildren<QPushButton*>())
      if (button->text() == "Setup...") {
        WhenOpen(cancel);
        button->click();
      }
    // Ends RunHostWindow, after which the titles collected can be compared. Had the choice fallen
    // back to row 0, the second title would be that of the analog input dialog.
    window->close();
  });
  dlab::RunHostWindow(*host, "worksheet", "");
  EXPECT_EQ(opened, (std::vector<std::string>{"OxaDaq Digital Output Setup", "OxaDaq Digital Output Setup"}));
}

}  // namespace
