/*
 * Settles which installed family, weight and slant a requested font stands for, and answers its
 * vertical metrics. The factories fix these choices once, when the font is made. The metric
 * getters then either multiply the point size by fixed ratios, when the process-wide deterministic
 * flag is on, or measure through Pango and keep the result in a per-thread cache. The flag is read
 * at each metric call, so one font object can answer differently after the mode is switched.
 */
#include "Platform/Graphics/UIFont.h"

#include "Platform/Graphics/PangoSupport.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <map>
#include <tuple>

namespace qvt {

namespace {

// Atomic so that switching the mode on one thread while another reads it in a metric getter is not
// a data race.
std::atomic<bool> gDeterministic{false};

// The name must be stored already squeezed (lower case, no separators), because findFace compares
// it directly with a squeezed key; an entry holding a capital or a hyphen would never match.
struct NamedFace {
    const char* name;
    bool monospaced;
    UIFontWeight weight;
    bool italic;
};

// Faces the screens name, compared without case, spaces or hyphens.
constexpr NamedFace kFaces[] = {
    {"pingfangscultralight", false, UIFontWeightUltraLight, false},
    {"pingfangscthin", false, UIFontWeightThin, false},
    {"pingfangsclight", false, UIFontWeightLight, false},
    {"pingfangscregular", false, UIFontWeightRegular, false},
    {"pingfangsc", false, UIFontWeightRegular, false},
    {"pingfangscmedium", false, UIFontWeightMedium, false},
    {"pingfangscsemibold", false, UIFontWeightSemibold, false},
    {"pingfangscbold", false, UIFontWeightBold, false},
    {"helvetica", false, UIFontWeightRegular, false},
    {"helveticabold", false, UIFontWeightBold, false},
    {"helveticaneue", false, UIFontWeightRegular, false},
    {"helveticaneuelight", false, UIFontWeightLight, false},
    {"helveticaneuemedium", false, UIFontWeightMedium, false},
    {"helveticaneuebold", false, UIFontWeightBold, false},
    {"helveticaneueitalic", false, UIFontWeightRegular, true},
    {"arial", false, UIFontWeightRegular, false},
    {"arialmt", false, UIFontWeightRegular, false},
    {"arialboldmt", false, UIFontWeightBold, false},
    {"dinalternatebold", false, UIFontWeightBold, false},
    {"avenirnext", false, UIFontWeightRegular, false},
    {"avenirnextmedium", false, UIFontWeightMedium, false},
    {"avenirnextdemibold", false, UIFontWeightSemibold, false},
    {"notosanscjksc", false, UIFontWeightRegular, false},
    {"menlo", true, UIFontWeightRegular, false},
    {"menloregular", true, UIFontWeightRegular, false},
    {"courier", true, UIFontWeightRegular, false},
    {"couriernew", true, UIFontWeightRegular, false},
    {"dejavusansmono", true, UIFontWeightRegular, false},
};

// Underscores are dropped too, so "PingFangSC-Semibold" and "pingfang_sc semibold" both become
// "pingfangscsemibold".
std::string squeeze(std::string_view name) {
    std::string out;
    for (char c : name) {
        if (c == ' ' || c == '-' || c == '_') continue;
        // tolower is undefined for negative values other than EOF, and bytes of a UTF-8 name can
        // be negative as char, hence the cast.
        out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return out;
}

// Only a whole match counts, so "PingFang" finds nothing although longer entries begin with it.
// The result points into the constant table and stays valid for the life of the program; null
// means the name is not listed.
const NamedFace* findFace(std::string_view name) {
    const std::string key = squeeze(name);
    for (const auto& f : kFaces) {
        if (key == f.name) return &f;
    }
    return nullptr;
}

// NaN, infinite, zero and negative sizes all become 0. This also keeps NaN out of size_, where it
// would make a font unequal to itself and upset the ordering of the metrics cache.
CGFloat cleanSize(CGFloat size) { return std::isfinite(size) && size > 0 ? size : 0; }

struct Measured {
    CGFloat ascent = 0, descent = 0, capHeight = 0, xHeight = 0;
};

// Lays out one sample and returns how far its ink rises above the baseline. Pango measures
// downward from the top of the layout in units of 1/1024 point, so a baseline of 20480 and an ink
// top of 8192 give 12288 / 1024 = 12.
CGFloat inkTop(PangoContext* ctx, const PangoFontDescription* desc, const char* sample) {
    PangoLayout* layout = pango_layout_new(ctx);
    pango_layout_set_font_description(layout, desc);
    pango_layout_set_text(layout, sample, -1);
    PangoRectangle ink;
    pango_layout_get_extents(layout, &ink, nullptr);
    const int baseline = pango_layout_get_baseline(layout);
    g_object_unref(layout);
    return static_cast<CGFloat>(baseline - ink.y) / PANGO_SCALE;
}

// The reference points into this thread's map. Nothing is erased from it and map nodes do not
// move, so it stays valid until the thread ends; in return, the map grows by one entry for each
// distinct font measured.
const Measured& measured(const UIFont& font) {
    using Key = std::tuple<std::string, CGFloat, CGFloat, bool>;
    thread_local std::map<Key, Measured> cache;
    // The asked name is left out of the key, so two names that map to the same family, size,
    // weight and slant share one entry.
    const Key key{font.familyName(), font.pointSize(), font.weight(), font.isItalic()};
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    Measured m;
    PangoContext* ctx = pango::context();
    PangoFontDescription* desc = pango::describe(font);
    // If no font loads, ascent and descent stay 0, and that result is cached like any other.
    if (PangoFont* f = pango_context_load_font(ctx, desc)) {
        PangoFontMetrics* metrics = pango_font_get_metrics(f, pango_context_get_language(ctx));
        m.ascent = static_cast<CGFloat>(pango_font_metrics_get_ascent(metrics)) / PANGO_SCALE;
        m.descent = static_cast<CGFloat>(pango_font_metrics_get_descent(metrics)) / PANGO_SCALE;
        pango_font_metrics_unref(metrics);
        g_object_unref(f);
    }
    m.capHeight = inkTop(ctx, desc, "H");
    m.xHeight = inkTop(ctx, desc, "x");
    pango_font_description_free(desc);
    return cache.emplace(key, m).first->second;
}

}  // namespace

UIFont::UIFont(std::string name, std::string family, CGFloat size, UIFontWeight weight, bool italic)
    : fontName_(std::move(name)), family_(std::move(family)), size_(cleanSize(size)), weight_(weight), italic_(italic) {}

UIFont UIFont::systemFontOfSize(CGFloat size) { return systemFontOfSize(size, UIFontWeightRegular); }

UIFont UIFont::systemFontOfSize(CGFloat size, UIFontWeight weight) {
    if (!std::isfinite(weight)) weight = UIFontWeightRegular;
    // Only the reported name has two steps; the exact weight is kept. Medium (0.23) reports
    // ".SystemFont", while semibold (0.3) reports ".SystemFont-Bold" and still carries 0.3.
    return UIFont(weight >= UIFontWeightSemibold ? ".SystemFont-Bold" : ".SystemFont", kSystemFamily, size, weight, false);
}

UIFont UIFont::boldSystemFontOfSize(CGFloat size) { return systemFontOfSize(size, UIFontWeightBold); }

UIFont UIFont::italicSystemFontOfSize(CGFloat size) {
    return UIFont(".SystemFont-Italic", kSystemFamily, size, UIFontWeightRegular, true);
}

UIFont UIFont::monospacedSystemFontOfSize(CGFloat size, UIFontWeight weight) {
    return UIFont(".SystemFont-Mono", kMonospacedFamily, size, weight, false);
}

UIFont UIFont::fontWithName(std::string_view name, CGFloat size) {
    if (const NamedFace* f = findFace(name)) {
        // The name is stored as asked, not squeezed, so "Helvetica Neue" and "HelveticaNeue"
        // compare unequal although they draw and measure alike.
        return UIFont(std::string{name}, f->monospaced ? kMonospacedFamily : kSystemFamily, size, f->weight, f->italic);
    }
    return UIFont(std::string{name}, kSystemFamily, size, UIFontWeightRegular, false);
}

bool UIFont::isKnownFontName(std::string_view name) { return findFace(name) != nullptr; }

UIFont UIFont::fontWithSize(CGFloat size) const {
    UIFont f = *this;
    // Copying bypasses the constructor that cleans the size, so it is cleaned here again.
    f.size_ = cleanSize(size);
    return f;
}

CGFloat UIFont::ascender() const {
    if (TextMetrics::isDeterministic()) return 0.9 * size_;
    return measured(*this).ascent;
}

CGFloat UIFont::descender() const {
    if (TextMetrics::isDeterministic()) return -0.3 * size_;
    // Pango gives the descent as a positive distance; the sign is turned to match the
    // deterministic branch.
    return -measured(*this).descent;
}

// The descender is zero or negative in the usual case, so subtracting adds it: at 10 points the
// deterministic model gives 9 - (-3) = 12.
CGFloat UIFont::lineHeight() const { return ascender() - descender(); }

CGFloat UIFont::capHeight() const {
    if (TextMetrics::isDeterministic()) return 0.7 * size_;
    return measured(*this).capHeight;
}

CGFloat UIFont::xHeight() const {
    if (TextMetrics::isDeterministic()) return 0.5 * size_;
    return measured(*this).xHeight;
}

// ---- TextMetrics ----

void TextMetrics::setDeterministic(bool on) { gDeterministic.store(on); }
bool TextMetrics::isDeterministic() { return gDeterministic.load(); }

CGFloat TextMetrics::deterministicAdvance(char32_t c) {
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF) {
        return 0;
    }
    // Code points outside these ranges count as narrow, including emoji such as U+1F600, which
    // advances 0.6, while U+4E2D advances 1.0.
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
                      (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
                      (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
                      (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
    return wide ? 1.0 : 0.6;
}

}  // namespace qvt
