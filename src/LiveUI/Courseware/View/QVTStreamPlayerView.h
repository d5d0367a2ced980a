#pragma once

// The view the two-teacher room plays its lecturer's stream into, over the courseware container.

#include "Platform/UIKit/UIView.h"

namespace qvt {

class QVTStreamPlayerView : public UIView {
public:
    using UIView::UIView;
};

}  // namespace qvt
