/*
 * Translates document events into whiteboard area operations, using the document id as the area
 * id. Each handler locks the weakly held whiteboard target first and does nothing beyond logging
 * once that target is gone. Behaviour splits on isSingleDocument: with one shared area, loading or
 * switching re-points it at the document, and page turns count only for the document it shows;
 * otherwise page turns and closing act on the document's own area. Errors returned by the target
 * are not passed on.
 */
#include "LiveCore/Component/Doodle/QVTDoodleSyncManager.h"

#include "Base/Logging/Log.h"
#include "LiveCore/QVTLiveServices.h"

namespace qvt {

namespace {

// Returns a reference, so the fallback for a null document is a static string that outlives the
// call. This lets the handlers log and look up ids without a null check of their own.
const std::string& idOf(const QVTDocumentModel* d) {
    static const std::string none;
    return d ? d->documentId : none;
}
const std::string& nameOf(const QVTDocumentModel* d) {
    static const std::string none;
    return d ? d->documentName : none;
}
// Video and audio documents do not take over the shared area, which keeps showing what it showed
// before.
bool isMedia(const QVTDocumentModel* d) {
    return d && (d->documentType == QVTDocumentTypeVideo || d->documentType == QVTDocumentTypeAudio);
}

}  // namespace

// make_shared needs a public constructor; the private Token type steers callers to this factory
// instead.
std::shared_ptr<QVTDoodleSyncManager> QVTDoodleSyncManager::initWithDoodleVM(
    const std::shared_ptr<QVTDoodleSyncTarget>& doodleVM, const std::shared_ptr<QVTDocumentVM>& documentVM,
    std::shared_ptr<QVTLiveCoreLogger> logger) {
    return std::make_shared<QVTDoodleSyncManager>(Token{}, doodleVM, documentVM, std::move(logger));
}

// Both view models are kept as weak pointers, so this object does not prolong their lives; only
// the logger is owned.
QVTDoodleSyncManager::QVTDoodleSyncManager(Token, const std::shared_ptr<QVTDoodleSyncTarget>& doodleVM,
                                           const std::shared_ptr<QVTDocumentVM>& documentVM,
                                           std::shared_ptr<QVTLiveCoreLogger> logger)
    : doodleVM_(doodleVM), documentVM_(documentVM), logger_(std::move(logger)) {}

void QVTDoodleSyncManager::documentDidScroll(const QVTDocumentModel* document, CGPoint offset) {
    QVT_LOG_INFO(logger_, "课件滚动 document:{} document:{} didScroll:{{{}, {}}}", nameOf(document), idOf(document),
                 offset.x, offset.y);
    if (auto vm = doodleVM()) vm->scrollDoodleArea(idOf(document), offset);
}

void QVTDoodleSyncManager::documentHeightChange(const QVTDocumentModel* document, double height) {
    QVT_LOG_INFO(logger_, "课件高度改变 document:{} document:{} heightChange:{:f}", nameOf(document), idOf(document),
                 height);
    auto vm = doodleVM();
    if (!vm) return;
    std::optional<QVTError> error;
    // The setter takes a whole size, so the current width is read first and kept: 800x600 with a
    // new height of 900 becomes 800x900. If the read fails there is no width to keep, and the area
    // is left alone.
    const CGSize size = vm->getDoodleAreaContentSize(idOf(document), &error);
    if (!error) vm->setDoodleAreaContentSize(idOf(document), CGSize{size.width, height});
}

void QVTDoodleSyncManager::documentSizeChange(const QVTDocumentModel* document, CGSize size) {
    QVT_LOG_INFO(logger_, "document:{} document:{} size changed:{{{}, {}}}", nameOf(document), idOf(document), size.width,
                 size.height);
    if (auto vm = doodleVM()) vm->setDoodleAreaContentSize(idOf(document), size);
}

void QVTDoodleSyncManager::documentDidChangePage(const QVTDocumentModel* document, std::int64_t page,
                                                 std::int64_t step) {
    QVT_LOG_INFO(logger_, "课件翻页 document:{} document:{} didChangePage:{} step:{}", nameOf(document), idOf(document),
                 page, step);
    auto vm = doodleVM();
    if (!vm) return;
    // The shared area follows only the document it shows.
    if (vm->isSingleDocument() && vm->documentDoodleAreaId() != idOf(document)) return;
    // A negative page is sent as page 0, so -1 does not wrap to a huge unsigned number.
    vm->setDoodleAreaPageId(idOf(document), areaPage(page));
}

void QVTDoodleSyncManager::documentWillLoad(const QVTDocumentModel* document) {
    QVT_LOG_INFO(logger_, "课件开始加载 documentWillLoad:{} document:{} documentPage:{}", nameOf(document),
                 idOf(document), document ? document->pageIndex : 0);
    auto vm = doodleVM();
    // With separate areas, loading changes nothing on the whiteboard. The null test also guards
    // the direct reads of document below.
    if (!vm || !document || !vm->isSingleDocument() || isMedia(document)) return;
    vm->setDocumentDoodleAreaId(document->documentId, areaPage(document->pageIndex));
    // Comes after the area has been given its new document and page, so the cached drawing is
    // requested for those and not for the previous ones.
    vm->showCachedDoodleDataIfNeeded();
}

// Applies in both area modes and does not move the shared area; loading or switching does that.
void QVTDoodleSyncManager::documentWillOpen(const std::string& documentId) {
    if (auto vm = doodleVM()) vm->setWhiteboardCurrentDocumentId(documentId);
}

// Same conditions as documentWillLoad, but without asking for cached drawings.
void QVTDoodleSyncManager::currentDocumentChange(const QVTDocumentModel* document) {
    QVT_LOG_INFO(logger_, "课件切换 currentDocumentChange:{} document:{} documentPage:{}", nameOf(document),
                 idOf(document), document ? document->pageIndex : 0);
    auto vm = doodleVM();
    if (!vm || !document || !vm->isSingleDocument() || isMedia(document)) return;
    vm->setDocumentDoodleAreaId(document->documentId, areaPage(document->pageIndex));
}

void QVTDoodleSyncManager::documentDidClose(const QVTDocumentModel* document) {
    QVT_LOG_INFO(logger_, "课件关闭 documentDidClose:{} document:{} documentPage:{}", nameOf(document), idOf(document),
                 document ? document->pageIndex : 0);
    auto vm = doodleVM();
    if (!vm) return;
    // Runs in both modes and before the area is destroyed, while there is still an area to clear.
    vm->clearAllLinesInDoodleArea(idOf(document));
    // If the shared area shows B when A closes, A's lines are cleared and the area stays on B.
    if (!vm->isSingleDocument()) vm->destoryDoodleArea(idOf(document));
    // The shared area must not go on showing the page of a document that is gone.
    else if (vm->documentDoodleAreaId() == idOf(document)) vm->leaveDocumentDoodleAreaDocument(idOf(document));
}

}  // namespace qvt
