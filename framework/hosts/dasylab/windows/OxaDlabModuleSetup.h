// The module setup dialogs and "Channel Setup" of the window layer, and how every dialog of the
// extension is placed and lettered.
#pragma once

#include <cstdint>

#include "dasylab/DlabRecords.h"

class QWidget;

namespace oxadl {

// The setup dialog of a module of the kind (0 AI, 1 AO, 2 DI, 3 DO) over its working copy:
// 1 after OK, 0 after Cancel or when no working copy could be had.
std::int32_t RunModuleSetup(DlabModule* module, std::int32_t kind);

// Centres a dialog over the active window (the screen without one), keeps it on the screen and
// gives its controls the dialog font, made through the host the first time.
void PrepareDialog(QWidget& dialog);

}  // namespace oxadl
