// The dialogs' texts are UTF-8 strings of the models; Qt shows them as QString.
#pragma once

#include <string>

#include <QString>

namespace oxadl {

inline QString Text(const std::string& text) { return QString::fromStdString(text); }

}  // namespace oxadl
