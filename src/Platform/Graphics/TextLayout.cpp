/*
 * Turns attributed text into positioned lines once, when a TextLayout is constructed, and then
 * measures and draws from that stored result. The constructor normalises the limits, prepare()
 * resolves attributes and flags, and build() fills the shared Impl either through Pango or through
 * a model that computes advances itself. Both builders follow the same order: lay out all the
 * lines, count those that fit, shorten the last one if asked, then cut the lists. Drawing walks
 * the line list in step with the builder's own list, so the two must keep equal lengths.
 */
#include "Platform/Graphics/TextLayout.h"

#include "Platform/Graphics/CGContext.h"
#include "Platform/Graphics/PangoSupport.h"
#include "Platform/Graphics/Utf8.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace qvt {

namespace {

// Slack for rounding in summed advances and heights, so text that exactly fills the width or
// height still counts as fitting.
constexpr CGFloat kEpsilon = 1e-6;

// A run with its optional attributes settled, so neither builder has to look up defaults. The byte
// range indexes Prepared::text.
struct ResolvedRun {
    std::size_t byteStart = 0, byteEnd = 0;
    UIFont font;
    CGColor color = CGColor::black();
    std::optional<CGColor> background;
    NSUnderlineStyle underline = NSUnderlineStyleNone;
    CGColor underlineColor = CGColor::black();
    CGFloat strokeWidth = 0;
    CGColor strokeColor = CGColor::black();
    CGFloat kern = 0;
    // Positive values lift the glyphs; drawing subtracts this because y grows downwards.
    CGFloat rise = 0;
};

}  // namespace

// Works in place on the bytes. In valid UTF-8 the lead bytes 0xc2 and 0xe2 never occur inside
// another character, so a match always starts at a character boundary.
void neutraliseDisplayControls(std::string& text) {
    auto* b = reinterpret_cast<unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = b[i];
        if (c < 0x20 ? (c != '\t' && c != '\n' && c != '\r') : c == 0x7f) {
            b[i] = ' ';
        } else if (c == 0xc2 && i + 1 < n && b[i + 1] >= 0x80 && b[i + 1] <= 0x9f) {
            // Only the second byte changes, and stepping over it keeps the scan on a character
            // boundary.
            b[++i] = 0xa0;  // U+0080–U+009F → U+00A0
        } else if (c == 0xe2 && i + 2 < n &&
                   ((b[i + 1] == 0x80 && b[i + 2] >= 0xaa && b[i + 2] <= 0xae) ||
                    (b[i + 1] == 0x81 && b[i + 2] >= 0xa6 && b[i + 2] <= 0xa9))) {
            // The lead byte 0xe2 stays. U+202E, for example, goes from e2 80 ae to e2 80 8b, still
            // three bytes.
            b[i + 1] = 0x80;  // → U+200B
            b[i + 2] = 0x8b;
            i += 2;
        }
    }
}

namespace {

// What the whole layout works from, resolved against the defaults.
struct Prepared {
    // Has the same byte length as the source string, which is what keeps the run offsets valid
    // after the control characters are replaced.
    std::string text;
    std::vector<ResolvedRun> runs;
    NSLineBreakMode mode = NSLineBreakMode::ByWordWrapping;
    NSTextAlignment alignment = NSTextAlignment::Left;
    CGFloat lineSpacing = 0;
    // The first run's font, or the default font when there are no runs.
    UIFont baseFont;
    bool wrap = false;          // lines break at the width
    bool wrapChars = false;     // at any character rather than at words
    bool truncateEach = false;  // each paragraph one line, truncated to the width
    bool truncateLast = false;  // a label's last kept line ends with an ellipsis when text is left out
    bool clip = false;          // lines wider than the box are cut at its edge
};

bool truncating(NSLineBreakMode m) {
    return m == NSLineBreakMode::ByTruncatingHead || m == NSLineBreakMode::ByTruncatingTail ||
           m == NSLineBreakMode::ByTruncatingMiddle;
}

// Settles values in layers: a run's attributes go over the defaults, and the line break mode and
// alignment in the options go over the paragraph style. The options must already be normalised,
// since a finite width decides whether lines wrap or truncate.
Prepared prepare(const NSAttributedString& text, const TextLayoutOptions& o) {
    Prepared p;
    p.text = text.string();
    // Pango takes no NUL characters, and no text may reorder what is drawn around it.
    neutraliseDisplayControls(p.text);
    NSTextAttributes defaults = o.defaults;
    // Font and colour are filled in before the loop because it dereferences both without checking.
    if (!defaults.font) defaults.font = UIFont::systemFontOfSize(12);
    if (!defaults.foregroundColor) defaults.foregroundColor = CGColor::black();
    p.baseFont = *defaults.font;
    NSParagraphStyle style = defaults.paragraphStyle.value_or(NSParagraphStyle{});
    bool first = true;
    for (const auto& run : text.runs()) {
        NSTextAttributes a = defaults;
        a.merge(run.attributes);
        if (first) {
            // The first paragraph style sets the whole layout's.
            if (a.paragraphStyle) style = *a.paragraphStyle;
            p.baseFont = *a.font;
            first = false;
        }
        ResolvedRun r;
        r.byteStart = run.byteStart;
        r.byteEnd = run.byteEnd;
        r.font = *a.font;
        r.color = *a.foregroundColor;
        r.background = a.backgroundColor;
        r.underline = a.underlineStyle.value_or(NSUnderlineStyleNone);
        // Underline and stroke without a colour of their own take the run's text colour.
        r.underlineColor = a.underlineColor.value_or(r.color);
        r.strokeWidth = a.strokeWidth.value_or(0);
        // Stroke, kern and rise that are infinite or NaN become 0, so they cannot spread into
        // positions or integer conversions.
        if (!std::isfinite(r.strokeWidth)) r.strokeWidth = 0;
        r.strokeColor = a.strokeColor.value_or(r.color);
        r.kern = a.kern && std::isfinite(*a.kern) ? *a.kern : 0;
        r.rise = a.baselineOffset && std::isfinite(*a.baselineOffset) ? *a.baselineOffset : 0;
        p.runs.push_back(std::move(r));
    }
    p.mode = o.lineBreakMode.value_or(style.lineBreakMode);
    p.alignment = o.alignment.value_or(style.alignment);
    // Natural is taken as left whatever the direction of the text.
    if (p.alignment == NSTextAlignment::Natural) p.alignment = NSTextAlignment::Left;
    // Negative spacing is raised to 0, so spacing never pulls a line up over the one before it.
    p.lineSpacing = std::isfinite(style.lineSpacing) ? std::max(0.0, style.lineSpacing) : 0;
    const bool finiteWidth = std::isfinite(o.width);
    switch (o.breaking) {
        case TextBreaking::Label:
            // Without a finite width there is no edge to wrap at, so only line feeds start new
            // lines.
            p.wrap = finiteWidth;
            p.wrapChars = p.mode == NSLineBreakMode::ByCharWrapping;
            p.truncateLast = truncating(p.mode);
            p.clip = true;
            break;
        case TextBreaking::Paragraph:
            if (p.mode == NSLineBreakMode::ByWordWrapping || p.mode == NSLineBreakMode::ByCharWrapping) {
                p.wrap = finiteWidth;
                p.wrapChars = p.mode == NSLineBreakMode::ByCharWrapping;
            } else {
                // Clipping mode sets only the clip flag, so its paragraphs stay whole and are cut
                // when drawn; truncating modes also need a finite width to shorten to.
                p.truncateEach = truncating(p.mode) && finiteWidth;
                p.clip = true;
            }
            break;
        // All the flags stay false, so lines are neither wrapped, shortened nor clipped.
        case TextBreaking::Unwrapped: break;
    }
    return p;
}

// The share of the spare width placed left of a line. Justified gives 0: Pango stretches such
// lines itself, and the deterministic model draws them from the left.
CGFloat alignmentFactor(NSTextAlignment a) {
    switch (a) {
        case NSTextAlignment::Center: return 0.5;
        case NSTextAlignment::Right: return 1;
        default: return 0;
    }
}

// Keeps lines from the top while they fit the height and the line limit; at least one.
std::size_t keptCount(const std::vector<TextLine>& lines, const TextLayoutOptions& o) {
    std::size_t n = 0;
    for (const auto& l : lines) {
        if (o.maxLines > 0 && n >= static_cast<std::size_t>(o.maxLines)) break;
        if (n > 0 && l.top + l.height > o.height + kEpsilon) break;
        ++n;
    }
    return n;
}

guint16 channel(CGFloat v) { return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

// Multiplies the colour's own alpha by the extra one, so both take effect.
void setCairoColor(cairo_t* cr, const CGColor& c, CGFloat alpha) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a * alpha); }

}  // namespace

// ---- Deterministic model ----

namespace {

// One decoded code point of the text. Ranges in the deterministic model count these entries, not
// bytes, and `run` indexes Prepared::runs.
struct DChar {
    char32_t cp = 0;
    std::size_t run = 0;
    CGFloat advance = 0;
    bool space = false;
    bool wide = false;
};

// A placed character, with x measured from the left edge of its line before alignment.
struct DGlyph {
    char32_t cp = 0;
    std::size_t run = 0;
    CGFloat x = 0;
    CGFloat advance = 0;
};

// Runs parallel to `lines`: entry i of each describes the same line.
struct DLine {
    std::vector<DGlyph> glyphs;
    CGFloat width = 0;
    CGFloat ascent = 0, descent = 0;
};

constexpr char32_t kEllipsis = 0x2026;

}  // namespace

// Holds everything measured and drawn. The options and prepared text must be set before build(),
// which is meant to run once. Either `layout` and `pangoLines` or `chars` and `dlines` get filled,
// and a non-null `layout` is what later tells draw() which.
struct TextLayout::Impl {
    TextLayoutOptions options;
    Prepared prepared;
    std::vector<TextLine> lines;
    CGSize size;
    bool truncated = false;
    CGFloat firstAscender = 0;

    // Installed fonts.
    PangoLayout* layout = nullptr;
    // Borrowed from `layout`, which owns them. Changing the layout makes them stale, so they are
    // collected again after each such change.
    std::vector<PangoLayoutLine*> pangoLines;
    // Deterministic model.
    std::vector<DChar> chars;
    std::vector<DLine> dlines;

    ~Impl() {
        if (layout != nullptr) g_object_unref(layout);
    }

    void build();
    void buildPango();
    void buildDeterministic();
    void finish();

    void drawPango(cairo_t* cr, CGPoint origin, CGFloat boxWidth, CGFloat alpha) const;
    void drawDeterministic(cairo_t* cr, CGPoint origin, CGFloat boxWidth, CGFloat alpha) const;

    // Deterministic helpers.
    CGFloat widthOf(std::size_t b, std::size_t e) const;
    std::vector<std::pair<std::size_t, std::size_t>> breakParagraph(std::size_t b, std::size_t e) const;
    DLine makeLine(std::size_t b, std::size_t e) const;
    DLine truncatedLine(std::size_t b, std::size_t e, bool force) const;
    void lineMetrics(DLine& line, std::size_t fallbackRun) const;
};

// Empty text returns before either builder runs, leaving no lines, and draw() then does nothing.
void TextLayout::Impl::build() {
    if (prepared.text.empty()) return;
    if (TextMetrics::isDeterministic()) {
        buildDeterministic();
    } else {
        buildPango();
    }
    finish();
}

// The height is the bottom of the last kept line, so spacing after it is not counted.
void TextLayout::Impl::finish() {
    CGFloat w = 0;
    for (const auto& l : lines) w = std::max(w, l.width);
    size = {w, lines.empty() ? 0 : lines.back().top + lines.back().height};
}

// ---- Pango ----

void TextLayout::Impl::buildPango() {
    const Prepared& p = prepared;
    layout = pango_layout_new(pango::context());
    // The length is passed explicitly, and Pango counts it in bytes, the same unit as the run
    // offsets.
    pango_layout_set_text(layout, p.text.data(), static_cast<int>(p.text.size()));
    PangoFontDescription* base = pango::describe(p.baseFont);
    pango_layout_set_font_description(layout, base);
    pango_font_description_free(base);

    PangoAttrList* list = pango_attr_list_new();
    // A new attribute covers the whole text until its indices are narrowed to the run. The list
    // takes ownership on insertion, so nothing here frees the attribute.
    auto add = [list](PangoAttribute* a, const ResolvedRun& r) {
        a->start_index = static_cast<guint>(r.byteStart);
        a->end_index = static_cast<guint>(r.byteEnd);
        pango_attr_list_insert(list, a);
    };
    for (const auto& r : p.runs) {
        PangoFontDescription* d = pango::describe(r.font);
        add(pango_attr_font_desc_new(d), r);
        pango_font_description_free(d);
        add(pango_attr_foreground_new(channel(r.color.r), channel(r.color.g), channel(r.color.b)), r);
        // An outline-only stroke leaves the glyphs unfilled; Pango reads alpha 0 as unset, so 1 is the least.
        const CGFloat fillAlpha = r.strokeWidth > 0 ? 0 : r.color.a;
        add(pango_attr_foreground_alpha_new(std::max<guint16>(1, channel(fillAlpha))), r);
        if (r.background) {
            add(pango_attr_background_new(channel(r.background->r), channel(r.background->g), channel(r.background->b)), r);
            add(pango_attr_background_alpha_new(std::max<guint16>(1, channel(r.background->a))), r);
        }
        if (r.underline != NSUnderlineStyleNone) {
            // Any underline style other than none and double is drawn as a single line.
            const PangoUnderline u = r.underline == NSUnderlineStyleDouble ? PANGO_UNDERLINE_DOUBLE : PANGO_UNDERLINE_SINGLE;
            add(pango_attr_underline_new(u), r);
            add(pango_attr_underline_color_new(channel(r.underlineColor.r), channel(r.underlineColor.g),
                                               channel(r.underlineColor.b)),
                r);
        }
        // Pango wants whole units of 1/1024 point, so a kern of 1.5 is passed as 1536.
        if (r.kern != 0) add(pango_attr_letter_spacing_new(static_cast<int>(std::lround(r.kern * PANGO_SCALE))), r);
        if (r.rise != 0) add(pango_attr_rise_new(static_cast<int>(std::lround(r.rise * PANGO_SCALE))), r);
    }
    pango_layout_set_attributes(layout, list);
    pango_attr_list_unref(list);
    pango_layout_set_spacing(layout, static_cast<int>(std::lround(p.lineSpacing * PANGO_SCALE)));

    // Pango takes -1 as no width set. Negative widths cannot reach it because of the clamp to 0.
    const int width = std::isfinite(options.width) ? static_cast<int>(std::lround(std::max(0.0, options.width) * PANGO_SCALE)) : -1;
    const auto ellipsize = [](NSLineBreakMode m) {
        return m == NSLineBreakMode::ByTruncatingHead     ? PANGO_ELLIPSIZE_START
               : m == NSLineBreakMode::ByTruncatingMiddle ? PANGO_ELLIPSIZE_MIDDLE
                                                          : PANGO_ELLIPSIZE_END;
    };
    if (p.wrap) {
        pango_layout_set_width(layout, width);
        // Word wrapping still breaks inside a word that is wider than the whole line.
        pango_layout_set_wrap(layout, p.wrapChars ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
        if (p.alignment == NSTextAlignment::Justified) pango_layout_set_justify(layout, TRUE);
    } else if (p.truncateEach) {
        pango_layout_set_width(layout, width);
        pango_layout_set_ellipsize(layout, ellipsize(p.mode));
        // A negative height counts lines per paragraph, so each paragraph is held to one line
        // before it is ellipsized.
        pango_layout_set_height(layout, -1);
    }

    // Reads line boxes and line pointers together so the two lists match index for index. It
    // clears both first, because it runs a second time when ellipsizing changes the layout.
    auto collect = [this]() {
        lines.clear();
        pangoLines.clear();
        PangoLayoutIter* it = pango_layout_get_iter(layout);
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            TextLine l;
            l.top = static_cast<CGFloat>(logical.y) / PANGO_SCALE;
            l.height = static_cast<CGFloat>(logical.height) / PANGO_SCALE;
            l.width = static_cast<CGFloat>(logical.width) / PANGO_SCALE;
            l.baseline = static_cast<CGFloat>(pango_layout_iter_get_baseline(it)) / PANGO_SCALE;
            lines.push_back(l);
            pangoLines.push_back(pango_layout_iter_get_line_readonly(it));
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
    };
    collect();
    std::size_t kept = keptCount(lines, options);
    if (kept < lines.size()) {
        truncated = true;
        // Ellipsizing needs a width to shorten to, so text without one just loses its extra lines.
        if (p.truncateLast && width >= 0) {
            // Pango ellipsizes the last line that fits the height of the kept lines.
            const CGFloat bottom = lines[kept - 1].top + lines[kept - 1].height;
            pango_layout_set_ellipsize(layout, ellipsize(p.mode));
            // Rounded up, since a height even one unit short would leave no room for the last kept
            // line.
            pango_layout_set_height(layout, static_cast<int>(std::ceil(bottom * PANGO_SCALE)));
            collect();
            // The new layout may hold fewer lines than before, and resizing upwards would add
            // empty entries and null pointers.
            kept = std::min(kept, lines.size());
        }
        lines.resize(kept);
        pangoLines.resize(kept);
    }
    // Catches paragraphs shortened to one line each, where no line was dropped.
    if (pango_layout_is_ellipsized(layout)) truncated = true;
    firstAscender = lines.empty() ? 0 : lines.front().baseline - lines.front().top;
}

// Lets Pango draw fills, backgrounds and underlines, then adds the strokes by hand, because stroke
// width and colour were never passed to it.
void TextLayout::Impl::drawPango(cairo_t* cr, CGPoint origin, CGFloat boxWidth, CGFloat alpha) const {
    const CGFloat factor = alignmentFactor(prepared.alignment);
    const bool justified = prepared.alignment == NSTextAlignment::Justified;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TextLine& l = lines[i];
        // A 60-wide line centred in a box of 100 starts 20 in. A line wider than the box has no
        // spare width and starts at the left edge.
        const CGFloat x = origin.x + (justified ? 0 : std::max(0.0, boxWidth - l.width) * factor);
        const CGFloat baseline = origin.y + l.baseline;
        cairo_move_to(cr, x, baseline);
        pango_cairo_show_layout_line(cr, pangoLines[i]);

        // Text strokes: outline the glyphs of each stroked run.
        CGFloat runX = x;
        for (GSList* node = pangoLines[i]->runs; node != nullptr; node = node->next) {
            auto* run = static_cast<PangoGlyphItem*>(node->data);
            const CGFloat runWidth = static_cast<CGFloat>(pango_glyph_string_get_width(run->glyphs)) / PANGO_SCALE;
            const std::size_t start = static_cast<std::size_t>(run->item->offset);
            for (const auto& r : prepared.runs) {
                // A Pango item is matched to a run by its first byte alone; runs without a stroke
                // are passed over.
                if (r.strokeWidth == 0 || r.byteEnd <= start || r.byteStart > start) continue;
                cairo_save(cr);
                cairo_new_path(cr);
                cairo_move_to(cr, runX, baseline - r.rise);
                pango_cairo_glyph_string_path(cr, run->item->analysis.font, run->glyphs);
                setCairoColor(cr, r.strokeColor, alpha);
                cairo_set_line_width(cr, std::abs(r.strokeWidth) / 100 * r.font.pointSize());
                cairo_stroke(cr);
                cairo_restore(cr);
                break;
            }
            // Advances for unstroked items too, otherwise later outlines would sit left of their
            // glyphs.
            runX += runWidth;
        }
    }
}

// ---- Deterministic ----

void TextLayout::Impl::buildDeterministic() {
    // Decodes the text into characters with advances, splits it into paragraphs, breaks those into
    // planned lines, then places and trims them.
    const Prepared& p = prepared;
    std::size_t run = 0;
    // The loop header has no step; decoding moves `i` to the next character. The run index only
    // moves forward, which relies on the runs being in text order.
    for (std::size_t i = 0; i < p.text.size();) {
        while (run + 1 < p.runs.size() && i >= p.runs[run].byteEnd) ++run;
        const char32_t c = utf8::next(p.text, i);
        DChar d;
        d.cp = c;
        d.run = run;
        const CGFloat size = p.runs.empty() ? p.baseFont.pointSize() : p.runs[run].font.pointSize();
        const CGFloat kern = p.runs.empty() ? 0 : p.runs[run].kern;
        // A character at least one em wide allows a line break on either side of it, without a
        // space.
        d.wide = TextMetrics::deterministicAdvance(c) >= 1;
        d.space = c == ' ' || c == '\t' || c == 0x3000;
        // Line ends take no width and no kern.
        d.advance = c == '\n' || c == '\r' ? 0 : TextMetrics::deterministicAdvance(c) * size + kern;
        // A tab has a fixed width rather than tab stops: 24 plus kern at 10 points.
        if (c == '\t') d.advance = 4 * 0.6 * size + kern;
        chars.push_back(d);
    }

    // Paragraphs end at line feeds (a carriage return before one belongs to it).
    std::vector<std::pair<std::size_t, std::size_t>> paragraphs;
    // For "a", CR, LF, "b" this gives the ranges [0,1) and [3,4). A carriage return without a line
    // feed after it starts no new paragraph.
    std::size_t start = 0;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (chars[i].cp == '\n') {
            std::size_t end = i;
            if (end > start && chars[end - 1].cp == '\r') --end;
            paragraphs.emplace_back(start, end);
            start = i + 1;
        }
    }
    // Runs even when the text ends in a line feed, which gives an empty last line and ensures
    // there is at least one paragraph.
    paragraphs.emplace_back(start, chars.size());

    // Remembers the paragraph so that a shortened last line can reach past its own break to the
    // paragraph's end.
    struct Planned {
        std::size_t b, e, paragraph;
    };
    std::vector<Planned> planned;
    for (std::size_t k = 0; k < paragraphs.size(); ++k) {
        for (const auto& [b, e] : breakParagraph(paragraphs[k].first, paragraphs[k].second)) planned.push_back({b, e, k});
    }
    for (const auto& pl : planned) {
        DLine line = p.truncateEach ? truncatedLine(pl.b, pl.e, false) : makeLine(pl.b, pl.e);
        if (p.truncateEach && line.glyphs.size() != pl.e - pl.b) truncated = true;
        dlines.push_back(std::move(line));
    }

    // Stacks the lines from the top. At 12 points a line is 14.4 high, so with a spacing of 2 the
    // second one starts at 16.4 and has its baseline at 27.2.
    auto place = [this]() {
        lines.clear();
        CGFloat y = 0;
        for (const auto& d : dlines) {
            TextLine l;
            l.top = y;
            l.height = d.ascent + d.descent;
            l.baseline = y + d.ascent;
            l.width = d.width;
            lines.push_back(l);
            y += l.height + prepared.lineSpacing;
        }
    };
    place();
    const std::size_t kept = keptCount(lines, options);
    if (kept < dlines.size()) {
        truncated = true;
        if (p.truncateLast && std::isfinite(options.width)) {
            // The last kept line shows the rest of its paragraph, shortened with an ellipsis.
            const Planned& last = planned[kept - 1];
            // Forced, because an ellipsis is due even when the rest of this paragraph fits and
            // only later paragraphs are left out.
            dlines[kept - 1] = truncatedLine(last.b, paragraphs[last.paragraph].second, true);
        }
        dlines.resize(kept);
        // Placed again because the shortened line may have a new width and, with other fonts in
        // it, a new height.
        place();
    }
    firstAscender = dlines.empty() ? 0 : dlines.front().ascent;
}

// Leaves out trailing spaces, so they neither count against the width nor shift centred or
// right-aligned text.
CGFloat TextLayout::Impl::widthOf(std::size_t b, std::size_t e) const {
    while (e > b && chars[e - 1].space) --e;
    CGFloat w = 0;
    for (std::size_t i = b; i < e; ++i) w += chars[i].advance;
    return w;
}

// Greedy breaking in one pass. With advances of 6 and a width of 30, "abc defg" overflows at "e",
// goes back to the break after the space, and gives [0,4) and [4,8). An empty paragraph still
// returns one empty range, so it keeps its line.
std::vector<std::pair<std::size_t, std::size_t>> TextLayout::Impl::breakParagraph(std::size_t b, std::size_t e) const {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    const CGFloat limit = options.width + kEpsilon;
    if (!prepared.wrap || b == e) {
        out.emplace_back(b, e);
        return out;
    }
    std::size_t start = b;
    std::size_t lastBreak = 0;  // a line may start here; 0 while there is none past `start`
    CGFloat x = 0;
    for (std::size_t i = start; i < e; ++i) {
        const DChar& c = chars[i];
        if (c.space) {
            // Spaces hang past the edge; the next word may start a line.
            x += c.advance;
            lastBreak = i + 1;
            continue;
        }
        // Set before the overflow test so that a wide character which does not fit can itself
        // start the next line.
        if (!prepared.wrapChars && i > start && (c.wide || chars[i - 1].wide)) lastBreak = i;
        // The first character of a line is accepted whatever its width, so the loop moves forward
        // even at width 0.
        if (x + c.advance > limit && i > start) {
            // Character wrapping breaks right here; word wrapping does so only when the line has
            // no earlier break.
            const std::size_t at = (!prepared.wrapChars && lastBreak > start) ? lastBreak : i;
            out.emplace_back(start, at);
            start = at;
            lastBreak = 0;
            x = 0;
            // The loop's own increment brings `i` back to `at`, so characters moved to the new
            // line are measured again from 0.
            i = at - 1;
            continue;
        }
        x += c.advance;
    }
    out.emplace_back(start, e);
    return out;
}

// The largest font on the line sets its height: sizes 10 and 20 together give an ascent of 18 and
// a descent of 6. A line without glyphs uses the fallback run.
void TextLayout::Impl::lineMetrics(DLine& line, std::size_t fallbackRun) const {
    auto sizeOf = [this](std::size_t run) {
        return prepared.runs.empty() ? prepared.baseFont.pointSize() : prepared.runs[run].font.pointSize();
    };
    CGFloat size = 0;
    for (const auto& g : line.glyphs) size = std::max(size, sizeOf(g.run));
    if (line.glyphs.empty()) size = sizeOf(fallbackRun);
    line.ascent = 0.9 * size;
    line.descent = 0.3 * size;
}

// Trailing spaces stay as glyphs, so their background and underline are drawn, but the line width
// leaves them out.
DLine TextLayout::Impl::makeLine(std::size_t b, std::size_t e) const {
    DLine line;
    CGFloat x = 0;
    for (std::size_t i = b; i < e; ++i) {
        line.glyphs.push_back({chars[i].cp, chars[i].run, x, chars[i].advance});
        x += chars[i].advance;
    }
    line.width = widthOf(b, e);
    // For an empty line, `b` is the line end that closes it, so its font sets the height; past the
    // end of the text, the last character's does.
    const std::size_t fallback = b < chars.size() ? chars[b].run : (chars.empty() ? 0 : chars.back().run);
    lineMetrics(line, fallback);
    return line;
}

// Builds a line with an ellipsis when the range is too wide or when `force` is set; otherwise the
// line is a plain one.
DLine TextLayout::Impl::truncatedLine(std::size_t b, std::size_t e, bool force) const {
    const CGFloat full = widthOf(b, e);
    const CGFloat limit = options.width + kEpsilon;
    if (full <= limit && !force) return makeLine(b, e);
    // The ellipsis takes its font and colour from the last character of the range, even when it is
    // drawn at the front or in the middle.
    const std::size_t run = e > b ? chars[e - 1].run : (b < chars.size() ? chars[b].run : 0);
    const CGFloat size = prepared.runs.empty() ? prepared.baseFont.pointSize() : prepared.runs[run].font.pointSize();
    const CGFloat ell = TextMetrics::deterministicAdvance(kEllipsis) * size;
    std::size_t head = e, tail = e;  // glyphs [b, head) + ellipsis + [tail, e)
    // Less than zero when the ellipsis alone is wider than the limit; then no character of
    // ordinary width is kept beside it.
    const CGFloat room = std::isfinite(limit) ? limit - ell : full;
    if (full <= limit) {
        // Everything fits but text follows: the ellipsis goes at the end.
        head = e;
    } else if (prepared.mode == NSLineBreakMode::ByTruncatingHead) {
        CGFloat w = 0;
        head = b;
        tail = e;
        while (tail > b && w + chars[tail - 1].advance <= room) w += chars[--tail].advance;
    } else if (prepared.mode == NSLineBreakMode::ByTruncatingMiddle) {
        // Characters from both ends in turn, while they fit.
        CGFloat w = 0;
        head = b;
        tail = e;
        // The front is tried first in each round. With six characters of 6 and room for 24,
        // "abcdef" keeps a, f, b, e and becomes "ab…ef". It stops after a round in which neither
        // end fits.
        for (bool progress = true; progress;) {
            progress = false;
            if (head < tail && w + chars[head].advance <= room) {
                w += chars[head++].advance;
                progress = true;
            }
            if (head < tail && w + chars[tail - 1].advance <= room) {
                w += chars[--tail].advance;
                progress = true;
            }
        }
    } else {
        // Takes characters from the front while they fit, then drops trailing spaces so the
        // ellipsis sits directly against the last word.
        CGFloat w = 0;
        head = b;
        while (head < e && w + chars[head].advance <= room) w += chars[head++].advance;
        while (head > b && chars[head - 1].space) --head;
    }
    DLine line;
    CGFloat x = 0;
    for (std::size_t i = b; i < head; ++i) {
        line.glyphs.push_back({chars[i].cp, chars[i].run, x, chars[i].advance});
        x += chars[i].advance;
    }
    line.glyphs.push_back({kEllipsis, run, x, ell});
    x += ell;
    for (std::size_t i = tail; i < e; ++i) {
        line.glyphs.push_back({chars[i].cp, chars[i].run, x, chars[i].advance});
        x += chars[i].advance;
    }
    // Unlike makeLine(), this counts every glyph, including any spaces at the end.
    line.width = x;
    lineMetrics(line, run);
    return line;
}

// Draws each visible character as a plain box instead of a font glyph, so the result does not
// depend on installed fonts.
void TextLayout::Impl::drawDeterministic(cairo_t* cr, CGPoint origin, CGFloat boxWidth, CGFloat alpha) const {
    const CGFloat factor = alignmentFactor(prepared.alignment);
    for (std::size_t i = 0; i < dlines.size(); ++i) {
        const DLine& d = dlines[i];
        const TextLine& l = lines[i];
        const CGFloat x0 = origin.x + std::max(0.0, boxWidth - l.width) * factor;
        const CGFloat baseline = origin.y + l.baseline;
        for (const auto& g : d.glyphs) {
            // Every colour and size below comes from a run, and without runs the index would be
            // out of range.
            if (prepared.runs.empty()) break;
            const ResolvedRun& r = prepared.runs[g.run];
            const CGFloat size = r.font.pointSize();
            const CGFloat gx = x0 + g.x;
            if (r.background) {
                setCairoColor(cr, *r.background, alpha);
                // Covers the full line height and the whole advance, blanks included, so
                // neighbouring backgrounds join up.
                cairo_rectangle(cr, gx, origin.y + l.top, g.advance, l.height);
                cairo_fill(cr);
            }
            const bool blank = g.cp == ' ' || g.cp == '\t' || g.cp == 0x3000 || g.cp == '\r' || g.advance <= 0;
            if (!blank) {
                // Positive kern is taken off so it widens the gap and not the box: an advance of
                // 14 with a kern of 2 gives a box from 1.2 to 10.8.
                const CGFloat gw = g.advance - (r.kern > 0 ? r.kern : 0);
                cairo_rectangle(cr, gx + 0.1 * gw, baseline - r.rise - 0.7 * size, 0.8 * gw, 0.7 * size);
                if (r.strokeWidth <= 0) {
                    setCairoColor(cr, r.color, alpha);
                    // The path is kept so that the stroke below can follow the same box.
                    cairo_fill_preserve(cr);
                }
                if (r.strokeWidth != 0) {
                    setCairoColor(cr, r.strokeColor, alpha);
                    cairo_set_line_width(cr, std::abs(r.strokeWidth) / 100 * size);
                    cairo_stroke_preserve(cr);
                }
                // Drops the kept path, which would otherwise be filled again together with the
                // underline.
                cairo_new_path(cr);
            }
            if (r.underline != NSUnderlineStyleNone) {
                setCairoColor(cr, r.underlineColor, alpha);
                // At 20 points the underline starts 2 below the baseline and is 1 thick; at small
                // sizes it never gets thinner than 0.5.
                cairo_rectangle(cr, gx, baseline + 0.1 * size, g.advance, std::max(0.05 * size, 0.5));
                cairo_fill(cr);
            }
        }
    }
}

// ---- TextLayout ----

TextLayout::TextLayout(const NSAttributedString& text, const TextLayoutOptions& options) : impl_(std::make_unique<Impl>()) {
    impl_->options = options;
    // Screens write "unbounded" as a huge number (FLT_MAX); past a million points nothing is bounded.
    constexpr CGFloat kBoundless = 1e6;
    // The negated comparison also catches NaN. A height of 0 means no limit, while a width of 0
    // below is a real limit.
    if (!(impl_->options.height > 0) || impl_->options.height > kBoundless) impl_->options.height = kTextUnlimited;
    if (!(impl_->options.width >= 0) || impl_->options.width > kBoundless) impl_->options.width = kTextUnlimited;
    // Must follow the normalising above and come before build(), which reads both the options and
    // the prepared text.
    impl_->prepared = prepare(text, impl_->options);
    impl_->build();
}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
TextLayout::~TextLayout() = default;
TextLayout::TextLayout(TextLayout&&) noexcept = default;
TextLayout& TextLayout::operator=(TextLayout&&) noexcept = default;

// This and the other accessors, like draw(), dereference `impl_`, so they must not be called on a
// layout that has been moved from.
CGSize TextLayout::size() const { return impl_->size; }
const std::vector<TextLine>& TextLayout::lines() const { return impl_->lines; }
bool TextLayout::isTruncated() const { return impl_->truncated; }
CGFloat TextLayout::firstAscender() const { return impl_->firstAscender; }

void TextLayout::draw(CGContext& context, CGPoint origin, CGFloat boxWidth) const {
    if (impl_->lines.empty() || !std::isfinite(origin.x) || !std::isfinite(origin.y)) return;
    // The box is the argument when positive and finite, then the option width, then the widest
    // line, so that alignment and clipping have a width to work with.
    CGFloat box = std::isfinite(impl_->options.width) ? impl_->options.width : 0;
    if (boxWidth > 0 && std::isfinite(boxWidth)) box = boxWidth;
    if (box <= 0) box = impl_->size.width;
    const CGFloat alpha = context.alpha();
    const Impl& impl = *impl_;
    context.composite([&](cairo_t* cr) {
        cairo_save(cr);
        if (impl.prepared.clip) {
            cairo_new_path(cr);
            // Clips to the height of the kept lines as well as to the box width.
            cairo_rectangle(cr, origin.x, origin.y, box, impl.size.height);
            cairo_clip(cr);
        }
        // Text colours carry their own alpha; the context's comes on top through a group.
        const bool group = alpha < 1;
        // Drawing at full strength into a group and fading it once keeps a background from showing
        // through its own text, as it would if each were faded separately.
        if (group) cairo_push_group(cr);
        // Tests what was built, not the current metrics mode, so drawing matches the measurements
        // even if the mode has changed since.
        if (impl.layout != nullptr) {
            impl.drawPango(cr, origin, box, group ? 1 : alpha);
        } else {
            impl.drawDeterministic(cr, origin, box, group ? 1 : alpha);
        }
        if (group) {
            cairo_pop_group_to_source(cr);
            cairo_paint_with_alpha(cr, alpha);
        }
        // The current path is not part of what cairo_save() keeps, so it is cleared by hand before
        // returning to the caller.
        cairo_new_path(cr);
        cairo_restore(cr);
    });
}

}  // namespace qvt
