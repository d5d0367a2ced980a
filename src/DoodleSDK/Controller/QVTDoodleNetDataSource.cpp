/*
 * Turns messages from the server into changes on the registered drawing areas. Laser messages move
 * a pointer label, dynamic messages apply one command to existing or new lines, and static
 * messages deliver the stored lines of a page, possibly in several packets. Lines are matched by
 * key, and the areas hold them; this object keeps weak pointers to the areas, the user names
 * learned so far, and the pages whose next answer must replace their content. For such a page
 * expectFullPage() has to run before the request is sent, because it records which local strokes
 * the answer can already contain.
 */
#include "DoodleSDK/Controller/QVTDoodleNetDataSource.h"

#include "Base/Core/StringUtils.h"
#include "Base/Logging/Log.h"
#include "DoodleSDK/Model/QVTDoodleViewModel.h"

#include <algorithm>
#include <cmath>

#define WB_LOG_INFO(...) QVT_LOG_INFO(::qvt::QVTDoodleLogger::sharedLogger(), __VA_ARGS__)

namespace qvt {

QVTDoodleNetDataSource::QVTDoodleNetDataSource(std::int32_t userId, std::string userName,
                                               std::weak_ptr<QVTDoodleDataRequestDelegate> request,
                                               std::shared_ptr<const QVTDoodleRoleProvider> roles)
    : QVTDoodleDataSource(userId, std::move(userName), std::move(request)), roles_(std::move(roles)) {
    userIdNames.reserve(6);
}

// Unregistering first means that an area registered twice is still notified once; it just moves to
// the end of the list.
void QVTDoodleNetDataSource::registerDelegate(const std::shared_ptr<QVTDoodleDataSourceDelegate>& area) {
    unregisterDelegate(area.get());
    delegates_.push_back(area);
}

// Also drops areas that have expired. An area already in its destructor can no longer be locked,
// so it is removed as expired rather than by address.
void QVTDoodleNetDataSource::unregisterDelegate(const QVTDoodleDataSourceDelegate* area) {
    std::erase_if(delegates_, [area](const auto& w) {
        auto a = w.lock();
        return !a || a.get() == area;
    });
}

// A snapshot of strong pointers: an area may register, unregister or go away during a callback
// without disturbing the caller's loop.
std::vector<std::shared_ptr<QVTDoodleDataSourceDelegate>> QVTDoodleNetDataSource::areas() const {
    std::vector<std::shared_ptr<QVTDoodleDataSourceDelegate>> out;
    for (const auto& w : delegates_)
        if (auto a = w.lock()) out.push_back(std::move(a));
    return out;
}

// Asks for the page the area now shows. Nothing is cleared, so the answer is merged into the lines
// already there unless expectFullPage() marked the page.
void QVTDoodleNetDataSource::delegateDocumentChanged(QVTDoodleDataSourceDelegate& area) {
    if (auto request = dataRequestDelegate.lock())
        request->requestStaticDoodleWithPageTypeId(area.currentDocument(), area.currentPage(), -1);
}

// Remembers the keys of the local user's lines present at the time of the request, taken from each
// area holding the document. A second call for the same page replaces the record, so an answer
// that was still being counted starts over.
void QVTDoodleNetDataSource::expectFullPage(const std::string& document, std::int32_t pageId) {
    FullPage page;
    for (const auto& area : areas())
        if (area->containDocument(document))
            for (const auto& line : ownLinesSince(*area, document, pageId, {})) page.ownLinesAsked.insert(line->keyName());
    fullPages_[QVTDocumentPageLineMapKey(document, pageId)] = std::move(page);
}

// Picks the local user's lines on one page whose keys are not in asked. With an empty set that is
// every such line; with the set from expectFullPage() it is what was drawn since. If 1 and 2
// existed at the request and 3 was drawn later, 3 is returned.
std::vector<QVTLinePtr> QVTDoodleNetDataSource::ownLinesSince(QVTDoodleDataSourceDelegate& area,
                                                              const std::string& document, std::int32_t pageId,
                                                              const std::set<std::string>& asked) const {
    std::vector<QVTLinePtr> own;
    for (const auto& line : area.allLines())
        if (line && line->userId == userId && line->pageTypeId == document && line->pageId == pageId &&
            !asked.contains(line->keyName()))
            own.push_back(line);
    return own;
}

void QVTDoodleNetDataSource::doodleLaserNoti(const DoodleLaserMessageNoti& m) {
    const auto& d = m.mouseMoveData;
    const std::int32_t t = d.strokeType;
    // Names are learned from messages of type 1 and reused for the pointer and pen labels. This
    // comes before the width test, so a name is kept even if the position cannot be used.
    if (t == 1 && !qvt_isBlankString(d.userId) && !qvt_isBlankString(d.userName)) userIdNames[d.userId] = d.userName;
    // A pointer on a board of no width cannot be placed.
    if (d.doodleBoardWidth <= 0) return;
    // Hidden is the starting point: an unknown type, a message with show off, or a type 2 point
    // with a NaN coordinate hides the pointer instead of drawing it somewhere meaningless.
    std::uint64_t status = kQVTDoodleObjectPointerHidden;
    if (t == 1) status = d.show ? kQVTDoodleObjectPenMoving : kQVTDoodleObjectPointerHidden;
    else if (t == 2 && d.show && !std::isnan(d.pointModel.x) && !std::isnan(d.pointModel.y))
        status = kQVTDoodleObjectPointerShown;
    QVTDoodleObject object;
    object.uid = static_cast<std::uint64_t>(std::strtoll(d.userId.c_str(), nullptr, 10));
    if (auto it = userIdNames.find(d.userId); it != userIdNames.end()) object.name = it->second;
    object.isTeacher = d.isTeacher;
    object.point = d.pointModel;
    // The point is in the sender's board coordinates, so the size of that board goes with it.
    object.size = {double(d.doodleBoardWidth), double(d.doodleBoardHeight)};
    object.status = status;
    for (const auto& area : areas())
        if (area->containDocument(m.pageTypeId)) area->dataSourceUpdateDoodle(*this, object);
}

// Decides whether a restricted command may run. A user id of 0 or more in the message is judged by
// itself; with a negative one, the author of each listed record must be allowed. Without a role
// provider nobody is.
bool QVTDoodleNetDataSource::privileged(const DoodleDynamicMessageNoti& m) const {
    auto allowed = [&](std::int64_t uid) {
        return roles_ ? roles_->isTeacherOrAssistant(uid) : false;
    };
    if (m.destinationUserId >= 0) return allowed(m.destinationUserId);
    // Needed because all_of is true for an empty list, which would let a command without any
    // author through.
    if (m.doodleDynamicMessageList.empty()) return false;
    return std::all_of(m.doodleDynamicMessageList.begin(), m.doodleDynamicMessageList.end(),
                       [&](const QVTLinePtr& l) { return allowed(l->userId); });
}

// Finds a line from a bare stroke id by combining it with the user and page of the message, so
// just that user's lines can be reached this way. Text that is not a number parses as 0. The
// result is null if the area has no such line.
QVTLinePtr QVTDoodleNetDataSource::named(QVTDoodleDataSourceDelegate& area, const DoodleDynamicMessageNoti& m,
                                         const std::string& strokeId) const {
    const auto id = static_cast<std::int32_t>(std::strtol(strokeId.c_str(), nullptr, 10));
    return area.lineObjectForKey(QVTLineObject::keyNameWithUID(m.destinationUserId, m.pageTypeId, m.pageId, id));
}

// Applies one piece of a stroke to one area. A stroke may come as begin, moving and end pieces, or
// whole in a single message. Afterwards the writer's label is moved to the last point.
void QVTDoodleNetDataSource::applyStroke(QVTDoodleDataSourceDelegate& area, const QVTLinePtr& L) {
    // Text is replaced, not extended: with the old line gone, a moving or end piece finds nothing
    // to grow and is added as a new line.
    if (L->drawType == kQVTDrawTypeText)
        if (auto old = area.lineObjectForKey(L->keyName())) area.dataSourceRemoveLineModel(*this, old);
    std::uint64_t label = 0;
    // Appends the piece's points to the line already there and takes over its latest size, text,
    // font and image. If no line has that key, for instance because the begin piece was missed,
    // the piece itself becomes the line.
    auto grow = [&](bool end) {
        if (auto existing = area.lineObjectForKey(L->keyName())) {
            for (const auto& p : L->pointList) existing->addWePointModel(p);
            existing->grapWidth = L->grapWidth;
            existing->grapHeight = L->grapHeight;
            existing->textFlag = L->textFlag;
            existing->text = L->text;
            existing->fontSize = L->fontSize;
            existing->fontName = L->fontName;
            existing->imageUrl = L->imageUrl;
            // Needed for an existing line only; a piece added as a new line already carries its
            // own end status.
            if (end) existing->status = kQVTLineStatusEnd;
            area.dataSourceUpdateLineModel(*this, existing, kQVTUpdateRemotePoints);
        } else {
            L->doodleLineType = 1;
            area.dataSourceAddLineModel(*this, L);
        }
    };
    switch (L->status) {
        case kQVTLineStatusBegin: {
            // Each area gets its own copy to grow. Points added by later pieces then do not end up
            // in the message's line, which other areas and the encoding step still use.
            auto copy = QVTLineObject::initWithLineObject(*L);
            copy->doodleLineType = 1;
            area.dataSourceAddLineModel(*this, copy);
            label = kQVTDoodleObjectPenDown;
            break;
        }
        case kQVTLineStatusMoving:
            grow(false);
            label = kQVTDoodleObjectPenMoving;
            break;
        case kQVTLineStatusEnd:
            grow(true);
            label = kQVTDoodleObjectPenUp;
            break;
        case kQVTLineStatusWhole:
            area.dataSourceAddLineModel(*this, L);
            break;
        default:
            break;
    }
    // Labels are for other people's pen strokes. A piece without points gives no position, and one
    // without a board width cannot be placed.
    if (L->drawType == kQVTDrawTypePen && L->userId != userId && !L->pointList.empty() && L->originSuperWidth > 0) {
        QVTDoodleObject object;
        // Going through the unsigned 32-bit type avoids sign extension: an id of -1 becomes
        // 4294967295, not 18446744073709551615.
        object.uid = static_cast<std::uint64_t>(static_cast<std::uint32_t>(L->userId));
        if (auto it = userIdNames.find(std::to_string(object.uid)); it != userIdNames.end()) object.name = it->second;
        object.point = L->pointList.back()->doodlePoint;
        object.size = {double(L->originSuperWidth), double(L->originSuperHeight)};
        object.status = label;
        area.dataSourceUpdateDoodle(*this, object);
    }
}

// Applies one command to the areas that hold the document it names; squares and compasses go to
// all areas. Restricted commands are checked first, and a refused one changes nothing and forwards
// no data.
void QVTDoodleNetDataSource::doodleDynamicNoti(const DoodleDynamicMessageNoti& m) {
    const std::int32_t cmd = m.doodleCmd;
    const bool teacherOnly = cmd == kDoodleCommandZoom || cmd == kDoodleCommandMove || cmd == kDoodleCommandDelete ||
                             cmd == kDoodleCommandClearPage || cmd == kDoodleCommandToTop ||
                             cmd == kDoodleCommandSquare || cmd == kDoodleCommandCompass;
    if (teacherOnly && !privileged(m)) {
        WB_LOG_INFO("QVTDoodleNetDataSource command {} of user {} ignored: not the teacher or an assistant", cmd,
                    m.destinationUserId);
        return;
    }
    const auto list = areas();
    switch (cmd) {
        case kDoodleCommandStroke:
        case kDoodleCommandStrokeList:
            // The line's own document id selects the areas here, not the one in the message.
            if (m.lineObject)
                for (const auto& area : list)
                    if (area->containDocument(m.lineObject->pageTypeId)) applyStroke(*area, m.lineObject);
            break;
        case kDoodleCommandSetFlag:
            for (const auto& area : list) {
                if (!area->containDocument(m.pageTypeId)) continue;
                for (const auto& id : m.strokeIdList)
                    if (auto line = named(*area, m, id)) {
                        // The flags are overwritten as a whole, so bits missing from the message
                        // are lost on the line. Ids that match no line are skipped.
                        line->drawFlag = m.drawFlag;
                        area->dataSourceUpdateLineModel(*this, line, kQVTUpdateFlag);
                    }
            }
            break;
        // Changes flags and keeps the line in the area, so a later message can show it again. With
        // the Removed bit in the message all flags of the line become 0; without it the Show bit
        // is added and the others stay.
        case kDoodleCommandDelete:
            for (const auto& area : list) {
                if (!area->containDocument(m.pageTypeId)) continue;
                std::vector<QVTLinePtr> lines;
                // Records are preferred to bare ids, since each carries its own key and can name a
                // line of any user. The id list is read only if there are no records.
                if (!m.doodleDynamicMessageList.empty()) {
                    for (const auto& r : m.doodleDynamicMessageList)
                        if (auto line = area->lineObjectForKey(r->keyName())) lines.push_back(line);
                } else {
                    for (const auto& id : m.strokeIdList)
                        if (auto line = named(*area, m, id)) lines.push_back(line);
                }
                for (const auto& line : lines) {
                    if (m.drawFlag & kQVTDrawFlagRemoved) line->drawFlag = 0;
                    else line->drawFlag |= kQVTDrawFlagShow;
                    area->dataSourceUpdateLineModel(*this, line, kQVTUpdateFlag);
                }
            }
            break;
        // Unlike the delete command, this takes the lines out of the area, so no later flag change
        // can bring them back.
        case kDoodleCommandClear:
            for (const auto& area : list) {
                if (!area->containDocument(m.pageTypeId)) continue;
                for (const auto& id : m.strokeIdList)
                    if (auto line = named(*area, m, id)) area->dataSourceRemoveLineModel(*this, line);
            }
            break;
        case kDoodleCommandZoom:
        case kDoodleCommandMove:
            for (const auto& area : list)
                for (const auto& r : m.doodleDynamicMessageList) {
                    if (!area->containDocument(r->pageTypeId)) continue;
                    auto line = area->lineObjectForKey(r->keyName());
                    if (!line) continue;
                    line->drawFlag = r->drawFlag;
                    line->grapWidth = r->grapWidth;
                    line->grapHeight = r->grapHeight;
                    line->imageUrl = r->imageUrl;
                    line->angle = r->angle;
                    // The record holds the complete new shape, so its points replace the old ones
                    // instead of being appended.
                    line->pointList = r->pointList;
                    area->dataSourceUpdateLineModel(*this, line, kQVTUpdateZoomMove);
                }
            break;
        // With the Erased bit set the page is cleared, otherwise the last clear is undone. Suppose
        // A and B are on the page: the first clear marks both. C is then drawn and a second clear
        // removes A and B for good and marks C. An undo now brings back C alone. Clearing can thus
        // be undone one step back.
        case kDoodleCommandClearPage: {
            WB_LOG_INFO("QVTDoodleNetDataSource doClearPageCommand clear line");
            const bool erase = (m.drawFlag & kQVTDrawFlagErased) != 0;
            for (const auto& area : list) {
                if (!area->containDocument(m.pageTypeId)) continue;
                auto onPage = [&](const QVTLinePtr& l) { return l->pageTypeId == m.pageTypeId && l->pageId == m.pageId; };
                // Must run before the marking below; in the other order the lines just marked
                // would be removed at once and the undo would have nothing to restore.
                if (erase)
                    for (const auto& line : area->allLines())
                        if (onPage(line) && (line->drawFlag & kQVTDrawFlagErased)) {
                            WB_LOG_INFO("QVTDoodleNetDataSource doClearPageCommand deleted line:{}", line->keyName());
                            area->dataSourceRemoveLineModel(*this, line);
                        }
                for (const auto& line : area->allLines())
                    if (onPage(line)) {
                        line->drawFlag = erase ? (line->drawFlag | kQVTDrawFlagErased)
                                               : static_cast<std::uint8_t>(line->drawFlag & ~kQVTDrawFlagErased);
                        WB_LOG_INFO("QVTDoodleNetDataSource doClearPageCommand update line:{}", line->keyName());
                        area->dataSourceUpdateLineModel(*this, line, kQVTUpdateFlag);
                    }
            }
            break;
        }
        case kDoodleCommandToTop:
            WB_LOG_INFO("QVTDoodleNetDataSource doMoveToTopCommand");
            for (const auto& area : list)
                for (const auto& r : m.doodleDynamicMessageList)
                    if (area->containDocument(r->pageTypeId))
                        if (auto line = area->lineObjectForKey(r->keyName()))
                            area->dataSourceUpdateLineModel(*this, line, kQVTUpdateToTop);
            break;
        case kDoodleCommandSquare:
        case kDoodleCommandCompass:
            if (cmd == kDoodleCommandSquare) WB_LOG_INFO("QVTDoodleNetDataSource doSquareCommand");
            // Only the first record is used, and an empty list has none to read.
            if (m.doodleDynamicMessageList.empty()) break;
            for (const auto& area : list) {
                // Each area converts the record's points in place: give each its own copy.
                auto record = QVTLineObject::initWithLineObject(*m.doodleDynamicMessageList.front());
                // The list is rebuilt from copied points, so converting them for one area leaves
                // the message's points intact for the next.
                record->pointList.clear();
                for (const auto& p : m.doodleDynamicMessageList.front()->pointList)
                    record->addWePointModel(QVTPointModel::initWithPointModel(*p));
                record->drawFlag = m.drawFlag;
                if (cmd == kDoodleCommandSquare) area->dataSourceAddSquare(*this, record);
                else area->dataSourceAddCompass(*this, record);
            }
            break;
        default:
            break;
    }
    // Areas also receive the line in encoded form. This follows the switch, so it happens for any
    // accepted command that carries a line, and the bytes are built once for all areas.
    if (m.lineObject) {
        const auto bytes = DoodleDynamicMessageSend::initWithDestinationUserId(-1, 0, m.pageTypeId, *m.lineObject).sendData;
        for (const auto& area : list)
            if (area->containDocument(m.pageTypeId)) area->dataSourceUpdateData(*this, bytes);
    }
}

// Merges a page's stored lines into the areas. The three results tested first return before any
// line is touched, so the areas keep what they show.
void QVTDoodleNetDataSource::doodleStaticDataMessageReceive(const DoodleStaticMessageReceive& m) {
    if (m.resultId == kDoodleResultNoLines) {
        WB_LOG_INFO("QVTDoodleNetDataSource doodleStaticDataMessageReceive 数据错误");
        return;
    }
    if (m.resultId == kDoodleResultNoPage) {
        WB_LOG_INFO("QVTDoodleNetDataSource doodleStaticDataMessageReceive 请求的pageTypeId不存在");
        return;
    }
    if (m.resultId == kDoodleResultNone) return;
    // The first packet of an answer that replaces the page clears it; the rest of its lines follow.
    const std::string pageKey = QVTDocumentPageLineMapKey(m.pageTypeId, m.pageId);
    if (auto it = fullPages_.find(pageKey); it != fullPages_.end()) {
        auto& page = it->second;
        // A negative count means no packet of this answer has arrived yet. With msgCount 250 and
        // packets of 100, 100 and 50 lines, the first clears the page and leaves 150 to come, the
        // second 50, and the third reaches 0 and drops the record. Later answers for the page are
        // merged again.
        if (page.linesToCome < 0) {
            // Strokes drawn here after the request reached the server after it answered: they survive.
            for (const auto& area : areas()) {
                if (!area->containDocument(m.pageTypeId)) continue;
                // Has to be collected before the clear, which would take these lines with it; the
                // shared pointers keep them alive until they are added back.
                const auto keep = ownLinesSince(*area, m.pageTypeId, m.pageId, page.ownLinesAsked);
                area->clearLinesOfDocument(m.pageTypeId, m.pageId);
                for (const auto& line : keep) area->dataSourceAddLineModel(*this, line);
            }
            // A count of 0 or less becomes 0: the page is still cleared, and the record is dropped
            // with this same packet.
            page.linesToCome = std::max<std::int64_t>(m.msgCount, 0);
        }
        page.linesToCome -= static_cast<std::int64_t>(m.dynamicMessageAry.size());
        if (page.linesToCome <= 0) fullPages_.erase(it);
    }
    for (const auto& area : areas()) {
        for (const auto& R : m.dynamicMessageAry) {
            if (!area->containDocument(R->pageTypeId)) continue;
            QVTLinePtr line = area->lineObjectForKey(R->keyName());
            if (line) {
                // A stored line is complete, so its points replace the existing ones, whereas
                // pieces of a live stroke are appended.
                line->pointList = R->pointList;
                line->grapWidth = R->grapWidth;
                line->grapHeight = R->grapHeight;
                line->textFlag = R->textFlag;
                line->text = R->text;
                line->fontSize = R->fontSize;
                line->fontName = R->fontName;
                line->imageUrl = R->imageUrl;
                area->dataSourceUpdateLineModel(*this, line, kQVTUpdateWhole);
            } else {
                line = R;
                area->dataSourceAddLineModel(*this, R);
            }
            area->dataSourceUpdateData(
                *this, DoodleDynamicMessageSend::initWithDestinationUserId(-1, 0, area->currentDocument(), *line).sendData);
        }
        // Sent once per packet, not once per answer, and only to areas whose current document is
        // the one answered.
        if (area->currentDocument() == m.pageTypeId) area->dataSourceDidSync(*this);
    }
}

}  // namespace qvt
