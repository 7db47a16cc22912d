// The process's Global Interface Table, reached through CoCreateInstance of
// CLSID_StdGlobalInterfaceTable.
#pragma once

#include "com/interfaces.h"

namespace com {

// The class object of the table (it hands out the one table of the process).
HRESULT GlobalTableClassObject(REFIID iid, void** out);
// The table itself, with a new reference.
IGlobalInterfaceTable* GlobalTable();

}  // namespace com
