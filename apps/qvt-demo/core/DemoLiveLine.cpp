/*
 * Turns a class's pull list and the teacher's stream id into playable lines, plays the first of
 * them and prints what the player does as text lines. The pull list comes from the class info and
 * the stream id from a room message; they may arrive in either order, and playback starts once
 * both are held. A later stream id rebuilds the lines and reuses the existing player. Callbacks
 * hold the object weakly, so it must be owned by a shared_ptr before watching or starting. A
 * separate helper reads the room type from a scenario file.
 */
#include "DemoLiveLine.h"

#include "LiveCore/Component/MessageCenter/QVTMessageCenter.h"
#include "LiveCore/Component/Room/QVTLiveRoom.h"
#include "Platform/Net/NetReachability.h"
#include "Platform/Runtime/Dispatch.h"
#include "Platform/UIKit/VideoFrameView.h"

#include <boost/json/parse.hpp>

#include <fstream>
#include <sstream>

namespace qvt::demo {

namespace {

constexpr double kReportInterval = 2;

// Reads a field as text whether the JSON holds a string or an integer, so 7 and "7" both give "7".
// A missing key or another kind of value, such as a double or null, gives an empty string.
std::string text(const boost::json::object& o, const char* key) {
    const auto* v = o.if_contains(key);
    if (!v) return {};
    if (v->is_string()) return std::string(v->as_string());
    if (v->is_int64()) return std::to_string(v->as_int64());
    if (v->is_uint64()) return std::to_string(v->as_uint64());
    return {};
}

// The player may have no current line, so a null pointer prints as "?".
std::string lineName(const QVTLiveStreamInfoPtr& line) { return line ? line->lineId : std::string("?"); }

// An event without a name here still reads usefully, because the caller prints its number beside
// this text.
std::string eventName(std::int64_t event) {
    switch (event) {
        case QVTLivePlayerEventSeriousBuffer: return "serious buffering";
        case QVTLivePlayerEventManualChangeTimeout: return "manual line change timed out";
        case QVTLivePlayerEventReplayLimit: return "replay limit";
        case QVTLivePlayerEventAutoChangeLine: return "automatic line change";
        case QVTLivePlayerEventChangeLineLimit: return "line change limit";
        case QVTLivePlayerEventOpenProxy: return "proxy advised";
        default: return "event";
    }
}

}  // namespace

// Makes one line per object in the list, in list order, which matters because the caller plays the
// first. Entries that are not objects are skipped, and an empty stream id gives no lines.
std::vector<QVTLiveStreamInfoPtr> demoLinesForStream(const boost::json::array& list, const std::string& streamId) {
    std::vector<QVTLiveStreamInfoPtr> out;
    if (streamId.empty()) return out;
    for (const auto& entry : list) {
        const auto* o = entry.if_object();
        if (!o) continue;
        std::string url = text(*o, "url");
        // The stream id's suffix picks a special address where the entry has one: "77_1" takes
        // "url_one" if present, otherwise it stays with "url".
        if (streamId.ends_with("_1") && o->contains("url_one")) url = text(*o, "url_one");
        else if (streamId.ends_with("_4") && o->contains("url_four")) url = text(*o, "url_four");
        // Fills in each "{sid}": with stream "77_1", "live/{sid}.flv" becomes "live/77_1.flv". The
        // search resumes after the inserted id, so the inserted text is never scanned again and
        // the loop ends.
        for (std::size_t at = url.find("{sid}"); at != std::string::npos; at = url.find("{sid}", at + streamId.size()))
            url.replace(at, 5, streamId);
        const auto* supplier = o->if_contains("supplier");
        const std::uint64_t s = supplier && supplier->is_number() ? supplier->to_number<std::uint64_t>() : 0;
        auto line = QVTLiveStreamInfo::initLineWithUrl(url, "", text(*o, "lineid"), s);
        line->streamId = streamId;
        out.push_back(std::move(line));
    }
    return out;
}

// Returns nothing when the file can't be opened, isn't a JSON object or lacks an integer
// class.roomType. A value written as 1.0 parses as a double and is rejected too.
std::optional<std::int64_t> demoScenarioRoomType(const std::filesystem::path& scenarioFile) {
    std::ifstream in(scenarioFile);
    if (!in) return std::nullopt;
    std::stringstream content;
    content << in.rdbuf();
    boost::system::error_code ec;
    const auto value = boost::json::parse(content.str(), ec);
    if (ec || !value.is_object()) return std::nullopt;
    const auto* klass = value.as_object().if_contains("class");
    const auto* type = klass && klass->is_object() ? klass->as_object().if_contains("roomType") : nullptr;
    if (!type || !type->is_int64()) return std::nullopt;
    return type->as_int64();
}

DemoLiveLine::DemoLiveLine(Printer printer, std::string userId, std::string teacherId)
    : print_(std::move(printer)), userId_(std::move(userId)), teacherId_(std::move(teacherId)) {}

DemoLiveLine::~DemoLiveLine() { stop(); }

// Class info without a non-empty pull list is ignored and leaves the earlier state as it was. The
// service and credentials must be stored before startWhenReady, which copies them into a new
// player.
void DemoLiveLine::classInfoLoaded(const boost::json::object& info) {
    const auto* list = info.if_contains("new_pull_list");
    if (!list || !list->is_array() || list->as_array().empty()) return;
    pullList_ = list->as_array();
    service_ = text(info, "lianMaiStreamServiceNew");
    appId_ = text(info, "lianMaiStreamSdkAppId");
    appSign_ = text(info, "lianMaiStreamSdkSignKey");
    print_("live line: " + std::to_string(pullList_->size()) + " line(s) in the class, played through " + service_);
    startWhenReady();
}

// Clearing the bag first drops any earlier subscription, so watching again doesn't handle a
// message twice; a null room just ends the watching. Streams of anyone but the teacher are
// ignored.
void DemoLiveLine::watch(const std::shared_ptr<QVTLiveRoom>& room) {
    bag_.clear();
    if (!room || !room->messageCenter()) return;
    std::weak_ptr<DemoLiveLine> weak = shared_from_this();
    bag_ += room->messageCenter()->addStreamSubject().subscribeNext([weak](const QVTLRAddStreamMessage& m) {
        auto self = weak.lock();
        if (self && m.actorId == self->teacherId_) self->teacherStream(m.streamUrl);
    });
}

// A repeated id returns early, so a repeated message doesn't restart playback. The id is kept even
// if the pull list hasn't come yet.
void DemoLiveLine::teacherStream(const std::string& streamId) {
    if (streamId.empty() || streamId == streamId_) return;
    streamId_ = streamId;
    startWhenReady();
}

// Called whenever either half arrives, and does nothing until both are there.
void DemoLiveLine::startWhenReady() {
    if (!pullList_ || streamId_.empty()) return;
    auto lines = demoLinesForStream(*pullList_, streamId_);
    if (lines.empty()) return;
    std::string names;
    for (const auto& l : lines) names += (names.empty() ? "" : ", ") + l->lineId;
    print_("live line: lines " + names + " for stream " + streamId_);
    // The player, its view and the timer are made once; later calls only hand over new lines. The
    // service and credentials are therefore read only here.
    if (!player_) {
        auto info = QVTLiveClassInfoModel::defaultClassInfo();
        info->uid = userId_;
        info->lianMaiStreamService = service_;
        info->appId = appId_;
        info->appSignKey = appSign_;
        QVTLivePlayerServices services;
        services.network = std::make_shared<QVTLiveNetWorkingManager>(makeInterfaceReachability());
        std::weak_ptr<DemoLiveLine> weak = shared_from_this();
        services.makeLogFileUploader = [] { return QVTLiveLogFileUploader::make(); };
        services.logUploadCompletion = [weak](const QVTLiveLogFileUploader::Outcome& o) {
            if (auto self = weak.lock())
                self->print_("live line: " + o.fileName +
                             (o.uploaded() ? " logs stored as " + o.objectKey
                                           : " logs not stored: " + o.result.error()->localizedDescription()));
        };
        view_ = std::make_shared<UIView>(CGRect{0, 0, 320, 240});
        player_ = QVTLivePlayer::initWithContainerView(view_, info, std::move(services));
        // player_ stays null here, so the next call tries to create it again.
        if (!player_) {
            print_("live line: no player (the class gave no kit credentials)");
            return;
        }
        player_->setDelegate(shared_from_this());
        timer_ = Timer::scheduled(kReportInterval, true, [weak](Timer&) {
            if (auto self = weak.lock()) self->report();
        });
    }
    player_->setStreamLines(lines);
    print_("live line: chose line " + lines.front()->lineId);
    // front() is valid because an empty list returned earlier.
    player_->playWithStreamInfo(lines.front());
}

// Can be called repeatedly: the destructor calls it too, and without a player it returns before
// printing. The frame count is read before the player is destroyed.
void DemoLiveLine::stop() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    bag_.clear();
    if (!player_) return;
    print_("live line: stopped after " + std::to_string(framesShown()) + " frames");
    player_->destroy();
    player_.reset();
}

// Takes the count from the first VideoFrameView directly inside the container, or 0 when there is
// none yet.
std::size_t DemoLiveLine::framesShown() const {
    if (!view_) return 0;
    for (const auto& v : view_->subviews())
        if (auto frames = std::dynamic_pointer_cast<VideoFrameView>(v)) return frames->framesShown();
    return 0;
}

// Prints the total and the growth since the last report: 50 and then 98 frames gives "98 (+48)". A
// growth of 0 shows that the picture stood still.
void DemoLiveLine::report() {
    if (!player_) return;
    const auto shown = framesShown();
    print_("live line: line " + lineName(player_->currentStreamInfo()) + " frames shown " + std::to_string(shown) +
           " (+" + std::to_string(shown - lastShown_) + ")");
    lastShown_ = shown;
}

// Every status other than playing is printed as stopped.
void DemoLiveLine::onLivePlayerStatusChanged(QVTLivePlayer& p, std::int64_t status) {
    if (status == QVTLivePlayer::kStatusPlaying) print_("live line: playing line " + lineName(p.currentStreamInfo()));
    else print_("live line: stopped line " + lineName(p.currentStreamInfo()));
}

void DemoLiveLine::onLivePlayerError(QVTLivePlayer& p, std::int64_t error) {
    print_("live line: line " + lineName(p.currentStreamInfo()) + " broke (error " + std::to_string(error) + ")");
}

void DemoLiveLine::onLivePlayerEvent(QVTLivePlayer&, std::int64_t event, const QVTLiveStreamInfoPtr& current,
                                     std::int64_t currentIndex) {
    print_("live line: event " + std::to_string(event) + " (" + eventName(event) + ") on line " + lineName(current) +
           " (index " + std::to_string(currentIndex) + ")");
}

// The callback passes the new line before the old one; the text reverses them to read old -> new.
void DemoLiveLine::onLivePlayerAutoChangeLine(QVTLivePlayer&, std::int64_t reason, const QVTLiveStreamInfoPtr& current,
                                              std::int64_t, const QVTLiveStreamInfoPtr& last, std::int64_t) {
    print_("live line: line change " + lineName(last) + " -> " + lineName(current) + " (reason " +
           std::to_string(reason) + ")");
}

}  // namespace qvt::demo
