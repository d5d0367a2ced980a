#pragma once

// The lines of one whiteboard area: every registered line, filed by page, the current page, per-page
// undo and redo lists of the local user's own lines, shown-line counts and redraw rectangles.

#include "DoodleSDK/Model/QVTLineObject.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace qvt {

class QVTDoodleViewModelDelegate {
public:
    virtual ~QVTDoodleViewModelDelegate() = default;
    virtual void revocableChanged(std::uint64_t) {}
    virtual void unRevocableChanged(std::uint64_t) {}
    virtual void allLineCountChange(std::uint64_t) {}
    virtual void currentPageLineCountChange(std::uint64_t) {}
};

// Update options of a line.
enum QVTDoodleUpdateOption : std::uint32_t {
    kQVTUpdateLocalPoints = 1,
    kQVTUpdateRemotePoints = 2,
    kQVTUpdateWhole = 4,
    kQVTUpdateFlag = 8,
    kQVTUpdateZoomMove = 16,
    kQVTUpdateToTop = 32,
};

class QVTDoodleViewModel {
public:
    using LineList = std::vector<QVTLinePtr>;
    using ListPtr = std::shared_ptr<LineList>;

    QVTDoodleViewModel();

    // Registers a line. A second line under a key already registered takes the first one's place in
    // every list (a repeated packet must not leave a twin that undo, delete and clear cannot find);
    // adding the very same line again changes nothing.
    void addLine(const QVTLinePtr& line);
    void removeLine(const QVTLinePtr& line);
    QVTLinePtr lineObjectForKey(const std::string& key) const;
    LineList getLinesWithDocument(const std::string& document, std::int32_t pageId) const;
    void moveLineToEnd(const QVTLinePtr& line);
    void clearLinesOfDocument(const std::string& document, std::int32_t pageId);
    void clearLinesOfDocument(const std::string& document);
    void removeAllCachedObject();
    void destroy();

    void setCurrentDocumentID(const std::string& document, std::int32_t pageId);

    QVTLinePtr revoke();
    QVTLinePtr unrevoke();
    std::uint64_t revocableCount() const { return currentRevocable_ ? currentRevocable_->size() : 0; }
    std::uint64_t unRevocableCount() const { return currentRevoked_ ? currentRevoked_->size() : 0; }
    bool revocable() const { return revocableCount() > 0; }
    bool unRevocable() const { return unRevocableCount() > 0; }
    void addRevokeLine(const QVTLinePtr& line);
    void deleteRevokeUnrevokeLine(const QVTLinePtr& line);
    void deleteAllRevokedLines();

    void setAllShowLineCounts(std::uint64_t count);
    void setCurrentPageShowLineCounts(std::uint64_t count);
    static std::uint64_t calculateShowLinesWithArray(const LineList& lines);
    std::uint64_t allShowLineCounts() const { return allShowLineCounts_; }
    std::uint64_t currentPageShowLineCounts() const { return currentPageShowLineCounts_; }

    // Recomputes the line's redraw rectangle (content coordinates) after an update; answers the
    // rectangle to invalidate: the union of the old and the new one, so a replaced line leaves no ghost.
    CGRect updateDrawRectOfLineObject(const QVTLinePtr& line, std::uint32_t option, CGRect drawViewRect);
    void addSquareViewOfLineObject(const QVTLinePtr& record, CGRect drawViewRect);
    void addCompassViewOfLineObject(const QVTLinePtr& record, CGRect drawViewRect);

    const LineList& allLines() const { return allLines_; }
    const LineList& currentDocumentPageLines() const { return *currentPageLines_; }
    const std::string& currentDocument() const { return currentDocument_; }
    std::int32_t currentPage() const { return currentPage_; }
    const std::set<std::string>& documents() const { return documents_; }

    std::int32_t penColor = 0;
    std::int32_t penWidth = 0;
    std::int32_t currentStrokeID = 0;
    std::int32_t currentUserID = 0;
    std::weak_ptr<QVTDoodleViewModelDelegate> delegate;

private:
    ListPtr pageList(std::map<std::string, ListPtr>& map, const std::string& key, bool create);
    void sendRevocable();
    void sendUnRevocable();
    void recount();
    void replaceEverywhere(const QVTLinePtr& old, const QVTLinePtr& line);

    LineList allLines_;
    std::unordered_map<std::string, QVTLinePtr> keyNameLineMap_;
    std::map<std::string, ListPtr> documentPageLinesMap_;
    std::map<std::string, ListPtr> revocableLinesMap_;
    std::map<std::string, ListPtr> revokedLinesMap_;
    ListPtr currentPageLines_;
    ListPtr currentRevocable_;
    ListPtr currentRevoked_;
    std::string currentDocument_;
    std::int32_t currentPage_ = 0;
    std::set<std::string> documents_;
    std::uint64_t allShowLineCounts_ = 0;
    std::uint64_t currentPageShowLineCounts_ = 0;
};

// Barb ends of an arrow from tail to head, `length` long at 30° either side of the shaft.
std::pair<CGPoint, CGPoint> QVTArrowBarbs(CGPoint tail, CGPoint head, double length);

}  // namespace qvt
