#pragma once

// The student's drawing tool bar: document button, three pen widths, a colour selector (two swatches
// and a palette that opens above the bar), undo and redo. It tracks its own button states only; every
// choice goes to its delegate, which applies it to the whiteboard and to the drawing permission.

#include "LiveUI/Context/QVTClassRoomContext.h"
#include "Platform/Reactive/Property.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIView.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace qvt {

class QVTDrawToolViewNew;

// Every operation is optional (empty default).
class QVTDrawToolViewNewDelegate {
public:
    virtual ~QVTDrawToolViewNewDelegate() = default;
    // A swatch of the row or of the palette was tapped; the colour is 0xAARRGGBB.
    virtual void drawToolViewNewDidSelectStrokeColor(QVTDrawToolViewNew& view, std::int64_t color) {
        (void)view, (void)color;
    }
    // A width button was tapped: 0 widest, 1 middle, 2 thinnest.
    virtual void drawToolViewNewDidSelectDrawWidth(QVTDrawToolViewNew& view, std::int64_t index) {
        (void)view, (void)index;
    }
    virtual void drawToolViewNewRevokeLine(QVTDrawToolViewNew& view) { (void)view; }
    virtual void drawToolViewNewUnrevokeLine(QVTDrawToolViewNew& view) { (void)view; }
    // 1 document mode, 2 draw mode.
    virtual void drawToolViewNewPermissionChanged(QVTDrawToolViewNew& view, std::int64_t mode) {
        (void)view, (void)mode;
    }
};

// A round colour swatch; the fill is the opaque colour of the low 24 bits, the border white while
// selected.
class QVTDrawToolColorButton : public UIButton {
public:
    QVTDrawToolColorButton();
    std::int64_t colorHex() const { return colorHex_; }
    void setColorHex(std::int64_t color);
    void setSelected(bool selected) override;
    void layoutSubviews() override;

private:
    std::int64_t colorHex_ = 0;
};

// A tool button: picture aspect-fit inside its insets.
class QVTDrawToolButton : public UIButton {
public:
    QVTDrawToolButton() = default;
};

class QVTDrawToolViewNew : public UIView {
public:
    // Modes of `permission()`.
    static constexpr std::int64_t kModeNone = 0;
    static constexpr std::int64_t kModeDocument = 1;
    static constexpr std::int64_t kModeDraw = 2;

    // The colours when the skin holds none, in order.
    static const std::vector<std::int64_t>& defaultColors();

    // Builds the panel collapsed, with no frame; the colours come from the skin's draw-tool slot.
    explicit QVTDrawToolViewNew(QVTClassRoomContextPtr context);
    ~QVTDrawToolViewNew() override;

    std::weak_ptr<QVTDrawToolViewNewDelegate> delegate;

    // Selects the swatch of that colour, without telling the delegate.
    void drawToolSetDefaultColor(std::int64_t color);
    // Selects that width button and reports draw mode (no width report).
    void drawToolSetDefaultWidth(std::int64_t index);
    void revokeEnable(bool enable);
    void unRevokeEnable(bool enable);
    // Enables or disables the document button.
    void updateDocPermission(bool enable);

    // 1 when the document button is selected, else 2 when a width button is, else 0.
    std::int64_t permission() const;
    // Selects the document button exactly for mode 1; nothing else changes.
    void setPermission(std::int64_t mode);

    // Shows or hides the panel; hiding also deselects the document button (no delegate call).
    // Observers of `hidden()` hear it.
    void setHidden(bool hidden) override;
    // Shows or hides the panel and does nothing else: no deselection, no observer hears it.
    void setHiddenNoOp(bool hidden);
    // The panel's visibility as set through setHidden (not setHiddenNoOp).
    const Property<bool>& hidden() const { return hidden_; }

    // Collapsed: two swatches; expanded: the palette above the bar.
    void layoutNormalMode();
    void layoutColorSelectedMode();
    bool isPaletteShown() const;

    std::shared_ptr<UIView> hitTest(CGPoint point, UIEvent* event) override;
    void layoutSubviews() override;

    // Parts, for the host's layout and for tests.
    const std::shared_ptr<QVTDrawToolButton>& documentButton() const { return documentButton_; }
    const std::shared_ptr<QVTDrawToolButton>& lineWidthButton1() const { return lineWidthButtons_[0]; }
    const std::shared_ptr<QVTDrawToolButton>& lineWidthButton2() const { return lineWidthButtons_[1]; }
    const std::shared_ptr<QVTDrawToolButton>& lineWidthButton3() const { return lineWidthButtons_[2]; }
    const std::shared_ptr<QVTDrawToolButton>& colorfulSelectButton() const { return colorfulSelectButton_; }
    const std::shared_ptr<QVTDrawToolButton>& revokeButton() const { return revokeButton_; }
    const std::shared_ptr<QVTDrawToolButton>& unRevokeButton() const { return unRevokeButton_; }
    const std::shared_ptr<UIView>& colorSelectView() const { return colorSelectView_; }
    const std::shared_ptr<UIView>& fullColorView() const { return fullColorView_; }
    const std::vector<std::shared_ptr<QVTDrawToolColorButton>>& colorButtonArrays() const { return colorButtons_; }
    const std::vector<std::shared_ptr<QVTDrawToolColorButton>>& fullColorButtonArrays() const {
        return fullColorButtons_;
    }
    const std::shared_ptr<QVTDrawToolColorButton>& leftColorButton() const { return leftColorButton_; }
    const std::shared_ptr<QVTDrawToolColorButton>& rightColorButton() const { return rightColorButton_; }

private:
    void build();
    void makeFixedConstraints();
    void colorTapped(QVTDrawToolColorButton& swatch);
    void buttonTapped(UIButton& button);

    QVTClassRoomContextPtr context_;
    std::shared_ptr<QVTDrawToolButton> documentButton_;
    std::shared_ptr<QVTDrawToolButton> lineWidthButtons_[3];
    std::shared_ptr<QVTDrawToolButton> colorfulSelectButton_, revokeButton_, unRevokeButton_;
    std::shared_ptr<UIView> separateView1_, separateView2_, colorSelectView_, fullColorView_;
    std::vector<std::shared_ptr<QVTDrawToolColorButton>> colorButtons_, fullColorButtons_;
    std::shared_ptr<QVTDrawToolColorButton> leftColorButton_, rightColorButton_;
    Property<bool> hidden_{false};
    // Lets the buttons' actions reach the panel while it lives (they are wired in the constructor,
    // before a shared owner exists).
    std::shared_ptr<QVTDrawToolViewNew*> self_;
};

}  // namespace qvt
