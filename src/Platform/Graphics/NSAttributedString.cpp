/*
 * Keeps UTF-8 text together with attribute spans, and measures and draws it through TextLayout. A
 * span stores just its length in UTF-16 units; its start is the sum of the lengths before it, so
 * the spans must always add up to length_. Edits over a range first clamp it, then split spans at
 * its ends, change what lies between and coalesce the result. byteOffset links the UTF-16
 * positions to bytes in text_. The plain-text functions build a temporary attributed string and
 * take the same path.
 */
#include "Platform/Graphics/NSAttributedString.h"

#include "Platform/Graphics/CGContext.h"
#include "Platform/Graphics/TextLayout.h"
#include "Platform/Graphics/UIGraphics.h"
#include "Platform/Graphics/Utf8.h"

#include <algorithm>
#include <limits>

namespace qvt {

namespace {

// Zero, negative, infinite and NaN sizes all mean "no limit", so a rectangle of width 0 does not
// squeeze the text to nothing.
CGFloat limitOf(CGFloat v) { return v > 0 && std::isfinite(v) ? v : kTextUnlimited; }

}  // namespace

// Tests whether a field is set, not its value, so an underline style of 0 does replace an existing
// underline. A paragraph style is replaced whole, not field by field. Merging cannot unset a
// field.
void NSTextAttributes::merge(const NSTextAttributes& over) {
    if (over.font) font = over.font;
    if (over.foregroundColor) foregroundColor = over.foregroundColor;
    if (over.backgroundColor) backgroundColor = over.backgroundColor;
    if (over.paragraphStyle) paragraphStyle = over.paragraphStyle;
    if (over.underlineStyle) underlineStyle = over.underlineStyle;
    if (over.underlineColor) underlineColor = over.underlineColor;
    if (over.strokeWidth) strokeWidth = over.strokeWidth;
    if (over.strokeColor) strokeColor = over.strokeColor;
    if (over.kern) kern = over.kern;
    if (over.baselineOffset) baselineOffset = over.baselineOffset;
}

// length_ is counted from the sanitized text_, which is declared, and so initialized, before it.
// Empty text gets no span, so its attributes are dropped.
NSAttributedString::NSAttributedString(std::string_view text, const NSTextAttributes& attributes)
    : text_(utf8::sanitize(text)), length_(utf8::utf16Length(text_)) {
    if (length_ > 0) spans_.push_back({length_, attributes});
}

// Steps through whole code points, adding up their UTF-16 units. For "a😀b", position 3 is byte 5,
// while position 2 falls inside the pair and gives byte 1, where the emoji starts.
std::size_t NSAttributedString::byteOffset(std::size_t utf16) const {
    std::size_t i = 0, u = 0;
    while (i < text_.size()) {
        const std::size_t at = i;
        const std::size_t k = utf8::units(utf8::next(text_, i));
        if (u + k > utf16) return at;
        u += k;
    }
    return text_.size();
}

NSRange NSAttributedString::clamped(NSRange range) const {
    // Positions inside a surrogate pair move to the pair's start.
    auto snap = [this](std::size_t pos) {
        std::size_t i = 0, u = 0;
        while (i < text_.size()) {
            const std::size_t k = utf8::units(utf8::next(text_, i));
            if (u + k > pos) return u;
            u += k;
        }
        return u;
    };
    const std::size_t start = snap(std::min(range.location, length_));
    // The length is compared with what remains instead of being added to the location first, so a
    // huge length cannot overflow. In "a😀b" the range {2, 1} becomes {1, 2}, which covers the
    // whole pair.
    const std::size_t end =
        snap(range.length > length_ - std::min(range.location, length_) ? length_ : range.location + range.length);
    return {start, end > start ? end - start : 0};
}

// Makes `pos` a span boundary without changing the total: a span of 10 split at 4 becomes 4 and 6.
// Positions already on a boundary, including 0 and the end, change nothing.
void NSAttributedString::splitAt(std::size_t pos) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < spans_.size(); ++i) {
        if (pos == at) return;
        if (pos < at + spans_[i].length) {
            // Built before the span is shortened, since it needs the old length.
            Span tail{at + spans_[i].length - pos, spans_[i].attributes};
            spans_[i].length = pos - at;
            spans_.insert(spans_.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(tail));
            return;
        }
        at += spans_[i].length;
    }
}

// Drops empty spans and joins neighbours with equal attributes. operator== compares spans
// directly, so without this the same text could compare unequal depending on how it was edited.
void NSAttributedString::coalesce() {
    std::vector<Span> out;
    for (auto& s : spans_) {
        if (s.length == 0) continue;
        if (!out.empty() && out.back().attributes == s.attributes) {
            out.back().length += s.length;
        } else {
            out.push_back(std::move(s));
        }
    }
    spans_ = std::move(out);
}

NSTextAttributes NSAttributedString::attributesAtIndex(std::size_t index, NSRange* effectiveRange) const {
    std::size_t at = 0;
    for (const auto& s : spans_) {
        if (index < at + s.length) {
            if (effectiveRange != nullptr) *effectiveRange = {at, s.length};
            return s.attributes;
        }
        at += s.length;
    }
    // Past the end there are no attributes, and the effective range is empty at the given index.
    if (effectiveRange != nullptr) *effectiveRange = {index, 0};
    return {};
}

NSAttributedString NSAttributedString::attributedSubstringFromRange(NSRange range) const {
    const NSRange r = clamped(range);
    NSAttributedString out;
    const std::size_t b = byteOffset(r.location), e = byteOffset(r.end());
    out.text_ = text_.substr(b, e - b);
    out.length_ = r.length;
    std::size_t at = 0;
    for (const auto& s : spans_) {
        // Cuts each span to the range: spans of 3 and 5 with range {2, 4} leave 1 and 3. Spans
        // outside give s1 <= s0 and are skipped.
        const std::size_t s0 = std::max(at, r.location), s1 = std::min(at + s.length, r.end());
        if (s1 > s0) out.spans_.push_back({s1 - s0, s.attributes});
        at += s.length;
    }
    return out;
}

std::vector<NSAttributedString::Run> NSAttributedString::runs() const {
    std::vector<Run> out;
    std::size_t at = 0;
    for (const auto& s : spans_) {
        Run r;
        r.range = {at, s.length};
        // Runs follow each other without gaps, so the previous end serves as the start and only
        // the end has to be searched for.
        r.byteStart = out.empty() ? 0 : out.back().byteEnd;
        r.byteEnd = byteOffset(at + s.length);
        r.attributes = s.attributes;
        out.push_back(std::move(r));
        at += s.length;
    }
    return out;
}

CGSize NSAttributedString::size() const {
    TextLayoutOptions o;
    o.breaking = TextBreaking::Unwrapped;
    return TextLayout(*this, o).size();
}

CGRect NSAttributedString::boundingRectWithSize(CGSize size, NSStringDrawingOptions options) const {
    TextLayoutOptions o;
    // This is the one option bit tested here. Without it `size` is not used at all.
    if (options & NSStringDrawingUsesLineFragmentOrigin) {
        o.width = limitOf(size.width);
        o.height = limitOf(size.height);
        const TextLayout layout(*this, o);
        return {{0, 0}, layout.size()};
    }
    o.breaking = TextBreaking::Unwrapped;
    o.maxLines = 1;
    const TextLayout layout(*this, o);
    return {{0, -layout.firstAscender()}, layout.size()};
}

void NSAttributedString::drawInRect(const CGRect& rect) const {
    if (CGContext* ctx = UIGraphicsGetCurrentContext()) drawInRect(*ctx, rect);
}

void NSAttributedString::drawInRect(CGContext& context, const CGRect& rect) const {
    // A rectangle with negative sizes is turned into the equal one with positive sizes, so that
    // limitOf does not take them for unlimited.
    const CGRect r = rect.standardized();
    TextLayoutOptions o;
    o.width = limitOf(r.size.width);
    o.height = limitOf(r.size.height);
    TextLayout(*this, o).draw(context, r.origin, r.size.width);
}

void NSAttributedString::drawAtPoint(CGPoint point) const {
    CGContext* ctx = UIGraphicsGetCurrentContext();
    if (ctx == nullptr) return;
    TextLayoutOptions o;
    o.breaking = TextBreaking::Unwrapped;
    TextLayout(*this, o).draw(*ctx, point);
}

bool operator==(const NSAttributedString& a, const NSAttributedString& b) {
    return a.text_ == b.text_ && a.spans_ == b.spans_;
}

// ---- NSMutableAttributedString ----

void NSMutableAttributedString::addAttributes(const NSTextAttributes& attributes, NSRange range) {
    const NSRange r = clamped(range);
    if (r.length == 0) return;
    splitAt(r.location);
    splitAt(r.end());
    std::size_t at = 0;
    for (auto& s : spans_) {
        // After the two splits a span lies either wholly inside the range or wholly outside it, so
        // this test is exact.
        if (at >= r.location && at + s.length <= r.end()) s.attributes.merge(attributes);
        at += s.length;
    }
    coalesce();
}

void NSMutableAttributedString::setAttributes(const NSTextAttributes& attributes, NSRange range) {
    const NSRange r = clamped(range);
    if (r.length == 0) return;
    splitAt(r.location);
    splitAt(r.end());
    std::size_t at = 0;
    for (auto& s : spans_) {
        // Assigns instead of merging, so fields unset in `attributes` are cleared.
        if (at >= r.location && at + s.length <= r.end()) s.attributes = attributes;
        at += s.length;
    }
    coalesce();
}

void NSMutableAttributedString::appendAttributedString(const NSAttributedString& other) {
    // The copy makes appending a string to itself work: inserting a vector's own elements into it
    // through its iterators is not allowed.
    NSMutableAttributedString copy(other);
    text_ += copy.text_;
    length_ += copy.length_;
    spans_.insert(spans_.end(), copy.spans_.begin(), copy.spans_.end());
    coalesce();
}

void NSMutableAttributedString::replaceCharactersInRange(NSRange range, std::string_view text) {
    const NSRange r = clamped(range);
    // The attributes and the byte offsets below are taken before anything changes, since they
    // refer to the old text. Inserting at the end uses the last character's attributes, and empty
    // text has none to offer.
    const NSTextAttributes attributes =
        r.location < length_ ? attributesAtIndex(r.location) : (length_ > 0 ? attributesAtIndex(length_ - 1) : NSTextAttributes{});
    const std::string insert = utf8::sanitize(text);
    const std::size_t insertLength = utf8::utf16Length(insert);
    const std::size_t b = byteOffset(r.location), e = byteOffset(r.end());
    splitAt(r.location);
    splitAt(r.end());
    std::vector<Span> out;
    std::size_t at = 0;
    bool inserted = false;
    for (auto& s : spans_) {
        // The new span goes in before the first span at or after the location. Replacing {1, 2} in
        // a single span of 4 with three characters splits it into 1, 2, 1 and yields 1, 3, 1.
        if (!inserted && at >= r.location) {
            out.push_back({insertLength, attributes});
            inserted = true;
        }
        if (at < r.location || at >= r.end()) out.push_back(s);
        at += s.length;
    }
    // Reached when the location is the end of the text or there are no spans yet.
    if (!inserted) out.push_back({insertLength, attributes});
    spans_ = std::move(out);
    text_.replace(b, e - b, insert);
    length_ = length_ - r.length + insertLength;
    // Also removes the zero-length span that a deletion inserts.
    coalesce();
}

// ---- NSStringDrawing ----

CGSize NSStringDrawing::sizeWithAttributes(std::string_view text, const NSTextAttributes& attributes) {
    return NSAttributedString(text, attributes).size();
}

CGRect NSStringDrawing::boundingRectWithSize(std::string_view text, CGSize size, NSStringDrawingOptions options,
                                             const NSTextAttributes& attributes) {
    return NSAttributedString(text, attributes).boundingRectWithSize(size, options);
}

void NSStringDrawing::drawInRect(std::string_view text, const CGRect& rect, const NSTextAttributes& attributes) {
    NSAttributedString(text, attributes).drawInRect(rect);
}

void NSStringDrawing::drawAtPoint(std::string_view text, CGPoint point, const NSTextAttributes& attributes) {
    NSAttributedString(text, attributes).drawAtPoint(point);
}

}  // namespace qvt
