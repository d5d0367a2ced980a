/*
 * Spreads the callbacks of the doodle and document view models to many receivers, with one proxy
 * class per delegate type. The view model calls an override, which names the same delegate member
 * through the alias D and passes its arguments to the base's forward. The classes add no state and
 * no filtering of their own. A method added to a delegate therefore needs an override here to
 * reach the panes.
 */
#pragma once

// The room screen's fan-out proxies: each stands as the one delegate of a view model and hands every
// call to any number of panes (listeners or per-operation signals). The screen installs them; panes
// subscribe.

#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "Platform/Reactive/DelegateProxy.h"

namespace qvt {

class QVTDoodleVMDelegateProxy final : public DelegateProxy<QVTDoodleVMDelegate> {
    using D = QVTDoodleVMDelegate;

public:
    // The member named in the template argument must match the override. The count callbacks share
    // one signature, so naming the wrong one would still compile and deliver the wrong event.
    void doodleAreaRevocableCountChange(const std::string& a, std::uint64_t n) override {
        forward<&D::doodleAreaRevocableCountChange>(a, n);
    }
    void doodleAreaUnRevocableCountChange(const std::string& a, std::uint64_t n) override {
        forward<&D::doodleAreaUnRevocableCountChange>(a, n);
    }
    // The bytes and the number after them go on as received; this override neither decodes nor
    // copies them.
    void doodleAreaUpdataData(const std::string& a, const DoodleBytes& d, std::uint32_t o) override {
        forward<&D::doodleAreaUpdataData>(a, d, o);
    }
    void doodleAreaUpdataPointObject(const std::string& a, const QVTDoodlePointObject& p, std::uint32_t o) override {
        forward<&D::doodleAreaUpdataPointObject>(a, p, o);
    }
    void doodleAreaDidSync(const std::string& a) override { forward<&D::doodleAreaDidSync>(a); }
    void doodleAreaCurrentPageLineCountChange(const std::string& a, std::uint64_t n) override {
        forward<&D::doodleAreaCurrentPageLineCountChange>(a, n);
    }
    // The two touch callbacks carry one number and no string, unlike the rest of this class, so a
    // receiver can't read from the call itself which area was touched.
    void doodleAreaInTouchBeginWithOperaUId(std::uint64_t u) override { forward<&D::doodleAreaInTouchBeginWithOperaUId>(u); }
    void doodleAreaInTouchEndWithOperaUId(std::uint64_t u) override { forward<&D::doodleAreaInTouchEndWithOperaUId>(u); }
    void doodleAreaAllLineCountChange(const std::string& a, std::uint64_t n) override {
        forward<&D::doodleAreaAllLineCountChange>(a, n);
    }
    void doodleAreaContentSizeChange(const std::string& a, CGSize s) override { forward<&D::doodleAreaContentSizeChange>(a, s); }
    void doodleAreaContentOffsetChange(const std::string& a, CGPoint p) override {
        forward<&D::doodleAreaContentOffsetChange>(a, p);
    }
    void doodleAreaOpenTriangleWithPointList(const std::string& a, const std::vector<QVTPointPtr>& points,
                                             double angle) override {
        forward<&D::doodleAreaOpenTriangleWithPointList>(a, points, angle);
    }
};

// Kept apart from QVTDoodleVMDelegateProxy because it implements another delegate type; a pane
// that needs both kinds of event subscribes to both proxies.
class QVTDoodleVMDocumentDelegateProxy final : public DelegateProxy<QVTDoodleVMDocumentDelegate> {
    using D = QVTDoodleVMDocumentDelegate;

public:
    void documentDoodleAreaUpdateDoodleAreaId(const std::string& id) override {
        forward<&D::documentDoodleAreaUpdateDoodleAreaId>(id);
    }
    // The area id and the page id come in separate calls, so a pane that needs the pair has to
    // remember the last value of each.
    void documentDoodleAreaUpdateDoodlePageId(std::uint64_t page) override {
        forward<&D::documentDoodleAreaUpdateDoodlePageId>(page);
    }
};

// Relays the question bank's loading, closing, start, stop and submission events. The will and did
// calls are independent here: this class does not pair them or remember which have been made, so a
// pane that needs the current state must track it.
class QVTDocumentVMQuestionBankDelegateProxy final : public DelegateProxy<QVTDocumentVMQuestionBankDelegate> {
    using D = QVTDocumentVMQuestionBankDelegate;

public:
    void questionBankWillLoad() override { forward<&D::questionBankWillLoad>(); }
    // A load with an error and one without come through this same call, so a receiver must test
    // the optional before reading it.
    void questionBankDidLoad(const std::optional<QVTError>& e) override { forward<&D::questionBankDidLoad>(e); }
    void questionBankWillCloseReason(std::uint64_t r) override { forward<&D::questionBankWillCloseReason>(r); }
    void questionBankDidClose() override { forward<&D::questionBankDidClose>(); }
    // The view travels as a shared pointer, so a pane that stores a copy keeps the view alive
    // until it lets go.
    void questionBankStart(const std::shared_ptr<UIView>& v, bool isNew) override {
        forward<&D::questionBankStart>(v, isNew);
    }
    void questionBankStop() override { forward<&D::questionBankStop>(); }
    // Carries a JSON value of any kind, while the submit and window calls carry an object; a
    // receiver must check the kind before reading members.
    void questionBankRereport(const boost::json::value& v) override { forward<&D::questionBankRereport>(v); }
    void questionBankSubmitQuestion(const boost::json::object& o) override {
        forward<&D::questionBankSubmitQuestion>(o);
    }
    void questionBankSubmitFailed(const QVTError& e) override { forward<&D::questionBankSubmitFailed>(e); }
    void questionBankChangeFrame(CGSize s) override { forward<&D::questionBankChangeFrame>(s); }
    void questionBankShowWindow(const boost::json::object& o) override { forward<&D::questionBankShowWindow>(o); }
    void questionBankAddScore(std::int64_t s) override { forward<&D::questionBankAddScore>(s); }
    void questionBankWithUrlString(const std::string& u) override { forward<&D::questionBankWithUrlString>(u); }
};

// Relays interaction events in four separate families: new, plain, class and random roll. Nothing
// here turns one family's event into another's, so a pane that follows several must subscribe to
// each, and to its load and remove calls separately.
class QVTDocumentVMInteractionDelegateProxy final : public DelegateProxy<QVTDocumentVMInteractionDelegate> {
    using D = QVTDocumentVMInteractionDelegate;

public:
    void newInteractionWillDidLoad() override { forward<&D::newInteractionWillDidLoad>(); }
    void newInteractionDidLoad() override { forward<&D::newInteractionDidLoad>(); }
    void newInteractionWillRemove() override { forward<&D::newInteractionWillRemove>(); }
    void interactionDidLoad() override { forward<&D::interactionDidLoad>(); }
    void interactionWillRemove() override { forward<&D::interactionWillRemove>(); }
    void classInteractionDidLoad() override { forward<&D::classInteractionDidLoad>(); }
    void classInteractionRemove() override { forward<&D::classInteractionRemove>(); }
    void randomRollStudentInteractionDidLoad() override { forward<&D::randomRollStudentInteractionDidLoad>(); }
    void randomRollStudentInteractionRemoveForTeacher(bool t) override {
        forward<&D::randomRollStudentInteractionRemoveForTeacher>(t);
    }
    void randomRollStudentInteractionCloseHighLight() override {
        forward<&D::randomRollStudentInteractionCloseHighLight>();
    }
    // The user comes as unparsed JSON, so each receiver has to read and check it for itself.
    void randomRollStudentInteractionScrollToUser(const boost::json::value& u) override {
        forward<&D::randomRollStudentInteractionScrollToUser>(u);
    }
    // Returns nothing, like every callback here, which lets one call go to several panes; an
    // answer has to travel another way.
    void requestLargeClassScore() override { forward<&D::requestLargeClassScore>(); }
    void documentRedPacketAward(const boost::json::object& o) override { forward<&D::documentRedPacketAward>(o); }
};

}  // namespace qvt
