// The pane's layers, their constraints and how the room's documents go into them.

#include "LiveUI/Courseware/QVTDocumentViewController.h"

#include "Base/Logging/Log.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/ViewModel/Document/QVTDocumentView.h"
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "LiveUI/Courseware/QVTSCMessageModel.h"
#include "LiveUI/Courseware/Tools/QVTDocumentClassroomTools.h"
#include "LiveUI/Courseware/View/QVTSCAnswerView.h"
#include "LiveUI/Courseware/View/QVTStreamPlayerView.h"
#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "LiveUI/Toolkit/Manager/QVTLiveUISkinManager.h"
#include "LiveUI/Toolkit/Util/QVTLiveUIUtil.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/Reactive/Signal.h"
#include "Platform/UIKit/UIColor.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"
#include "Platform/WebKit/WKWebView.h"

#include <cmath>

namespace qvt {

namespace {

// Audio and video show through their bars in mediasContainerView; the other kinds go into
// coursewareView as the current courseware.
bool isMediaType(std::uint64_t type) { return type == QVTDocumentTypeAudio || type == QVTDocumentTypeVideo; }

// Web courseware kinds whose clicks go back to the class.
bool takesClicks(std::uint64_t type) { return type == 1 || type == 2 || type == 5; }

}  // namespace

// ---- Views ----

const std::shared_ptr<UIView>& QVTDocumentViewController::containerView() {
    // The view getters here build on first use and return the same object afterwards. Code that
    // must not create a view as a side effect reads the member instead, as documentDidMinimize
    // does with mp3View_.
    if (!containerView_) {
        containerView_ = std::make_shared<UIView>();
        containerView_->setBackgroundColor(UIColor::colorWithHex(0x3B3F52));
        containerView_->setOpaque(true);
    }
    return containerView_;
}

const std::shared_ptr<UIView>& QVTDocumentViewController::coursewareView() {
    if (!coursewareView_) {
        coursewareView_ = std::make_shared<UIView>();
        // Takes the permission known so far, so one granted before the view exists is not lost.
        // The doodle view does the same with its own permission.
        coursewareView_->setUserInteractionEnabled(documentPermission_);
    }
    return coursewareView_;
}

const std::shared_ptr<QVTDoodleView>& QVTDocumentViewController::doodleView() {
    if (!doodleView_) {
        // Stays empty without a room manager. The id is read once, when the view is built, so this
        // getter does not pass on a teacher who changes later.
        std::string teacher;
        if (context_ && context_->services.roomManager) teacher = context_->services.roomManager->teacherId();
        doodleView_ = std::make_shared<QVTDoodleView>(teacher, context_->services.clock, mainExecutor());
        doodleView_->setUserInteractionEnabled(doodlePermission_);
    }
    return doodleView_;
}

const std::shared_ptr<UIView>& QVTDocumentViewController::mediasContainerView() {
    if (!mediasContainerView_) {
        mediasContainerView_ = std::make_shared<UIView>();
        // In UIKit this also keeps touches from everything inside the layer, so while it is off
        // they fall through to the doodle layer below.
        mediasContainerView_->setUserInteractionEnabled(false);
    }
    return mediasContainerView_;
}

const std::shared_ptr<QVTNoteBoardView>& QVTDocumentViewController::noteBoardView() {
    if (!noteBoardView_) {
        std::string teacher;
        if (context_ && context_->services.roomManager) teacher = context_->services.roomManager->teacherId();
        noteBoardView_ = std::make_shared<QVTNoteBoardView>(text("liveui_smallclass_fragment_document_textview_86"),
                                                            isPad(), teacher, context_->services.clock, mainExecutor());
        // The pane owns the board, so a strong reference back to the pane in this callback would
        // form a cycle.
        noteBoardView_->closeAreaTools = weakly(self(), &QVTDocumentViewController::closeNoteBoardTools);
        noteBoardView_->setUserInteractionEnabled(false);
    }
    return noteBoardView_;
}

// An invisible spacer whose width and height stand for the note board's offset: the board's top
// left corner hangs on the spacer's bottom right corner.
const std::shared_ptr<UIView>& QVTDocumentViewController::noteBoardOffsetAuxiliaryView() {
    if (!noteBoardOffsetAuxiliaryView_) {
        noteBoardOffsetAuxiliaryView_ = std::make_shared<UIView>();
        noteBoardOffsetAuxiliaryView_->setUserInteractionEnabled(false);
        noteBoardOffsetAuxiliaryView_->setBackgroundColor(UIColor::clearColor());
    }
    return noteBoardOffsetAuxiliaryView_;
}

const std::shared_ptr<UIView>& QVTDocumentViewController::leftWatermarkImageView() {
    if (!leftWatermarkImageView_) {
        auto image = std::make_shared<UIImageView>();
        UIImagePtr picture;
        if (context_ && context_->services.skinManager) {
            const auto& skin = context_->services.skinManager;
            // A missing background context is passed on as null, leaving the choice of picture to
            // the skin manager; only without a skin manager is the framework's own image loaded
            // here.
            picture = skin->qvtSkinImage(skin->backgroundContext() ? skin->backgroundContext()->backgroundImageAfterClass : nullptr, "classRoom_coverView_watermark_icon");
        } else {
            picture = UIImage::imageNamed("classRoom_coverView_watermark_icon", ImageBundle::framework());
        }
        image->setImage(picture);
        image->setContentMode(UIViewContentMode::ScaleAspectFit);
        image->setHidden(true);
        leftWatermarkImageView_ = image;
    }
    return leftWatermarkImageView_;
}

const std::shared_ptr<UIView>& QVTDocumentViewController::leftWatermarkLabel() {
    if (!leftWatermarkLabel_) {
        auto label = std::make_shared<UILabel>();
        label->setFont(UIFont::systemFontOfSize(12, UIFontWeightSemibold));
        label->setTextColor(UIColor::colorWithHex(0xBEC9D0));
        label->setText(text("Lumora"));
        label->setHidden(true);
        leftWatermarkLabel_ = label;
    }
    return leftWatermarkLabel_;
}

const std::shared_ptr<UIView>& QVTDocumentViewController::rightWatermarkLabel() {
    if (!rightWatermarkLabel_) {
        auto label = std::make_shared<UILabel>();
        label->setFont(UIFont::systemFontOfSize(10));
        label->setTextColor(UIColor::colorWithHex(0xBEC9D0));
        label->setText(text("liveui_layout_class_wait_loading_textview_tv_water_wait_text"));
        label->setHidden(true);
        rightWatermarkLabel_ = label;
    }
    return rightWatermarkLabel_;
}

// documentWillClose resets the member, so the next call after an audio document closes builds a
// fresh bar without the old title or times. The video bar below works the same way.
const std::shared_ptr<QVTAVMp3View>& QVTDocumentViewController::mp3View() {
    if (!mp3View_) mp3View_ = std::make_shared<QVTAVMp3View>(isPad());
    return mp3View_;
}

const std::shared_ptr<QVTAVMp4View>& QVTDocumentViewController::mp4View() {
    if (!mp4View_) mp4View_ = std::make_shared<QVTAVMp4View>();
    return mp4View_;
}

const std::shared_ptr<UIView>& QVTDocumentViewController::docStreamCourseView() {
    if (!docStreamCourseView_) docStreamCourseView_ = std::make_shared<UIView>();
    return docStreamCourseView_;
}

// Unlike the other getters this one also places its view, hidden, in the container on first use.
// Callers only have to show it.
const std::shared_ptr<QVTStreamPlayerView>& QVTDocumentViewController::streamPlayerView() {
    if (!streamPlayerView_) {
        streamPlayerView_ = std::make_shared<QVTStreamPlayerView>();
        streamPlayerView_->setHidden(true);
        auto container = containerView();
        auto spacer = noteBoardOffsetAuxiliaryView();
        // Inserting above a view requires that view to be a sibling. In the order used by
        // attachDocumentView, the place above the spacer covers the note board but leaves the
        // watermarks on top; before that method has run, the player simply goes on top.
        if (spacer->superview().get() == container.get()) container->insertSubviewAbove(streamPlayerView_, spacer.get());
        else container->addSubview(streamPlayerView_);
        streamPlayerView_->mas_makeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(container); });
        // Gives the player its real frame at once instead of at the next layout pass.
        container->layoutIfNeeded();
    }
    return streamPlayerView_;
}

// ---- Layers ----

void QVTDocumentViewController::attachDocumentView() {
    // The view model gets weak references, so it does not keep the pane alive; one pane takes all
    // five delegate roles.
    if (const auto vm = documentVM()) {
        auto me = self();
        vm->setDelegate(std::weak_ptr<QVTDocumentVMDelegate>(me));
        vm->setAVDocDelegate(std::weak_ptr<QVTDocumentVMAVDocDelegate>(me));
        vm->setWebDocDelegate(std::weak_ptr<QVTDocumentVMWebDocDelegate>(me));
        vm->setCommonEventDelegate(std::weak_ptr<QVTDocumentVMCommonEventDelegate>(me));
        vm->setDocStreamDelegate(std::weak_ptr<QVTDocumentVMDocStreamDelegate>(me));
    }
    auto root = view();
    auto container = containerView();
    auto courseware = coursewareView();
    auto doodle = doodleView();
    auto medias = mediasContainerView();
    auto board = noteBoardView();
    auto spacer = noteBoardOffsetAuxiliaryView();
    // Hidden views still take part in Auto Layout, so the board and the spacer keep valid
    // positions while out of sight.
    board->setHidden(true);
    spacer->setHidden(true);
    if (!container->superview()) root->addSubview(container);
    // The list order is the stacking order from back to front: courseware, drawing, media, note
    // board, spacer, watermarks. A new layer has to be put in at its right depth. The casts give
    // the list a single element type.
    for (const auto& layer : {courseware, std::static_pointer_cast<UIView>(doodle), medias,
                              std::static_pointer_cast<UIView>(board), spacer, leftWatermarkImageView(),
                              leftWatermarkLabel(), rightWatermarkLabel()}) {
        // Adding a view again would bring it to the front, so layers already in place are left
        // alone and a repeated attach keeps the stacking.
        if (layer->superview().get() != container.get()) container->addSubview(layer);
    }
    const CGFloat ratio = paneRatio();
    // The largest box of the courseware's ratio that fits, centred. A phone's rooms float the draw tool
    // along the pane's bottom: there the box keeps above that band, so nothing drawn lies under the tool.
    const CGFloat band = isPad() ? 0 : kPhoneDrawToolBand;
    // The two upper limits and the ratio are required, while filling the width and the height is
    // only high priority, so whichever cannot be met gives way. With no band, a root of 1000 by
    // 600 and a ratio of 4:3 give a box of 800 by 600: the height is filled and the width falls
    // short.
    container->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.centerX().equalTo(root);
        // Half the band in the centre and the whole band in the height keep the top edge in place.
        // For a root 400 high and a band of 60, the centre lies at 170 and the height is at most
        // 340, so the box runs from 0 to 340.
        make.centerY().equalTo(root).offset(-band / 2);
        make.width().lessThanOrEqualTo(root);
        make.height().lessThanOrEqualTo(root).offset(-band);
        make.width().equalTo(root).priorityHigh();
        make.height().equalTo(root).offset(-band).priorityHigh();
        containerViewAspectRatioConstraint_ = make.width().equalTo(container->mas_height()).multipliedBy(ratio);
    });
    // The room's platform container follows the courseware box: the courseware keeps its own box (so
    // the note board can shrink it) and the container takes its edges. Any placement the room gave the
    // container before is dropped; one a room makes later at required strength keeps the container
    // where the room put it instead of fighting the courseware's box.
    std::shared_ptr<UIView> platform;
    if (auto d = delegate.lock()) platform = d->onPlatformContainerView();
    if (platform) {
        platform->mas_remakeConstraints([](MASConstraintMaker&) {});
        // Otherwise the container's old frame would turn into required constraints of its own and
        // win over the weaker edges set below.
        platform->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    // The width multiplier is the handle for shrinking the courseware, and the ratio then pulls
    // the height along because filling the height is not required. In an 800 by 600 container with
    // a 4:3 ratio, a multiplier of 0.5 gives 400 by 300, at the left edge and centred vertically.
    courseware->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(container);
        make.centerY().equalTo(container);
        make.height().equalTo(container).priorityHigh();
        coursewareViewWidthConstraint_ = make.width().equalTo(container->mas_width()).multipliedBy(1);
        coursewareViewAspectRatioConstraint_ = make.width().equalTo(courseware->mas_height()).multipliedBy(ratio);
        if (platform) make.edges().equalTo(platform).priority(UILayoutPriorityRequired - 1);
    });
    // Drawing and media follow the courseware, not the container, so they stay aligned with the
    // page when it shrinks.
    doodle->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(courseware); });
    medias->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(courseware); });
    // At multipliers of 1 the spacer fills the container and pushes the board just past its bottom
    // right corner. In an 800 by 600 container the board starts at (800, 600); with both at 0.5 it
    // would start at (400, 300).
    spacer->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.top().left().equalTo(container);
        noteBoardViewOffsetX_ = make.width().equalTo(container->mas_width()).multipliedBy(1);
        noteBoardViewOffsetY_ = make.height().equalTo(container->mas_height()).multipliedBy(1);
    });
    // Position and size are independent: the spacer's constraints move the board, and these two
    // multipliers size it against the container.
    board->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.left().equalTo(spacer->mas_right());
        make.top().equalTo(spacer->mas_bottom());
        noteBoardViewWidth_ = make.width().equalTo(container->mas_width()).multipliedBy(1);
        noteBoardViewHeight_ = make.height().equalTo(container->mas_height()).multipliedBy(1);
    });
    leftWatermarkImageView()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.top().equalTo(courseware).offset(12);
        make.left().equalTo(courseware).offset(12);
        // The icon fits before the label 33 pt in, whatever the picture's own size.
        make.width().height().equalTo(kWatermarkIconSide);
    });
    leftWatermarkLabel()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.top().equalTo(courseware).offset(16);
        make.left().equalTo(courseware).offset(33);
    });
    rightWatermarkLabel()->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.top().equalTo(courseware).offset(12);
        make.right().equalTo(courseware).offset(-12);
    });
    // documentWillLoad and currentDocumentChange ignore documents until this is set, as their
    // views would have no laid-out layers to go into.
    attached_ = true;
    // Layout has to run before the bounds are followed, so that the first size sent to the
    // whiteboard is the real one.
    root->layoutIfNeeded();
    followCoursewareBounds();
}

void QVTDocumentViewController::followCoursewareBounds() {
    // The whiteboard's content size follows the courseware's size, the first one included.
    std::weak_ptr<QVTDocumentViewController> weak = self();
    // The callback is stored in a view the pane owns, hence the weak reference.
    coursewareView()->setLayoutSubviewsCallback([weak](UIView&) {
        if (auto pane = weak.lock()) pane->applyDocumentAreaSize();
    });
    // The layout pass above ran before the callback was installed, so the first size is sent by
    // hand.
    applyDocumentAreaSize();
}

// Runs on every layout pass of the courseware and passes on only changed sizes. While the room or
// its doodle model is missing it returns before remembering the size, so a later pass still sends
// it.
void QVTDocumentViewController::applyDocumentAreaSize() {
    if (!coursewareView_ || !liveRoom_ || !liveRoom_->doodleVM()) return;
    const CGSize size = coursewareView_->bounds().size;
    if (size == lastCoursewareSize_) return;
    lastCoursewareSize_ = size;
    const auto& doodle = liveRoom_->doodleVM();
    doodle->setDoodleAreaContentSize(doodle->documentDoodleAreaId(), size);
}

void QVTDocumentViewController::attachNewDocument(const QVTDocumentModelPtr& document) {
    // The old page is detached only for a different model object; attaching the same one again
    // leaves its view in place. A null document detaches the old page and leaves no current
    // courseware.
    if (currentCourseware_ && currentCourseware_ != document) {
        if (auto old = currentCourseware_->documentModelView()) old->removeFromSuperview();
    }
    // Set before the view is checked, so the document counts as current, for closing and for
    // clicks, even if it has no view yet.
    currentCourseware_ = document;
    auto shown = document ? document->documentModelView() : nullptr;
    if (!shown) return;
    auto courseware = coursewareView();
    if (shown->superview().get() != courseware.get()) courseware->addSubview(shown);
    // Any frame or constraints from an earlier placement give way to the courseware's edges.
    shown->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(courseware); });
    // The default page, while shown, stays over the courseware.
    if (defaultDocWebView_ && defaultDocWebView_->superview().get() == courseware.get())
        courseware->bringSubviewToFront(defaultDocWebView_.get());
}

// ---- Document view model ----

void QVTDocumentViewController::documentWillLoad(const QVTDocumentModelPtr& document) {
    if (!document || !attached_) return;
    const auto type = document->documentType;
    if (type == QVTDocumentTypeAudio) {
        mediasContainerView()->addSubview(mp3View());
    } else if (type == QVTDocumentTypeVideo) {
        mediasContainerView()->addSubview(mp4View());
        // The video's own view is handed to the bar, which is what sits in the media layer.
        mp4View()->setDocumentMp4View(document->documentModelView());
    } else {
        // Turns off scrolling by the user for this document before its page is put on screen.
        if (const auto vm = documentVM()) vm->setUserScrollEnableWithDocumentId(document->documentId, false);
        // A reload of the document already shown keeps the attached view. An empty id cannot tell
        // documents apart, so such a document is attached each time.
        if (!currentCourseware_ || document->documentId.empty() || document->documentId != currentCourseware_->documentId)
            attachNewDocument(document);
    }
    showWatermark(document);
}

void QVTDocumentViewController::documentDidLoad(const QVTDocumentModelPtr& document, const std::optional<QVTError>& error) {
    // Comes before the null check, so the progress display goes away on a failed load as well.
    hideHUD();
    if (!document) return;
    const auto vm = documentVM();
    const auto type = document->documentType;
    if (type == QVTDocumentTypeAudio) {
        mp3View()->setTitle(document->documentName);
        if (vm) mp3View()->setTotalTime(vm->totalTimeWithDocumentId(document->documentId));
        // documentWillClose counts this down again, and the timer ends at zero. With two audio
        // documents loaded, closing one leaves 1 and the timer running; closing the second stops
        // it.
        ++audioDocumentLoadCount_;
        startMp3ProgressUpdateTimer();
    } else if (type == QVTDocumentTypeVideo) {
        mp4View()->setTitle(document->documentName);
        if (vm) mp4View()->setTotalTime(vm->totalTimeWithDocumentId(document->documentId));
        ++videoDocumentLoadCount_;
        startMp4ProgressUpdateTimer();
    } else {
        // The room hears that loading ended even on an error, but the report that the page is
        // shown is made only without one.
        if (auto d = delegate.lock()) d->documentDidLoad();
        if (!error) reportShownWhenDrawn(document);
    }
}

namespace {

// Walks the whole tree depth first, including the starting view and whatever lies inside a web
// view already found. A null view adds nothing.
void collectWebViews(const std::shared_ptr<UIView>& view, std::vector<std::shared_ptr<WKWebView>>& out) {
    if (!view) return;
    if (auto web = std::dynamic_pointer_cast<WKWebView>(view)) out.push_back(web);
    for (const auto& sub : view->subviews()) collectWebViews(sub, out);
}

}  // namespace

// A web page draws in its own process; the pane shows it once its web views have a picture of the
// loaded page, so "shown" waits for a fresh picture of each.
void QVTDocumentViewController::reportShownWhenDrawn(const QVTDocumentModelPtr& document) {
    std::vector<std::shared_ptr<WKWebView>> webViews;
    if (const auto& courseWare = document->courseWare()) collectWebViews(courseWare->view(), webViews);
    // One counter for all the snapshots of a single load. It is shared because each callback holds
    // its own copy of the closure, and it has no lock, as WebKit delivers these callbacks on the
    // main thread.
    struct Wait {
        std::size_t left;
        bool failed = false;
    };
    auto wait = std::make_shared<Wait>(Wait{webViews.size()});
    std::weak_ptr<QVTDocumentViewController> weak = self();
    // Keeps the id rather than the document, and the pane only weakly, so a slow snapshot prolongs
    // the life of neither.
    auto done = [weak, id = document->documentId, wait](bool pictured) {
        wait->failed = wait->failed || !pictured;
        // With two web views the first picture brings the count to 1 and returns; the second
        // brings it to 0 and goes on. The test for more than zero comes first because the count is
        // unsigned and starts at 0 when there are no web views.
        if (wait->left > 0 && --wait->left > 0) return;
        // A page the engine could not picture is not on screen.
        if (wait->failed) return;
        if (auto me = weak.lock())
            if (auto d = me->delegate.lock()) d->documentDidShow(id);
    };
    // Courseware without web views has nothing to wait for and is reported at once, before this
    // method returns.
    if (webViews.empty()) return done(true);
    for (const auto& web : webViews)
        web->takeSnapshot([done](UIImagePtr image, std::optional<NSError>) { done(image != nullptr); });
}

// Takes only the bar off the screen. The bar object, the load count and the timer stay, so
// currentDocumentChange can put the same bar back.
void QVTDocumentViewController::documentDidMinimize(const QVTDocumentModelPtr& document) {
    if (!document) return;
    if (document->documentType == QVTDocumentTypeAudio && mp3View_) mp3View_->removeFromSuperview();
    if (document->documentType == QVTDocumentTypeVideo && mp4View_) mp4View_->removeFromSuperview();
}

void QVTDocumentViewController::documentWillClose(const QVTDocumentModelPtr& document, std::uint64_t) {
    if (document && document->documentType == QVTDocumentTypeAudio) {
        // A document may close without ever having finished loading, so the count is kept from
        // going below zero.
        if (audioDocumentLoadCount_ > 0) --audioDocumentLoadCount_;
        if (audioDocumentLoadCount_ == 0) {
            // The last audio document: the timer ends on every device, not only where it was invalidated.
            if (mp3ProgressUpdateTimer_) {
                mp3ProgressUpdateTimer_->invalidate();
                mp3ProgressUpdateTimer_.reset();
            }
            if (mp3View_) mp3View_->pausePlay();
        }
        // The bar goes with the closing document even if the count is still above zero; the next
        // use of mp3View() makes a new one.
        if (mp3View_) mp3View_->removeFromSuperview();
        mp3View_.reset();
    } else if (document && document->documentType == QVTDocumentTypeVideo) {
        if (videoDocumentLoadCount_ > 0) --videoDocumentLoadCount_;
        if (videoDocumentLoadCount_ == 0) stopMp4ProgressUpdateTimer();
        if (mp4View_) mp4View_->removeFromSuperview();
        mp4View_.reset();
    }
    // Runs for every kind of document, and for a null one too.
    hiddenWatermark(document);
}

void QVTDocumentViewController::documentDidClose(const QVTDocumentModelPtr& document) {
    // Compares the objects themselves: when new courseware has already taken over, a late close of
    // the old one must not remove the new page.
    if (!document || document != currentCourseware_) return;
    if (auto shown = currentCourseware_->documentModelView()) shown->removeFromSuperview();
    currentCourseware_.reset();
}

// Also brings back a minimized bar, and refreshes the title and total time because one bar serves
// successive documents of its kind.
void QVTDocumentViewController::currentDocumentChange(const QVTDocumentModelPtr& document) {
    if (!document || !attached_) return;
    const auto vm = documentVM();
    const auto type = document->documentType;
    if (type == QVTDocumentTypeAudio) {
        auto bar = mp3View();
        bar->setTitle(document->documentName);
        if (vm) bar->setTotalTime(vm->totalTimeWithDocumentId(document->documentId));
        if (!bar->superview()) mediasContainerView()->addSubview(bar);
    } else if (type == QVTDocumentTypeVideo) {
        auto bar = mp4View();
        bar->setTitle(document->documentName);
        if (vm) bar->setTotalTime(vm->totalTimeWithDocumentId(document->documentId));
        if (!bar->superview()) {
            mediasContainerView()->addSubview(bar);
            // Needed only when the bar has just been put back; a bar still on screen keeps the
            // video view it was given.
            bar->setDocumentMp4View(document->documentModelView());
        }
    } else {
        attachNewDocument(document);
    }
    // Raises the media document's view among its siblings, so the newly current one is not covered
    // by another in the same parent.
    if (isMediaType(type)) {
        if (auto shown = document->documentModelView()) {
            if (auto parent = shown->superview()) parent->bringSubviewToFront(shown.get());
        }
    }
    showWatermark(document);
}

void QVTDocumentViewController::documentFullScreen(const QVTDocumentModelPtr& document) {
    if (!document) return;
    std::shared_ptr<UIView> concerned;
    // Reads the members, since a bar that was never built has nothing to enlarge.
    if (document->documentType == QVTDocumentTypeVideo) concerned = mp4View_;
    else if (document->documentType == QVTDocumentTypeAudio) concerned = mp3View_;
    else concerned = document->documentModelView();
    if (concerned && concerned->superview()) concerned->setFrame(concerned->superview()->bounds());
    // The room is told only while this user may draw; documentLocationChanged sends the matching
    // false under the same condition.
    if (auto d = delegate.lock(); d && doodlePermission_) d->mp4FullScreen(true);
}

void QVTDocumentViewController::documentLocationChanged(const QVTDocumentModelPtr& document,
                                                        const QVTLocationModel& location) {
    if (!document) return;
    // The sender's coordinates are scaled by width alone, for both axes, so shapes are not
    // distorted. With a layer 800 wide and a sender's width of 1600 the factor is 0.5, and a frame
    // at (100, -20) of 640 by 360 becomes (50, 0) of 320 by 180.
    const CGFloat s = mediasContainerView()->bounds().size.width / location.size.width;
    const CGRect f = location.frame;
    const CGFloat x = f.origin.x * s, w = f.size.width * s, h = f.size.height * s;
    // A negative top would push the upper part of the view out of the layer, so it is held at 0.
    const CGFloat y = f.origin.y < 0 ? 0 : f.origin.y * s;
    // A sender's width of zero makes the factor infinite or not a number. Such values must not
    // reach a view's frame, so the move is dropped and the room gets no report.
    if (!std::isfinite(x) || !std::isfinite(w) || !std::isfinite(h) || !std::isfinite(y)) {
        QVT_LOG_INFO(logger_, "value is nan or inf!");
        return;
    }
    if (document->documentType == QVTDocumentTypeVideo) {
        CGFloat width = w, height = h;
        // Takes the largest 16:9 box inside the scaled frame, kept at its top left. For 320 by 90
        // the full width would need a height of 180, so the width becomes 160; for 160 by 200 the
        // height becomes 90.
        if (w * 9 / 16 > h) width = h * 16 / 9;
        else height = w * 9 / 16;
        mp4View()->setFrame({{x, y}, {width, height}});
    } else if (document->documentType == QVTDocumentTypeAudio) {
        // The audio bar has a fixed size and takes only its position from the message.
        const CGSize bar = isPad() ? CGSize{260, 56} : CGSize{40, 40};
        const CGSize layer = mediasContainerView()->frame().size;
        CGFloat bx = x, by = y;
        // Pulls the bar back inside the right and bottom edges. In a layer 800 wide, a bar of 260
        // asked to sit at 700 moves to 540.
        if (bx + bar.width > layer.width) bx = layer.width - bar.width;
        if (by + bar.height > layer.height) by = layer.height - bar.height;
        mp3View()->setFrame({{bx, by}, bar});
    } else if (auto shown = document->documentModelView()) {
        shown->setFrame({{x, y}, {w, h}});
    }
    if (auto d = delegate.lock(); d && doodlePermission_) d->mp4FullScreen(false);
}

void QVTDocumentViewController::documentChangePageAuthorizeModel(const QVTDocumentModelPtr&,
                                                                 const QVTAuthorizeChangePageModel& model) {
    documentPermissionChanged(model.isDocAuthorize());
}

// ---- Full screen ----

void QVTDocumentViewController::documentFullScreenForDoc(bool fullScreen) {
    // Remembered even when there is no answer view yet; the rest only moves an existing one.
    fullScreen_ = fullScreen;
    if (!answerView_) return;
    CGRect frame = answerView_->frame();
    if (fullScreen) {
        const CGFloat screen = context_ ? context_->services.device.screenSize.width : 0;
        // Centres the answer view across the device screen, not the pane: a view 400 wide on a
        // screen of 1000 starts at 300. Leaving full screen lines it up with the pane's left edge
        // again.
        frame.origin.x = (screen - frame.size.width) / 2;
    } else {
        frame.origin.x = view()->frame().origin.x;
    }
    answerView_->setFrame(frame);
    noteAnswerPlace();
    answerViewDidChange();
}

// The flag is not needed, because the new range is read from the pane's actual frame, whichever
// way the size changed.
void QVTDocumentViewController::documentFullScreenForPanableView(bool) {
    if (!isViewLoaded()) return;
    auto root = view();
    auto parent = root->superview();
    // The frame is read right after this, so pending layout has to be applied first or the range
    // would be that of the old size.
    if (parent) parent->layoutIfNeeded();
    const auto range = paneFrameInWindow();
    if (!range) return;
    if (classroomTools_) {
        // Dice and timer get the new range only while they are on screen.
        if (auto dice = classroomTools_->diceView(); dice && dice->superview()) classroomTools_->setDiceMovingRange(*range);
        if (auto timer = classroomTools_->timerView(); timer && timer->superview())
            classroomTools_->setTimerMovingRange(*range);
    }
    // A card that was never made has no place to keep: only an existing one is read.
    const auto vm = documentVM();
    // The 5 is the roll-call page kind, the same value as kRollCallPage in the interaction file,
    // where the constant is local.
    if (auto card = vm ? vm->existingInteractionPage(5) : nullptr) {
        if (auto cardView = card->view(); cardView && cardView->superview()) card->setMovingRange(*range);
    }
}

// ---- Courseware kind and ratio ----

void QVTDocumentViewController::checkWebDocumentTypeWithDocumentModel(const QVTDocumentModelPtr& document,
                                                                      std::function<void(std::uint64_t)> completion) {
    if (!completion) return;
    const auto shown = document ? document->documentModelView() : nullptr;
    const auto web = shown ? std::dynamic_pointer_cast<WKWebView>(shown->documentView()) : nullptr;
    // Answers 0 for anything that is not a loaded web page. This answer comes before the method
    // returns, while the script's answer comes later, so callers have to cope with both.
    if (!web || web->isLoading()) return completion(0);
    // The page's own slide type is used if it has one; a page with just a slide API or gotoSlide
    // counts as slides, and the rest as plain HTML.
    web->evaluateJavaScript(
        "if (window.slideAPI && window.slideAPI.slideType) {window.slideAPI.slideType;} else if (window.slideAPI || "
        "window.gotoSlide) {'QVTPPT'} else {'QVTHTML'}",
        [completion](std::optional<boost::json::value> result, std::optional<NSError>) {
            // Stays 0 for a script error, a result that is not a string, or an unknown slide type.
            // The other results, 1, 2 and 5, are the kinds that takesClicks accepts.
            std::uint64_t kind = 0;
            if (result && result->is_string()) {
                const auto& t = result->get_string();
                if (t == "word_picture" || t == "pdf_picture") kind = 2;
                else if (t == "QVTPPT") kind = 1;
                else if (t == "QVTHTML") kind = 5;
            }
            completion(kind);
        });
}

void QVTDocumentViewController::changeDocumentViewModeWithMode(std::int64_t mode) {
    // The constraint exists only after attachDocumentView; earlier calls have no effect and are
    // not remembered.
    if (!coursewareViewAspectRatioConstraint_) return;
    // Mode 2 holds the courseware to its ratio and mode 1 lets it fill the container's height. The
    // difference shows once the courseware is narrower than the container: at half of 800 by 600
    // it is 400 by 300 with a 4:3 ratio and 400 by 600 without.
    if (mode == 2) coursewareViewAspectRatioConstraint_->install();
    else if (mode == 1) coursewareViewAspectRatioConstraint_->uninstall();
    else return;
    if (isViewLoaded()) view()->layoutIfNeeded();
}

// ---- Clicks on web courseware ----

void QVTDocumentViewController::touchesBegan(const UITouchSet& touches, UIEvent* event) {
    UIViewController::touchesBegan(touches, event);
    // A click is sent only by a user with document permission, on current courseware of a
    // clickable kind that has an id.
    if (!documentPermission_ || !currentCourseware_ || touches.empty()) return;
    if (!takesClicks(currentCourseware_->documentType)) return;
    if (QVTLiveUIUtil::isBlankString(currentCourseware_->documentId)) return;
    const auto vm = documentVM();
    if (!vm || !coursewareView_) return;
    // The point is relative to the courseware view and travels with that view's size, so the
    // position can be related to a page of another size. Only the first touch counts.
    const CGPoint point = touches.front()->locationInView(coursewareView_.get());
    std::string uid, name;
    if (context_ && context_->currentUserInfo) {
        uid = context_->currentUserInfo->uid.value_or("");
        name = context_->currentUserInfo->name.value_or("");
    }
    const std::string text = QVTSCMessageModel::getMouseClickCoursWareMessageWithActorId(
        uid, name, currentCourseware_->documentId, point, coursewareView_->bounds().size);
    // The message is built as text but the view model takes a JSON object, so it is parsed back; a
    // result that is not an object is dropped.
    const auto parsed = QVTLiveUIUtil::dictionaryWithJson(text, context_->services.core.uiLogs);
    if (parsed && parsed->is_object()) vm->mouseClickWithMsg(parsed->get_object());
}

}  // namespace qvt
