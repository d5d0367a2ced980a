/*
 * Checks text fields and text views as a user meets them: taps and UIKeyboard calls reach
 * whichever view is first responder, its delegate may refuse the change, and control events and
 * keyboard notices follow. One delegate serves both kinds of view, logging what it is asked and
 * capping the field's length. First responder, keyboard visibility and default keyboard height are
 * shared beyond a single test, so the fixture clears the first two before and after each test, and
 * the test that changes the height sets it back.
 */
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Graphics/Utf8.h"
#include "Platform/UIKit/UIGestureRecognizer.h"
#include "Platform/UIKit/UITextField.h"
#include "Platform/UIKit/UIWindow.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace qvt {
namespace {

// Caps the text at `max` UTF-16 units, as the chat and name fields do.
struct MaxLength : UITextFieldDelegate, UITextViewDelegate {
    std::size_t max = 5;
    std::vector<std::string> log;
    bool allowEnd = true;
    bool shouldChangeCharactersInRange(UITextField& f, NSRange r, const std::string& s) override {
        // Logged before the decision, so refused changes show up in the log too.
        log.push_back("change " + std::to_string(r.location) + "," + std::to_string(r.length) + " '" + s + "'");
        // The length the text would have: current, less the replaced range, plus the new text.
        // With "abc😀" at 5 units, adding "d" gives 6 and is refused. Taking the range off first
        // keeps the unsigned sum from wrapping as long as the range lies within the text.
        return utf8::utf16Length(f.text()) - r.length + utf8::utf16Length(s) <= max;
    }
    bool textFieldShouldReturn(UITextField&) override { log.push_back("return"); return true; }
    void textFieldDidBeginEditing(UITextField&) override { log.push_back("begin"); }
    bool textFieldShouldEndEditing(UITextField&) override { return allowEnd; }
    void textFieldDidEndEditing(UITextField&) override { log.push_back("end"); }
    // The text view sends on return instead of typing a line break.
    bool shouldChangeTextInRange(UITextView&, NSRange, const std::string& s) override {
        // Matches a lone line break only; false keeps it out of the text.
        if (s == "\n") {
            log.push_back("send");
            return false;
        }
        return true;
    }
    void textViewDidChange(UITextView& v) override { log.push_back("changed " + v.text()); }
};

class TextInput : public testing::ClockTest {
protected:
    // Leftover focus or a visible keyboard is cleared before the observer is added, so a hide from
    // this clean-up doesn't land in `keyboard`.
    TextInput() {
        UIResponder::clearFirstResponder();
        if (UIApplication::sharedApplication().isKeyboardVisible()) UIApplication::sharedApplication().hideKeyboard();
        window->addSubview(field);
        window->addSubview(other);
        window->addSubview(textView);
        field->setDelegate(delegate);
        textView->setDelegate(delegate);
        keyboardObserver = NotificationCenter::defaultCenter().addObserverForName(std::nullopt, nullptr, [this](const Notification& n) {
            if (n.name == UIKeyboardWillShowNotification) {
                // Records the height as a whole number, so the tests can compare with "show 320".
                keyboard.push_back("show " + std::to_string(static_cast<int>(n.userInfo.at(UIKeyboardFrameEndUserInfoKey).at("height").as_double())));
            } else if (n.name == UIKeyboardWillHideNotification) {
                keyboard.push_back("hide");
            }
        });
    }
    ~TextInput() override {
        // Disposed first, so that the hide caused by the lines below no longer calls back into
        // this fixture.
        keyboardObserver.dispose();
        UIResponder::clearFirstResponder();
        if (UIApplication::sharedApplication().isKeyboardVisible()) UIApplication::sharedApplication().hideKeyboard();
    }
    std::shared_ptr<UIWindow> window = std::make_shared<UIWindow>(CGRectMake(0, 0, 400, 600));
    std::shared_ptr<UITextField> field = std::make_shared<UITextField>(CGRectMake(10, 10, 200, 30));
    std::shared_ptr<UITextField> other = std::make_shared<UITextField>(CGRectMake(10, 50, 200, 30));
    std::shared_ptr<UITextView> textView = std::make_shared<UITextView>(CGRectMake(10, 100, 200, 100));
    std::shared_ptr<MaxLength> delegate = std::make_shared<MaxLength>();
    std::vector<std::string> keyboard;
    Disposable keyboardObserver;
};

TEST_F(TextInput, TypingGoesThroughTheDelegateAndSendsEditingChanged) {
    int changed = 0;
    field->addTarget([&](UIControl&) { ++changed; }, UIControlEventEditingChanged);
    EXPECT_FALSE(UIKeyboard::typeText("x"));  // nobody is editing
    window->tap({50, 20});
    EXPECT_TRUE(field->isFirstResponder());
    EXPECT_TRUE(UIKeyboard::typeText("ab"));
    EXPECT_TRUE(UIKeyboard::typeText("c😀"));  // the emoji counts as two units: 5
    EXPECT_FALSE(field->insertText("d"));     // over the cap
    EXPECT_EQ(field->text(), "abc😀");
    // Shown in the log as "change 3,2 ''": both units of the emoji are removed in one change.
    EXPECT_TRUE(UIKeyboard::deleteBackward());  // the whole emoji goes
    EXPECT_EQ(field->text(), "abc");
    // Selects the "b", which the typed text replaces; the caret then sits after "XY", at 3.
    field->setSelectedRange(NSMakeRange(1, 1));
    UIKeyboard::typeText("XY");
    EXPECT_EQ(field->text(), "aXYc");
    EXPECT_EQ(field->selectedRange(), NSMakeRange(3, 0));
    // Two insertions, one deletion and one replacement. The refused "d" sends no event.
    EXPECT_EQ(changed, 4);
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"begin", "change 0,0 'ab'", "change 2,0 'c😀'", "change 5,0 'd'",
                                                        "change 3,2 ''", "change 1,1 'XY'"}));
    field->setText("set");  // no events
    EXPECT_EQ(changed, 4);
}

TEST_F(TextInput, TheKeyboardStaysBetweenFieldsAndGoesWhenEditingEnds) {
    UIKeyboard::setDefaultHeight(320);
    EXPECT_TRUE(field->becomeFirstResponder());
    EXPECT_TRUE(other->becomeFirstResponder());
    // The "end" is `field` giving way to `other`, which has no delegate and so logs nothing.
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"begin", "end"}));
    // A single show and no hide: moving between fields leaves the keyboard up.
    EXPECT_EQ(keyboard, (std::vector<std::string>{"show 320"}));
    EXPECT_TRUE(window->endEditing(false));
    EXPECT_EQ(keyboard, (std::vector<std::string>{"show 320", "hide"}));
    EXPECT_FALSE(UIApplication::sharedApplication().isKeyboardVisible());
    // The height is set on UIKeyboard itself, so it would otherwise carry over into later tests.
    UIKeyboard::setDefaultHeight(300);
}

TEST_F(TextInput, ForcedEndEditingOverridesARefusingDelegate) {
    field->becomeFirstResponder();
    delegate->allowEnd = false;
    // The delegate's refusal holds when the end is not forced, and the field goes on editing.
    EXPECT_FALSE(window->endEditing(false));
    EXPECT_TRUE(field->isEditing());
    EXPECT_TRUE(window->endEditing(true));
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(field->isEditing());
    EXPECT_EQ(keyboard.back(), "hide");
}

TEST_F(TextInput, ReturnKeyAsksTheDelegateAndDidEndOnExitResigns) {
    field->becomeFirstResponder();
    UIKeyboard::pressReturn();
    EXPECT_TRUE(field->isFirstResponder());  // nobody listens for "end on exit"
    int exits = 0;
    field->addTarget([&](UIControl&) { ++exits; }, UIControlEventEditingDidEndOnExit);
    // The line break at the end acts as the return key: it isn't stored, and now that a target
    // listens for the exit event, the field resigns.
    UIKeyboard::typeText("hi\n");
    EXPECT_EQ(exits, 1);
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(field->text(), "hi");
    EXPECT_EQ(delegate->log.back(), "end");
}

TEST_F(TextInput, TextViewTypesLinesGrowsItsContentAndMayTurnReturnIntoSend) {
    ASSERT_TRUE(textView->becomeFirstResponder());
    const CGFloat empty = textView->contentSize().height;
    UIKeyboard::typeText("line one");
    UIKeyboard::pressReturn();
    EXPECT_EQ(textView->text(), "line one");
    EXPECT_EQ(delegate->log, (std::vector<std::string>{"changed line one", "send"}));
    // An empty weak pointer takes the delegate away, so line breaks are typed from here on instead
    // of being turned into "send".
    textView->setDelegate(std::weak_ptr<UITextViewDelegate>());
    UIKeyboard::typeText("\nline two\nline three");
    EXPECT_EQ(textView->text(), "line one\nline two\nline three");
    EXPECT_GT(textView->contentSize().height, empty * 2);
    // Making the view read-only also ends the editing in progress.
    textView->setEditable(false);
    EXPECT_FALSE(textView->isFirstResponder());
    EXPECT_FALSE(textView->becomeFirstResponder());
}

TEST_F(TextInput, ATapOnAnEditableTextViewEditsEvenUnderASurroundingTapRecogniser) {
    // A screen that hides its chrome on any tap: the tap on the text view still starts editing.
    auto screenTaps = 0;
    auto tap = std::make_shared<UITapGestureRecognizer>();
    tap->addTarget([&](UIGestureRecognizer& g) {
        if (g.state() == UIGestureRecognizerStateRecognized) ++screenTaps;
    });
    window->addGestureRecognizer(tap);
    window->tap({100, 150});
    // Gives the recogniser time to settle, so that the zero below means it really didn't fire.
    advance(0.5);
    EXPECT_TRUE(textView->isFirstResponder());
    EXPECT_EQ(screenTaps, 0);
    // Elsewhere the screen's recogniser has the tap; a text view that cannot be edited lets it through.
    window->tap({300, 400});
    advance(0.5);
    EXPECT_EQ(screenTaps, 1);
    textView->setEditable(false);
    window->tap({100, 150});
    advance(0.5);
    EXPECT_EQ(screenTaps, 2);
    window->removeGestureRecognizer(tap.get());
}

TEST_F(TextInput, InvalidUtf8IsRepairedNotStored) {
    field->becomeFirstResponder();
    // 0xFF can't occur in UTF-8, and 0xC3 below is a lead byte with nothing after it. Each becomes
    // U+FFFD, the bytes EF BF BD, whether typed or set.
    field->insertText("a\xFF");
    EXPECT_EQ(field->text(), "a\xEF\xBF\xBD");
    field->setText("\xC3");
    EXPECT_EQ(field->text(), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace qvt
