// The interaction pages the document view model drives (red packets, online reading, the in-class
// page, the roll-call card): where each sits, and the reports that only pass through to the room.

#include "LiveUI/Courseware/QVTDocumentViewController.h"

#include "LiveCore/Component/Room/QVTLiveRoom.h"

namespace qvt {

namespace {
// These numbers are the page kinds passed to interactionPage and existingInteractionPage. The
// layout file refers to the roll-call page by a literal 5, so that number has to change in both
// places together.
constexpr std::uint64_t kOnlineReadPage = 1, kRedPacketPage = 3, kClassInPage = 4, kRollCallPage = 5;
}  // namespace

// Gives null when there is no view model, no page of this kind, or no view for it, so callers need
// a single check. Three of the removal handlers ask existingInteractionPage instead, so that
// closing a page does not request one that was not there.
std::shared_ptr<UIView> QVTDocumentViewController::pageView(std::uint64_t kind) {
    auto vm = documentVM();
    auto page = vm ? vm->interactionPage(kind) : nullptr;
    return page ? page->view() : nullptr;
}

// Needs the delegate proxy to be in place already: without it nothing is subscribed and there is
// no retry here. Each call with a live proxy adds a further set of subscriptions to proxyBag_, so
// a second call would run the handlers twice per signal.
void QVTDocumentViewController::setupInteractionDelegateProxy() {
    auto proxy = documentVMInteractionDelegateProxy_.lock();
    if (!proxy) return;
    using D = QVTDocumentVMInteractionDelegate;
    // The pane holds these subscriptions through proxyBag_. A strong pane reference in the
    // closures could keep the pane alive through its own bag, so each one locks the weak pointer
    // when the signal fires and does nothing once the pane is gone.
    std::weak_ptr<QVTDocumentViewController> weak = self();
    // Serves the signals whose handlers take no arguments: whatever the signal carries is ignored.
    // Signals whose arguments matter get their own subscription.
    auto on = [&](auto signal, void (QVTDocumentViewController::*handler)()) {
        proxyBag_ += signal.subscribeNext([weak, handler](const auto&) {
            if (auto pane = weak.lock()) ((*pane).*handler)();
        });
    };
    // Passed straight to the room without touching a page; the award is dropped if the pane or its
    // delegate has gone by then.
    proxyBag_ += proxy->signalFor<&D::documentRedPacketAward>().subscribeNext(
        [weak](const std::tuple<boost::json::object>& a) {
            auto pane = weak.lock();
            if (!pane) return;
            if (auto d = pane->delegate.lock()) d->onRedPacketAward(std::get<0>(a));
        });
    // These three signals move one and the same red-packet page: added at zero size, stretched
    // over the container, then shrunk again.
    on(proxy->signalFor<&D::newInteractionWillDidLoad>(), &QVTDocumentViewController::newInteractionWillDidLoad);
    on(proxy->signalFor<&D::newInteractionDidLoad>(), &QVTDocumentViewController::newInteractionDidLoad);
    on(proxy->signalFor<&D::newInteractionWillRemove>(), &QVTDocumentViewController::newInteractionWillRemove);
    on(proxy->signalFor<&D::interactionDidLoad>(), &QVTDocumentViewController::interactionDidLoad);
    on(proxy->signalFor<&D::interactionWillRemove>(), &QVTDocumentViewController::interactionWillRemove);
    on(proxy->signalFor<&D::classInteractionDidLoad>(), &QVTDocumentViewController::classInteractionDidLoad);
    on(proxy->signalFor<&D::classInteractionRemove>(), &QVTDocumentViewController::classInteractionRemove);
    on(proxy->signalFor<&D::randomRollStudentInteractionDidLoad>(),
       &QVTDocumentViewController::randomRollStudentInteractionDidLoad);
    // The flag decides whether the view model lets go of its card view, so this signal cannot go
    // through the argument-free helper.
    proxyBag_ += proxy->signalFor<&D::randomRollStudentInteractionRemoveForTeacher>().subscribeNext(
        [weak](const std::tuple<bool>& a) {
            if (auto pane = weak.lock()) pane->randomRollStudentInteractionRemoveForTeacher(std::get<0>(a));
        });
    proxyBag_ += proxy->signalFor<&D::randomRollStudentInteractionScrollToUser>().subscribeNext(
        [weak](const std::tuple<boost::json::value>& a) {
            auto pane = weak.lock();
            if (!pane) return;
            if (auto d = pane->delegate.lock()) d->documentVCScrollToUser(std::get<0>(a));
        });
    proxyBag_ += proxy->signalFor<&D::randomRollStudentInteractionCloseHighLight>().subscribeNext([weak](const std::tuple<>&) {
        auto pane = weak.lock();
        if (!pane) return;
        if (auto d = pane->delegate.lock()) d->documentVCCloseHighLight();
    });
    proxyBag_ += proxy->signalFor<&D::requestLargeClassScore>().subscribeNext([weak](const std::tuple<>&) {
        auto pane = weak.lock();
        if (!pane) return;
        if (auto d = pane->delegate.lock()) d->requestLargeClassScore();
    });
}

// The red-packet page stays loaded in the container between packets, collapsed in its centre.
void QVTDocumentViewController::newInteractionWillDidLoad() {
    auto page = pageView(kRedPacketPage);
    if (!page) return;
    auto container = containerView();
    container->addSubview(page);
    // Remaking drops the constraints of an earlier packet, so a page last stretched to the
    // container's edges starts again from a zero-size box in the centre.
    page->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.center().equalTo(container);
        make.width().equalTo(0);
        make.height().equalTo(0);
    });
}

void QVTDocumentViewController::newInteractionDidLoad() {
    auto page = pageView(kRedPacketPage);
    // The page must have been added by newInteractionWillDidLoad first, since constraints against
    // the container need the two views in one hierarchy.
    if (!page || !page->superview()) return;
    auto container = containerView();
    // The zero width and height have to go before the edges are pinned, because both sets together
    // cannot be satisfied.
    page->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(container); });
}

// Shrinks the page instead of taking it out, so it keeps its superview and a later
// newInteractionDidLoad still passes its check.
void QVTDocumentViewController::newInteractionWillRemove() {
    auto page = pageView(kRedPacketPage);
    if (!page || !page->superview()) return;
    auto container = containerView();
    page->mas_remakeConstraints([&](MASConstraintMaker& make) {
        make.center().equalTo(container);
        make.width().equalTo(0);
        make.height().equalTo(0);
    });
}

void QVTDocumentViewController::interactionDidLoad() {
    auto page = pageView(kOnlineReadPage);
    if (!page) return;
    auto container = containerView();
    container->addSubview(page);
    // With interaction off, UIKit skips the page and its subviews in hit testing, so touches reach
    // the layers underneath although the page covers the container.
    page->setUserInteractionEnabled(false);
    page->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(container); });
}

void QVTDocumentViewController::interactionWillRemove() {
    auto vm = documentVM();
    auto page = vm ? vm->existingInteractionPage(kOnlineReadPage) : nullptr;
    if (auto v = page ? page->view() : nullptr) v->removeFromSuperview();
}

// Places the in-class page according to the class status at the moment of loading; a later change
// of status does not move it from here.
void QVTDocumentViewController::classInteractionDidLoad() {
    auto page = pageView(kClassInPage);
    auto d = delegate.lock();
    auto top = d ? d->roomTopLevelView() : nullptr;
    if (!page || !top) return;
    const bool ended = classStatus() == QVTHostClassStatusEnded;
    // A replayed class shows the page over the whole room; during class over the courseware only.
    auto host = ended ? top->superview() : top;
    // During class the host is the top-level view already checked above. Once the class has ended
    // it is that view's parent, which is missing while the room's view is in no hierarchy.
    if (!host) return;
    host->addSubview(page);
    page->setUserInteractionEnabled(true);
    if (ended) {
        page->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(host); });
        host->bringSubviewToFront(page.get());
    } else {
        // The page is a child of the top-level view but takes its edges from the courseware, so
        // the pane has to sit somewhere below that same view for the constraints to hold.
        auto courseware = coursewareView();
        page->mas_remakeConstraints([&](MASConstraintMaker& make) { make.edges().equalTo(courseware); });
    }
}

// Works for either host, because leaving the superview does not depend on which one was chosen
// when the page loaded.
void QVTDocumentViewController::classInteractionRemove() {
    auto vm = documentVM();
    auto page = vm ? vm->existingInteractionPage(kClassInPage) : nullptr;
    if (auto v = page ? page->view() : nullptr) v->removeFromSuperview();
}

void QVTDocumentViewController::randomRollStudentInteractionDidLoad() {
    auto vm = documentVM();
    auto card = vm ? vm->interactionPage(kRollCallPage) : nullptr;
    auto cardView = card ? card->view() : nullptr;
    auto root = isViewLoaded() ? view() : nullptr;
    auto parent = root ? root->superview() : nullptr;
    // Out of a view hierarchy the card has no place to go.
    if (!cardView || !parent) return;
    // The range lets the card move within the pane's area in window coordinates.
    // documentFullScreenForPanableView sets it again when the pane changes size.
    if (auto range = paneFrameInWindow()) card->setMovingRange(*range);
    // The card becomes a sibling of the pane's root view, not a child, and ends up in front of it.
    parent->insertSubview(cardView, 0);
    parent->bringSubviewToFront(cardView.get());
    cardView->setUserInteractionEnabled(true);
    const CGSize size = isPad() ? kRollCallCardPad : kRollCallCardPhone;
    // The size is set first and the centre after it, which replaces the zero origin. In a parent
    // of 1000 by 600 the card's centre lands at (500, 300); in the reverse order the card would
    // sit in the corner.
    cardView->setFrame({{0, 0}, size});
    const CGRect b = parent->bounds();
    cardView->setCenter({b.midX(), b.midY()});
}

// The highlight is closed even when no card exists, because the room may be highlighting a student
// independently of the card's view. The card is looked up and detached before the view model's
// reference is cleared.
void QVTDocumentViewController::randomRollStudentInteractionRemoveForTeacher(bool forTeacher) {
    auto vm = documentVM();
    auto card = vm ? vm->existingInteractionPage(kRollCallPage) : nullptr;
    if (auto v = card ? card->view() : nullptr) v->removeFromSuperview();
    if (forTeacher && vm) vm->setRandomRollStudentInteractionView(nullptr);
    if (auto d = delegate.lock()) d->documentVCCloseHighLight();
}

}  // namespace qvt
