// The thread's error information, inside the layer.
#pragma once

namespace com {

// SetErrorInfo(0, nullptr) without its cost when there is nothing to drop (every Invoke starts so).
void ClearThreadErrorInfo();

}  // namespace com
