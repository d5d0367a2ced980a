#pragma once

// One open document of a class (its kind, page, step, scroll, URLs and courseware), the page-turn
// permission value and the document error table.

#include "Base/Core/QVTError.h"
#include "Platform/Graphics/Geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTDocumentView;
class QVTDocumentCourseWare;

// Document kinds in the view model's numbering.
enum QVTDocumentType : std::uint64_t {
    QVTDocumentTypeUnknown = 0,
    QVTDocumentTypePicture = 3,
    QVTDocumentTypeWhiteboard = 4,
    QVTDocumentTypeStream = 5,
    QVTDocumentTypeVideo = 7,
    QVTDocumentTypeAudio = 8,
};

// Web pages, slides and rendered PDFs: 1, 2, 5, 6 and 9.
bool QVTIsWebDocumentType(std::uint64_t type);

class QVTDocumentModel {
    struct Token {};

public:
    QVTDocumentModel(Token, std::string documentId, std::string documentName, std::uint64_t documentType);
    static std::shared_ptr<QVTDocumentModel> initWithDocumentId(std::string documentId, std::string documentName,
                                                                std::uint64_t documentType);

    std::string documentName;
    std::string documentId;
    std::uint64_t documentType = 0;
    std::int64_t backUpIndex = 0;
    // Parsed web addresses (http or https); a local copy is a file URL the offline cache made.
    std::optional<std::string> url;
    std::optional<std::string> offlineUrl;
    std::vector<std::string> backUpUrls;
    double startTime = 0;  // clock seconds when the courseware was made
    std::int64_t pageIndex = 0;
    std::int64_t stepIndex = 0;
    CGPoint offset{};
    double documentHeight = 0;
    bool playing = false;
    std::int64_t totalPage = 0;

    bool isPlaying() const { return playing; }

    // The container view, made on first read (the view model's library makes it).
    std::shared_ptr<QVTDocumentView> documentModelView();
    // Stores the courseware and hangs its view into the container, under the whiteboard's host view.
    void setCourseWare(std::shared_ptr<QVTDocumentCourseWare> courseWare);
    const std::shared_ptr<QVTDocumentCourseWare>& courseWare() const { return courseWare_; }

private:
    std::shared_ptr<QVTDocumentView> view_;
    std::shared_ptr<QVTDocumentCourseWare> courseWare_;
};

using QVTDocumentModelPtr = std::shared_ptr<QVTDocumentModel>;

// What the teacher lets the student do with a web document's pages.
struct QVTAuthorizeChangePageModel {
    std::int64_t docMaxPage = 0;
    std::uint64_t currentDocPage = 0;
    bool docAuthorize = false;

    bool isDocAuthorize() const { return docAuthorize; }
    // Pages may be turned exactly when the status is "start".
    static QVTAuthorizeChangePageModel initWithStatus(const std::string& status, std::int64_t docMaxPage,
                                                      std::uint64_t currentDocPage);
};

// Document error codes (domain "com.nimbo.QVTLiveCore.DocumentViewModel").
enum QVTDocumentErrorCode : std::uint64_t {
    QVTDocumentErrorBlankId = 1,
    QVTDocumentErrorIdExists = 2,
    QVTDocumentErrorBlankUrl = 3,
    QVTDocumentErrorUnknownType = 4,
    QVTDocumentErrorWrongType = 5,
    QVTDocumentErrorNoDocument = 6,
    QVTDocumentErrorUnknown = 7,
};

QVTError documentErrorWithCode(std::uint64_t code);
// The code's text; the empty text outside 1 to 7.
std::string doc_errorDescriptionWithCode(std::uint64_t code);

}  // namespace qvt
