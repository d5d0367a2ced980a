#pragma once

// The chat pane's input bar under its older name.

#include "LiveUI/Chat/View/QVTInputView.h"

namespace qvt {

using QVTChatInputView = QVTInputView;

}  // namespace qvt
