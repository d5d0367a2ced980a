#pragma once

// Gather mode: every student's seat tile on one full-screen, two-page grid under the teacher's tile,
// with the teacher's background music. Only the page shown receives video. Main thread only.

#include "LiveUI/Context/QVTClassRoomContext.h"
#include "LiveUI/Shell/Seat/QVTSCPlayerView.h"
#include "PlayerSDK/Player/QVTPlayer.h"
#include "Platform/Reactive/DisposeBag.h"
#include "Platform/UIKit/UIButton.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UIScrollView.h"
#include "Platform/UIKit/UIViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

class QVTGatherPageView;
class QVTLiveRoom;

class QVTGatherPageViewDelegate {
public:
    virtual ~QVTGatherPageViewDelegate() = default;
    virtual void gatherPageViewPlayerViewVisableChanged(QVTGatherPageView& page, QVTSCPlayerView& tile, bool visible) = 0;
};

class QVTGatherPageView : public UIView, public UIScrollViewDelegate {
public:
    static constexpr std::size_t kFirstPage = 20, kSecondPage = 10, kColumns = 5;
    static constexpr TimeInterval kPageSlide = 0.3;

    QVTGatherPageView(bool isPad, const QVTSeatServices& services);
    // Builds the parts (the class maker).
    static std::shared_ptr<QVTGatherPageView> make(bool isPad, const QVTSeatServices& services);

    void setDataArray(std::vector<QVTSCPlayerViewPtr> tiles);
    const std::vector<QVTSCPlayerViewPtr>& dataArray() const { return dataArray_; }
    void setDelegate(std::weak_ptr<QVTGatherPageViewDelegate> d) { delegate_ = std::move(d); }
    void playerViewVisableChanged(QVTSCPlayerView& tile, bool visible);
    void prePageBtnClick(UIButton& sender);
    void nextPageBtnClick(UIButton& sender);
    void scrollViewDidEndDecelerating(UIScrollView& scrollView) override;
    void layoutUI();
    void layoutSubviews() override { layoutUI(); }

    std::int64_t currentPage() const { return currentPage_; }
    const QVTSCPlayerViewPtr& teacherView() const { return teacherView_; }
    const std::shared_ptr<UIScrollView>& scrollView() const { return scrollView_; }
    const std::shared_ptr<UIButton>& preBtn() const { return preBtn_; }
    const std::shared_ptr<UIButton>& nextBtn() const { return nextBtn_; }
    // The page's top part that the room's bar covers while it shows: the page lays its tiles out below
    // it, smaller where the height left is short.
    void setTopInset(CGFloat inset);
    CGSize tileSize() const {
        const CGSize t = isPad_ ? CGSizeMake(194, 109) : CGSizeMake(120, 67);
        return CGSizeMake(t.width * scale_, t.height * scale_);
    }
    // Five columns and four rows of tiles, 2 apart.
    CGSize gridSize() const;

private:
    void build();
    CGRect tileFrame(std::size_t index) const;
    void report(std::size_t from, std::size_t to, const std::function<bool(std::size_t)>& visible);

    const bool isPad_;
    QVTSeatServices services_;
    std::vector<QVTSCPlayerViewPtr> dataArray_;
    QVTSCPlayerViewPtr teacherView_;
    std::shared_ptr<UIImageView> backImgView_;
    std::shared_ptr<UIScrollView> scrollView_;
    std::shared_ptr<UIButton> preBtn_, nextBtn_;
    std::int64_t currentPage_ = 1;
    CGFloat topInset_ = 0, scale_ = 1;
    std::weak_ptr<QVTGatherPageViewDelegate> delegate_;
};

// The room screen that hosts the gather pane; the pane tells it nothing.
class QVTGatherViewControllerDelegate {
public:
    virtual ~QVTGatherViewControllerDelegate() = default;
};

class QVTGatherViewController : public UIViewController, public QVTGatherPageViewDelegate, public QVTPlayerDelegate {
public:
    using PlayerMaker = std::function<std::shared_ptr<QVTPlayer>()>;
    // One road for every video mute of the room (the video controller's), so what it knows the view
    // model took stays true while the page mutes the tiles behind it.
    using VideoMuteRoad = std::function<void(const std::shared_ptr<QVTLiveStreamUser>& stream, const std::string& uid, bool mute)>;

    explicit QVTGatherViewController(QVTClassRoomContextPtr context);
    ~QVTGatherViewController() override;

    void setDelegate(std::weak_ptr<QVTGatherViewControllerDelegate> d) { delegate_ = std::move(d); }
    void setLiveRoom(std::shared_ptr<QVTLiveRoom> room) { liveRoom_ = std::move(room); }
    // None: the page mutes through the room's playing view model itself.
    void setVideoMuteRoad(VideoMuteRoad road) { videoMuteRoad_ = std::move(road); }
    // Shows or hides the pane; off also drops the music.
    void sendGatherMode(bool on);
    void setDataArr(std::vector<QVTSCPlayerViewPtr> tiles);
    // Loads the music (http or https only) and plays it unless paused.
    void loadUrl(const std::string& url, bool isPause);
    void controlMediaToPlay(bool play);
    const std::shared_ptr<QVTGatherPageView>& gatherPageView();
    void setTopInset(CGFloat inset) { gatherPageView()->setTopInset(inset); }
    // Where the music player comes from (the system player by default).
    void setPlayerMaker(PlayerMaker maker) { playerMaker_ = std::move(maker); }
    const std::shared_ptr<QVTPlayer>& player();
    bool hasPlayer() const { return player_ != nullptr; }
    const std::string& mp3UrlString() const { return mp3UrlString_; }
    bool isBackModel() const { return backModel_; }

    // Whether signalling may name this address for the music: http(s) with a host, nothing else.
    static bool isPlayableMusicURL(const std::string& url);

    void viewDidLoad() override;
    void gatherPageViewPlayerViewVisableChanged(QVTGatherPageView& page, QVTSCPlayerView& tile, bool visible) override;

private:
    void dropPlayer();

    QVTClassRoomContextPtr context_;
    std::weak_ptr<QVTGatherViewControllerDelegate> delegate_;
    std::shared_ptr<QVTLiveRoom> liveRoom_;
    VideoMuteRoad videoMuteRoad_;
    std::shared_ptr<QVTGatherPageView> gatherPageView_;
    std::shared_ptr<QVTPlayer> player_;
    PlayerMaker playerMaker_;
    std::string mp3UrlString_;
    bool backModel_ = false;
    bool isPlaying_ = false;
    DisposeBag bag_;  // last
};

}  // namespace qvt
