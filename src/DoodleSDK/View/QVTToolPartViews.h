#pragma once

// The parts of the set square and the compass that take touches of their own: each is a transparent
// view over the whole renderer that answers only for the touches landing on its part (the tool's own
// hit test says where the part is, however the tool is turned) and works the tool with them. Finger
// drawing never sees these touches.
//
//   set square: QVTDragView (move area), QVTSquareOpView (scale handle, rotate handle), close button
//   compass:    QVTCapView (cap: move), QVTLeftView (needle leg: move), QVTRightView (pen leg: turn),
//               QVTCompassDragView (radius handle: open and close), QVTCompassDrawView (pen zone: arcs),
//               close button

#include "DoodleSDK/View/QVTDrawView.h"

#include <memory>

namespace qvt {

// A part tells of the tool move it made (all optional).
class QVTCapViewDelegate {
public:
    virtual ~QVTCapViewDelegate() = default;
    virtual void sendCompassCapViewDataDelegate() {}
};
class QVTLeftViewDelegate {
public:
    virtual ~QVTLeftViewDelegate() = default;
    virtual void sendCompassLeftViewDataDelegate() {}
};
class QVTRightViewDelegate {
public:
    virtual ~QVTRightViewDelegate() = default;
    virtual void sendCompassRightViewDataDelegate() {}
};
class QVTDragViewDelegate {
public:
    virtual ~QVTDragViewDelegate() = default;
    virtual void QVTDragViewSendSquareData() {}
};

class QVTToolPartView : public UIView {
public:
    QVTToolPartView(std::weak_ptr<QVTDrawView> owner, QVTDrawView::Grip part);
    QVTDrawView::Grip part() const { return part_; }

    bool pointInside(CGPoint point, UIEvent* event) override;
    void touchesBegan(const UITouchSet& touches, UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, UIEvent* event) override;

protected:
    std::shared_ptr<QVTDrawView> owner() const { return owner_.lock(); }
    // After each event that moved the tool.
    virtual void didWork() {}

private:
    void work(const UITouchSet& touches, UITouchPhase phase);
    std::weak_ptr<QVTDrawView> owner_;
    QVTDrawView::Grip part_;
    const UITouch* touch_ = nullptr;
    CGPoint last_;
};

class QVTDragView final : public QVTToolPartView {
public:
    explicit QVTDragView(std::weak_ptr<QVTDrawView> owner) : QVTToolPartView(std::move(owner), QVTDrawView::Grip::squareMove) {}
    std::weak_ptr<QVTDragViewDelegate> dragViewDelegate;

private:
    void didWork() override {
        if (auto d = dragViewDelegate.lock()) d->QVTDragViewSendSquareData();
    }
};

class QVTSquareOpView final : public QVTToolPartView {
public:
    // `part`: the scale handle or the rotate handle.
    QVTSquareOpView(std::weak_ptr<QVTDrawView> owner, QVTDrawView::Grip part) : QVTToolPartView(std::move(owner), part) {}
};

class QVTCapView final : public QVTToolPartView {
public:
    explicit QVTCapView(std::weak_ptr<QVTDrawView> owner) : QVTToolPartView(std::move(owner), QVTDrawView::Grip::compassMove) {}
    std::weak_ptr<QVTCapViewDelegate> delegate;

    bool pointInside(CGPoint point, UIEvent* event) override;

private:
    void didWork() override {
        if (auto d = delegate.lock()) d->sendCompassCapViewDataDelegate();
    }
};

class QVTLeftView final : public QVTToolPartView {
public:
    explicit QVTLeftView(std::weak_ptr<QVTDrawView> owner) : QVTToolPartView(std::move(owner), QVTDrawView::Grip::compassMove) {}
    std::weak_ptr<QVTLeftViewDelegate> delegate;

    bool pointInside(CGPoint point, UIEvent* event) override;

private:
    void didWork() override {
        if (auto d = delegate.lock()) d->sendCompassLeftViewDataDelegate();
    }
};

class QVTRightView final : public QVTToolPartView {
public:
    explicit QVTRightView(std::weak_ptr<QVTDrawView> owner) : QVTToolPartView(std::move(owner), QVTDrawView::Grip::compassTurn) {}
    std::weak_ptr<QVTRightViewDelegate> delegate;

private:
    void didWork() override {
        if (auto d = delegate.lock()) d->sendCompassRightViewDataDelegate();
    }
};

class QVTCompassDragView final : public QVTToolPartView {
public:
    explicit QVTCompassDragView(std::weak_ptr<QVTDrawView> owner)
        : QVTToolPartView(std::move(owner), QVTDrawView::Grip::compassRadius) {}
};

class QVTCompassDrawView final : public QVTToolPartView {
public:
    explicit QVTCompassDrawView(std::weak_ptr<QVTDrawView> owner)
        : QVTToolPartView(std::move(owner), QVTDrawView::Grip::compassDraw) {}
};

}  // namespace qvt
