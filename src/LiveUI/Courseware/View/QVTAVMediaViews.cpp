/*
 * Builds and updates the audio and video bars from times in milliseconds. The setters first turn
 * NaN into 0, then derive a progress fraction and a clock text, with wholeMillis bounding the
 * value before it is split into units. Set the total before the current time, because the fraction
 * is computed only in setCurrentTime. The audio view builds either the pad strip or the phone
 * icon, so its setters must allow for the other set of subviews being null.
 */
#include "LiveUI/Courseware/View/QVTAVMediaViews.h"

#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/MASConstraint.h"
#include "Platform/UIKit/UIColor.h"
#include "Platform/UIKit/UIControls.h"
#include "Platform/UIKit/UIImageView.h"
#include "Platform/UIKit/UILabel.h"

#include <cmath>
#include <cstdio>

namespace qvt {

namespace {

std::uint64_t wholeMillis(double ms) {
    if (!(ms > 0)) return 0;  // negative and NaN count as 0
    // Converting a double beyond the integer's range is undefined behaviour. The limit lies a
    // little below 2^64 (about 1.845e19), so whatever passes it fits, and infinity ends up here
    // too.
    if (ms >= 1.8e19) return UINT64_MAX;
    return static_cast<std::uint64_t>(ms);
}

std::shared_ptr<UILabel> titleLabelMade() {
    auto label = std::make_shared<UILabel>();
    label->setTextColor(UIColor::colorWithHex(0x9BB1C7));
    label->setFont(UIFont::systemFontOfSize(14));
    label->setTextAlignment(NSTextAlignment::Left);
    return label;
}

std::shared_ptr<UILabel> timeLabelMade() {
    auto label = std::make_shared<UILabel>();
    label->setTextColor(UIColor::colorWithHex(0x999999));
    label->setFont(UIFont::systemFontOfSize(14));
    label->setTextAlignment(NSTextAlignment::Right);
    return label;
}

std::shared_ptr<UIProgressView> progressMade() {
    auto bar = std::make_shared<UIProgressView>();
    bar->setProgressTintColor(UIColor::colorWithHex(0x4BD1B1));
    bar->setTrackTintColor(UIColor::colorWithHex(0xD9D9D9));
    return bar;
}

// Only NaN is replaced. Negative and infinite values pass through and are bounded later, for the
// text alone, by wholeMillis.
double noNaN(double v) { return std::isnan(v) ? 0 : v; }

}  // namespace

// ---- Audio ----

QVTAVMp3View::QVTAVMp3View(bool pad) : pad_(pad) {
    // On a phone only the icon is made. The labels and the progress bar stay null for the life of
    // the view, which is why the setters test pad_ or the pointer before using them.
    if (!pad_) {
        auto icon = mp3ImageView_iPhone();
        addSubview(icon);
        icon->mas_makeConstraints([this](MASConstraintMaker& make) {
            make.center().equalTo(this);
            make.size().mas_equalTo(CGSize{39, 29});
        });
        return;
    }
    backgroundImgView_ = std::make_shared<UIImageView>();
    backgroundImgView_->setImage(UIImage::imageNamed("audioBackground", ImageBundle::framework()));
    titleLabel_ = titleLabelMade();
    progresLabel_ = timeLabelMade();
    bottomView_ = std::make_shared<UIView>();
    progresView_ = progressMade();
    // The subviews go in before any constraints are made, because constraints between views need a
    // common ancestor. The background is added first so that it lies beneath the texts.
    addSubview(backgroundImgView_);
    addSubview(progresLabel_);
    addSubview(titleLabel_);
    addSubview(bottomView_);
    bottomView_->addSubview(progresView_);
    backgroundImgView_->mas_makeConstraints([this](MASConstraintMaker& make) { make.edges().equalTo(this); });
    // The time keeps a fixed width of 100 and the title takes what is left of it, so a long title
    // cannot run under the time. Both fill the top 60% of the height, and bottomView_ with the
    // thin bar gets the remaining 40%.
    progresLabel_->mas_makeConstraints([this](MASConstraintMaker& make) {
        make.top().equalTo(this);
        make.width().mas_equalTo(100);
        make.right().equalTo(this).offset(-10);
        make.height().equalTo(this->mas_height()).multipliedBy(0.6);
    });
    titleLabel_->mas_makeConstraints([this](MASConstraintMaker& make) {
        make.top().equalTo(this);
        make.left().equalTo(this).offset(10);
        make.right().equalTo(progresLabel_->mas_left()).offset(-10);
        make.height().equalTo(this->mas_height()).multipliedBy(0.6);
    });
    bottomView_->mas_makeConstraints([this](MASConstraintMaker& make) {
        make.top().equalTo(titleLabel_->mas_bottom());
        make.left().right().bottom().equalTo(this);
    });
    progresView_->mas_makeConstraints([this](MASConstraintMaker& make) {
        make.centerY().equalTo(bottomView_);
        make.left().equalTo(bottomView_).offset(10);
        make.right().equalTo(bottomView_).offset(-10);
        make.height().mas_equalTo(2);
    });
}

// Creates the icon on first use and returns the same one afterwards, so the constructor, startPlay
// and pausePlay all work on one image view.
const std::shared_ptr<UIImageView>& QVTAVMp3View::mp3ImageView_iPhone() {
    if (!mp3ImageView_) {
        mp3ImageView_ = std::make_shared<UIImageView>();
        mp3ImageView_->setImage(UIImage::imageNamed("mp3_default", ImageBundle::framework()));
    }
    return mp3ImageView_;
}

void QVTAVMp3View::setTitle(const std::string& title) {
    // The label is null on a phone, where the title is dropped.
    if (titleLabel_) titleLabel_->setText(title);
}

// Only stores the value. The pad's text and bar pick it up at the next setCurrentTime.
void QVTAVMp3View::setTotalTime(double ms) { mp3TotalTime_ = noNaN(ms); }

void QVTAVMp3View::setCurrentTime(double ms) {
    ms = noNaN(ms);
    // Must come before the lines below, which use views that exist only on a pad.
    if (!pad_) return;
    // With no total known yet the division is skipped and the bar stays where it is. At 30000 of
    // 120000 ms the bar goes to 0.25 and the text reads "00:30/02:00".
    if (mp3TotalTime_ != 0) progresView_->setProgress(static_cast<float>(ms / mp3TotalTime_), true);
    progresLabel_->setText(timeForMillisecond(ms) + "/" + timeForMillisecond(mp3TotalTime_));
}

void QVTAVMp3View::startPlay() {
    // The icon shows the pause image while playing and the start image while paused. A pad shows
    // no playing state, so both calls do nothing there.
    if (!pad_) mp3ImageView_iPhone()->setImage(UIImage::imageNamed("mp3_pause", ImageBundle::framework()));
}

void QVTAVMp3View::pausePlay() {
    if (!pad_) mp3ImageView_iPhone()->setImage(UIImage::imageNamed("mp3_start", ImageBundle::framework()));
}

std::string QVTAVMp3View::timeForMillisecond(double milliseconds) {
    // Example: 3725000 ms is 62 whole minutes and 3725 % 60 = 5 seconds, giving "62:05".
    const std::uint64_t m = wholeMillis(milliseconds);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02llu:%02llu", static_cast<unsigned long long>(m / 60000),
                  static_cast<unsigned long long>((m / 1000) % 60));
    return buffer;
}

// ---- Video ----

QVTAVMp4View::QVTAVMp4View() {
    videoView_ = std::make_shared<UIView>();
    titleLabel_ = titleLabelMade();
    totalTimeLabel_ = timeLabelMade();
    currentTimeLabel_ = timeLabelMade();
    progresView_ = progressMade();
    // Gives both labels a real width from the start, which layoutSubviews measures to decide what
    // fits.
    totalTimeLabel_->setText("00:00:00");
    currentTimeLabel_->setText("00:00:00");
    // The video's container is added first, so the title, times and bar are drawn over it.
    addSubview(videoView_);
    addSubview(titleLabel_);
    addSubview(totalTimeLabel_);
    addSubview(currentTimeLabel_);
    addSubview(progresView_);
    videoView_->mas_makeConstraints([this](MASConstraintMaker& make) { make.edges().equalTo(this); });
    titleLabel_->mas_makeConstraints([this](MASConstraintMaker& make) {
        make.left().equalTo(this).offset(10);
        make.right().equalTo(this).offset(-10);
        make.top().equalTo(this).offset(10);
        make.height().mas_equalTo(30);
    });
    currentTimeLabel_->mas_makeConstraints([this](MASConstraintMaker& make) {
        make.left().equalTo(this).offset(10);
        make.bottom().equalTo(this);
        make.height().mas_equalTo(30);
    });
    totalTimeLabel_->mas_makeConstraints([this](MASConstraintMaker& make) {
        make.right().equalTo(this).offset(-10);
        make.bottom().equalTo(this);
        make.height().mas_equalTo(30);
    });
    // The bar has no width of its own: it stretches between the two time labels and shrinks as
    // their texts grow.
    progresView_->mas_makeConstraints([this](MASConstraintMaker& make) {
        make.left().equalTo(currentTimeLabel_->mas_right()).offset(10);
        make.right().equalTo(totalTimeLabel_->mas_left()).offset(-10);
        make.centerY().equalTo(currentTimeLabel_);
        make.height().mas_equalTo(2);
    });
}

// A video placed small (a phone's narrow pane) has no room for all of its bar: it keeps what fits, so
// no text lies over another. The current time goes last.
void QVTAVMp4View::layoutSubviews() {
    const CGSize b = bounds().size;
    constexpr CGFloat kMargin = 10, kRow = 30, kShortestBar = 20;
    const CGFloat current = currentTimeLabel_->intrinsicContentSize().width;
    const CGFloat total = totalTimeLabel_->intrinsicContentSize().width;
    // With both times 60 wide the full row needs 10 + 60 + 10 + 20 + 10 + 60 + 10 = 180. From 80
    // up to 180 only the current time is shown, and below 80 not even that.
    const bool row = b.width >= kMargin + current + kMargin + kShortestBar + kMargin + total + kMargin;
    currentTimeLabel_->setHidden(b.width < kMargin + current + kMargin);
    totalTimeLabel_->setHidden(!row);
    progresView_->setHidden(!row);
    // The title takes 10 + 30 from the top and the time row 30 from the bottom, so under a height
    // of 70 they would overlap.
    titleLabel_->setHidden(b.height < kMargin + kRow + kRow);
}

void QVTAVMp4View::setTitle(const std::string& title) { titleLabel_->setText(title); }

void QVTAVMp4View::setTotalTime(double ms) {
    mp4TotalTime_ = noNaN(ms);
    // Unlike the audio strip, the total has its own label and is shown at once.
    totalTimeLabel_->setText(timeForMillisecond(mp4TotalTime_));
}

void QVTAVMp4View::setCurrentTime(double ms) {
    ms = noNaN(ms);
    // An unknown total counts as no progress, which avoids dividing by zero.
    const float progress = mp4TotalTime_ != 0 ? static_cast<float>(ms / mp4TotalTime_) : 0.0f;
    if (progress != 0) progresView_->setProgress(progress, true);
    currentTimeLabel_->setText(timeForMillisecond(ms));
}

void QVTAVMp4View::setDocumentMp4View(const std::shared_ptr<UIView>& view) {
    if (!view) return;
    videoView_->addSubview(view);
    // Remaking drops constraints the view got from an earlier call, so passing the same view again
    // does not pile up duplicates.
    view->mas_remakeConstraints([this](MASConstraintMaker& make) { make.edges().equalTo(videoView_); });
}

std::string QVTAVMp4View::timeForMillisecond(double milliseconds) {
    const std::uint64_t m = wholeMillis(milliseconds);
    char buffer[72];
    // Example: 3725000 ms gives 1 hour, 125000 / 60000 = 2 minutes and 5 seconds, so "01:02:05".
    std::snprintf(buffer, sizeof buffer, "%02llu:%02llu:%02llu", static_cast<unsigned long long>(m / 3600000),
                  static_cast<unsigned long long>((m % 3600000) / 60000),
                  static_cast<unsigned long long>((m % 60000) / 1000));
    return buffer;
}

}  // namespace qvt
