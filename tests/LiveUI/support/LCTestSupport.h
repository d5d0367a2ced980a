#pragma once

// A live-line kit the class-stream player plays through in tests: it records the starts and stops and
// reports a line playing on the next turn of the main queue unless the line is down.

#include "LivePlayerSDK/Player/QVTLiveLineKit.h"
#include "LivePlayerSDK/Player/QVTLiveNetWorkingManager.h"
#include "LivePlayerSDK/Player/QVTLivePlayer.h"
#include "LiveUI/LargeClass/Controller/QVTScreenSharingPlayer.h"
#include "Platform/Runtime/MainQueue.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qvt::testing {

class LCLineKit final : public QVTLiveLineKit {
public:
    std::set<std::string> down;
    std::vector<std::string> starts;
    int stops = 0;
    double delay = 0;

    void setReports(Reports r) override { reports = std::move(r); }
    double startDelay() const override { return delay; }
    void bindView(const std::shared_ptr<UIView>&) override {}
    void setViewMode(std::int64_t) override {}
    bool startPlay(const std::string&, const std::vector<std::string>& urls) override {
        starts.push_back(urls.empty() ? std::string() : urls.front());
        if (!urls.empty() && !down.contains(urls.front()))
            MainQueue::shared()->post([r = reports.playing] {
                if (r) r();
            });
        return true;
    }
    void stopPlay(const std::string&) override {
        ++stops;
        MainQueue::shared()->post([r = reports.stopped] {
            if (r) r(1);
        });
    }
    void setVolume(std::int64_t) override {}
    void mutePlayback(bool) override {}

    Reports reports;
};

// A maker of live players over `kit` (the players it made, for the test to look at).
struct LCPlayerFactory {
    std::shared_ptr<LCLineKit> kit = std::make_shared<LCLineKit>();
    std::vector<std::shared_ptr<QVTLiveClassInfoModel>> configs;
    QVTScreenSharingPlayer::PlayerMaker maker() {
        QVTLivePlayer::setAllowsMultiInit(true);
        return [this](const std::shared_ptr<UIView>& view, std::shared_ptr<QVTLiveClassInfoModel> info) {
            configs.push_back(info);
            QVTLivePlayerServices services;
            services.kitFactory = [kit = kit](const QVTLiveClassInfoModel&) { return kit; };
            services.network = std::make_shared<QVTLiveNetWorkingManager>();
            return QVTLivePlayer::initWithContainerView(view, info, std::move(services));
        };
    }
};

}  // namespace qvt::testing
