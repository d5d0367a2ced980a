#pragma once

#include "Platform/Graphics/CGColor.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/Graphics/UIFont.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvt {

class CGContext;

enum class NSTextAlignment { Left, Center, Right, Justified, Natural };
inline constexpr NSTextAlignment NSTextAlignmentLeft = NSTextAlignment::Left;
inline constexpr NSTextAlignment NSTextAlignmentCenter = NSTextAlignment::Center;
inline constexpr NSTextAlignment NSTextAlignmentRight = NSTextAlignment::Right;
inline constexpr NSTextAlignment NSTextAlignmentJustified = NSTextAlignment::Justified;
inline constexpr NSTextAlignment NSTextAlignmentNatural = NSTextAlignment::Natural;

enum class NSLineBreakMode {
    ByWordWrapping,
    ByCharWrapping,
    ByClipping,
    ByTruncatingHead,
    ByTruncatingTail,
    ByTruncatingMiddle,
};
inline constexpr NSLineBreakMode NSLineBreakByWordWrapping = NSLineBreakMode::ByWordWrapping;
inline constexpr NSLineBreakMode NSLineBreakByCharWrapping = NSLineBreakMode::ByCharWrapping;
inline constexpr NSLineBreakMode NSLineBreakByClipping = NSLineBreakMode::ByClipping;
inline constexpr NSLineBreakMode NSLineBreakByTruncatingHead = NSLineBreakMode::ByTruncatingHead;
inline constexpr NSLineBreakMode NSLineBreakByTruncatingTail = NSLineBreakMode::ByTruncatingTail;
inline constexpr NSLineBreakMode NSLineBreakByTruncatingMiddle = NSLineBreakMode::ByTruncatingMiddle;

// A range of a text counted in UTF-16 code units, as the platform's text ranges are.
struct NSRange {
    std::size_t location = 0;
    std::size_t length = 0;
    std::size_t end() const { return location + length; }
    friend bool operator==(const NSRange&, const NSRange&) = default;
};
inline NSRange NSMakeRange(std::size_t location, std::size_t length) { return {location, length}; }

struct NSParagraphStyle {
    NSTextAlignment alignment = NSTextAlignment::Natural;
    NSLineBreakMode lineBreakMode = NSLineBreakMode::ByWordWrapping;
    // Extra space between the lines of a paragraph.
    CGFloat lineSpacing = 0;

    static NSParagraphStyle defaultParagraphStyle() { return {}; }
    friend bool operator==(const NSParagraphStyle&, const NSParagraphStyle&) = default;
};
using NSMutableParagraphStyle = NSParagraphStyle;

using NSUnderlineStyle = int;
inline constexpr NSUnderlineStyle NSUnderlineStyleNone = 0;
inline constexpr NSUnderlineStyle NSUnderlineStyleSingle = 1;
inline constexpr NSUnderlineStyle NSUnderlineStyleThick = 2;
inline constexpr NSUnderlineStyle NSUnderlineStyleDouble = 9;

// The attributes of a stretch of text; an unset field means the default (or, when added over existing
// attributes, "leave as it is").
struct NSTextAttributes {
    std::optional<UIFont> font = std::nullopt;
    std::optional<CGColor> foregroundColor = std::nullopt;
    std::optional<CGColor> backgroundColor = std::nullopt;
    std::optional<NSParagraphStyle> paragraphStyle = std::nullopt;
    std::optional<NSUnderlineStyle> underlineStyle = std::nullopt;
    std::optional<CGColor> underlineColor = std::nullopt;
    // Percent of the font size: positive strokes the outline only, negative fills and strokes.
    std::optional<CGFloat> strokeWidth = std::nullopt;
    std::optional<CGColor> strokeColor = std::nullopt;
    // Extra advance after each character, in points.
    std::optional<CGFloat> kern = std::nullopt;
    // Points above the baseline.
    std::optional<CGFloat> baselineOffset = std::nullopt;

    // Fields set in `over` replace these.
    void merge(const NSTextAttributes& over);
    friend bool operator==(const NSTextAttributes&, const NSTextAttributes&) = default;
};

using NSStringDrawingOptions = unsigned;
inline constexpr NSStringDrawingOptions NSStringDrawingUsesLineFragmentOrigin = 1u << 0;
inline constexpr NSStringDrawingOptions NSStringDrawingUsesFontLeading = 1u << 1;
inline constexpr NSStringDrawingOptions NSStringDrawingUsesDeviceMetrics = 1u << 3;
inline constexpr NSStringDrawingOptions NSStringDrawingTruncatesLastVisibleLine = 1u << 5;

// Text with attributes over ranges. The text is UTF-8 (invalid bytes become U+FFFD); ranges count UTF-16
// code units. A range reaching past the end is cut at the end; a position inside a surrogate pair counts
// as the start of that pair.
class NSAttributedString {
public:
    NSAttributedString() = default;
    explicit NSAttributedString(std::string_view text, const NSTextAttributes& attributes = {});

    const std::string& string() const { return text_; }
    // In UTF-16 code units.
    std::size_t length() const { return length_; }
    NSTextAttributes attributesAtIndex(std::size_t index, NSRange* effectiveRange = nullptr) const;
    NSAttributedString attributedSubstringFromRange(NSRange range) const;

    // Stretches of equal attributes in order, with their byte offsets in string().
    struct Run {
        std::size_t byteStart = 0, byteEnd = 0;
        NSRange range;
        NSTextAttributes attributes;
    };
    std::vector<Run> runs() const;

    // One line's size, line breaks in the text still counting.
    CGSize size() const;
    CGRect boundingRectWithSize(CGSize size, NSStringDrawingOptions options) const;
    // Into the current context (nothing without one). Wrapping and truncation follow the paragraph style:
    // word and character wrapping wrap within the rectangle; clipping and truncating modes keep each
    // paragraph on one line. Lines below the rectangle are not drawn.
    void drawInRect(const CGRect& rect) const;
    void drawAtPoint(CGPoint point) const;
    void drawInRect(CGContext& context, const CGRect& rect) const;

    friend bool operator==(const NSAttributedString& a, const NSAttributedString& b);

protected:
    struct Span {
        std::size_t length = 0;  // UTF-16 units
        NSTextAttributes attributes;
        friend bool operator==(const Span&, const Span&) = default;
    };
    // Byte offset of a UTF-16 position (clamped, snapped back out of a surrogate pair).
    std::size_t byteOffset(std::size_t utf16) const;
    NSRange clamped(NSRange range) const;
    void splitAt(std::size_t utf16);
    void coalesce();

    std::string text_;
    std::size_t length_ = 0;
    std::vector<Span> spans_;
};

class NSMutableAttributedString : public NSAttributedString {
public:
    using NSAttributedString::NSAttributedString;
    NSMutableAttributedString(const NSAttributedString& other) : NSAttributedString(other) {}  // NOLINT

    // Sets the fields that `attributes` holds over the range, keeping the others.
    void addAttributes(const NSTextAttributes& attributes, NSRange range);
    // Replaces every attribute over the range.
    void setAttributes(const NSTextAttributes& attributes, NSRange range);
    void appendAttributedString(const NSAttributedString& other);
    // The new text takes the attributes of the first replaced character (or of the one before).
    void replaceCharactersInRange(NSRange range, std::string_view text);
    void deleteCharactersInRange(NSRange range) { replaceCharactersInRange(range, {}); }
};

// Plain-text measuring and drawing with one set of attributes: the system font of 12 points in black
// unless the attributes say otherwise.
struct NSStringDrawing {
    static CGSize sizeWithAttributes(std::string_view text, const NSTextAttributes& attributes);
    // With NSStringDrawingUsesLineFragmentOrigin the text wraps within size.width and lines below
    // size.height are left out, and the rectangle starts at (0, 0); without it the text is measured as one
    // line from its baseline (origin.y is minus the ascender).
    static CGRect boundingRectWithSize(std::string_view text, CGSize size, NSStringDrawingOptions options,
                                       const NSTextAttributes& attributes);
    static void drawInRect(std::string_view text, const CGRect& rect, const NSTextAttributes& attributes);
    static void drawAtPoint(std::string_view text, CGPoint point, const NSTextAttributes& attributes);
};

}  // namespace qvt
