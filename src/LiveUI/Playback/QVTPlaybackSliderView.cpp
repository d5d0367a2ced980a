/*
 * Turns playback positions and touches into seek requests and into start and stop reports for the
 * interactions marked on the track. Playback comes in through setValue, which moves the thumb and
 * runs touchInteraction; taps and drags place the thumb themselves and go through
 * panTouchInteraction, which either asks for a plain second or sets the value to an interaction's
 * start so that the scan reports it. The tables starts_ and stops_ and the views in pairs_ refer
 * to items_ by index, so they are cleared together when the list changes. Building them needs both
 * the list and the length, which may come in either order.
 */
#include "LiveUI/Playback/QVTPlaybackSliderView.h"

#include "LiveUI/Toolkit/Manager/QVTLiveRoomManager.h"
#include "Platform/Graphics/UIFont.h"
#include "Platform/Graphics/UIImage.h"
#include "Platform/UIKit/CALayer.h"

#include <algorithm>
#include <cmath>

namespace qvt {
namespace {

constexpr CGFloat kCalloutWidth = 100, kCalloutHeight = 32;
// The callout's arrow sits 67 points in: it is centred on the marker by that width, not its own.
constexpr CGFloat kCalloutArrowSpan = 67;
// Thumb moves smaller than this are not drawn (nor scanned again).
constexpr CGFloat kMinimumMove = 1.0 / 30;
// How near past a key (seconds) a position still counts as at it.
constexpr std::int64_t kCatchSeconds = 2;

std::shared_ptr<UIImage> sliderPicture(std::string_view name) { return UIImage::imageNamed(name, ImageBundle::framework()); }

}  // namespace

// The recognisers' say: a tap on a marker or its callout belongs to that button, not to the slider.
class QVTPlaybackSliderView::GestureDelegate : public UIGestureRecognizerDelegate {
public:
    explicit GestureDelegate(QVTPlaybackSliderView* slider) : slider_(slider) {}
    bool gestureRecognizerShouldReceiveTouch(UIGestureRecognizer& recognizer, UITouch& touch) override {
        // Only the tap is filtered, so a drag may begin on a marker. Once the slider's destructor
        // has cleared slider_, a late call lets the touch through.
        if (!slider_ || &recognizer != slider_->tap_.get()) return true;
        auto view = touch.view();
        return !slider_->isMarkerPart(view.get());
    }
    QVTPlaybackSliderView* slider_;
};

QVTPlaybackSliderView::QVTPlaybackSliderView(const CGRect& frame, CGFloat barHeight, CGFloat dotHeight,
                                             UIColor defaultColor, UIColor inProgressColor, UIColor dragColor,
                                             CGFloat cornerRadius, std::shared_ptr<UIImage> progressBarIconImage,
                                             bool enablePanProgressIcon)
    : UIView(frame),
      barHeight_(barHeight),
      dotHeight_(dotHeight),
      leftBar_(std::make_shared<UIView>()),
      rightBar_(std::make_shared<UIView>()),
      thumb_(UIButton::buttonWithType(UIButtonType::Custom)),
      gestureDelegate_(std::make_shared<GestureDelegate>(this)) {
    const CGFloat w = frame.size.width;
    rightBar_->setFrame({{0, trackCentreY() - barHeight / 2}, {w, barHeight}});
    rightBar_->setBackgroundColor(defaultColor);
    rightBar_->setUserInteractionEnabled(false);
    addSubview(rightBar_);
    leftBar_->setFrame({{0, trackCentreY() - barHeight / 2}, {0, barHeight}});
    leftBar_->setBackgroundColor(inProgressColor);
    leftBar_->setUserInteractionEnabled(false);
    addSubview(leftBar_);
    // Centred on x = 0, the same place placeThumb gives for a value of 0.
    thumb_->setFrame({{-dotHeight / 2, trackCentreY() - dotHeight / 2}, {dotHeight, dotHeight}});
    if (progressBarIconImage) {
        thumb_->setImage(progressBarIconImage, UIControlStateNormal);
    } else {
        thumb_->layer()->setCornerRadius(dotHeight / 2);
        thumb_->setClipsToBounds(true);
        thumb_->setBackgroundColor(dragColor);
    }
    thumb_->setContentMode(UIViewContentMode::ScaleAspectFill);
    // The thumb only shows where the slider stands; touches on it are the slider's.
    thumb_->setUserInteractionEnabled(false);
    thumb_->setHidden(true);
    addSubview(thumb_);
    if (cornerRadius > 0) {
        for (const auto& bar : {leftBar_, rightBar_}) {
            bar->layer()->setCornerRadius(cornerRadius);
            bar->setClipsToBounds(true);
        }
    }
    if (enablePanProgressIcon) {
        pan_ = std::make_shared<UIPanGestureRecognizer>();
        pan_->maximumNumberOfTouches = 1;
        pan_->delegate = gestureDelegate_;
        pan_->addTarget([this](UIGestureRecognizer& r) { panned(r); });
        addGestureRecognizer(pan_);
        tap_ = std::make_shared<UITapGestureRecognizer>();
        tap_->delegate = gestureDelegate_;
        tap_->addTarget([this](UIGestureRecognizer& r) { tapped(r); });
        addGestureRecognizer(tap_);
    }
}

QVTPlaybackSliderView::~QVTPlaybackSliderView() { gestureDelegate_->slider_ = nullptr; }

// The track's centre lies one dot height above the bottom edge. With a height of 40, a dot of 12
// and a bar of 4 the centre is at 28 and the bar runs from 26 to 30.
CGFloat QVTPlaybackSliderView::trackCentreY() const { return frame().size.height - dotHeight_; }

void QVTPlaybackSliderView::setShowAnchorPoint(bool show) {
    if (show == showAnchorPoint_) return;
    showAnchorPoint_ = show;
    thumb_->setHidden(!show);
}

// ---- Value ----

bool QVTPlaybackSliderView::refuses(double v) {
    // The thumb's selected state doubles as the mark of a drag in progress, so playback ticks
    // cannot pull the thumb from under the finger. NaN fails both comparisons and is let through
    // here; setValue turns it into 0.
    if (thumb_->isSelected() || v < 0 || v > 1) {
        removeAnimations();
        return true;
    }
    return false;
}

void QVTPlaybackSliderView::setValue(double v) {
    if (refuses(v)) return;
    if (std::isnan(v)) v = 0;
    apply(std::clamp(v, 0.0, 1.0));
}

void QVTPlaybackSliderView::apply(double v) {
    if (refuses(v)) return;
    // Stored before the move threshold below, so value() stays exact even when nothing is redrawn.
    value_ = v;
    const CGFloat x = bounds().size.width * v;
    // At 600 points for 3600 seconds, 1/30 point is 0.2 seconds; a smaller step skips the drawing
    // and the scan. The steps add up, because lastX_ changes only when a move is drawn. A lastX_
    // of 0 switches the threshold off.
    if (lastX_ != 0 && std::fabs(x - lastX_) < kMinimumMove) return;
    lastX_ = x;
    placeThumb(x);
    touchInteraction(v);
}

// Keeps the thumb's centre and the right edge of the played bar at the same x. It changes neither
// value_ nor lastX_, which are the callers' to keep.
void QVTPlaybackSliderView::placeThumb(CGFloat x) {
    thumb_->setCenter({x, trackCentreY()});
    CGRect played = leftBar_->frame();
    played.size.width = x;
    leftBar_->setFrame(played);
}

void QVTPlaybackSliderView::removeAnimations() {
    thumb_->layer()->removeAllAnimations();
    leftBar_->layer()->removeAllAnimations();
}

// ---- List, length, markers ----

void QVTPlaybackSliderView::setInteractionArr(const boost::json::value& list) {
    items_ = QVTPlaybackInteractionList::filter(list);
    // Set for an empty list too: a class without interactions must still get its resume position.
    listHeld_ = true;
    // The markers follow the list they index: a later list replaces them.
    clearMarkers();
    if (totalSeconds_ > 0) buildMarkers();
    applyResumePosition();
}

void QVTPlaybackSliderView::setTotalSeconds(double seconds) {
    // 0 stands for a length not known yet, which the divisions by totalSeconds_ rely on being able
    // to test.
    totalSeconds_ = std::isfinite(seconds) && seconds > 0 ? seconds : 0;
    // The tables hold seconds and do not depend on the length, so markers that already exist are
    // only moved.
    if (!isLoadInteraction() && !items_.empty() && totalSeconds_ > 0) buildMarkers();
    else if (isLoadInteraction()) placeMarkers();
    applyResumePosition();
}

void QVTPlaybackSliderView::applyResumePosition() {
    // Called after both the list and the length arrive; whichever comes second gets past this
    // line. A seekSeconds_ of 0 means that no position is waiting.
    if (seekSeconds_ == 0 || totalSeconds_ == 0 || !listHeld_) return;
    const double fraction = seekSeconds_ / totalSeconds_;
    const double resume = seekSeconds_;
    // Used up before the request goes out, and also when it is dropped below, so it is tried once.
    // With a resume at 600, a slider standing at 602 still asks for it and one at 603 does not.
    seekSeconds_ = 0;
    // Only while playback is still where it resumed: a list that comes late must not take the
    // student back from where they have got to.
    if (std::fabs(value_ * totalSeconds_ - resume) > static_cast<double>(kCatchSeconds)) return;
    panTouchInteraction(fraction);
}

void QVTPlaybackSliderView::clearMarkers() {
    for (auto& p : pairs_) p.hitArea->removeFromSuperview();
    pairs_.clear();
    starts_.clear();
    stops_.clear();
    // The pair index would point into the emptied vector. The start key stays, so buildMarkers can
    // link the current interaction to its new pair.
    if (current_) current_->pair.reset();
    if (callout_) callout_->removeFromSuperview();
    callout_.reset();
}

void QVTPlaybackSliderView::buildMarkers() {
    const auto& f = items_;
    if (f.size() < 2) return;
    auto enter = [](std::vector<Key>& table, std::int64_t key, std::size_t item) {
        // A later item with the same key replaces an earlier one.
        for (auto& k : table)
            if (k.key == key) {
                k = {key, item, std::nullopt};
                return;
            }
        table.push_back({key, item, std::nullopt});
    };
    // Walks neighbours and takes two items at a time only for a start followed by a stop. For
    // start, start, stop the first start enters the table without a pair, the walk moves on by
    // one, and the second start and the stop become a marker.
    for (std::size_t i = 0; i + 1 < f.size();) {
        const auto& a = f[i];
        const auto& b = f[i + 1];
        if (a.isStart()) enter(starts_, QVTPlaybackInteractionList::keyOf(a.time), i);
        if (b.isStop()) enter(stops_, QVTPlaybackInteractionList::keyOf(b.time), i + 1);
        if (!a.isStart() || !b.isStop()) {
            ++i;
            continue;
        }
        Pair p;
        p.startKey = QVTPlaybackInteractionList::keyOf(a.time);
        p.stopKey = QVTPlaybackInteractionList::keyOf(b.time);
        p.startSeconds = a.time;
        p.stopSeconds = b.time;
        p.index = i;
        p.hitArea = std::make_shared<UIControl>();
        p.hitArea->setBackgroundColor(UIColor::clearColor());
        // The tag counts items, not pairs: in start, stop, start, stop the two markers get 1000
        // and 1002. The tap handler passes the same item index.
        p.hitArea->setTag(kMarkerTagBase + static_cast<long>(i));
        p.hitArea->addTarget([this, i](UIControl&) { markerTapped(i); }, UIControlEventTouchUpInside);
        // A touch on the strip is the hit area's.
        p.strip = std::make_shared<UIView>();
        p.strip->setBackgroundColor(UIColor::whiteColor());
        p.strip->setTag(kMarkerTagBase + static_cast<long>(i));
        p.strip->setUserInteractionEnabled(false);
        p.hitArea->addSubview(p.strip);
        pairs_.push_back(std::move(p));
        i += 2;
    }
    auto byKey = [](const Key& x, const Key& y) { return x.key < y.key; };
    // startKey and stopKey search by halves, so both tables must be in key order before either is
    // called.
    std::sort(starts_.begin(), starts_.end(), byKey);
    std::sort(stops_.begin(), stops_.end(), byKey);
    // Each marked pair belongs to its start key (the later pair when two share one), so the scan
    // pairs a start with its own stop even where an unpaired start or stop stands between them.
    for (std::size_t p = 0; p < pairs_.size(); ++p)
        for (auto& k : starts_)
            if (k.key == pairs_[p].startKey) k.pair = p;
    // Links an interaction that was current before the rebuild to its new pair, if its start key
    // is still in the table.
    if (current_)
        if (const auto* k = startKey(current_->startKey)) current_->pair = k->pair;
    // Below the thumb, above the track.
    for (const auto& p : pairs_) insertSubviewBelow(p.hitArea, thumb_.get());
    placeMarkers();
    if (callout_) bringSubviewToFront(callout_.get());
}

void QVTPlaybackSliderView::placeMarkers() {
    const CGFloat w = bounds().size.width, h = bounds().size.height;
    // Noted even while the length is unknown, so that layout passes do not keep coming back here;
    // setTotalSeconds places the markers later.
    builtWidth_ = w;
    if (totalSeconds_ <= 0) return;
    for (const auto& p : pairs_) {
        // With 600 points for 3600 seconds, an interaction from 900 to 960 starts at x = 150 and
        // is 10 points wide.
        const CGFloat x = static_cast<CGFloat>(p.startSeconds / totalSeconds_ * w);
        const CGFloat width = std::max<CGFloat>(0, static_cast<CGFloat>(p.stopSeconds / totalSeconds_ * w) - x);
        p.hitArea->setFrame({{x, 0}, {width, h}});
        // Exactly over the track.
        p.strip->setFrame({{0, h - dotHeight_ - barHeight_ / 2}, {width, barHeight_}});
    }
}

std::vector<std::shared_ptr<UIControl>> QVTPlaybackSliderView::interactionSliderBtnArr() const {
    std::vector<std::shared_ptr<UIControl>> out;
    for (const auto& p : pairs_) out.push_back(p.hitArea);
    return out;
}

std::optional<std::int64_t> QVTPlaybackSliderView::currentInteraction() const {
    if (!current_) return std::nullopt;
    return current_->startKey;
}

// The pointer is into starts_ and holds only until that table is changed or rebuilt.
const QVTPlaybackSliderView::Key* QVTPlaybackSliderView::startKey(std::int64_t key) const {
    auto it = std::lower_bound(starts_.begin(), starts_.end(), key, [](const Key& k, std::int64_t v) { return k.key < v; });
    return it != starts_.end() && it->key == key ? &*it : nullptr;
}

const QVTPlaybackSliderView::Key* QVTPlaybackSliderView::stopKey(std::int64_t key) const {
    auto it = std::lower_bound(stops_.begin(), stops_.end(), key, [](const Key& k, std::int64_t v) { return k.key < v; });
    return it != stops_.end() && it->key == key ? &*it : nullptr;
}

bool QVTPlaybackSliderView::isMarkerPart(const UIView* view) const {
    if (!view) return false;
    if (callout_ && view == callout_.get()) return true;
    for (const auto& p : pairs_)
        if (view == p.hitArea.get() || view == p.strip.get()) return true;
    return false;
}

// ---- Markers and their callouts ----

void QVTPlaybackSliderView::markerTapped(std::size_t index) {
    // At most one callout is shown, so the old one goes even when the index below finds no marker.
    if (callout_) callout_->removeFromSuperview();
    callout_.reset();
    const Pair* pair = nullptr;
    for (const auto& p : pairs_)
        if (p.index == index) pair = &p;
    if (!pair || index >= items_.size()) return;
    auto callout = UIButton::buttonWithType(UIButtonType::Custom);
    callout->setTag(kCalloutTagBase + static_cast<long>(index));
    const CGRect m = pair->hitArea->frame();
    // For a marker at x = 150 that is 10 wide the callout starts at 150 + (10 - 67) / 2 = 121.5.
    // Its top stands 10 points above the slider's own.
    callout->setFrame({{m.origin.x + (m.size.width - kCalloutArrowSpan) / 2, -10}, {kCalloutWidth, kCalloutHeight}});
    for (auto state : {UIControlStateNormal, UIControlStateHighlighted, UIControlStateSelected})
        callout->setBackgroundImage(sliderPicture("playback_interaction_back"), state);
    callout->setTitleColor(UIColor::colorWithHex(0x393939), UIControlStateNormal);
    callout->titleLabel()->setFont(UIFont::systemFontOfSize(13));
    std::string type;
    // A type other than the three below leaves a callout with its background only, which can still
    // be tapped.
    if (auto t = items_[index].item.find("type"); t != items_[index].item.end() && t->value().is_string())
        type = std::string(t->value().get_string());
    auto text = [this](std::string_view key) { return roomManager ? roomManager->getLanguageForKey(key) : std::string(key); };
    if (type == "xz") {
        callout->setTitle(text("选择题"), UIControlStateNormal);
        callout->setImage(sliderPicture("playback_select_question"), UIControlStateNormal);
    } else if (type == "pd") {
        callout->setTitle(text("判断题"), UIControlStateNormal);
        callout->setImage(sliderPicture("playback_judgmental_question"), UIControlStateNormal);
    } else if (type == "hb") {
        callout->setTitle(text("红包"), UIControlStateNormal);
        callout->setImage(sliderPicture("playback_redpackage"), UIControlStateNormal);
    }
    callout->addTarget([this, index](UIControl&) { calloutTapped(index); }, UIControlEventTouchUpInside);
    addSubview(callout);
    callout_ = callout;
}

void QVTPlaybackSliderView::calloutTapped(std::size_t index) {
    // Removed first: the scan's hooks may lay the bar out again.
    auto callout = std::move(callout_);
    // The local pointer keeps the button alive until this method returns, since the call comes
    // from the button's own tap handler.
    if (callout) callout->removeFromSuperview();
    if (index >= items_.size() || totalSeconds_ <= 0) return;
    // Without this, tapping the callout of an interaction that is already shown would report
    // nothing, as the scan returns early on a shown start.
    isShowInteraction_ = false;
    touchInteraction(static_cast<double>(items_[index].time) / totalSeconds_);
}

// ---- The scan and the seek request ----

void QVTPlaybackSliderView::touchInteraction(double fraction) {
    if (starts_.empty() && stops_.empty()) return;
    std::int64_t k = QVTPlaybackInteractionList::keyOf(totalSeconds_ * fraction);
    // No current interaction counts as one starting at 0.
    const std::int64_t current = current_ ? current_->startKey : 0;
    for (const auto& s : starts_) {
        // Ticks can step over a second. With a start at 100, a position at 101 or 102 is taken
        // back to 100 and reported; once that start is current, playing on through 101 does not
        // report it again.
        if (k - s.key > 0 && k - s.key <= kCatchSeconds && current != s.key) {
            k = s.key;
            isShowInteraction_ = false;
        }
        if (s.pair && current == s.key) {
            // The stop is caught the same way, but only the current interaction's own: with a stop
            // at 160, 161 and 162 count as 160 and 163 does not.
            const std::int64_t e = pairs_[*s.pair].stopKey;
            if (k - e > 0 && k - e <= kCatchSeconds) k = e;
        }
    }
    if (const auto* s = startKey(k)) {
        // Several ticks round to the same second, and only the first of them may report the start.
        if (isShowInteraction_) return;
        // Recorded before the hook runs: the hook seeks, and the seek comes back here.
        current_ = Current{k, s->pair};
        isShowInteraction_ = true;
        // Copied, because the hook may bring in a new list while it still uses the item.
        const auto item = items_[s->item];
        if (startInteractionBlock) startInteractionBlock(&item.item, static_cast<double>(item.time));
    }
    // Only a shown interaction ends, and once: the position lies on or just past its stop for
    // several ticks, and the room would close its page each time.
    if (const auto* e = stopKey(k); e && isShowInteraction_) {
        isShowInteraction_ = false;
        const auto item = items_[e->item].item;
        if (stopInteractionBlock) stopInteractionBlock(item);
    }
}

void QVTPlaybackSliderView::panTouchInteraction(double fraction) {
    if (!std::isfinite(fraction)) return;
    const std::int64_t k = QVTPlaybackInteractionList::keyOf(totalSeconds_ * fraction);
    const CGFloat x = static_cast<CGFloat>(bounds().size.width * fraction);
    // On the current interaction's own marker, a touch on the slider seeks to the very second. A
    // swipe does so only while the interaction is shown; after it has ended, the swipe goes back
    // to its start.
    if (current_ && current_->pair) {
        const CGRect m = pairs_[*current_->pair].hitArea->frame();
        if (m.origin.x <= x && x <= m.origin.x + m.size.width)
            isShowPaninteraction_ = isPanSelf_ ? false : !isShowInteraction_;
    }
    if (!isShowPaninteraction_) {
        isShowInteraction_ = false;
        // A null item tells the hook that this is a plain seek and not the start of an
        // interaction.
        if (startInteractionBlock) startInteractionBlock(nullptr, totalSeconds_ * fraction);
        return;
    }
    for (const auto& p : pairs_) {
        // Both ends belong to the interaction: with 100 to 160, a seek to 130 or to 160 goes back
        // to 100. The shown flag is cleared first, so the scan that setValue runs can report the
        // start.
        if (p.startKey <= k && k <= p.stopKey) {
            isShowInteraction_ = false;
            setValue(static_cast<double>(p.startKey) / totalSeconds_);
            return;
        }
    }
    // Outside the interactions a swipe gets no request from here; only touches on the slider do.
    if (isPanSelf_ && startInteractionBlock) startInteractionBlock(nullptr, totalSeconds_ * fraction);
}

// ---- Touches ----

void QVTPlaybackSliderView::tapped(UIGestureRecognizer& recognizer) {
    if (recognizer.state() != UIGestureRecognizerState::Ended) return;
    const CGFloat w = bounds().size.width;
    const CGFloat x = std::clamp<CGFloat>(recognizer.locationInView(this).x, 0, w);
    // An earlier drag that began too far from the thumb may have left this false.
    canControl_ = true;
    // The thumb must be released before panTouchInteraction, whose setValue is refused while it is
    // selected.
    thumb_->setSelected(false);
    isPanSelf_ = true;
    removeAnimations();
    placeThumb(x);
    // Written directly and not through setValue, so the tap itself runs no scan and sends only the
    // request below.
    value_ = w > 0 ? std::clamp<double>(x / w, 0, 1) : 0;
    panTouchInteraction(value_);
}

void QVTPlaybackSliderView::panned(UIGestureRecognizer& recognizer) {
    auto& pan = static_cast<UIPanGestureRecognizer&>(recognizer);
    const auto state = pan.state();
    const CGFloat x = pan.locationInView(this).x;
    const CGFloat c = thumb_->center().x, w = thumb_->frame().size.width, d = dotHeight_;
    // A drag takes hold within three dot heights of the thumb's centre: with a dot of 12 and the
    // thumb at 300, from 264 to 336.
    if (state == UIGestureRecognizerState::Began && (x < c - 3 * d || x > c + 3 * d)) {
        canControl_ = false;
        return;
    }
    // A drag that began too far away still takes hold once the finger comes within one thumb width
    // of the centre.
    if (c - w < x && x < c + w) canControl_ = true;
    // A drag that is cancelled or fails ends like one that ends: the thumb is released and the
    // position where it stopped is asked for, so the thumb never stays where nothing plays.
    const bool ended = state == UIGestureRecognizerState::Ended || state == UIGestureRecognizerState::Cancelled ||
                       state == UIGestureRecognizerState::Failed;
    if (!canControl_) {
        return;
    }
    isShowInteraction_ = false;
    if (state == UIGestureRecognizerState::Changed) {
        bool onCurrent = false;
        if (current_ && current_->pair) {
            const CGRect m = pairs_[*current_->pair].hitArea->frame();
            onCurrent = m.origin.x <= x && x <= m.origin.x + m.size.width;
        }
        if (!onCurrent) {
            // Once the finger leaves the current marker that interaction is forgotten, so letting
            // go inside any interaction, this one included, leads to its start.
            current_.reset();
            isShowPaninteraction_ = true;
        }
    }
    removeAnimations();
    // Selected while the drag lasts, which makes setValue refuse playback's positions. At the end
    // it is released before panTouchInteraction, which may need setValue.
    thumb_->setSelected(!ended);
    const CGFloat width = bounds().size.width;
    if (x < 0 || x > width) {
        const double end = x < 0 ? 0 : 1;
        placeThumb(x < 0 ? 0 : width);
        value_ = end;
        pan.setTranslation({0, 0}, this);
        // Past either end only the delegate is told, on each such event and not just the last; the
        // return below skips the seek request.
        if (auto delegate = delegate_.lock()) delegate->progressBarCurPlayPrecent(end, kDragPastEnd);
        return;
    }
    placeThumb(x);
    pan.setTranslation({0, 0}, this);
    isPanSelf_ = true;
    value_ = width > 0 ? std::clamp<double>(x / width, 0, 1) : 0;
    // While the finger moves only the thumb follows; the seek is asked for once, at the end.
    if (ended) panTouchInteraction(value_);
}

void QVTPlaybackSliderView::layoutSubviews() {
    const CGRect b = bounds();
    CGRect track = rightBar_->frame();
    track.size.width = b.size.width;
    track.origin.y = trackCentreY() - barHeight_ / 2;
    rightBar_->setFrame(track);
    CGRect played = leftBar_->frame();
    played.origin.y = track.origin.y;
    leftBar_->setFrame(played);
    if (thumb_->center().x > b.size.width) placeThumb(b.size.width);
    if (b.size.width != builtWidth_) placeMarkers();
    // The thumb follows a new width; an unchanged one is skipped by the move threshold.
    if (!thumb_->isSelected() && b.size.width > 0) {
        const CGFloat x = b.size.width * value_;
        if (std::fabs(x - lastX_) >= kMinimumMove) {
            lastX_ = x;
            placeThumb(x);
        }
    }
}

}  // namespace qvt
