#pragma once

#include "LiveUI/Shell/Video/QVTPlayerStatusModel.h"

namespace qvt {

// The one-to-one seat: the teacher's or the student's.
class QVTOOPlayerStatusModel : public QVTPlayerStatusModel {};

}  // namespace qvt
