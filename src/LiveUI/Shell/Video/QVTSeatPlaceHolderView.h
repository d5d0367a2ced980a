#pragma once

#include "Platform/UIKit/NSLayoutConstraint.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/UIKit/UIView.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

// An empty seat: one centred label over the whole view that names who the seat is for.
class QVTSeatPlaceHolderView : public UIView {
public:
    explicit QVTSeatPlaceHolderView(bool isPad);
    ~QVTSeatPlaceHolderView() override;

    const std::optional<std::string>& name() const { return name_; }
    void setName(std::optional<std::string> name);
    const std::shared_ptr<UILabel>& namelLabel() const { return namelLabel_; }

private:
    std::optional<std::string> name_;
    std::shared_ptr<UILabel> namelLabel_;
    std::vector<NSLayoutConstraintPtr> constraints_;
};

}  // namespace qvt
