#pragma once

// The courseware kinds of the courseware module (web page, picture, blank board, audio/video) as
// the document view model drives them.

#include "CourseWareSDK/QVTCourseWareFactory.h"
#include "Interact/InteractBase/ZRQVTInteractionView.h"
#include "QuestionBankSDK/QVTQuestionBank.h"
#include "LiveCore/ViewModel/Document/QVTDocumentCourseWare.h"

#include <memory>

namespace qvt {

class QVTDocumentCourseWareKinds final : public QVTDocumentCourseWareFactory {
public:
    // A web page's bridge answers the main frame of its own addresses' origins and of `extraOrigins`
    // (the offline server, a test's own service) only.
    explicit QVTDocumentCourseWareKinds(QVTCourseWareServices services = {}, std::vector<std::string> extraOrigins = {});
    std::shared_ptr<QVTDocumentCourseWare> makeCourseWare(QVTCourseWareKind kind) override;
    // The quiz page of the question bank module (its settings: allowed origins, language).
    std::shared_ptr<QVTDocumentQuestionBank> makeQuestionBank() override;
    QVTQuestionBankSettings questionBankSettings;
    // The interaction pages of the interaction module, for this room, user and environment.
    std::shared_ptr<QVTDocumentInteractionView> makeInteractionView(std::uint64_t kind) override;
    QVTRoomInfo interactRoom;
    QVTUser interactUser;
    std::uint64_t interactEnv = 0;
    ZRQVTInteractSettings interactSettings;

private:
    QVTCourseWareServices services_;
    std::vector<std::string> extraOrigins_;
    std::shared_ptr<QVTCourseWareFactory> kinds_;
};

}  // namespace qvt
