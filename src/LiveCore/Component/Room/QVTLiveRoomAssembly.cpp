// What the room builds and how it wires it: at creation by the module bits, after the information
// loaded, and with each control channel.

#include "Base/Core/QVTLiveCoreConstants.h"
#include "Base/Core/QVTLiveCoreUtils.h"
#include "Base/Core/StringUtils.h"
#include "Base/HTTP/QVTHTTPService.h"
#include "Base/HTTP/QVTHttpDNS.h"
#include "Base/Logging/Log.h"
#include "ChatChannelSDK/QVTChatChannel.h"
#include "LiveCore/Component/Doodle/QVTDoodleSyncManager.h"
#include "LiveCore/Component/MessageCenter/QVTFilterMsgModel.h"
#include "LiveCore/Component/MessageCenter/QVTLiveMessageCenter.h"
#include "LiveCore/Component/MessageCenter/QVTMessageChannelDelegateProxy.h"
#include "LiveCore/Component/Report/QVTDataReportFileVM.h"
#include "LiveCore/Component/Report/QVTDataReportInfoVM.h"
#include "LiveCore/Component/Room/QVTLiveRoomParts.h"
#include "LiveCore/Component/Room/QVTOfflineDocumentFetcher.h"
#include "LiveCore/Component/Room/QVTLiveStreamBackEnds.h"
#include "LiveCore/Component/Room/QVTParametersWithSign.h"
#include "LiveCore/Component/Room/QVTLiveRoomReporting.h"
#include "LiveCore/Component/Stream/QVTLiveStreamManager.h"
#include "LiveCore/Component/Stream/QVTLiveStreamManagerDelegateProxy.h"
#include "LiveCore/Model/StreamMessage.h"
#include "LiveCore/ViewModel/Document/QVTDocumentVM.h"
#include "LiveCore/ViewModel/Document/QVTDoodleVM.h"
#include "LiveCore/ViewModel/Loading/QVTLoadingVM.h"
#include "LiveCore/ViewModel/MessageViewModel/QVTMessageVM.h"
#include "LiveCore/ViewModel/OnlineUsers/QVTOnlineUsersVM.h"
#include "LiveCore/ViewModel/Playback/QVTActionPlaybackMessageCenter.h"
#include "LiveCore/ViewModel/Playback/QVTPlaybackVM.h"
#include "LiveCore/ViewModel/Room/QVTRoomVM.h"
#include "LiveCore/ViewModel/Stream/QVTPlayingVM.h"
#include "LiveCore/ViewModel/Stream/QVTRecordingVM.h"
#include "MessageChannelSDK/QVTMessageChannel.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UIKit/UIView.h"

#include <charconv>

namespace qvt {



// MARK: - At creation

void QVTLiveRoomAssembly::build(QVTLiveRoom& room) {
    // shared_from_this needs a room that is already owned by a shared_ptr, so build cannot run
    // from the room's constructor. The strong self goes only to the initialisers; the long-lived
    // callbacks below capture weak, because a strong capture would keep the room alive through its
    // own subscriptions.
    auto self = room.shared_from_this();
    std::weak_ptr<QVTLiveRoom> weak = self;
    const QVTRoomInfo& info = room.info_;
    room.loadingVM_ = std::make_shared<QVTLoadingVM>();
    const QVTLiveServices& services = room.services_;
    // Built ahead of roomVM_, which takes it as an argument two lines down.
    room.onlineUserVM_ = QVTOnlineUsersVM::initWithLiveRoom(self, services);
    room.messageVM_ = QVTMessageVM::make(services);
    room.roomVM_ = QVTRoomVM::initWithRoom(self, room.onlineUserVM_, room.services_);
    room.roomVM_->setRoomType(info.roomType());
    // The module value is a bit mask. A bit that is not set leaves its view model null, which is
    // why the later steps test documentVM_, recordingVM_, playingVM_ and doodleVM_ before using
    // them.
    const std::uint64_t module = info.module();
    if (module & QVTRoomModuleDocument) room.documentVM_ = QVTDocumentVM::initWithRoomInfo(info, room.user_, services);
    if (module & QVTRoomModuleLiveStream) {
        // One stream user is handed to both the recording and the playing view model, so its audio
        // state has to be settled before either is made.
        auto streamUser = QVTLiveStreamUser::initWithUser(room.user_);
        // A class that has not started begins with audio on, and one already running begins with
        // it off. With another status, such as an ended class, the value from initWithUser stays.
        if (info.roomStatus() == QVTClassStatusNotStarted) streamUser->audioDeviceStatus = QVTLiveStreamDeviceStatusOn;
        if (info.roomStatus() == QVTClassStatusInClass) streamUser->audioDeviceStatus = QVTLiveStreamDeviceStatusOff;
        room.recordingVM_ = QVTRecordingVM::initWithRoomInfo(info, streamUser, services);
        room.recordingVM_->setOrientationSource({services.deviceOrientation, services.statusBarOrientation});
        room.playingVM_ = QVTPlayingVM::initWithRoomInfo(info, streamUser, services);
    }
    if (module & QVTRoomModuleDoodle) room.doodleVM_ = QVTDoodleVM::initWithRoomInfo(info, room.user_, services);
    // Decided here from the class status and read by the later steps: afterInformation sets up
    // playback instead of a live stream, handleDoodleModule opens without a server address, and
    // makeChannels picks the playback message center.
    room.playback_ = info.roomStatus() == QVTClassStatusEnded;
    if (room.playback_)
        room.playbackVM_ = QVTPlaybackVM::initWithRoom(self, QVTPlaybackServices::withServices(room.services_));
    if (room.documentVM_) {
        QVTDocumentVMServices documents;
        documents.http = room.services_.http;
        // The document callbacks capture a copy of endpoints and not the room, so they neither
        // extend the room's life nor depend on it still being there.
        documents.signParameters = [endpoints = room.services_.endpoints](const boost::json::object& p) {
            return QVTParametersWithSign(p, endpoints.setting(kQVTAPISecretKey));
        };
        // Host lookups are optional. Without a host function the answer is an empty string, so the
        // document side has to cope with an empty host.
        documents.questionServerHost = [endpoints = room.services_.endpoints](std::uint64_t env) {
            return endpoints.host ? endpoints.host(kQVTQuestionServerHost, env) : std::string();
        };
        documents.classInQuestionHost = [endpoints = room.services_.endpoints](std::uint64_t env) {
            return endpoints.host ? endpoints.host(kZRQVTClassInQuestionInteractHost, env) : std::string();
        };
        documents.interactUploadHost = [endpoints = room.services_.endpoints](std::uint64_t env) {
            return endpoints.host ? endpoints.host(kZRQVTInteractUploadAPIHost, env) : std::string();
        };
        // Held weakly, so the document view model does not keep the HTTP service alive. Once the
        // service is gone the callback answers -1, the same value reportDeviceAndMediaInfo uses
        // when there is no service; with no service from the start the callback stays unset.
        if (auto http = room.services_.http)
            documents.reachabilityStatus = [weakHttp = std::weak_ptr<QVTHTTPService>(http)] {
                auto h = weakHttp.lock();
                return h ? h->reachabilityStatusProperty().get() : std::int64_t{-1};
            };
        // Without an offline cache no fetcher is set, and documents.resourceFetcher keeps its
        // default.
        if (room.services_.offlineCache)
            documents.resourceFetcher = std::make_shared<QVTOfflineDocumentFetcher>(room.services_.offlineCache);
        room.documentVM_->setServices(std::move(documents));
    }
    if (room.recordingVM_) room.recordingVM_->setHTTPService(room.services_.http);
    if (room.playingVM_) room.playingVM_->setHTTPService(room.services_.http);

    if (room.services_.http) {
        // The subscription is kept in the room's observers_ and passes both the old and the new
        // status on, so the step can tell which way the network changed.
        room.observers_.add(room.services_.http->reachabilityStatusProperty().changes().subscribeNext(
            [weak](const PropertyChange<std::int64_t>& change) {
                if (auto r = weak.lock()) QVTLiveRoomSteps::networkReachabilityChanged(*r, change.oldValue, change.newValue);
            }));
    }
    room.observers_.add(room.services_.notificationCenter->addObserverForName(
        std::string(UIApplicationDidEnterBackgroundNotification), nullptr, [weak](const Notification&) {
            // Locked once and held in r for the whole handler, so the room cannot go away between
            // the background report and the log upload.
            auto r = weak.lock();
            if (!r) return;
            QVTLiveRoomSteps::report(*r, QVTDataReportAppBackground::initWithClassStatus(r->roomVM_->classStatus()));
            uploadLogs(*r);
        }));
    // Indexes of an earlier class must not hold back this one's messages.
    if (room.services_.messageFilter) room.services_.messageFilter->clearAll();
    QVT_LOG_INFO(room.services_.logger, "QVTLiveRoom created {}", info.description());
}

// MARK: - After the information loaded

void QVTLiveRoomAssembly::afterInformation(QVTLiveRoom& room) {
    // This is the view model made by setupDataReport, so that has to run first for the view models
    // below to get a report target.
    const auto& report = room.reportInfoVM();
    if (room.recordingVM_) room.recordingVM_->setReportInfoVM(report);
    if (room.playingVM_) room.playingVM_->setReportInfoVM(report);
    if (room.doodleVM_) room.doodleVM_->setReportInfoVM(report);
    if (room.documentVM_) room.documentVM_->setReportInfoVM(report);
    // Independent of playback: an ended class gets its whiteboard too, only without a server
    // address.
    if (room.info_.module() & QVTRoomModuleDoodle) handleDoodleModule(room);
    if (room.playback_) {
        if (room.playbackVM_) room.playbackVM_->setupPlayback();
    } else {
        // Reached only for a class that has not ended. The manager is built from the class
        // configuration, so that should be loaded by now; without it serviceType gives 0.
        if (room.info_.module() & QVTRoomModuleLiveStream) createLiveStreamModule(room);
        const auto type = room.info_.roomType();
        // Grouped and two-teacher classes load awards by group. Other types load them for "all"
        // and fetch the mirror setting as well, which createLiveStreamModule also asks for on
        // joining when the room is not large TRTC.
        if (type == QVTCoreRoomTypeGroupedClass || type == QVTCoreRoomTypeTwoTeacher) {
            room.roomVM_->fetchGroupAwardInfo();
        } else {
            room.roomVM_->fetchAwardInfoWithUid(std::string("all"));
            room.roomVM_->fetchMirrorImg();
        }
    }
    reportDeviceAndMediaInfo(room);
}

void QVTLiveRoomAssembly::handleDoodleModule(QVTLiveRoom& room) {
    auto& doodle = room.doodleVM_;
    // The module bit alone is not enough: without the view model there is nothing to open, and no
    // sync manager is made.
    if (!doodle) return;
    const auto& c = room.classConfig_;
    std::optional<std::string> url;
    // The address stays unset in playback or without a class configuration. The new whiteboard
    // uses its address as configured, while the older one goes through QVTHttpDNS first. A blank
    // result is turned back into "no address", so createDoodleWithServerUrl never gets an empty
    // string as a server.
    if (!room.playback_ && c) {
        url = c->isNewScribble() ? c->doodleNewServerUrl : QVTHttpDNS::getIpUrlWithOriginUrl(c->scribbleServerUrl);
        if (qvt_isBlankString(*url)) url.reset();
    }
    QVTDoodleManager::Services services;
    services.mainQueue = room.services_.mainExecutor;
    // On an error only the view container is skipped. The sync manager below is still made and
    // given to the document view model.
    if (auto error = doodle->createDoodleWithServerUrl(url, c ? c->doodleServerPort : std::string(), std::move(services))) {
        QVT_LOG_ERROR(room.services_.logger, "whiteboard not opened: {}", error->localizedDescription());
    } else {
        // The document area, headless until a screen shows it.
        room.doodleContainer_ = std::make_shared<UIView>(CGRect{{0, 0}, {1024, 768}});
        doodle->setDocumentDoodleAreaInView(room.doodleContainer_);
    }
    // Both sides may be incomplete here: documentVM_ is null when the room has no document module,
    // and is passed on as it is.
    room.doodleSyncManager_ = QVTDoodleSyncManager::initWithDoodleVM(doodle, room.documentVM_, room.services_.logger);
    if (room.documentVM_) room.documentVM_->setDoodleSyncManager(room.doodleSyncManager_);
    QVTLiveRoomSteps::report(room, QVTDataReportDoodleJoinKeyEvent::initWithMode(1));
}

std::uint64_t QVTLiveRoomAssembly::serviceType(const QVTLiveRoom& room) {
    // 0 stands for no known service. handleJoinMessage treats 0 the same way and does not switch
    // streams on it.
    if (!room.classConfig_) return 0;
    // Large classes take their service from lianMaiStreamServiceNew, the other types from
    // streamService. A change to one setting therefore does not affect the other kind of class.
    const bool large = room.info_.roomType() == QVTCoreRoomTypeLargeClass;
    return QVTLiveCoreUtils::serviceTypeFromStringType(large ? room.classConfig_->lianMaiStreamServiceNew
                                                             : room.classConfig_->streamService);
}

void QVTLiveRoomAssembly::createLiveStreamModule(QVTLiveRoom& room) {
    using D = QVTLiveStreamManagerDelegate;
    // The manager receives the view models as they are now, so those build makes from the module
    // bits have to exist already; any of them may be null.
    room.liveStreamManager_ = QVTLiveStreamManager::initWithLiveStreamType(
        serviceType(room), room.liveStreamConfigFromClassConfig(), room.classConfig_, room.recordingVM_,
        room.playingVM_, room.roomVM_, room.documentVM_, room.reportInfoVM(), room.services_);
    // The proxy turns delegate calls into signals. It is set and subscribed to before joinChannel
    // at the end, because a callback that came during the join would otherwise find no subscriber.
    room.liveStreamManagerDelegate_ = std::make_shared<QVTLiveStreamManagerDelegateProxy>();
    room.liveStreamManager_->setDelegate(room.liveStreamManagerDelegate_);
    std::weak_ptr<QVTLiveRoom> weak = room.shared_from_this();
    room.observers_.add(room.liveStreamManagerDelegate_->signalFor<&D::onLeaveChannelSuccess>().subscribeNext(
        [weak](const std::tuple<>&) {
            auto r = weak.lock();
            if (!r) return;
            // Dropping retainSelf_ may release the last other reference to the room; the local r
            // keeps it valid until this callback returns. A large TRTC room is not released here
            // but tells its delegate that it left.
            if (!r->isLargeTRTC()) return r->retainSelf_.reset();
            if (auto d = r->delegate_.lock()) d->roomDidLeaveForTRTCLargeClass();
        }));
    room.observers_.add(room.liveStreamManagerDelegate_->signalFor<&D::onJoinChannel>().subscribeNext(
        [weak](const std::tuple<std::optional<QVTError>>&) {
            auto r = weak.lock();
            if (!r) return;
            // The mirror setting is fetched once the channel is joined. A large TRTC room leaves
            // the next step to its delegate instead.
            if (!r->isLargeTRTC()) return r->roomVM_->fetchMirrorImg();
            if (auto d = r->delegate_.lock()) d->roomDidJoinForTRTCLargeClass();
        }));
    room.observers_.add(room.liveStreamManagerDelegate_->signalFor<&D::onRecvMediaSideInfoWithData>().subscribeNext(
        [weak](const std::tuple<std::string, std::string>& call) {
            if (auto r = weak.lock()) onMediaSideInfo(*r, std::get<0>(call), std::get<1>(call));
        }));
    // Last on purpose, after the delegate and all three subscriptions are in place. The final
    // argument is false only for a large class.
    room.liveStreamManager_->joinChannel(room.info_.roomUUID(), room.user_.uid(), room.user_.name(),
                                         room.info_.roomType() != QVTCoreRoomTypeLargeClass);
}

void QVTLiveRoomAssembly::onMediaSideInfo(QVTLiveRoom& room, const std::string& data, const std::string& stream) {
    // messageCenter_ exists only after makeChannels has succeeded, while the stream may deliver
    // data earlier; such data is dropped without a log line.
    if (qvt_isBlankString(data) || !room.messageCenter_) return;
    const std::string sender = QVTLiveStreamManager::streamOwner(stream);
    // Side information steers the class like signalling does: only the teacher's stream may carry it.
    const std::string teacher = room.info_.teacher() ? room.info_.teacher()->uid() : std::string();
    // The test for an empty sender matters when no teacher is known. Then teacher is "", and a
    // stream without an owner would also give "", so the two would match. With the test it is
    // dropped, and a sender such as "42" is dropped because it differs from "".
    if (sender.empty() || sender != teacher) {
        QVT_LOG_WARN(room.services_.logger, "QVTLiveRoom media side info dropped: not the teacher's stream");
        return;
    }
    // The view points into data, which stays valid for the length of this call. The message then
    // takes the same path through the center as other messages, with the stream's owner as its
    // sender.
    room.messageCenter_->handleStreamTypeMessage(std::string_view(data), sender);
}

void QVTLiveRoomAssembly::reportDeviceAndMediaInfo(QVTLiveRoom& room) {
    const auto& report = room.reportInfoVM();
    if (!report) return;
    // Without an HTTP service the status is -1, which is mapped like any other value, so the
    // report still goes out.
    const std::int64_t status = room.services_.http ? room.services_.http->reachabilityStatusProperty().get() : -1;
    const auto net = QVTLiveCoreUtils::reachabilityStatusFromNetStatus(status);
    // The mapped network state is converted once and used for the device report as well as for
    // both netStatus and netDesc.
    const auto code = static_cast<std::uint64_t>(net);
    report->reportDeviceInfo(QVTDataReportDeviceInfo{code});
    QVTDataReportMediaInfo media;
    media.deviceType = room.services_.device.deviceType();
    media.netStatus = code;
    // Without a class configuration the SDK type is reported as 0, the same value serviceType
    // gives in that case.
    media.sdkType = room.classConfig_ ? QVTLiveCoreUtils::serviceTypeFromStringType(room.classConfig_->streamService) : 0;
    media.netDesc = code;
    report->reportMediaInfo(media);
}

void QVTLiveRoomAssembly::uploadLogs(QVTLiveRoom& room) {
    auto files = QVTDataReportFileVM::dataReportFileVMWithRoomInfo(room.info_, room.user_, room.envType_, room.services_);
    files->reportAllLogsToOss();
}

void QVTLiveRoomAssembly::setupDataReport(QVTLiveRoom& room) {
    // One report view model per room: later class answers only refresh its address.
    if (!room.reportInfoVM()) {
        // userDefaults is dereferenced here, so the room's services must carry one before the
        // first report is set up.
        auto base = QVTDataReportBaseInfo::initWithRoomInfo(room.info_, room.user_, room.config_,
                                                            *room.services_.userDefaults, room.services_.device);
        // Filled in before base is moved into the view model; after the move a change to base
        // would no longer reach the report.
        base.instid = room.info_.innerInstId();
        auto report = QVTDataReportInfoVM::initWith(std::move(base), room.services_.endpoints.reportHost(room.envType_),
                                                    room.services_.http, room.services_.logger, room.services_.clock,
                                                    room.services_.mainExecutor);
        room.reporting_->setReportInfoVM(std::move(report));
    }
    applyReportAddress(room);
}

void QVTLiveRoomAssembly::applyReportAddress(QVTLiveRoom& room) {
    // Both answers may come in either order: the user configuration's address wins once it is there.
    const auto& report = room.reportInfoVM();
    // May be called before setupDataReport has made the view model. Nothing is lost by returning,
    // since setupDataReport calls this again at its end.
    if (!report) return;
    // A user configuration with a blank address counts as having none, so the environment's report
    // host is used. The address is worked out anew on each call, which lets a configuration that
    // arrives later replace the host.
    if (room.userConfig_ && !qvt_isBlankString(room.userConfig_->reportServerUrl)) {
        room.reportBaseUrl_ = room.userConfig_->reportServerUrl;
    } else {
        room.reportBaseUrl_ = room.services_.endpoints.reportHost(room.envType_);
    }
    // Both branches above have set reportBaseUrl_, so the dereference always finds a value.
    report->setBaseReportUrl(*room.reportBaseUrl_);
}

// MARK: - With each control channel

void QVTLiveRoomAssembly::openChannelAhead(QVTLiveRoom& room, const std::string& url, bool confirmed) {
    // Only while the information loads: a chat answer asked for at any other time makes no channel.
    if (room.flow_.nextState() != QVTLiveRoomStep::LoadInfoComplete) return;
    // A repeated address keeps the channel it already has. For example, (A, false) opens the
    // transport, (A, true) then connects that same channel, and a second (A, true) does nothing. A
    // later (A, false) does not take the confirmation back.
    if (room.channelAhead_ && room.channelAheadURL_ == url) {
        if (confirmed && !room.channelAheadConfirmed_) {
            room.channelAheadConfirmed_ = true;
            room.channelAhead_->connectAhead();
        }
        return;
    }
    // Done ahead of the checks below, so a blank new address also discards the channel for the old
    // one.
    dropChannelAhead(room);
    if (qvt_isBlankString(url) || !room.services_.messageChannelFactory) return;
    room.channelAhead_ = room.services_.messageChannelFactory(url, room.info_, room.user_);
    // The factory may return null. The address and the flag are still clear at this point, so a
    // later call with the same address tries again.
    if (!room.channelAhead_) return;
    room.channelAheadURL_ = url;
    room.channelAheadConfirmed_ = confirmed;
    // An unconfirmed address only gets its transport opened; connecting waits until the same
    // address comes back confirmed.
    if (confirmed)
        room.channelAhead_->connectAhead();
    else
        room.channelAhead_->openTransportAhead();
}

void QVTLiveRoomAssembly::dropChannelAhead(QVTLiveRoom& room) {
    // The three fields describe one channel and are cleared together. An address left behind would
    // no longer belong to a channel.
    room.channelAhead_.reset();
    room.channelAheadURL_.clear();
    room.channelAheadConfirmed_ = false;
}

bool QVTLiveRoomAssembly::makeChannels(QVTLiveRoom& room) {
    // With no address or no factory the early channel is discarded, but a channel already in use
    // is left as it was.
    if (qvt_isBlankString(room.messageChannelURL_) || !room.services_.messageChannelFactory) {
        dropChannelAhead(room);
        return false;
    }
    // The channel that connected while the information loaded, when it went to this address.
    std::shared_ptr<QVTMessageChannel> channel;
    // The comparison and the move have to come before dropChannelAhead, which clears the address
    // and releases the channel. After the move the local variable owns it, so dropping only resets
    // what is left.
    if (room.channelAhead_ && room.channelAheadURL_ == room.messageChannelURL_) channel = std::move(room.channelAhead_);
    dropChannelAhead(room);
    if (!channel) channel = room.services_.messageChannelFactory(room.messageChannelURL_, room.info_, room.user_);
    // Nothing of the current channel has been touched yet, so a failure here leaves it with its
    // delegate, subscriptions and message center.
    if (!channel) return false;
    // The old channel loses its delegate and its subscriptions before it is replaced, so its late
    // events cannot change the status of a room that has moved to the new one.
    if (room.messageChannel_) room.messageChannel_->setDelegate({});
    room.channelSubscriptions_.dispose();
    // Starts an empty set for the new channel. subscribeChannelEvents and setupMessageCenter both
    // add to it, and the next makeChannels disposes of it as a whole.
    room.channelSubscriptions_ = CompositeDisposable();
    room.messageChannel_ = std::move(channel);
    // A fresh proxy for each channel: the message center, messageVM_ and the event subscriptions
    // below all listen to this one and not to the previous channel's.
    room.messageChannelDelegate_ = std::make_shared<QVTMessageChannelDelegateProxy>();
    if (room.defaultChatChannel_) room.defaultChatChannel_->setDelegate({});
    // The chat channel is optional. Without a factory it becomes null, and makeChannels still
    // succeeds.
    room.defaultChatChannel_ = room.services_.chatChannelFactory
                                   ? room.services_.chatChannelFactory(room.messageChannelURL_, room.info_, room.user_)
                                   : nullptr;
    const auto& config = room.config_;
    if (config && config->isDeri51()) room.messageChannel_->setExtraJoinRoomInfo({{"conn_origin", "51didu"}});
    room.messageChannel_->setDelegate(room.messageChannelDelegate_);
    subscribeChannelEvents(room);
    if (room.playback_) {
        room.messageCenter_ = QVTActionPlaybackMessageCenter::initWithMessageChannel(
            room.messageChannel_, room.messageChannelDelegate_, room.info_, room.user_, room.services_);
    } else {
        // Without a configuration the broadcast argument is false, so broadcasts count as disabled
        // only when the configuration says so.
        room.messageCenter_ = QVTLiveMessageCenter::initWithMessageChannel(
            room.messageChannel_, room.messageChannelDelegate_, room.info_, room.user_,
            config && config->isDisableBroadcast(), room.services_);
    }
    // The class answer may have named the teacher and assistants before the center existed.
    if (room.classInformation_) room.messageCenter_->senderRules().noteClassInformation(*room.classInformation_);
    // The proxy is set in both modes, while setupMessageCenter gives messageVM_ the center only in
    // a live class.
    room.messageVM_->setUpMessageChannelDelegate(room.messageChannelDelegate_);
    setupMessageCenter(room);
    return true;
}

void QVTLiveRoomAssembly::subscribeChannelEvents(QVTLiveRoom& room) {
    using D = QVTMessageChannelDelegate;
    std::weak_ptr<QVTLiveRoom> weak = room.shared_from_this();
    // Gives the room only while it exists and is not leaving. Without the second test a disconnect
    // caused by leaving would put the room into Reconnecting.
    auto live = [weak]() -> std::shared_ptr<QVTLiveRoom> {
        auto r = weak.lock();
        return r && !r->flow_.leaving() ? r : nullptr;
    };
    auto& subscriptions = room.channelSubscriptions_;
    const auto& proxy = room.messageChannelDelegate_;
    subscriptions.add(proxy->signalFor<&D::disconnected>().subscribeNext([live](const std::tuple<QVTError>& call) {
        auto r = live();
        if (!r) return;
        // Stored before the status changes, so whoever reacts to Disconnected can already read the
        // reason.
        r->error_ = std::get<0>(call);
        QVTLiveRoomSteps::report(*r, QVTDataReportChannelDisconnectKeyEvent());
        // The two statuses are set one after the other: observers first see the loss and then the
        // start of reconnecting, where the room stays until reconnected or reconnectFailed
        // arrives.
        r->roomVM_->setStatus(QVTRoomStatus::Disconnected);
        r->roomVM_->setStatus(QVTRoomStatus::Reconnecting);
    }));
    subscriptions.add(proxy->signalFor<&D::reconnected>().subscribeNext([live](const std::tuple<>&) {
        auto r = live();
        if (!r) return;
        QVTLiveRoomSteps::report(*r, QVTDataReportChannelJoinRetKeyEvent::initWithMode(2, 0));
        r->roomVM_->setStatus(QVTRoomStatus::Reconnected);
        // Arms the failure report again, so the next broken connection can be reported once.
        r->needReportReconnectedFail_ = true;
        r->reconnectingMessageChannel_ = false;
    }));
    subscriptions.add(proxy->signalFor<&D::reconnectFailed>().subscribeNext([live](const std::tuple<QVTError>& call) {
        auto r = live();
        if (!r) return;
        const QVTError& error = std::get<0>(call);
        r->error_ = error;
        // Only the first failure in a row is reported. With the flag set, three failures send one
        // report but set ReconnectFailed three times; a successful reconnect sets the flag again.
        if (r->needReportReconnectedFail_) {
            QVTLiveRoomSteps::report(*r, QVTDataReportChannelJoinRetKeyEvent::initWithMode(2, error.code()));
            r->needReportReconnectedFail_ = false;
        }
        r->roomVM_->setStatus(QVTRoomStatus::ReconnectFailed);
    }));
}

// Runs once for each new center, so every view model that exists is moved from the old center to
// the new one.
void QVTLiveRoomAssembly::setupMessageCenter(QVTLiveRoom& room) {
    const auto& center = room.messageCenter_;
    room.roomVM_->setUpMessageCenter(center);
    if (room.recordingVM_) room.recordingVM_->setUpMessageCenter(center);
    if (room.playingVM_) room.playingVM_->setUpMessageCenter(center);
    if (room.documentVM_) room.documentVM_->setUpMessageCenter(center, room.envType_);
    if (room.doodleVM_) room.doodleVM_->setUpMessageCenter(center);
    // In playback the center goes to playbackVM_ in place of messageVM_.
    if (room.playback_) {
        if (room.playbackVM_) room.playbackVM_->setUpMessageCenter(center);
    } else {
        room.messageVM_->setUpMessageCenter(center);
    }

    std::weak_ptr<QVTLiveRoom> weak = room.shared_from_this();
    // Wraps a handler so that it runs only while the room exists and holds the room during the
    // call. Unlike live in subscribeChannelEvents, it does not check whether the room is leaving.
    auto on = [weak](auto body) {
        return [weak, body](const auto& value) {
            if (auto r = weak.lock()) body(*r, value);
        };
    };
    // These belong to the channel and not to observers_. Otherwise each new channel would leave
    // the handlers of the previous center subscribed.
    auto& subscriptions = room.channelSubscriptions_;
    subscriptions.add(center->joinSubject().subscribeNext(
        on([](QVTLiveRoom& r, const QVTLRJoinMessage& m) { handleJoinMessage(r, m); })));
    subscriptions.add(center->forceExitSubject().subscribeNext(
        on([](QVTLiveRoom& r, const Unit&) { QVTLiveRoomSteps::leave(r, QVTLiveRoomLeaveReasonLoginOtherDevice); })));
    subscriptions.add(center->streamServiceTypeSubject().subscribeNext(on([](QVTLiveRoom& r, const std::string& service) {
        // The service name is used only for the log; changeStreamService takes no argument.
        QVT_LOG_INFO(r.services_.logger, "流切换 QVTLiveRoom streamServiceTypeSubject, streamType:{}", service);
        r.changeStreamService();
    })));
    subscriptions.add(center->reconnectedSubject().subscribeNext(
        on([](QVTLiveRoom& r, const QVTLRReconnectedMessage&) { r.changeStreamService(); })));
    subscriptions.add(center->changeStreamSubject().subscribeNext(
        on([](QVTLiveRoom& r, const QVTLRChangeStreamMessage& m) { r.handleChangeStreamMessage(m); })));
    subscriptions.add(center->leaveSubject().subscribeNext(
        on([](QVTLiveRoom& r, const QVTLRLeaveMessage& m) { r.handleLeaveMessage(m); })));
    subscriptions.add(center->teacherConfigSubject().subscribeNext(on([](QVTLiveRoom& r, const QVTTeacherConfigMessage& m) {
        // A message without a command counts as not allowed. With a command, any value of on other
        // than 0 allows the microphone: 1 gives true, 0 gives false.
        const bool allow = m.command && m.command->on != 0;
        r.roomVM_->didLoadTeacherConfigInfo(boost::json::object{{"studentmicallow", allow}});
    })));
}

void QVTLiveRoomAssembly::handleJoinMessage(QVTLiveRoom& room, const QVTLRJoinMessage& message) {
    const QVTRoomInfo& info = room.info_;
    // In a large class joins are not acknowledged, but the teacher check further down still
    // applies.
    if (info.roomType() != QVTCoreRoomTypeLargeClass) {
        QVTLRJoinACKMessage ack;
        ack.actorId = room.user_.uid();
        ack.actorName = room.user_.name();
        ack.actorType = room.user_.role();
        ack.roomId = info.roomUUID();
        ack.version = kQVTLiveRoomJoinVersion;
        // Group fields are set only when the room has them, so a class without groups sends an
        // acknowledgement without them.
        if (!info.groupId().empty()) ack.groupId = info.groupId();
        if (!info.grougName().empty()) ack.groupName = info.grougName();
        std::weak_ptr<QVTLiveRoom> weak = room.shared_from_this();
        // Copied because message is only a reference and the callback below may run after it is
        // gone.
        const std::string joiner = message.actorId;
        room.messageCenter_->sendJoinACKMessage(ack, joiner, [weak, joiner](std::uint64_t, const boost::json::array&) {
            auto r = weak.lock();
            // Checked when the callback runs: the room may have ended by then, and a room without
            // the live stream module has no recordingVM_.
            if (!r || !r->recordingVM_) return;
            const auto type = r->info_.roomType();
            // For grouped and two-teacher classes the add-stream message goes out first, then the
            // audio and video state for the user who joined.
            if (type == QVTCoreRoomTypeGroupedClass || type == QVTCoreRoomTypeTwoTeacher)
                r->recordingVM_->sendAddStreamMessageTypeNotGroup();
            r->recordingVM_->sendUpdateStreamAudioAndVidoeWithUserId(joiner);
        });
    }
    // Only a teacher's join can switch the stream, and only once the room is fully joined and has
    // a stream manager, which playback never creates.
    if (message.actorType == QVTUserRoleTeacher && room.liveStreamManager_ &&
        room.flow_.state() == QVTLiveRoomStep::Joined) {
        const auto service = QVTLiveCoreUtils::serviceTypeFromStringType(message.streamService);
        // Compared with the service the manager is heading for, so a repeated join does not start
        // a second switch. If the target is 2, a message that maps to 3 triggers a change, while 2
        // or the unknown value 0 does nothing.
        if (service != 0 && service != room.liveStreamManager_->targetLiveStreamType()) room.changeStreamService();
    }
}

}  // namespace qvt
