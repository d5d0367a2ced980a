#pragma once

// Keeps the whiteboard in step with the documents: which document page the whiteboard shows, and
// which pages of which documents have whiteboard pages ("document:<id>_page:<n>").

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace qvt {

class QVTDocumentVM;
class QVTDoodleVM;

class QVTDoodleSyncManager {
    struct Token {};

public:
    static std::shared_ptr<QVTDoodleSyncManager> initWithDoodleVM(const std::shared_ptr<QVTDoodleVM>& doodleVM,
                                                                  const std::shared_ptr<QVTDocumentVM>& documentVM);
    QVTDoodleSyncManager(Token, const std::shared_ptr<QVTDoodleVM>& doodleVM,
                         const std::shared_ptr<QVTDocumentVM>& documentVM);

    std::shared_ptr<QVTDoodleVM> doodleVM() const { return doodleVM_.lock(); }
    std::shared_ptr<QVTDocumentVM> documentVM() const { return documentVM_.lock(); }

    // The whiteboard page key of a document page.
    static std::string pageKey(const std::string& documentId, std::int64_t page);

    // A document shows another page: the whiteboard shows that page's lines.
    void documentDidChangePage(const std::string& documentId, std::int64_t page);
    // The document is gone, and its whiteboard pages with it.
    void documentDidRemove(const std::string& documentId);
    void removeAllDocuments();

    // Told each page change (the whiteboard's document area follows it).
    std::function<void(const std::string& documentId, std::int32_t page)> onPageChange;

    const std::optional<std::string>& currentPageKey() const { return currentPageKey_; }
    const std::set<std::string>& pageKeys() const { return pageKeys_; }

private:
    std::weak_ptr<QVTDoodleVM> doodleVM_;
    std::weak_ptr<QVTDocumentVM> documentVM_;
    std::optional<std::string> currentPageKey_;
    std::set<std::string> pageKeys_;
};

}  // namespace qvt
