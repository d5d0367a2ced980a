#include "LiveCore/Component/Doodle/QVTDoodleSyncManager.h"

#include "Base/Logging/Log.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace qvt {

std::shared_ptr<QVTDoodleSyncManager> QVTDoodleSyncManager::initWithDoodleVM(
    const std::shared_ptr<QVTDoodleVM>& doodleVM, const std::shared_ptr<QVTDocumentVM>& documentVM) {
    return std::make_shared<QVTDoodleSyncManager>(Token{}, doodleVM, documentVM);
}

QVTDoodleSyncManager::QVTDoodleSyncManager(Token, const std::shared_ptr<QVTDoodleVM>& doodleVM,
                                           const std::shared_ptr<QVTDocumentVM>& documentVM)
    : doodleVM_(doodleVM), documentVM_(documentVM) {}

std::string QVTDoodleSyncManager::pageKey(const std::string& documentId, std::int64_t page) {
    return fmt::format("document:{}_page:{}", documentId, page);
}

void QVTDoodleSyncManager::documentDidChangePage(const std::string& documentId, std::int64_t page) {
    currentPageKey_ = pageKey(documentId, page);
    pageKeys_.insert(*currentPageKey_);
    QVT_LOG_INFO(QVTDoodleLogger::sharedLogger(), "doodle page {}", *currentPageKey_);
    if (onPageChange) {
        // Page numbers travel as 32-bit values on the whiteboard channel.
        const auto clamped = std::clamp<std::int64_t>(page, 0, std::numeric_limits<std::int32_t>::max());
        onPageChange(documentId, static_cast<std::int32_t>(clamped));
    }
}

void QVTDoodleSyncManager::documentDidRemove(const std::string& documentId) {
    const std::string prefix = fmt::format("document:{}_page:", documentId);
    std::erase_if(pageKeys_, [&](const std::string& key) { return key.starts_with(prefix); });
    if (currentPageKey_ && currentPageKey_->starts_with(prefix)) currentPageKey_.reset();
}

void QVTDoodleSyncManager::removeAllDocuments() {
    pageKeys_.clear();
    currentPageKey_.reset();
}

}  // namespace qvt
