// The toolkit's categories: string and colour helpers, frame arithmetic, the tap guard and weak timer.

#include "LiveUI/Toolkit/Category/QVTFrameCategory.h"
#include "LiveUI/Toolkit/Category/QVTStringCategory.h"
#include "LiveUI/Toolkit/Category/QVTUIKitCategory.h"
#include "LiveUI/Toolkit/Category/QVTWeakTimer.h"
#include "LiveUI/Toolkit/Util/QVTRectUtil.h"
#include "Platform/Graphics/UIGraphics.h"
#include "support/TestSupport.h"

#include <cmath>
#include <thread>

namespace qvt {
namespace {

// Each row pins one rule of reading decimal digits as Chinese numerals. Digits fall into groups of
// four from the right: "120034" splits into 12 and 0034, read as 12 with 万, then a single 零 for
// the two leading zeros, then 34.
TEST(QVTStringCategoryTest, ChineseNumerals) {
    struct Case {
        std::string_view digits, expected;
    };
    // A ten keeps its leading 一, so "10" is 一十. An all-zero group adds nothing of its own, so
    // "100010000" ends at 一万. Zero, empty text, a non-digit and a 14-digit number all give an
    // empty string, while the 13 digits of 一兆 still convert.
    const Case cases[] = {
        {"0", ""},           {"1", "一"},          {"10", "一十"},         {"15", "一十五"},
        {"101", "一百零一"}, {"1005", "一千零五"}, {"1010", "一千零一十"}, {"100000", "一十万"},
        {"120034", "一十二万零三十四"}, {"100000000", "一亿"}, {"1000000000000", "一兆"},
        {"100010000", "一亿零一万"}, {"200000005", "二亿零五"},
        {"", ""},            {"12a", ""},          {"12345678901234", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(qvt_translation(c.digits), c.expected) << c.digits;
}

TEST(QVTStringCategoryTest, UrlAndHtmlConversions) {
    EXPECT_EQ(URLEncodedString("aZ09-_.~"), "aZ09-_.~");
    // The space becomes %20 and not a plus sign. That must match the decoder below, which leaves a
    // plus sign alone.
    EXPECT_EQ(URLEncodedString("!*'();:@&=+$,/?%#[] "), "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%20");
    EXPECT_EQ(URLEncodedString("你"), "%E4%BD%A0");

    struct Decode {
        std::string_view text;
        std::optional<std::string> expected;
    };
    // Decoding can fail in two ways, and both give no value instead of partial text: a broken
    // escape ("%zz", or the bare percent sign in "50%"), and escapes that are well formed but
    // whose bytes are not complete UTF-8. "%E4%BD" is the three-byte 你 without its last byte.
    const Decode decodes[] = {{"a+b%20c", "a+b c"}, {"%E4%BD%A0", "你"}, {"%E4%BD", std::nullopt},
                              {"%zz", std::nullopt}, {"50%", std::nullopt}};
    for (const Decode& d : decodes) EXPECT_EQ(URLDecodedString(d.text), d.expected) << d.text;
    EXPECT_EQ(URLDecodedString(URLEncodedString("chat: 你好 & bye?")), "chat: 你好 & bye?");

    EXPECT_EQ(htmlDecodedString("&quot;a&apos; &lt;b&gt; c&amp;d"), "\"a' <b> c&d");
    // "&amp;" goes last: a doubly encoded entity is decoded once only.
    EXPECT_EQ(htmlEntityDecode("&amp;lt;"), "&lt;");
}

TEST(QVTUIKitCategoryTest, ColoursIgnoreBitsAboveTheRgbBytes) {
    // The value has 0x12 above the three colour bytes. Only FF, 80 and 00 may count, so it equals
    // 0xFF8000, with green at 128/255. Opacity comes from the separate second argument and never
    // from that top byte.
    const UIColor c = qvtui_colorWithHex(0x12FF8000u);
    EXPECT_EQ(c, qvtui_colorWithHex(0xFF8000));
    EXPECT_FLOAT_EQ(static_cast<float>(c.red()), 1.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(c.green()), 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(c.blue()), 0.0f);
    EXPECT_FLOAT_EQ(static_cast<float>(qvtui_colorWithHex(0x000000, 0.5f).alpha()), 0.5f);
    EXPECT_FLOAT_EQ(DegreesToRadians(180), static_cast<float>(M_PI));
}

class FrameCategoryTest : public testing::ClockTest {};

TEST_F(FrameCategoryTest, FrameArithmetic) {
    auto parent = std::make_shared<UIView>(CGRectMake(0, 0, 500, 500));
    auto v = std::make_shared<UIView>(CGRectMake(10, 20, 40, 30));
    parent->addSubview(v);
    // The edge setters move the view and keep its size: with a height of 30, a bottom of 100 puts
    // y at 100 - 30 = 70. In the same way, a right edge of 100 with a width of 40 puts x at 60.
    frame::setBottom(*v, 100);
    EXPECT_EQ(frame::y(*v), 70);
    frame::setRight(*v, 100);
    EXPECT_EQ(frame::x(*v), 60);
    EXPECT_EQ(frame::maxX(*v), 100);
    // A new size keeps the origin, so the right and bottom edges move. The checks that follow
    // build on this 80 by 60 frame.
    frame::setSize(*v, {80, 60});
    EXPECT_EQ(v->frame(), CGRectMake(60, 70, 80, 60));
    // Centring on 200 with a width of 80 gives x = 200 - 40 = 160. The vertical centre is
    // untouched at 70 + 30 = 100.
    frame::setCenterX(*v, 200);
    EXPECT_EQ(frame::x(*v), 160);
    EXPECT_EQ(frame::centerY(*v), 100);
    frame::setOrigin(*v, {1, 2});
    EXPECT_EQ(frame::origin(*v), (CGPoint{1, 2}));
    // The bounds centre is in the view's own coordinates, so it is half the size, (40, 30),
    // although the origin has just moved to (1, 2).
    EXPECT_EQ(frame::boundsCenter(*v), (CGPoint{40, 30}));
}

TEST_F(FrameCategoryTest, RectUtilKeepsTheSubviewInside) {
    auto container = std::make_shared<UIView>(CGRectMake(0, 0, 200, 400));
    QVTRectUtil util(container);
    struct Case {
        CGSize sub;
        CGPoint proposed, expected;
    };
    // A subview that fits is held between 0 and container minus subview: 200 - 50 = 150 across and
    // 400 - 50 = 350 down. When it is larger than the container, that upper limit turns negative
    // and wins over 0: a width of 300 asked for at x 10 lands at 200 - 300 = -100. The last row
    // sits exactly on both limits and stays.
    const Case cases[] = {
        {{50, 50}, {-20, 50}, {0, 50}},    {{50, 50}, {30, -5}, {30, 0}},    {{50, 50}, {180, 380}, {150, 350}},
        {{300, 50}, {10, 10}, {-100, 10}}, {{50, 500}, {-10, 0}, {0, -100}}, {{50, 50}, {150, 350}, {150, 350}},
    };
    for (const Case& c : cases) {
        // The view lends only its size here. It is not added to the container, and the proposed
        // origin is passed separately.
        UIView sub(CGRectMake(0, 0, c.sub.width, c.sub.height));
        EXPECT_EQ(util.correctSubview(sub, c.proposed), c.expected) << c.proposed.x << "," << c.proposed.y;
    }
}

TEST_F(FrameCategoryTest, ScaledImagesHaveTheNewSizeAtScaleOne) {
    UIGraphicsBeginImageContextWithOptions({10, 20}, false, 2);
    UIGraphicsGetCurrentContext()->setRGBFillColor(1, 0, 0, 1);
    UIGraphicsGetCurrentContext()->fillRect(CGRectMake(0, 0, 10, 20));
    // The picture must be taken before the context ends, because ending it removes the context
    // that the drawing went to.
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    ASSERT_TRUE(image);

    // The source was drawn at scale 2, while the result has scale 1, so its 4 by 6 points are also
    // 4 by 6 pixels. The red sample at (2, 3) shows that the source was really drawn into it.
    auto scaled = imageByScalingToSize(image, {4, 6});
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->scale(), 1);
    EXPECT_EQ(scaled->pixelWidth(), 4);
    EXPECT_EQ(scaled->pixelHeight(), 6);
    EXPECT_EQ(scaled->pixelAt(2, 3).r, 255);
    // The rate applies to the size in points: half of 10 by 20 is 5 by 10, whatever the scale of
    // the source.
    auto half = imageScaleRate(image, 0.5);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->size(), (CGSize{5, 10}));
    // No source picture, or a target with a zero side, yields no picture, so callers have to check
    // the result.
    EXPECT_FALSE(imageByScalingToSize(nullptr, {4, 4}));
    EXPECT_FALSE(imageByScalingToSize(image, {0, 4}));

    auto label = createLableWithTitle("hi", UIFont::systemFontOfSize(12), UIColor::whiteColor());
    EXPECT_EQ(label->text(), "hi");
    EXPECT_EQ(label->textAlignment(), NSTextAlignment::Center);
}

class TapGuardTest : public testing::ClockTest {};

TEST_F(TapGuardTest, TapsInsideTheIntervalOfTheLastAcceptedOneAreDropped) {
    auto button = std::make_shared<UIControl>(CGRectMake(0, 0, 40, 40));
    std::vector<TimeInterval> fired;
    int second = 0;
    button->addTarget([&](UIControl&) { fired.push_back(clock_->now()); }, UIControlEventTouchUpInside);
    button->addTarget([&](UIControl&) { ++second; }, UIControlEventTouchUpInside);
    setQvt_acceptEventInterval(*button, 1, clock_);
    EXPECT_EQ(qvt_acceptEventInterval(*button), 1);

    const TimeInterval t0 = clock_->now();
    for (TimeInterval at : {0.0, 0.5, 0.9, 1.2, 2.1, 2.3}) {
        // The offsets count from t0 but advance() takes a step, so the time already passed is
        // subtracted.
        advance(t0 + at - clock_->now());
        // A touch down the control has no action for does not count as an accepted dispatch.
        button->sendActionsForControlEvents(UIControlEventTouchDown);
        button->sendActionsForControlEvents(UIControlEventTouchUpInside);
    }
    EXPECT_EQ(fired, (std::vector<TimeInterval>{t0, t0 + 1.2, t0 + 2.3}));
    // Both actions of one accepted dispatch run.
    EXPECT_EQ(second, 3);

    // An interval of zero turns the guard off: two taps at the same moment both run, which takes
    // the three recorded taps to five.
    setQvt_acceptEventInterval(*button, 0, clock_);
    EXPECT_EQ(qvt_acceptEventInterval(*button), 0);
    button->sendActionsForControlEvents(UIControlEventTouchUpInside);
    button->sendActionsForControlEvents(UIControlEventTouchUpInside);
    EXPECT_EQ(fired.size(), 5u);
}

TEST_F(TapGuardTest, HiddenFromAnotherThreadAppliesOnTheMainQueueAfterTheCall) {
    auto main = std::static_pointer_cast<Executor>(MainQueue::shared());
    auto view = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
    auto gone = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
    std::weak_ptr<UIView> goneWeak = gone;
    // Joining the thread proves that both calls have returned before the checks start. The view is
    // still visible then, so the change was queued and not made on the worker.
    std::thread([&] {
        qvtSetHidden(view, true, main);
        qvtSetHidden(gone, true, main);
    }).join();
    EXPECT_FALSE(view->isHidden());
    gone.reset();
    EXPECT_TRUE(goneWeak.expired());  // the queued change does not keep the view
    // Running the queue applies the change to the living view. The entry for the destroyed view
    // runs too and must cope with finding nothing.
    MainQueue::shared()->poll();
    EXPECT_TRUE(view->isHidden());
    // On the main thread the change applies within the call, so no poll is needed before the
    // check.
    qvtSetHidden(view, false, main);
    EXPECT_FALSE(view->isHidden());
}

struct TickTarget {
    int ticks = 0;
    void tick(Timer&) { ++ticks; }
};

TEST_F(TapGuardTest, WeakTimerNeitherKeepsNorCallsAGoneTarget) {
    auto target = std::make_shared<TickTarget>();
    std::weak_ptr<TickTarget> weak = target;
    // The timer repeats every second and calls the member function through the target, which it
    // must not own.
    auto timer = QVTWeakTimer::qvt_scheduledTimerWithTimeInterval<TickTarget>(
        1, target, &TickTarget::tick, true, clock_, MainQueue::shared());
    advance(3);
    MainQueue::shared()->poll();
    EXPECT_EQ(target->ticks, 3);
    // This drops the only strong reference. The weak pointer expiring at once shows that neither
    // the timer nor a queued tick holds the target.
    target.reset();
    EXPECT_TRUE(weak.expired());
    // Two more periods pass without a target. Those ticks must do nothing, and they do not end the
    // timer either.
    advance(2);
    MainQueue::shared()->poll();
    EXPECT_TRUE(timer->isValid());  // the owner stops it
    timer->invalidate();
}

}  // namespace
}  // namespace qvt
