#pragma once

// Keeps the whiteboard in step with the documents: the document view model tells it each document
// event (loading, becoming current, page turns, scrolling, size, closing) and it turns each into
// operations on the whiteboard areas, with the document's id as the area id.

#include "LiveCore/Model/DocumentModel.h"
#include "Platform/Graphics/Geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qvt {

class QVTLiveCoreLogger;

class QVTDocumentVM;

// The whiteboard view model's operations the sync manager uses (QVTDoodleVM answers them). Errors
// are dropped by the sync manager: an event no area answers to does nothing.
class QVTDoodleSyncTarget {
public:
    virtual ~QVTDoodleSyncTarget() = default;
    // A document area exists: every document shares it.
    virtual bool isSingleDocument() const = 0;
    virtual std::string documentDoodleAreaId() const = 0;
    virtual void setDocumentDoodleAreaId(const std::string& areaId, std::uint64_t pageId) = 0;
    virtual void showCachedDoodleDataIfNeeded() = 0;
    virtual std::optional<QVTError> scrollDoodleArea(const std::string& areaId, CGPoint offset) = 0;
    virtual CGSize getDoodleAreaContentSize(const std::string& areaId, std::optional<QVTError>* error) = 0;
    virtual std::optional<QVTError> setDoodleAreaContentSize(const std::string& areaId, CGSize size) = 0;
    virtual std::optional<QVTError> setDoodleAreaPageId(const std::string& areaId, std::uint64_t pageId) = 0;
    virtual std::optional<QVTError> clearAllLinesInDoodleArea(const std::string& areaId) = 0;
    virtual std::optional<QVTError> destoryDoodleArea(const std::string& areaId) = 0;
    // The document the shared area shows was closed: the area shows no document page any more.
    virtual void leaveDocumentDoodleAreaDocument(const std::string& areaId) = 0;
    // The teacher opened this document: the whiteboard's re-sync requests are for it.
    virtual void setWhiteboardCurrentDocumentId(const std::string& documentId) = 0;
};

class QVTDoodleSyncManager {
    struct Token {};

public:
    static std::shared_ptr<QVTDoodleSyncManager> initWithDoodleVM(const std::shared_ptr<QVTDoodleSyncTarget>& doodleVM,
                                                                  const std::shared_ptr<QVTDocumentVM>& documentVM,
                                                                  std::shared_ptr<QVTLiveCoreLogger> logger);
    QVTDoodleSyncManager(Token, const std::shared_ptr<QVTDoodleSyncTarget>& doodleVM,
                         const std::shared_ptr<QVTDocumentVM>& documentVM, std::shared_ptr<QVTLiveCoreLogger> logger);

    std::shared_ptr<QVTDoodleSyncTarget> doodleVM() const { return doodleVM_.lock(); }
    std::shared_ptr<QVTDocumentVM> documentVM() const { return documentVM_.lock(); }

    void documentDidScroll(const QVTDocumentModel* document, CGPoint offset);
    void documentHeightChange(const QVTDocumentModel* document, double height);
    void documentSizeChange(const QVTDocumentModel* document, CGSize size);
    // The step is not used: a whiteboard page belongs to a document page.
    void documentDidChangePage(const QVTDocumentModel* document, std::int64_t page, std::int64_t step);
    void documentWillLoad(const QVTDocumentModel* document);
    // The teacher's open-document command names this document.
    void documentWillOpen(const std::string& documentId);
    void currentDocumentChange(const QVTDocumentModel* document);
    void documentDidClose(const QVTDocumentModel* document);

    // Page numbers travel as unsigned values to the areas; a negative page is page 0.
    static std::uint64_t areaPage(std::int64_t page) { return page < 0 ? 0 : static_cast<std::uint64_t>(page); }

private:
    std::weak_ptr<QVTDoodleSyncTarget> doodleVM_;
    std::weak_ptr<QVTDocumentVM> documentVM_;
    std::shared_ptr<QVTLiveCoreLogger> logger_;
};

}  // namespace qvt
