#include "Platform/Graphics/PangoSupport.h"

#include <algorithm>
#include <cmath>

namespace qvt::pango {

namespace {

int pangoWeight(UIFontWeight w) {
    if (w <= -0.7) return PANGO_WEIGHT_ULTRALIGHT;
    if (w <= -0.5) return PANGO_WEIGHT_THIN;
    if (w <= -0.2) return PANGO_WEIGHT_LIGHT;
    if (w < 0.15) return PANGO_WEIGHT_NORMAL;
    if (w < 0.27) return PANGO_WEIGHT_MEDIUM;
    if (w < 0.35) return PANGO_WEIGHT_SEMIBOLD;
    if (w < 0.5) return PANGO_WEIGHT_BOLD;
    if (w < 0.6) return PANGO_WEIGHT_ULTRABOLD;
    return PANGO_WEIGHT_HEAVY;
}

struct Holder {
    PangoContext* ctx = nullptr;
    Holder() {
        // The per-thread default font map stays Pango's; only the context is ours.
        PangoFontMap* map = pango_cairo_font_map_get_default();
        ctx = pango_font_map_create_context(map);
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        pango_cairo_context_set_font_options(ctx, options);
        cairo_font_options_destroy(options);
        pango_context_set_round_glyph_positions(ctx, FALSE);
        pango_context_set_language(ctx, pango_language_from_string("zh-cn"));
    }
    ~Holder() {
        g_object_unref(ctx);
        // Drops this thread's font map and the font patterns it caches.
        pango_cairo_font_map_set_default(nullptr);
    }
};

}  // namespace

PangoContext* context() {
    thread_local Holder holder;
    return holder.ctx;
}

PangoFontDescription* describe(const UIFont& font) {
    PangoFontDescription* d = pango_font_description_new();
    pango_font_description_set_family(d, font.familyName().c_str());
    pango_font_description_set_weight(d, static_cast<PangoWeight>(pangoWeight(font.weight())));
    pango_font_description_set_style(d, font.isItalic() ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // Pango reads a size of 0 as "unset" and would fall back to its default; the least size stands in.
    const double size = std::isfinite(font.pointSize()) ? std::clamp(font.pointSize(), 0.0, 10000.0) : 0.0;
    pango_font_description_set_absolute_size(d, std::max(size * PANGO_SCALE, 1.0));
    return d;
}

}  // namespace qvt::pango
