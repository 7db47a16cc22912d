/* The description header compiles as C with the same layout (its assertions run here too). */
#include "corvane/cv_adapter_info.h"

_Static_assert(sizeof(CvModelCaps) >= 16 * 4, "sixteen fields");
_Static_assert(offsetof(CvAdapterInfo, serial) + CvSerialChars == 236, "serial fills its field");
