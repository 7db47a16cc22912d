// The whole COM layer in one include.
#pragma once

#include "com/api.h"
#include "com/bstr.h"
#include "com/connection.h"
#include "com/description.h"
#include "com/dispatch.h"
#include "com/interfaces.h"
#include "com/object.h"
#include "com/ptr.h"
#include "com/registration.h"
#include "com/safearray.h"
#include "com/typeinfo.h"
#include "com/types.h"
#include "com/variant.h"
