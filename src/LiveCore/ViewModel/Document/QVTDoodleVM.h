#pragma once

// The whiteboard of a room: its session (through the whiteboard manager), its areas by area id (the
// document area, shared by all documents, among them), the teacher's drawing authorisation and,
// in a recorded class, the recorded whiteboard data. The screens and the sync manager operate on
// an area by any document id it has shown.

#include "Base/Core/QVTError.h"
#include "Base/Core/QVTRoomInfo.h"
#include "Base/Core/QVTUser.h"
#include "DoodleSDK/Controller/QVTDoodleManager.h"
#include "LiveCore/Component/Doodle/QVTDoodleSyncManager.h"
#include "LiveCore/Model/FeatureConfig.h"
#include "Platform/Reactive/DisposeBag.h"
#include "Platform/Runtime/Clock.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTLiveCoreLogger;
struct QVTLiveServices;

class QVTDataReportInfoVM;
class QVTMessageCenter;
class UIView;

// Whiteboard view model error codes (domain "com.nimbo.QVTLiveCore.DoodleVM").
enum QVTDoodleVMErrorCode : std::uint64_t {
    QVTDoodleVMErrorBlankAreaId = 1,
    QVTDoodleVMErrorNoView = 2,
    QVTDoodleVMErrorBadOption = 3,
    QVTDoodleVMErrorNoArea = 4,
    QVTDoodleVMErrorDuplicateAreaId = 5,
    QVTDoodleVMErrorUnknown = 6,
};
QVTError doodleErrorWithCode(std::uint64_t code);
std::string doodle_errorDescriptionWithCode(std::uint64_t code);

// Another writer's pen or pointer, for the screens.
struct QVTDoodlePointObject {
    QVTUser user;
    std::uint64_t status = 0;
    CGPoint point{};
    static QVTDoodlePointObject initWithUser(QVTUser user, CGPoint point, std::uint64_t status) {
        return {std::move(user), status, point};
    }
};

// Area events, named by the area's current document id.
class QVTDoodleVMDelegate {
public:
    virtual ~QVTDoodleVMDelegate() = default;
    virtual void doodleAreaRevocableCountChange(const std::string&, std::uint64_t) {}
    virtual void doodleAreaUnRevocableCountChange(const std::string&, std::uint64_t) {}
    virtual void doodleAreaUpdataData(const std::string&, const DoodleBytes&, std::uint32_t) {}
    virtual void doodleAreaUpdataPointObject(const std::string&, const QVTDoodlePointObject&, std::uint32_t) {}
    virtual void doodleAreaDidSync(const std::string&) {}
    virtual void doodleAreaCurrentPageLineCountChange(const std::string&, std::uint64_t) {}
    virtual void doodleAreaAllLineCountChange(const std::string&, std::uint64_t) {}
    virtual void doodleAreaContentSizeChange(const std::string&, CGSize) {}
    virtual void doodleAreaContentOffsetChange(const std::string&, CGPoint) {}
    // The set square opened or moved; the screens take it as the bare event (no area, points or angle).
    virtual void doodleAreaOpenTriangleWithPointList(const std::string&, const std::vector<QVTPointPtr>&, double) {}
    // A stroke of the writer `uid` begins or ends on some area.
    virtual void doodleAreaInTouchBeginWithOperaUId(std::uint64_t) {}
    virtual void doodleAreaInTouchEndWithOperaUId(std::uint64_t) {}
};

class QVTDoodleVMDocumentDelegate {
public:
    virtual ~QVTDoodleVMDocumentDelegate() = default;
    // Each time the document area's id or page is set, also to the same value.
    virtual void documentDoodleAreaUpdateDoodleAreaId(const std::string&) {}
    virtual void documentDoodleAreaUpdateDoodlePageId(std::uint64_t) {}
};

class QVTDoodleVM : public QVTDoodleSyncTarget,
                    public QVTDoodleEventDelegate,
                    public QVTDoodleViewControllerDelegate,
                    public std::enable_shared_from_this<QVTDoodleVM> {
    struct Token {};

public:
    // Recorded whiteboard data kept for the next document is bounded: the oldest goes first.
    static constexpr std::size_t kMaxCachedDoodleDatas = 256;

    // Logs through the logger of `services` and stamps its reports from its clock.
    static std::shared_ptr<QVTDoodleVM> initWithRoomInfo(QVTRoomInfo info, QVTUser user,
                                                         const QVTLiveServices& services);
    QVTDoodleVM(Token, QVTRoomInfo info, QVTUser user, const QVTLiveServices& services);
    ~QVTDoodleVM() override;

    const QVTRoomInfo& info() const { return info_; }
    void setInfo(QVTRoomInfo info) { info_ = std::move(info); }
    const QVTUser& user() const { return user_; }
    // Follows the teacher's drawing authorisation and, in a recorded class, its whiteboard data.
    void setUpMessageCenter(std::shared_ptr<QVTMessageCenter> center);
    const std::shared_ptr<QVTMessageCenter>& messageCenter() const { return messageCenter_; }
    void setFeatureConfig(std::shared_ptr<QVTFeatureConfig> config) { featureConfig_ = std::move(config); }
    const std::shared_ptr<QVTFeatureConfig>& featureConfig() const { return featureConfig_; }
    void setReportInfoVM(std::shared_ptr<QVTDataReportInfoVM> vm) { reportInfoVM_ = std::move(vm); }
    const std::shared_ptr<QVTDataReportInfoVM>& reportInfoVM() const { return reportInfoVM_; }
    std::weak_ptr<QVTDoodleVMDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<QVTDoodleVMDelegate> delegate) { delegate_ = std::move(delegate); }
    void setDoodleVMDocumentDelegate(std::weak_ptr<QVTDoodleVMDocumentDelegate> d) { documentDelegate_ = std::move(d); }
    // Session events are also passed on to this observer (the demo prints them).
    void setEventObserver(std::weak_ptr<QVTDoodleEventDelegate> observer) { eventObserver_ = std::move(observer); }

    std::uint64_t defaultPenWidth = 5;
    std::int64_t defaultPenColor = -16732183;  // 0xFF00AFE9

    // Creates the whiteboard session (none connects without a server, as in a recorded class).
    // `services` reach the manager (the room's main queue). A user id whose number (its digits) is 0
    // or needs more than 31 bits cannot be carried by the whiteboard protocol: the whiteboard is
    // refused with an error, never opened under a cut-down id that could be another user's.
    std::optional<QVTError> createDoodleWithServerUrl(const std::optional<std::string>& serverUrl,
                                                      const std::string& port,
                                                      QVTDoodleManager::Services services = {});
    const std::shared_ptr<QVTDoodleManager>& whiteboardManager() const { return doodleManager_; }
    bool doodleCreated() const { return created_; }
    const std::optional<std::string>& serverUrl() const { return serverUrl_; }
    const std::string& port() const { return port_; }
    // Leaves the whiteboard: areas, manager and connection go.
    void closeWhiteboard();

    // ---- Areas ----

    // Creates the document area in `view` (all four sources) under the current document id and
    // page, or a placeholder id.
    std::optional<QVTError> setDocumentDoodleAreaInView(const std::shared_ptr<UIView>& view);
    std::optional<QVTError> createDoodleArea(const std::string& areaId, std::uint64_t pageId,
                                             const std::shared_ptr<UIView>& view, std::uint64_t option);
    void setDocumentDoodleAreaId(const std::string& areaId, std::uint64_t pageId) override;
    std::string documentDoodleAreaId() const override { return documentDoodleAreaId_; }
    // Shows a document page on the document area.
    void showDocumentPage(const std::string& documentId, std::int32_t page) {
        setDocumentDoodleAreaId(documentId, page < 0 ? 0 : static_cast<std::uint64_t>(page));
    }
    std::uint64_t documentDoodleAreaPageId() const { return documentDoodleAreaPageId_; }
    bool isSingleDocument() const override { return documentDoodleViewController_ != nullptr; }
    const std::shared_ptr<QVTDoodleViewController>& documentArea() const { return documentDoodleViewController_; }
    // The area a document id finds: the first, in creation order, that has shown that document.
    std::shared_ptr<QVTDoodleViewController> getDoodleViewControllerWithDoodleAreaId(const std::string& areaId) const;
    std::vector<std::shared_ptr<QVTDoodleViewController>> doodleViewControllers() const;
    // The area's renderer, pinned in the container it was created in.
    std::shared_ptr<UIView> hostViewOfArea(const std::shared_ptr<QVTDoodleViewController>& area) const;

    std::optional<QVTError> changeDoodleArea(const std::string& areaId, const std::string& newAreaId);
    std::optional<QVTError> setDoodleAreaPageId(const std::string& areaId, std::uint64_t pageId) override;
    std::optional<QVTError> setDoodleAreaContentSize(const std::string& areaId, CGSize size) override;
    std::optional<QVTError> setDoodleAreaOriginSize(const std::string& areaId, CGSize size);
    std::optional<QVTError> scrollDoodleArea(const std::string& areaId, CGPoint offset) override;
    std::optional<QVTError> setDoodleAreaPenWidth(const std::string& areaId, std::uint64_t width);
    std::optional<QVTError> setDoodleAreaPenColor(const std::string& areaId, std::int64_t color);
    std::optional<QVTError> setDoodleArea(const std::string& areaId, bool userEnable);
    std::optional<QVTError> revokeInDoodleArea(const std::string& areaId);
    std::optional<QVTError> unrevokeInDoodleArea(const std::string& areaId);
    // A closed document's lines (all pages). In a replay they stay: its packets do not come again.
    std::optional<QVTError> clearAllLinesInDoodleArea(const std::string& areaId) override;
    std::optional<QVTError> showDoodle(DoodleByteView data, const std::string& areaId);
    std::optional<QVTError> drawInDoodleAreaLineBegan(const std::string& areaId, CGPoint p);
    std::optional<QVTError> drawInDoodleAreaLineMoved(const std::string& areaId, CGPoint p);
    std::optional<QVTError> drawInDoodleAreaLineEnded(const std::string& areaId, CGPoint p);
    // Removes the area, its host view from its container and, for the document area, the document
    // area's fields; an id no area answers to is a success.
    std::optional<QVTError> destoryDoodleArea(const std::string& areaId) override;
    void leaveDocumentDoodleAreaDocument(const std::string& areaId) override;
    void setWhiteboardCurrentDocumentId(const std::string& documentId) override;

    std::int64_t getDoodleAreaPenColor(const std::string& areaId, std::optional<QVTError>* error = nullptr) const;
    CGSize getDoodleAreaContentSize(const std::string& areaId, std::optional<QVTError>* error) override;
    std::uint64_t getDoodleAreaRevocableCount(const std::string& areaId, std::optional<QVTError>* error = nullptr) const;
    std::uint64_t getDoodleAreaUnRevocableCount(const std::string& areaId,
                                                std::optional<QVTError>* error = nullptr) const;
    bool isUserEnabledOnArea(const std::string& areaId) const;

    // ---- Authorisation and recorded data ----

    void handleDocumentViewPermissionWithAuthorize(bool authorize, std::int64_t docMode);
    void showCachedDoodleDataIfNeeded() override;
    // Recorded whiteboard bytes of a replayed class.
    void playbackDoodleData(const DoodleBytes& data);
    // A replay seek: every line goes, and the document area shows no page until a document moves it.
    void playbackResetStatus();
    const std::deque<DoodleBytes>& cachedDoodleDatas() const { return cachedDoodleDatas_; }

    // QVTDoodleEventDelegate
    void doodleDidConnect() override;
    void doodleDidDisconnect() override;
    void doodleDidReconnect() override;
    void doodleDidEnterRoomSuccess(bool success) override;
    void doodleDidLeaveRoom() override;
    void doodleOnLoginOnOhterDevice() override;
    void doodleDidSendLine(const std::string& pageTypeId, std::int32_t pageId, const QVTLineObject& line) override;

    // QVTDoodleViewControllerDelegate
    void doodleViewControllerDidSync(QVTDoodleViewController& area) override;
    void doodleViewControllerUpdateDoodleObject(QVTDoodleViewController& area, const QVTDoodleObject& object,
                                                std::uint32_t option) override;
    void doodleViewControllerUpdataDoodleData(QVTDoodleViewController& area, const DoodleBytes& data,
                                              std::uint32_t option) override;
    void doodleViewControllerRevocableChanged(QVTDoodleViewController& area, std::uint64_t count) override;
    void doodleViewControllerUnRevocableChanged(QVTDoodleViewController& area, std::uint64_t count) override;
    void doodleViewControllerCurrentPageLineCountChange(QVTDoodleViewController& area, std::uint64_t count) override;
    void doodleViewControllerAllLineCountChange(QVTDoodleViewController& area, std::uint64_t count) override;
    void doodleViewControllerContentSizeChanged(QVTDoodleViewController& area, CGSize size) override;
    void doodleViewControllerContentOffsetChanged(QVTDoodleViewController& area, CGPoint offset) override;
    void doodleAreaWithObjectOpenTriangleWithPointList(const QVTLineObject& line, const std::vector<QVTPointPtr>& points,
                                                       double angle) override;
    void doodleAreaInTouchBeginWithObject(const QVTDoodleObject& object) override;
    void doodleAreaInTouchEndWithObject(const QVTDoodleObject& object) override;

private:
    struct Area {
        std::shared_ptr<QVTDoodleViewController> controller;
        std::shared_ptr<UIView> hostView;
    };
    std::optional<QVTError> createArea(const std::string& areaId, std::uint64_t pageId,
                                       const std::shared_ptr<UIView>& view, std::uint64_t option, bool isDocument);
    template <class F>
    std::optional<QVTError> withArea(const std::string& areaId, F&& f);
    void setDocumentAreaId(std::string id);
    void setDocumentAreaPageId(std::uint64_t page);
    void reportDoodlePermission();
    void report(struct QVTDocumentReportEvent event);

    QVTRoomInfo info_;
    QVTUser user_;
    std::shared_ptr<QVTLiveCoreLogger> logger_;
    // Stamps the reported events.
    ClockPtr clock_;
    std::shared_ptr<QVTMessageCenter> messageCenter_;
    std::shared_ptr<QVTFeatureConfig> featureConfig_;
    std::shared_ptr<QVTDataReportInfoVM> reportInfoVM_;
    std::weak_ptr<QVTDoodleVMDelegate> delegate_;
    std::weak_ptr<QVTDoodleVMDocumentDelegate> documentDelegate_;
    std::weak_ptr<QVTDoodleEventDelegate> eventObserver_;
    bool firstJoin_ = true;
    // The room replays a recorded class (its message center is the playback center).
    bool replaying_ = false;
    bool created_ = false;
    std::optional<std::string> serverUrl_;
    std::string port_;
    std::shared_ptr<QVTDoodleManager> doodleManager_;
    std::vector<Area> areas_;
    std::shared_ptr<QVTDoodleViewController> documentDoodleViewController_;
    std::string documentDoodleAreaId_;
    std::uint64_t documentDoodleAreaPageId_ = 0;
    std::deque<DoodleBytes> cachedDoodleDatas_;
    DisposeBag bag_;  // last
};

}  // namespace qvt
