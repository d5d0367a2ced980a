// Draws the library's own icon artwork into resources/images as @2x PNG files, and writes the list of
// picture names the library ships (drawn or still to be drawn) to names.txt. Simple, flat shapes: they
// stand for the classroom's pictures until designed artwork replaces them. Run scripts/make-icons.sh.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// Cairo takes angles in radians from the positive x axis, and they grow clockwise on the picture
// because y points down. So -kPi / 2 is the top of a circle, 0 its right, kPi / 2 its bottom and
// kPi its left; the arcs below are all written that way.
constexpr double kPi = 3.14159265358979323846;

// Channels run from 0 to 1, as cairo takes them. It stays an aggregate so that callers can write
// Colour{c.r, c.g, c.b, fade} to change the opacity alone; three values give an opaque colour.
struct Colour {
    double r, g, b, a = 1;
};
// Splits 0xRRGGBB into channels: 0x5280FB gives 82 / 255, 128 / 255 and 251 / 255, about 0.32,
// 0.50 and 0.98. Opacity comes only from the second argument; bits above the lowest 24 are masked
// off.
Colour hex(unsigned rgb, double a = 1) {
    return {((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, a};
}
// The shared palette: a change here recolours all the pictures that use the name.
const Colour kBlue = hex(0x5280FB), kGrey = hex(0x9AA0AE), kDark = hex(0x262936), kWhite = hex(0xFFFFFF),
             kGreen = hex(0x4BD1B1), kRed = hex(0xFF6279), kYellow = hex(0xFFB260), kOrange = hex(0xF5A623);

// The source stays set on the context until the next one replaces it, and the current path is left
// alone, so it may be called between building a path and painting it.
void set(cairo_t* cr, Colour c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// Adds a rounded rectangle to the current path without painting it, so several shapes can share
// one fill. Only the four corner arcs are given: cairo joins the end of one arc to the start of
// the next with a straight line, which makes the sides. The radius should be at most half the
// shorter side; at exactly half, the ends become half circles, and at 0 the corners are square.
void roundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    // Without a new sub-path cairo would draw a line from the current point to the first arc.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// Adds a full circle to the path, unpainted. It starts its own sub-path, so circles and other
// shapes can be gathered one after another without lines between them.
void circle(cairo_t* cr, double x, double y, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x, y, r, 0, 2 * kPi);
}

// Paints the outline of the current path and clears the path. The line is centred on the path, so
// it reaches half its width to either side; shapes near the border of a picture have to leave that
// room. Width is in picture points, before the doubling in writeIcon.
void stroke(cairo_t* cr, Colour c, double width) {
    set(cr, c);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

// Paints the inside of the current path and clears it, so a shape that also needs an outline is
// built a second time. Open sub-paths are closed by the fill itself, which is why several shapes
// below leave out cairo_close_path. Overlapping parts merge when they are wound in the same
// direction.
void fill(cairo_t* cr, Colour c) {
    set(cr, c);
    cairo_fill(cr);
}

void cross(cairo_t* cr, double cx, double cy, double r, Colour c, double width) {
    cairo_move_to(cr, cx - r, cy - r);
    cairo_line_to(cr, cx + r, cy + r);
    cairo_move_to(cr, cx + r, cy - r);
    cairo_line_to(cr, cx - r, cy + r);
    stroke(cr, c, width);
}

// A round button with a cross: the close buttons of tools, pages and panels.
std::function<void(cairo_t*, double, double)> closeButton(Colour disc, Colour mark) {
    // Captured by value: the function is stored in the icon list and runs in writeIcon, long after
    // disc and mark have gone out of scope.
    return [=](cairo_t* cr, double w, double h) {
        // One point less than the half size keeps the smoothed edge of the disc inside the
        // picture. A 30 point button has a disc of radius 14.
        circle(cr, w / 2, h / 2, std::min(w, h) / 2 - 1);
        fill(cr, disc);
        cross(cr, w / 2, h / 2, std::min(w, h) * 0.17, mark, 2);
    };
}

// Three arcs over a dot; the first `bars` of them are solid white and the rest faint, so the shape
// keeps its size whatever the strength. Zero bars also turns the dot red.
void wifi(cairo_t* cr, double w, double h, int bars) {
    const double cx = w / 2, cy = h * 0.8;
    for (int i = 0; i < 3; ++i) {
        // Radii 4, 9 and 14 are fixed points. In a 24 point box the centre lies at y = 19.2, so
        // the outer arc peaks at 5.2; a smaller box would cut it off.
        const double r = 4 + i * 5;
        cairo_new_sub_path(cr);
        // From -135 to -45 degrees: a quarter circle opening upwards.
        cairo_arc(cr, cx, cy, r, -kPi * 0.75, -kPi * 0.25);
        stroke(cr, i < bars ? kWhite : hex(0xFFFFFF, 0.3), 2);
    }
    circle(cr, cx, cy, 1.6);
    fill(cr, bars > 0 ? kWhite : kRed);
}

// Capsule, level, stand and, when muted, a red stroke over all of it. The heights are fixed points
// from 3 to 21, made for a 24 point box; only the horizontal centre follows w. level runs from 0
// (plain white capsule) to 5 (full).
void microphone(cairo_t* cr, double w, double h, int level, bool muted) {
    roundRect(cr, w / 2 - 4, 3, 8, 12, 4);
    fill(cr, kWhite);
    if (level > 0) {
        // The sound level fills the capsule from the bottom.
        cairo_save(cr);
        // The capsule's outline becomes the clip, so the plain rectangle below takes on its
        // rounded ends.
        roundRect(cr, w / 2 - 4, 3, 8, 12, 4);
        cairo_clip(cr);
        // The capsule spans y = 3 to 15, so a level is worth 2.4 points: level 2 starts the green
        // at 10.2, level 5 at 3, the very top.
        const double top = 15 - 12.0 * level / 5;
        cairo_rectangle(cr, 0, top, w, 15 - top);
        fill(cr, kGreen);
        // Lifts the clip; the stand and the mute stroke lie outside the capsule and would not show
        // otherwise.
        cairo_restore(cr);
    }
    cairo_new_sub_path(cr);
    // The lower half of a circle of radius 7 around y = 10. It ends its curve at y = 17, where the
    // stem below begins.
    cairo_arc(cr, w / 2, 10, 7, 0, kPi);
    cairo_move_to(cr, w / 2, 17);
    cairo_line_to(cr, w / 2, 21);
    stroke(cr, kWhite, 1.6);
    if (muted) {
        cairo_move_to(cr, 4, 4);
        cairo_line_to(cr, w - 4, h - 4);
        stroke(cr, kRed, 2);
    }
}

// A white hand on a coloured disc. The hand is laid out on a 44 by 44 grid and scaled to fit, so
// its numbers below are grid units, not points; at the 44 point size in use the two are the same.
void hand(cairo_t* cr, double w, double h, Colour disc) {
    circle(cr, w / 2, h / 2, std::min(w, h) / 2 - 1);
    fill(cr, disc);
    const double s = std::min(w, h) / 44;
    cairo_save(cr);
    // Moves the grid's middle, 22 by 22, onto the picture's middle. It has to come before the
    // scaling, as the offset is already in picture points.
    cairo_translate(cr, w / 2 - 22 * s, h / 2 - 22 * s);
    cairo_scale(cr, s, s);
    for (int i = 0; i < 4; ++i) {
        // Four fingers at x = 13, 18, 23 and 28, 4 wide with a gap of 1. The outer two start at y
        // = 12 and the inner two at 9.
        roundRect(cr, 13 + i * 5, 9 + (i == 0 || i == 3 ? 3 : 0), 4, 16, 2);
    }
    roundRect(cr, 13, 20, 19, 14, 6);
    // The thumb, wound clockwise like the rounded rectangles. That lets one fill merge it with
    // palm and fingers; wound the other way, the overlap with the palm would cancel out and leave
    // a hole.
    cairo_move_to(cr, 14, 27);
    cairo_line_to(cr, 8, 21);
    cairo_line_to(cr, 11, 19);
    cairo_line_to(cr, 16, 24);
    cairo_close_path(cr);
    fill(cr, kWhite);
    cairo_restore(cr);
}

// Ten corners 36 degrees apart, starting at the top and alternating between the full radius and
// 0.45 of it. A radius of 7 puts the inner corners 3.15 from the centre. Radius 0 collapses to a
// point, which the first award frame relies on.
void star(cairo_t* cr, double cx, double cy, double r, Colour c) {
    for (int i = 0; i < 10; ++i) {
        const double a = -kPi / 2 + i * kPi / 5, rr = i % 2 == 0 ? r : r * 0.45;
        // The first corner must be a move, so that no line is drawn from whatever was on the path
        // before.
        i == 0 ? cairo_move_to(cr, cx + rr * std::cos(a), cy + rr * std::sin(a))
               : cairo_line_to(cr, cx + rr * std::cos(a), cy + rr * std::sin(a));
    }
    cairo_close_path(cr);
    fill(cr, c);
}

// A disc with a white head and shoulders, clipped to the same disc.
void avatar(cairo_t* cr, double w, double h, Colour back) {
    circle(cr, w / 2, h / 2, std::min(w, h) / 2);
    fill(cr, back);
    cairo_save(cr);
    circle(cr, w / 2, h / 2, std::min(w, h) / 2);
    cairo_clip(cr);
    circle(cr, w / 2, h * 0.4, w * 0.18);
    fill(cr, kWhite);
    // The shoulders are a circle centred almost on the bottom edge, so only its upper part shows.
    // At 40 points it tops out at y = 25.6, just under the head, which ends at 23.2; the clip
    // trims the sides to the disc.
    circle(cr, w / 2, h * 0.98, w * 0.34);
    fill(cr, kWhite);
    cairo_restore(cr);
}

// A speech bubble with its tail at the lower left. Filled, it is blue with three white dots;
// otherwise a white outline over a translucent dark disc. The margins and the tail are fixed
// points, so they do not shrink with the box.
void bubble(cairo_t* cr, double w, double h, bool filled) {
    roundRect(cr, 3, 4, w - 6, h - 10, 5);
    // The bubble's lower edge is at 4 + (h - 10) = h - 6. The tail leaves that edge at x = 8 and
    // comes back to it at 13.
    cairo_move_to(cr, 8, h - 6);
    cairo_line_to(cr, 7, h - 2);
    cairo_line_to(cr, 13, h - 6);
    if (filled) {
        fill(cr, kBlue);
        // The dots are only gathered here; the fill after the loop paints all three.
        for (int i = 0; i < 3; ++i) circle(cr, w / 2 - 5 + i * 5, h / 2 - 1, 1.4);
        fill(cr, kWhite);
    } else {
        // A dark disc under the outline keeps it readable over a light page.
        cairo_new_path(cr);
        circle(cr, w / 2, h / 2, w / 2);
        fill(cr, hex(0x262936, 0.55));
        // Built again because the path from the top was dropped, so that the disc's fill would not
        // paint the bubble as well.
        roundRect(cr, 3, 4, w - 6, h - 10, 5);
        cairo_move_to(cr, 8, h - 6);
        cairo_line_to(cr, 7, h - 2);
        cairo_line_to(cr, 13, h - 6);
        stroke(cr, kWhite, 1.8);
    }
}

// Four corner marks, gathered in one path and stroked together. `outward` puts the elbows at the
// outer corners; otherwise they sit nearer the middle with their arms pointing out.
void brackets(cairo_t* cr, double w, double h, bool outward) {
    // A dark disc under the corners keeps them readable over a light page (as the chat button's).
    circle(cr, w / 2, h / 2, w / 2);
    fill(cr, hex(0x262936, 0.55));
    const double m = 7.5, l = 5;
    const double xs[2] = {m, w - m}, ys[2] = {m, h - m};
    for (int i = 0; i < 2; ++i) {
        for (int j = 0; j < 2; ++j) {
            // dx and dy point from a corner towards the middle: +1 on the left or top side, -1 on
            // the right or bottom. One piece of code thus serves all four corners.
            const double x = xs[i], y = ys[j], dx = i == 0 ? 1 : -1, dy = j == 0 ? 1 : -1;
            if (outward) {
                cairo_move_to(cr, x, y + dy * l);
                cairo_line_to(cr, x, y);
                cairo_line_to(cr, x + dx * l, y);
            } else {
                // The elbow moves inwards by the arm's length on both axes. The top left corner at
                // 7.5, 7.5 gets its elbow at 12.5, 12.5 and arms ending at 7.5, 12.5 and 12.5,
                // 7.5.
                const double ix = x + dx * l, iy = y + dy * l;
                cairo_move_to(cr, ix - dx * l, iy);
                cairo_line_to(cr, ix, iy);
                cairo_line_to(cr, ix, iy - dy * l);
            }
        }
    }
    stroke(cr, kWhite, 2);
}

// A circling arrow, with a tick inside when done. The ring and the tick scale with the box, while
// the arrow head is in fixed points and so looks relatively smaller in a larger picture.
void turning(cairo_t* cr, double w, double h, Colour c, bool done) {
    cairo_new_sub_path(cr);
    // From -36 to 270 degrees, which leaves a gap of 54 degrees at the upper right, next to the
    // arrow head.
    cairo_arc(cr, w / 2, h / 2, w * 0.32, -kPi * 0.2, kPi * 1.5);
    stroke(cr, c, 1.6);
    // The head is a V around the arc's first point, found with the same radius and angle as the
    // arc; a change to either has to be made in both places. The two relative lines continue from
    // here.
    cairo_move_to(cr, w / 2 + w * 0.32 * std::cos(-kPi * 0.2) + 3, h / 2 + w * 0.32 * std::sin(-kPi * 0.2) - 1);
    cairo_rel_line_to(cr, -3, 3.5);
    cairo_rel_line_to(cr, -3.5, -2.5);
    stroke(cr, c, 1.6);
    if (done) {
        cairo_move_to(cr, w * 0.36, h * 0.5);
        cairo_line_to(cr, w * 0.47, h * 0.61);
        cairo_line_to(cr, w * 0.66, h * 0.4);
        stroke(cr, c, 1.6);
    }
}

// A framed landscape: outline, mountain line and sun, all in one colour with no ground of its own,
// so callers that want a background paint it first.
void picture(cairo_t* cr, double w, double h, Colour frame) {
    roundRect(cr, 2, 4, w - 4, h - 8, 2);
    stroke(cr, frame, 1.6);
    cairo_move_to(cr, 4, h - 6);
    cairo_line_to(cr, w * 0.4, h * 0.45);
    cairo_line_to(cr, w * 0.6, h * 0.65);
    cairo_line_to(cr, w * 0.72, h * 0.55);
    cairo_line_to(cr, w - 4, h - 6);
    stroke(cr, frame, 1.6);
    circle(cr, w * 0.7, h * 0.33, 2);
    fill(cr, frame);
}

// Up and down share the same corners left to right; only the two heights, 0.3 and 0.7, change
// places.
void triangle(cairo_t* cr, double w, double h, bool up, Colour c) {
    cairo_move_to(cr, w / 2, up ? h * 0.3 : h * 0.7);
    cairo_line_to(cr, w * 0.8, up ? h * 0.7 : h * 0.3);
    cairo_line_to(cr, w * 0.2, up ? h * 0.7 : h * 0.3);
    cairo_close_path(cr);
    fill(cr, c);
}

// The middle point is at x1 and the ends are at x0, so swapping 0.38 and 0.62 turns the arrow
// round.
void chevron(cairo_t* cr, double w, double h, bool left, Colour c) {
    const double x0 = left ? w * 0.62 : w * 0.38, x1 = left ? w * 0.38 : w * 0.62;
    cairo_move_to(cr, x0, h * 0.25);
    cairo_line_to(cr, x1, h * 0.5);
    cairo_line_to(cr, x0, h * 0.75);
    stroke(cr, c, 2.2);
}

// The tool bar's trailing buttons: settings (a cog), help (a question mark in a ring), refresh (a
// circling arrow), and the clock in the class-time box. White on the bar's dark glass.
void cog(cairo_t* cr, double w, double h, Colour c) {
    const double cx = w / 2, cy = h / 2, outer = std::min(w, h) * 0.40, inner = outer * 0.72;
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i) {
        // Sixteen arcs of 22.5 degrees: even ones run on the outer radius as teeth, odd ones on
        // the inner radius as gaps. Cairo joins an arc to the previous one with a line, which
        // forms the tooth's side.
        const double a0 = kPi * i / teeth, a1 = kPi * (i + 1) / teeth, r = i % 2 ? inner : outer;
        // Placing the pen on the first arc's start keeps an earlier point from being joined to the
        // cog.
        if (i == 0) cairo_move_to(cr, cx + r * std::cos(a0), cy + r * std::sin(a0));
        cairo_arc(cr, cx, cy, r, a0, a1);
    }
    cairo_close_path(cr);
    fill(cr, c);
    circle(cr, cx, cy, outer * 0.34);
    // The hub is painted dark rather than cut out, so it matches only a dark ground.
    fill(cr, hex(0x262936));
}

void questionMark(cairo_t* cr, double w, double h, Colour c) {
    circle(cr, w / 2, h / 2, std::min(w, h) * 0.40);
    stroke(cr, c, 2);
    cairo_new_sub_path(cr);
    // The hook runs clockwise from the left, over the top, to 45 degrees below the right side, 225
    // degrees in all. The line after it leads back to the middle, above the dot.
    cairo_arc(cr, w / 2, h * 0.42, w * 0.12, kPi, kPi * 2.25);
    cairo_line_to(cr, w / 2, h * 0.60);
    stroke(cr, c, 2);
    circle(cr, w / 2, h * 0.72, 1.4);
    fill(cr, c);
}

void refreshArrow(cairo_t* cr, double w, double h, Colour c) {
    const double cx = w / 2, cy = h / 2, r = std::min(w, h) * 0.34;
    cairo_new_sub_path(cr);
    // From 27 to 315 degrees, clockwise, which leaves an opening of 72 degrees on the right-hand
    // side.
    cairo_arc(cr, cx, cy, r, kPi * 0.15, kPi * 1.75);
    stroke(cr, c, 2.2);
    // The arc's end point; the solid head is placed around it. The angle must stay equal to the
    // arc's last one, or the head comes away from the ring.
    const double ax = cx + r * std::cos(kPi * 1.75), ay = cy + r * std::sin(kPi * 1.75);
    cairo_move_to(cr, ax + 4, ay - 3);
    cairo_line_to(cr, ax + 1, ay + 4);
    cairo_line_to(cr, ax - 5, ay - 1);
    cairo_close_path(cr);
    fill(cr, c);
}

void clockFace(cairo_t* cr, double w, double h, Colour c) {
    circle(cr, w / 2, h / 2, std::min(w, h) * 0.40);
    stroke(cr, c, 1.6);
    // Both hands are one line bent at the centre, so the round join covers the place where they
    // meet.
    cairo_move_to(cr, w / 2, h * 0.28);
    cairo_line_to(cr, w / 2, h / 2);
    cairo_line_to(cr, w * 0.66, h * 0.6);
    stroke(cr, c, 1.6);
}

// A shaft that narrows to a point at the bottom centre of the box, 0.5 w by h. In the 24 by 160
// picture the shoulder lies at y = 140.8 and the tip at 160.
void compassLeg(cairo_t* cr, double w, double h, Colour c, bool pen) {
    cairo_move_to(cr, w * 0.35, 0);
    cairo_line_to(cr, w * 0.65, 0);
    cairo_line_to(cr, w * 0.55, h * 0.88);
    cairo_line_to(cr, w * 0.5, h);
    cairo_line_to(cr, w * 0.45, h * 0.88);
    cairo_close_path(cr);
    fill(cr, c);
    if (pen) {
        // The band is 0.24 w wide where the leg has narrowed to about 0.14 w, so it stands out on
        // both sides like a collar.
        cairo_rectangle(cr, w * 0.38, h * 0.7, w * 0.24, h * 0.12);
        fill(cr, kDark);
    }
}

// One picture to be drawn. The name is the file's, without "@2x.png"; w and h are in points, half
// the pixels written. `draw` gets the same w and h and works on a transparent ground with its
// origin at the top left.
struct Icon {
    std::string name;
    double w, h;
    std::function<void(cairo_t*, double, double)> draw;
};

// Classroom tools: the trouble panel's row icons, the award animation's centre frames (a star that
// grows, turns and fades, one colour per type) and the "+N" frames over a seat.
template <class Add>
void toolsArtwork(Add& add) {
    add("classroomErrorView_refresh", 17, 17, [](cairo_t* cr, double w, double h) {
        cairo_new_sub_path(cr);
        // From -63 to 261 degrees: almost a full turn, open for 36 degrees at the top, beside the
        // head drawn next.
        cairo_arc(cr, w / 2, h / 2, w * 0.36, -kPi * 0.35, kPi * 1.45);
        stroke(cr, kBlue, 1.6);
        cairo_move_to(cr, w * 0.62, h * 0.08);
        cairo_line_to(cr, w * 0.86, h * 0.22);
        cairo_line_to(cr, w * 0.64, h * 0.38);
        stroke(cr, kBlue, 1.6);
    });
    add("classroomErrorView_changeline", 17, 17, [](cairo_t* cr, double w, double h) {
        // Two arrows in opposite directions, each with half a head, gathered into one path and
        // stroked once.
        cairo_move_to(cr, w * 0.1, h * 0.32);
        cairo_line_to(cr, w * 0.88, h * 0.32);
        cairo_line_to(cr, w * 0.68, h * 0.14);
        cairo_move_to(cr, w * 0.9, h * 0.68);
        cairo_line_to(cr, w * 0.12, h * 0.68);
        cairo_line_to(cr, w * 0.32, h * 0.86);
        stroke(cr, kBlue, 1.6);
    });
    add("classroomErrorView_question", 17, 17, [](cairo_t* cr, double w, double h) {
        circle(cr, w / 2, h / 2, w * 0.42);
        stroke(cr, kBlue, 1.4);
        cairo_new_sub_path(cr);
        cairo_arc(cr, w / 2, h * 0.4, w * 0.15, -kPi, kPi * 0.35);
        cairo_line_to(cr, w / 2, h * 0.62);
        stroke(cr, kBlue, 1.4);
        circle(cr, w / 2, h * 0.76, 0.9);
        fill(cr, kBlue);
    });

    // The settings panel's switches.
    for (const bool on : {true, false}) {
        add(on ? "switchOn" : "switchOff", 44, 24, [on](cairo_t* cr, double w, double h) {
            roundRect(cr, 1, 1, w - 2, h - 2, (h - 2) / 2);
            fill(cr, on ? hex(0x2D5BFF) : hex(0xFFFFFF, 0.3));
            // The knob's centre is half the height away from one end: x = 32 when on and 12 when
            // off, in a 44 by 24 switch. Its radius of 9 leaves a rim of 2 inside the track.
            circle(cr, on ? w - h / 2 : h / 2, h / 2, h / 2 - 3);
            fill(cr, kWhite);
        });
    }

    // Indexed by award type, 0 to 4, in the frame loops below.
    const Colour typeColours[] = {kYellow, kRed, kGreen, kBlue, kOrange};
    // Makes the drawing for one moment of the animation, t running from 0 to 1. The inner lambda
    // keeps its own copies of colour and t, since it runs only after the loops have ended.
    const auto centreFrame = [](Colour c, double t) {
        return [c, t](cairo_t* cr, double w, double h) {
            // Growth is complete at t = 0.4. Opacity holds until 0.75 and then falls in a straight
            // line: 0.4 at t = 0.9 and 0 at t = 1, so the last frame is fully transparent.
            const double grow = std::min(1.0, t * 2.5), fade = t < 0.75 ? 1.0 : 1.0 - (t - 0.75) * 4;
            for (int ray = 0; ray < 12; ++ray) {
                // Twelve rays 30 degrees apart, turning by half a circle over the animation. The
                // star turns by only 60 degrees, so the two move against each other.
                const double a = ray * kPi / 6 + t * kPi;
                cairo_move_to(cr, w / 2 + std::cos(a) * w * 0.2 * grow, h / 2 + std::sin(a) * h * 0.2 * grow);
                cairo_line_to(cr, w / 2 + std::cos(a) * w * 0.48 * grow, h / 2 + std::sin(a) * h * 0.48 * grow);
            }
            // The rays keep 0.6 of the star's opacity and fade along with it.
            stroke(cr, Colour{c.r, c.g, c.b, 0.6 * fade}, 3);
            cairo_save(cr);
            // With the origin at the centre the rotation turns the star on the spot; about the
            // corner it would swing out of the picture.
            cairo_translate(cr, w / 2, h / 2);
            cairo_rotate(cr, t * kPi / 3);
            star(cr, 0, 0, w * 0.34 * grow, Colour{c.r, c.g, c.b, fade});
            cairo_restore(cr);
        };
    };
    // Reused for all the numbered names. add takes a std::string, so an icon has its own copy
    // before the next snprintf overwrites the buffer.
    char name[64];
    for (int type = 0; type <= 2; ++type) {
        // Only even numbers are drawn: type 0 has 23 frames, 0 to 44, and types 1 and 2 have 22, 0
        // to 42. Type 1 at 8 is named QVTCenterReward_010008.
        const int last = type == 0 ? 44 : 42;
        for (int i = 0; i <= last; i += 2) {
            std::snprintf(name, sizeof name, "QVTCenterReward_%02d00%02d", type, i);
            // Dividing by the last number, as a double, takes t to exactly 1 on the last frame;
            // with whole numbers it would be 0 until then.
            add(name, 120, 120, centreFrame(typeColours[type], i / double(last)));
        }
    }
    // Types 3 and 4 have a frame for every number, 46 and 37 of them, and each has its own name
    // pattern. The zeros before the frame number differ: frame 7 is 030007 here and 0400007 in the
    // next loop.
    for (int i = 0; i <= 45; ++i) {
        std::snprintf(name, sizeof name, "QVTCenterReward3_0300%02d", i);
        add(name, 120, 120, centreFrame(typeColours[3], i / 45.0));
    }
    for (int i = 0; i <= 36; ++i) {
        std::snprintf(name, sizeof name, "QVTCenterReward4_04000%02d", i);
        add(name, 120, 120, centreFrame(typeColours[4], i / 36.0));
    }

    // First ten: a star pops up; the last ten show "+N" beside it for awards of 1 to 10.
    for (int i = 0; i <= 9; ++i) {
        std::snprintf(name, sizeof name, "QVTAddReward_00000%d", i);
        // The radius grows in ten equal steps from 1.6 to 16 points.
        add(name, 60, 40, [i](cairo_t* cr, double w, double h) { star(cr, w * 0.3, h / 2, h * 0.4 * (i + 1) / 10.0, kYellow); });
    }
    for (int count = 1; count <= 10; ++count) {
        // Frames go on from 10, with one set per count: ten counts of ten frames make 100
        // pictures. Frame 10 has the star at the size and place where frame 9 left it, so the two
        // runs join without a jump.
        for (int i = 10; i <= 19; ++i) {
            std::snprintf(name, sizeof name, "QVTAddReward_%d_0000%02d", count, i);
            add(name, 60, 40, [count, i](cairo_t* cr, double w, double h) {
                // Star and text rise by 1.2 points a frame, 10.8 in all. Opacity is full up to
                // frame 15, then drops by 0.2 a frame: 0.8 at 16 and 0.2 at 19, so the last frame
                // is still faintly visible.
                const double rise = (i - 10) * 1.2, fade = i < 16 ? 1.0 : 1.0 - (i - 15) * 0.2;
                star(cr, w * 0.3, h / 2 - rise, h * 0.4, Colour{kYellow.r, kYellow.g, kYellow.b, fade});
                // The font is whatever the machine offers as sans-serif, so the digits can look
                // different when the pictures are made elsewhere.
                cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
                cairo_set_font_size(cr, 14);
                // Text is placed by the left end of its baseline, not its middle; the extra 5
                // points bring the 14 point digits level with the star's centre.
                cairo_move_to(cr, w * 0.52, h / 2 + 5 - rise);
                set(cr, Colour{kWhite.r, kWhite.g, kWhite.b, fade});
                cairo_show_text(cr, ("+" + std::to_string(count)).c_str());
            });
        }
    }
}

// The draw-tool bar: document mode, three pen widths, the palette button, undo and redo; white on the
// dark bar, blue when pressed or chosen, faint when disabled.
template <class Add>
void drawToolArtwork(Add& add) {
    const Colour faint = hex(0xFFFFFF, 0.3);
    // Returns a drawing in the given colour, so the states of a button share one shape. The same
    // pattern is used for the dots, the colour wheel and the arrows below.
    const auto page = [](Colour c) {
        return [c](cairo_t* cr, double w, double h) {
            cairo_move_to(cr, w * 0.26, h * 0.14);
            cairo_line_to(cr, w * 0.6, h * 0.14);
            cairo_line_to(cr, w * 0.76, h * 0.3);
            cairo_line_to(cr, w * 0.76, h * 0.86);
            cairo_line_to(cr, w * 0.26, h * 0.86);
            cairo_close_path(cr);
            stroke(cr, c, 1.8);
            for (int i = 0; i < 3; ++i) {
                // Three text lines at 0.42, 0.56 and 0.70 of the height, painted by one stroke
                // after the loop.
                cairo_move_to(cr, w * 0.36, h * (0.42 + i * 0.14));
                cairo_line_to(cr, w * 0.66, h * (0.42 + i * 0.14));
            }
            stroke(cr, c, 1.6);
        };
    };
    add("common_doc", 26, 26, page(kWhite));
    add("common_doc_pressed", 26, 26, page(kBlue));
    const auto dot = [](Colour c, double radius) {
        return [c, radius](cairo_t* cr, double w, double h) {
            circle(cr, w / 2, h / 2, radius);
            fill(cr, c);
        };
    };
    // The second value is the dot's radius in points, so the largest dot is 14 across in a 26
    // point button.
    const std::pair<const char*, double> widths[] = {{"large_width", 7}, {"middle_width", 4.5}, {"small_width", 2.5}};
    for (const auto& [name, radius] : widths) {
        add(name, 26, 26, dot(kWhite, radius));
        add(std::string(name) + "_press", 26, 26, dot(kBlue, radius));
    }
    const auto wheel = [](bool pressed) {
        return [pressed](cairo_t* cr, double w, double h) {
            const Colour parts[] = {hex(0xFF2D2D), hex(0xFFDF2D), hex(0x20DA59), hex(0x2D5BFF), hex(0x8D6FC6), hex(0xEE6C2D)};
            const double r = w * 0.36;
            for (int i = 0; i < 6; ++i) {
                // Starting at the centre turns the 60 degree arc into a slice: cairo adds the line
                // out to the arc, and closing the path adds the line back.
                cairo_move_to(cr, w / 2, h / 2);
                cairo_arc(cr, w / 2, h / 2, r, i * kPi / 3, (i + 1) * kPi / 3);
                cairo_close_path(cr);
                fill(cr, parts[i]);
            }
            if (pressed) {
                // The ring lies 2 points outside the wheel: radius 11.36 plus half the line is
                // 12.11, still within the half width of 13.
                circle(cr, w / 2, h / 2, r + 2);
                stroke(cr, kWhite, 1.5);
            }
        };
    };
    add("colors_btn", 26, 26, wheel(false));
    add("colors_btn_press", 26, 26, wheel(true));
    // A hooked arrow: pointing left for undo, mirrored for redo.
    const auto turn = [](Colour c, bool mirrored) {
        return [c, mirrored](cairo_t* cr, double w, double h) {
            cairo_save(cr);
            if (mirrored) {
                // Together these map x to w - x, so the arrow's tip at 0.24 w lands at 0.76 w. The
                // order matters: cairo applies the later call first, and with the two swapped the
                // drawing would fall outside the picture.
                cairo_translate(cr, w, 0);
                cairo_scale(cr, -1, 1);
            }
            cairo_move_to(cr, w * 0.26, h * 0.42);
            cairo_line_to(cr, w * 0.6, h * 0.42);
            // The bend is a half circle from its top at 0.42 h to its bottom at 0.76 h, the
            // heights of the two straight lines it connects.
            cairo_arc(cr, w * 0.6, h * 0.59, h * 0.17, -kPi / 2, kPi / 2);
            cairo_line_to(cr, w * 0.38, h * 0.76);
            stroke(cr, c, 1.8);
            cairo_move_to(cr, w * 0.38, h * 0.28);
            cairo_line_to(cr, w * 0.24, h * 0.42);
            cairo_line_to(cr, w * 0.38, h * 0.56);
            stroke(cr, c, 1.8);
            cairo_restore(cr);
        };
    };
    for (const bool redo : {false, true}) {
        // The base name; "_press" and "_disable" are added for the other states.
        const std::string name = redo ? "unRevoke" : "revoke";
        add(name, 26, 26, turn(kWhite, redo));
        add(name + "_press", 26, 26, turn(kBlue, redo));
        add(name + "_disable", 26, 26, turn(faint, redo));
    }
}

// A head and shoulders in `c`, centred in a w x h box, `scale` of its height.
void person(cairo_t* cr, double w, double h, double scale, Colour c) {
    // The figure's height, which the offsets below are fractions of. Only the heights set the
    // size, so a wider box with the same h gets the same figure.
    const double s = h * scale;
    circle(cr, w / 2, h / 2 - s * 0.18, s * 0.2);
    fill(cr, c);
    cairo_save(cr);
    // Cuts everything below the shoulders' flat edge, the line through the centre of the half
    // circle drawn next. That half circle's top is 0.04 s below the head, which keeps the two
    // apart.
    cairo_rectangle(cr, 0, 0, w, h / 2 + s * 0.42);
    cairo_clip(cr);
    cairo_new_sub_path(cr);
    cairo_arc(cr, w / 2, h / 2 + s * 0.42, s * 0.36, kPi, 2 * kPi);
    cairo_close_path(cr);
    fill(cr, c);
    cairo_restore(cr);
}

// Fills the whole box with an opaque blend from the top left corner to the bottom right. It covers
// what was drawn before, so it has to come first in a picture.
void gradient(cairo_t* cr, double w, double h, unsigned from, unsigned to) {
    const Colour a = hex(from), b = hex(to);
    cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, h);
    cairo_pattern_add_color_stop_rgb(p, 0, a.r, a.g, a.b);
    cairo_pattern_add_color_stop_rgb(p, 1, b.r, b.g, b.b);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    // The context holds its own reference to the pattern while it is the source; this gives back
    // ours, which would leak otherwise.
    cairo_pattern_destroy(p);
}

// Room families: stand-ins over empty video, the co-mic and group buttons, answer results, media bars.
template <class Add>
void familiesArtwork(Add& add) {
    // Video stand-ins: the view paints its own ground, so only the figure is drawn.
    add("image_placeholder_teacher_43", 160, 120,
        [](cairo_t* cr, double w, double h) { person(cr, w, h, 0.42, hex(0xFFFFFF, 0.85)); });
    add("image_placeholder_student_43", 160, 120,
        [](cairo_t* cr, double w, double h) { person(cr, w, h, 0.42, hex(0xFFFFFF, 0.85)); });
    add("image_placeholder_teacher_169", 160, 90,
        [](cairo_t* cr, double w, double h) { person(cr, w, h, 0.5, hex(0x5A6078)); });
    add("dc_load_main_teacher_stream", 160, 90, [](cairo_t* cr, double w, double h) {
        person(cr, w, h, 0.42, hex(0x5A6078));
        cairo_new_sub_path(cr);
        // An open ring from the top clockwise through 252 degrees, drawn around the figure.
        cairo_arc(cr, w / 2, h / 2, h * 0.36, -kPi / 2, kPi * 0.9);
        stroke(cr, kBlue, 3);
    });
    add("lagerClass_cover_bg_after", 320, 180,
        [](cairo_t* cr, double w, double h) { gradient(cr, w, h, 0x33406E, 0x1B2035); });
    // Leave the stage: a red disc with a handset laid down.
    add("lc_offLianMai", 22, 22, [](cairo_t* cr, double w, double h) {
        circle(cr, w / 2, h / 2, w / 2 - 0.5);
        fill(cr, kRed);
        // Three rounded bars, a long one and two short ends hanging from it. They overlap and are
        // wound alike, so one fill makes a single handset of them.
        roundRect(cr, w * 0.2, h * 0.4, w * 0.6, h * 0.14, 2);
        roundRect(cr, w * 0.2, h * 0.4, w * 0.14, h * 0.24, 2);
        roundRect(cr, w * 0.66, h * 0.4, w * 0.14, h * 0.24, 2);
        fill(cr, kWhite);
    });
    add("classroom_chat_show", 44, 44, [](cairo_t* cr, double w, double h) {
        circle(cr, w / 2, h / 2, w / 2 - 1);
        fill(cr, hex(0x000000, 0.45));
        cairo_save(cr);
        // bubble draws from the origin, so the origin is moved first: in 44 points a 26.4 by 25.5
        // bubble starts at 8.8, 9.7. The outlined kind also paints its own dark disc on top of the
        // one above.
        cairo_translate(cr, w * 0.2, h * 0.22);
        bubble(cr, w * 0.6, h * 0.58, false);
        cairo_restore(cr);
    });
    // Grouped class: the teacher button (a figure before a board) and the reminder's looking glass.
    add("tearchNormal", 44, 44, [](cairo_t* cr, double w, double h) {
        circle(cr, w / 2, h / 2, w / 2 - 1);
        fill(cr, kBlue);
        roundRect(cr, w * 0.44, h * 0.26, w * 0.32, h * 0.24, 1.5);
        stroke(cr, kWhite, 1.6);
        circle(cr, w * 0.34, h * 0.42, w * 0.08);
        fill(cr, kWhite);
        roundRect(cr, w * 0.22, h * 0.54, w * 0.24, h * 0.2, 4);
        fill(cr, kWhite);
    });
    add("reminder_search", 64, 64, [](cairo_t* cr, double w, double h) {
        circle(cr, w * 0.44, h * 0.44, w * 0.24);
        fill(cr, hex(0xE6EDFF));
        // The lens is built twice, as the fill has used up the first path.
        circle(cr, w * 0.44, h * 0.44, w * 0.24);
        stroke(cr, kBlue, 5);
        // The handle starts where the rim crosses the diagonal: 0.44 + 0.24 * 0.71 is about 0.61
        // of the width.
        cairo_move_to(cr, w * 0.62, h * 0.62);
        cairo_line_to(cr, w * 0.84, h * 0.84);
        stroke(cr, kBlue, 7);
    });
    // One-to-one answer results.
    add("oo_answerresult_right", 60, 60, [](cairo_t* cr, double w, double h) {
        circle(cr, w / 2, h / 2, w / 2 - 1);
        fill(cr, kGreen);
        cairo_move_to(cr, w * 0.28, h * 0.52);
        cairo_line_to(cr, w * 0.44, h * 0.68);
        cairo_line_to(cr, w * 0.74, h * 0.36);
        stroke(cr, kWhite, 5);
    });
    add("oo_answerresult_wrong", 60, 60, [](cairo_t* cr, double w, double h) {
        circle(cr, w / 2, h / 2, w / 2 - 1);
        fill(cr, kRed);
        cross(cr, w / 2, h / 2, w * 0.2, kWhite, 5);
    });
    // Chat input ground and a picture on its way.
    for (const char* name : {"chatTopImage", "chatMiddleImage", "chatBottomImage"}) {
        add(name, 100, 50, [](cairo_t* cr, double w, double h) {
            cairo_rectangle(cr, 0, 0, w, h);
            fill(cr, kWhite);
            // Half a point is exactly one pixel once the picture is doubled. All three pictures
            // carry this line along their top.
            cairo_rectangle(cr, 0, 0, w, 0.5);
            fill(cr, hex(0xE1E4EB));
        });
    }
    add("loadprocess", 24, 24, [](cairo_t* cr, double w, double h) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, w / 2, h / 2, w * 0.36, 0, kPi * 1.5);
        stroke(cr, kGrey, 2.4);
    });
    // Courseware media bars and pages.
    add("audioBackground", 320, 180, [](cairo_t* cr, double w, double h) {
        gradient(cr, w, h, 0x5B7CF0, 0x7F5BE6);
        for (int i = 0; i < 24; ++i) {
            // The sine gives an uneven but repeatable row of bars, between 0.12 and 0.40 of the
            // height and centred on the middle line. The 24 bars start at 0.14 w and end near 0.84
            // w.
            const double bar = h * (0.12 + 0.28 * std::fabs(std::sin(i * 0.9)));
            cairo_rectangle(cr, w * 0.14 + i * w * 0.03, h * 0.5 - bar / 2, w * 0.014, bar);
        }
        fill(cr, hex(0xFFFFFF, 0.35));
    });
    for (const bool playing : {false, true}) {
        // The picture shows what a press will do, so the playing state has the pause bars.
        add(playing ? "mp3_pause" : "mp3_start", 40, 40, [playing](cairo_t* cr, double w, double h) {
            circle(cr, w / 2, h / 2, w / 2 - 1);
            fill(cr, kBlue);
            if (playing) {
                cairo_rectangle(cr, w * 0.36, h * 0.3, w * 0.1, h * 0.4);
                cairo_rectangle(cr, w * 0.54, h * 0.3, w * 0.1, h * 0.4);
            } else {
                cairo_move_to(cr, w * 0.4, h * 0.28);
                cairo_line_to(cr, w * 0.72, h * 0.5);
                cairo_line_to(cr, w * 0.4, h * 0.72);
                cairo_close_path(cr);
            }
            fill(cr, kWhite);
        });
    }
    add("pdf_picture", 40, 48, [](cairo_t* cr, double w, double h) {
        roundRect(cr, 2, 1, w - 4, h - 2, 3);
        fill(cr, hex(0xEEF0F5));
        // Radius 0 gives square corners, so the band runs to the page's edges.
        roundRect(cr, 2, h * 0.56, w - 4, h * 0.24, 0);
        fill(cr, kRed);
        for (double y : {h * 0.2, h * 0.32, h * 0.44}) {
            cairo_move_to(cr, 8, y);
            cairo_line_to(cr, w - 8, y);
        }
        stroke(cr, kGrey, 1.6);
    });
    add("miniWindow", 24, 24, [](cairo_t* cr, double w, double h) {
        roundRect(cr, 2, 4, w - 4, h - 8, 2);
        stroke(cr, kWhite, 1.6);
        roundRect(cr, w * 0.5, h * 0.5, w * 0.34, h * 0.22, 1);
        fill(cr, kWhite);
    });
    // Replay: a question marker and the way back from an interaction.
    add("playback_select_question", 14, 14, [](cairo_t* cr, double w, double h) {
        circle(cr, w / 2, h / 2, w / 2 - 1);
        fill(cr, kYellow);
        // The same circle again, this time for the white rim; the fill cleared the first one.
        circle(cr, w / 2, h / 2, w / 2 - 1);
        stroke(cr, kWhite, 1.5);
    });
    // The callout over a replay marker: a light bubble whose tip points down at the marker, a third in.
    add("playback_interaction_back", 100, 32, [](cairo_t* cr, double w, double h) {
        const double tip = 67.0 / 2;
        roundRect(cr, 1, 1, w - 2, h - 8, 5);
        cairo_move_to(cr, tip - 6, h - 7.5);
        cairo_line_to(cr, tip, h - 1);
        cairo_line_to(cr, tip + 6, h - 7.5);
        cairo_close_path(cr);
        fill(cr, hex(0xFFFFFF, 0.95));
    });
    // Barrage slider thumb, pressed a shade darker.
    for (const bool pressed : {false, true}) {
        add(pressed ? "slideBar_press" : "slideBar", 20, 20, [pressed](cairo_t* cr, double w, double h) {
            // A shadow: slightly larger than the thumb and 0.8 lower, so it shows mostly below. It
            // reaches y = 19.3 of 20.
            circle(cr, w / 2, h / 2 + 0.8, w / 2 - 1.5);
            fill(cr, hex(0x000000, 0.25));
            circle(cr, w / 2, h / 2, w / 2 - 2);
            fill(cr, pressed ? hex(0xD1D1D1) : kWhite);
        });
    }
}

// Replay callouts: a true/false question (a tick in a circle) and a red packet.
template <class Add>
void replayMarkerArtwork(Add&& add) {
    add("playback_judgmental_question", 14, 14, [](cairo_t* cr, double w, double h) {
        circle(cr, w / 2, h / 2, w / 2 - 1);
        fill(cr, kGreen);
        cairo_move_to(cr, w * 0.28, h * 0.52);
        cairo_line_to(cr, w * 0.45, h * 0.68);
        cairo_line_to(cr, w * 0.74, h * 0.34);
        stroke(cr, kWhite, 1.5);
    });
    add("playback_redpackage", 14, 14, [](cairo_t* cr, double w, double h) {
        roundRect(cr, w * 0.18, 1, w * 0.64, h - 2, 1.5);
        fill(cr, kRed);
        circle(cr, w / 2, h * 0.42, w * 0.12);
        fill(cr, kYellow);
    });
}

// Collects all the pictures without drawing any: an icon holds a function that writeIcon calls
// later. The list's order is the order in which files are written and names are listed.
std::vector<Icon> icons() {
    std::vector<Icon> list;
    // Holds the list by reference, which is fine as add is used only inside this function. Names
    // are not checked: one added twice would be listed twice, and the later picture would
    // overwrite the earlier file.
    auto add = [&](std::string name, double w, double h, std::function<void(cairo_t*, double, double)> draw) {
        list.push_back({std::move(name), w, h, std::move(draw)});
    };
    toolsArtwork(add);
    drawToolArtwork(add);
    // Whiteboard tools.
    add("compass_close", 30, 30, closeButton(hex(0x000000, 0.55), kWhite));
    add("compass_handle", 40, 40, [](cairo_t* cr, double w, double h) {
        roundRect(cr, w * 0.3, 2, w * 0.4, h * 0.55, 4);
        fill(cr, kOrange);
        circle(cr, w / 2, h * 0.72, w * 0.22);
        fill(cr, kOrange);
        circle(cr, w / 2, h * 0.72, w * 0.08);
        fill(cr, kWhite);
    });
    add("compass_handle_gray", 40, 40, [](cairo_t* cr, double w, double h) {
        roundRect(cr, w * 0.3, 2, w * 0.4, h * 0.55, 4);
        fill(cr, kGrey);
        circle(cr, w / 2, h * 0.72, w * 0.22);
        fill(cr, kGrey);
        circle(cr, w / 2, h * 0.72, w * 0.08);
        fill(cr, kWhite);
    });
    // The fixed leg has no pen band; the moving leg has one, in its normal and its grey form.
    add("compass_fit", 24, 160, [](cairo_t* cr, double w, double h) { compassLeg(cr, w, h, hex(0x6B7385), false); });
    add("compass_move", 24, 160, [](cairo_t* cr, double w, double h) { compassLeg(cr, w, h, kOrange, true); });
    add("compass_move_gray", 24, 160, [](cairo_t* cr, double w, double h) { compassLeg(cr, w, h, kGrey, true); });
    add("compass_drag", 30, 30, [](cairo_t* cr, double w, double h) {
        circle(cr, w / 2, h / 2, w / 2 - 1);
        fill(cr, kBlue);
        // A diagonal line with an open corner at both ends, stroked as one path.
        cairo_move_to(cr, w * 0.3, h * 0.7);
        cairo_line_to(cr, w * 0.7, h * 0.3);
        cairo_move_to(cr, w * 0.5, h * 0.3);
        cairo_line_to(cr, w * 0.7, h * 0.3);
        cairo_line_to(cr, w * 0.7, h * 0.5);
        cairo_move_to(cr, w * 0.3, h * 0.5);
        cairo_line_to(cr, w * 0.3, h * 0.7);
        cairo_line_to(cr, w * 0.5, h * 0.7);
        stroke(cr, kWhite, 1.8);
    });
    add("compass_rotate", 30, 30, [](cairo_t* cr, double w, double h) {
        circle(cr, w / 2, h / 2, w / 2 - 1);
        fill(cr, kBlue);
        turning(cr, w, h, kWhite, false);
    });
    add("mouse_arrow", 10, 10, [](cairo_t* cr, double w, double h) {
        cairo_move_to(cr, 1, 1);
        cairo_line_to(cr, w - 1, h * 0.55);
        cairo_line_to(cr, w * 0.5, h * 0.6);
        cairo_line_to(cr, w * 0.35, h - 1);
        cairo_close_path(cr);
        set(cr, kRed);
        // Keeps the path after filling, so the white outline follows the same shape without
        // building it again.
        cairo_fill_preserve(cr);
        stroke(cr, kWhite, 0.8);
    });
    add("laser", 16, 16, [](cairo_t* cr, double w, double h) {
        // Runs from a radius of 1 to half the width, from solid red to fully transparent. The
        // paint below covers the whole picture, but past the last stop the colour stays
        // transparent, so the corners remain clear.
        cairo_pattern_t* glow = cairo_pattern_create_radial(w / 2, h / 2, 1, w / 2, h / 2, w / 2);
        cairo_pattern_add_color_stop_rgba(glow, 0, 1, 0.2, 0.2, 1);
        cairo_pattern_add_color_stop_rgba(glow, 0.45, 1, 0.1, 0.1, 0.8);
        cairo_pattern_add_color_stop_rgba(glow, 1, 1, 0, 0, 0);
        cairo_set_source(cr, glow);
        cairo_paint(cr);
        cairo_pattern_destroy(glow);
    });
    add("doodleImageLoading", 60, 45, [](cairo_t* cr, double w, double h) {
        roundRect(cr, 0, 0, w, h, 4);
        fill(cr, hex(0xEEF0F5));
        picture(cr, w, h, kGrey);
    });
    add("loadfailed", 40, 40, [](cairo_t* cr, double w, double h) {
        picture(cr, w, h, kGrey);
        // A red badge over the lower right of the picture. At 40 points its centre is 31.2 and its
        // edge 38.2, so it stays inside; the exclamation mark is placed from the same centre.
        circle(cr, w * 0.78, h * 0.78, 7);
        fill(cr, kRed);
        cairo_move_to(cr, w * 0.78, h * 0.78 - 4);
        cairo_line_to(cr, w * 0.78, h * 0.78 + 0.5);
        stroke(cr, kWhite, 1.6);
        circle(cr, w * 0.78, h * 0.78 + 3, 0.9);
        fill(cr, kWhite);
    });
    // Room chrome.
    add("toolbar_back", 24, 24, [](cairo_t* cr, double w, double h) { chevron(cr, w, h, true, kWhite); });
    // The number in a name is not the number of arcs: toolbar_wifi4 lights all three,
    // toolbar_wifi2 two and toolbar_wifi0 none, with the red dot.
    add("toolbar_wifi4", 24, 24, [](cairo_t* cr, double w, double h) { wifi(cr, w, h, 3); });
    add("toolbar_wifi2", 24, 24, [](cairo_t* cr, double w, double h) { wifi(cr, w, h, 2); });
    add("toolbar_wifi0", 24, 24, [](cairo_t* cr, double w, double h) { wifi(cr, w, h, 0); });
    add("toolbar_details", 28, 28, [](cairo_t* cr, double w, double h) { cog(cr, w, h, kWhite); });
    add("toolbar_help", 28, 28, [](cairo_t* cr, double w, double h) { questionMark(cr, w, h, kWhite); });
    add("toolbar_refresh", 28, 28, [](cairo_t* cr, double w, double h) { refreshArrow(cr, w, h, kWhite); });
    add("toolbar_clock", 16, 16, [](cairo_t* cr, double w, double h) { clockFace(cr, w, h, kWhite); });
    add("classroom_fullscreen_entry", 28, 28, [](cairo_t* cr, double w, double h) { brackets(cr, w, h, true); });
    add("classroom_fullscreen_exit", 28, 28, [](cairo_t* cr, double w, double h) { brackets(cr, w, h, false); });
    add("classroom_chat_normal", 28, 28, [](cairo_t* cr, double w, double h) { bubble(cr, w, h, false); });
    add("classroom_chat_selected", 28, 28, [](cairo_t* cr, double w, double h) { bubble(cr, w, h, true); });
    add("handUpNormal", 44, 44, [](cairo_t* cr, double w, double h) { hand(cr, w, h, kBlue); });
    add("handUpPress", 44, 44, [](cairo_t* cr, double w, double h) { hand(cr, w, h, kGreen); });
    add("handup_tips_back", 120, 36, [](cairo_t* cr, double w, double h) {
        roundRect(cr, 0, 0, w, h - 6, 8);
        // The tip uses the last 6 points, which the rounded box leaves free. It shares the box's
        // lower edge without overlapping it, so the translucent black has the same strength
        // throughout.
        cairo_move_to(cr, w / 2 - 6, h - 6);
        cairo_line_to(cr, w / 2, h);
        cairo_line_to(cr, w / 2 + 6, h - 6);
        fill(cr, hex(0x000000, 0.7));
    });
    for (const char* name : {"close_normal", "webview_close", "image_close", "timer_close", "reminder_close",
                             "classroomErrorView_close", "barrageClose"}) {
        // One picture under several names, so that a single name can get artwork of its own later
        // without touching the others.
        add(name, 30, 30, closeButton(hex(0x000000, 0.45), kWhite));
    }
    add("close_selected", 30, 30, closeButton(hex(0x000000, 0.7), kWhite));
    add("arrow_up", 12, 12, [](cairo_t* cr, double w, double h) { triangle(cr, w, h, true, kWhite); });
    add("arrow_down", 12, 12, [](cairo_t* cr, double w, double h) { triangle(cr, w, h, false, kWhite); });
    // 8 by 1 points, written as 16 by 2 pixels.
    add("line_x2", 8, 1, [](cairo_t* cr, double w, double h) {
        cairo_rectangle(cr, 0, 0, w, h);
        fill(cr, hex(0xE5E5E5));
    });
    add("play_normal", 40, 40, [](cairo_t* cr, double w, double h) {
        circle(cr, w / 2, h / 2, w / 2 - 1);
        fill(cr, hex(0x000000, 0.5));
        cairo_move_to(cr, w * 0.4, h * 0.3);
        cairo_line_to(cr, w * 0.72, h * 0.5);
        cairo_line_to(cr, w * 0.4, h * 0.7);
        cairo_close_path(cr);
        fill(cr, kWhite);
    });
    add("play_press", 40, 40, [](cairo_t* cr, double w, double h) {
        circle(cr, w / 2, h / 2, w / 2 - 1);
        fill(cr, hex(0x000000, 0.7));
        cairo_move_to(cr, w * 0.4, h * 0.3);
        cairo_line_to(cr, w * 0.72, h * 0.5);
        cairo_line_to(cr, w * 0.4, h * 0.7);
        cairo_close_path(cr);
        fill(cr, kWhite);
    });
    // A page button that leads somewhere is a white chevron on blue; one that does not, a faint outline.
    const auto pageButton = [](bool left, bool enabled) {
        return [left, enabled](cairo_t* cr, double w, double h) {
            // The disc is only a path here; both branches fill it, in their own colour, before the
            // chevron goes on top.
            circle(cr, w / 2, h / 2, w / 2 - 1);
            if (enabled) {
                fill(cr, kBlue);
                chevron(cr, w, h, left, kWhite);
            } else {
                fill(cr, hex(0xFFFFFF, 0.12));
                chevron(cr, w, h, left, hex(0x9AA0AE, 0.45));
            }
        };
    };
    add("gather_prePage", 24, 24, pageButton(true, true));
    add("gather_nextPage", 24, 24, pageButton(false, true));
    add("gather_prePage_disable", 24, 24, pageButton(true, false));
    add("gather_nextPage_disable", 24, 24, pageButton(false, false));
    // Video seats.
    for (int level = 0; level <= 5; ++level) {
        // Six pictures, playerView_sound0 to playerView_sound5. The level is captured by value
        // because the loop variable is gone when the picture is drawn.
        add("playerView_sound" + std::to_string(level), 24, 24,
            [level](cairo_t* cr, double w, double h) { microphone(cr, w, h, level, false); });
    }
    add("playerView_sound_mute", 24, 24, [](cairo_t* cr, double w, double h) { microphone(cr, w, h, 0, true); });
    add("playerView_video_mute", 24, 24, [](cairo_t* cr, double w, double h) {
        // Laid out in fixed points for a 24 point box; only the red stroke follows the size. The
        // lens is left open, and the fill closes it along the body's right edge at x = 16.
        roundRect(cr, 2, 7, 14, 11, 2);
        cairo_move_to(cr, 16, 11);
        cairo_line_to(cr, 22, 8);
        cairo_line_to(cr, 22, 17);
        cairo_line_to(cr, 16, 14);
        fill(cr, kWhite);
        cairo_move_to(cr, 3, 3);
        cairo_line_to(cr, w - 3, h - 3);
        stroke(cr, kRed, 2);
    });
    // The star's centre is half a point below the middle, as its top corner reaches further up
    // than the lower two reach down.
    add("playerView_award", 14, 14, [](cairo_t* cr, double w, double h) { star(cr, w / 2, h / 2 + 0.5, w / 2, kYellow); });
    add("classroom_prize", 12, 12, [](cairo_t* cr, double w, double h) { star(cr, w / 2, h / 2 + 0.5, w / 2, kYellow); });
    add("playerView_authorize", 16, 16, [](cairo_t* cr, double w, double h) {
        cairo_move_to(cr, 3, h - 3);
        cairo_line_to(cr, w - 4, 4);
        stroke(cr, kYellow, 3);
        cairo_move_to(cr, 2, h - 2);
        cairo_line_to(cr, 3.5, h - 5);
        cairo_line_to(cr, 5, h - 3.5);
        cairo_close_path(cr);
        fill(cr, kWhite);
    });
    add("lc_nameBack", 80, 20, [](cairo_t* cr, double w, double h) {
        // Black at 0.6 on the left fading to nothing on the right. Only x changes between the two
        // ends, so the colour is the same from top to bottom.
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, 0);
        cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, 0.6);
        cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    });
    // The replay's control bar: clear at the top, dark at the bottom, stretched across the bar.
    add("playbackControl", 8, 100, [](cairo_t* cr, double w, double h) {
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
        cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, 0);
        cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0.75);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    });
    add("defaulthead", 40, 40, [](cairo_t* cr, double w, double h) { avatar(cr, w, h, hex(0xB8C2D6)); });
    add("defaulthead_teacher", 40, 40, [](cairo_t* cr, double w, double h) { avatar(cr, w, h, kBlue); });
    // Small-class seats, strip and gather page.
    add("upStage", 22, 22, [](cairo_t* cr, double w, double h) {
        roundRect(cr, 2, h * 0.55, w - 4, h * 0.35, 2);  // the stage
        fill(cr, kGrey);
        circle(cr, w / 2, h * 0.28, h * 0.16);
        fill(cr, kWhite);
    });
    add("unAuth_camera", 22, 18, [](cairo_t* cr, double w, double h) {
        roundRect(cr, 1, 3, w * 0.62, h - 6, 2);
        cairo_move_to(cr, w * 0.66, h * 0.4);
        cairo_line_to(cr, w - 1, h * 0.22);
        cairo_line_to(cr, w - 1, h * 0.78);
        cairo_line_to(cr, w * 0.66, h * 0.6);
        fill(cr, kGrey);
        cairo_move_to(cr, 2, 1);
        cairo_line_to(cr, w - 2, h - 1);
        stroke(cr, kRed, 1.8);
    });
    add("backState", 22, 18, [](cairo_t* cr, double w, double h) {
        circle(cr, w / 2, h / 2, h / 2 - 1);
        stroke(cr, kGrey, 1.6);
        cairo_move_to(cr, w / 2, h / 2);
        cairo_line_to(cr, w / 2, h * 0.2);
        // Back to the centre, so that the second hand starts there rather than at the end of the
        // first.
        cairo_move_to(cr, w / 2, h / 2);
        cairo_line_to(cr, w * 0.68, h * 0.6);
        stroke(cr, kGrey, 1.6);
    });
    add("teacher_leave", 22, 18, [](cairo_t* cr, double w, double h) {
        roundRect(cr, 2, 1, w * 0.5, h - 2, 1.5);
        stroke(cr, kGrey, 1.5);
        cairo_move_to(cr, w * 0.45, h / 2);
        cairo_line_to(cr, w - 2, h / 2);
        cairo_move_to(cr, w - 6, h / 2 - 4);
        cairo_line_to(cr, w - 2, h / 2);
        cairo_line_to(cr, w - 6, h / 2 + 4);
        stroke(cr, kGrey, 1.5);
    });
    add("playerView_seat", 24, 24, [](cairo_t* cr, double w, double h) {
        roundRect(cr, w * 0.2, h * 0.15, w * 0.6, h * 0.4, 3);  // back rest
        roundRect(cr, w * 0.12, h * 0.55, w * 0.76, h * 0.18, 3);  // seat
        fill(cr, kGrey);
        cairo_rectangle(cr, w * 0.2, h * 0.73, 2, h * 0.2);
        // Placed from its right edge, which lines up with the back rest's at 0.8 w.
        cairo_rectangle(cr, w * 0.8 - 2, h * 0.73, 2, h * 0.2);
        fill(cr, kGrey);
    });
    add("playerView_offline", 16, 16, [](cairo_t* cr, double w, double h) {
        circle(cr, w / 2, h / 2, w / 2 - 1);
        fill(cr, hex(0x000000, 0.5));
        cross(cr, w / 2, h / 2, w * 0.22, kRed, 1.8);
    });
    add("power_assis_tag", 24, 16, [](cairo_t* cr, double w, double h) {
        roundRect(cr, 0, 0, w, h, 3);
        fill(cr, kOrange);
        star(cr, w / 2, h / 2 + 0.5, h * 0.36, kWhite);
    });
    add("doc_authorize", 16, 16, [](cairo_t* cr, double w, double h) {
        roundRect(cr, 2, 1, w - 5, h - 2, 1.5);
        fill(cr, kWhite);
        for (double y : {4.5, 7.5, 10.5}) {
            cairo_move_to(cr, 4, y);
            cairo_line_to(cr, w - 5, y);
        }
        stroke(cr, kBlue, 1.2);
    });
    add("video_last_page", 20, 38, [](cairo_t* cr, double w, double h) {
        roundRect(cr, 0, 0, w, h, 4);
        fill(cr, hex(0x000000, 0.45));
        chevron(cr, w, h, true, kWhite);
    });
    add("video_next_page", 20, 38, [](cairo_t* cr, double w, double h) {
        roundRect(cr, 0, 0, w, h, 4);
        fill(cr, hex(0x000000, 0.45));
        chevron(cr, w, h, false, kWhite);
    });
    add("gather_back", 160, 90, [](cairo_t* cr, double w, double h) {
        // Top to bottom, unlike the gradient helper, which runs from corner to corner.
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, 0, h);
        cairo_pattern_add_color_stop_rgb(p, 0, 0x2A / 255.0, 0x3B / 255.0, 0x6E / 255.0);
        cairo_pattern_add_color_stop_rgb(p, 1, 0x17 / 255.0, 0x1C / 255.0, 0x2E / 255.0);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    });
    add("leaderboard", 44, 44, [](cairo_t* cr, double w, double h) {
        circle(cr, w / 2, h / 2, w / 2 - 1);
        fill(cr, kOrange);
        // Three bars of different heights on a common base: top plus height is 0.74 h for all of
        // them.
        cairo_rectangle(cr, w * 0.26, h * 0.5, w * 0.14, h * 0.24);
        cairo_rectangle(cr, w * 0.43, h * 0.3, w * 0.14, h * 0.44);
        cairo_rectangle(cr, w * 0.6, h * 0.42, w * 0.14, h * 0.32);
        fill(cr, kWhite);
    });
    // Group flags before a classmate's name, one colour per group number.
    const Colour groupColours[] = {kRed, kBlue, kGreen, kYellow, kOrange, hex(0x9B6BFF)};
    // Groups count from 1 and the colours from 0. There are six colours, so raising this limit
    // needs a new entry above, or the index runs past the array.
    for (int group = 1; group <= 6; ++group) {
        const Colour c = groupColours[group - 1];
        add("QVTSCUserNameFlag" + std::to_string(group), 12, 14, [c](cairo_t* cr, double w, double h) {
            cairo_rectangle(cr, 1, 1, 1.5, h - 1);
            fill(cr, kWhite);
            cairo_move_to(cr, 2.5, 1);
            cairo_line_to(cr, w - 1, 1);
            // The notch: the right edge comes in by 2 points between its upper and lower corner.
            cairo_line_to(cr, w - 3, h * 0.3);
            cairo_line_to(cr, w - 1, h * 0.55);
            cairo_line_to(cr, 2.5, h * 0.55);
            cairo_close_path(cr);
            fill(cr, c);
        });
    }
    // Chat.
    add("translating", 16, 16, [](cairo_t* cr, double w, double h) { turning(cr, w, h, kGrey, false); });
    add("translated", 16, 16, [](cairo_t* cr, double w, double h) { turning(cr, w, h, kGrey, true); });
    add("translating_blue", 16, 16, [](cairo_t* cr, double w, double h) { turning(cr, w, h, kBlue, false); });
    add("translated_blue", 16, 16, [](cairo_t* cr, double w, double h) { turning(cr, w, h, kBlue, true); });
    add("chat_camera", 28, 28, [](cairo_t* cr, double w, double h) {
        roundRect(cr, 3, 8, w - 6, h - 13, 3);
        // The hump starts and ends at y = 8 on the body's top edge, so the stroke leaves no gap
        // there.
        cairo_move_to(cr, w * 0.38, 8);
        cairo_line_to(cr, w * 0.44, 5);
        cairo_line_to(cr, w * 0.56, 5);
        cairo_line_to(cr, w * 0.62, 8);
        stroke(cr, kWhite, 1.6);
        circle(cr, w / 2, h * 0.57, 4.5);
        stroke(cr, kWhite, 1.6);
    });
    add("backgroundImage", 50, 50, [](cairo_t* cr, double w, double h) {
        cairo_rectangle(cr, 0, 0, w, h);
        fill(cr, hex(0xEEF0F5));
        picture(cr, w, h, hex(0xC5CAD6));
    });
    // Pages, covers and tools.
    add("error_pgae_image", 120, 90, [](cairo_t* cr, double w, double h) {
        // Three circles side by side make a cloud, and the rectangle fills in between them down to
        // 0.76 h for a level base. One fill merges them.
        circle(cr, w * 0.35, h * 0.55, h * 0.22);
        circle(cr, w * 0.55, h * 0.45, h * 0.28);
        circle(cr, w * 0.72, h * 0.58, h * 0.18);
        cairo_rectangle(cr, w * 0.35, h * 0.55, w * 0.37, h * 0.21);
        fill(cr, hex(0xDDE2EC));
        cairo_move_to(cr, w * 0.55, h * 0.33);
        cairo_line_to(cr, w * 0.55, h * 0.55);
        stroke(cr, kGrey, 4);
        circle(cr, w * 0.55, h * 0.65, 2.5);
        fill(cr, kGrey);
    });
    // The cover places this box partly above its top edge (more so on a pad), as a picture with wide
    // margins: the mark sits below the middle, so it shows whole under the edge on both.
    add("classRoom_coverLogo", 120, 120, [](cairo_t* cr, double w, double h) {
        // At 120 points the mark is 31.2 on a side and spans y = 56.4 to 87.6, below the middle at
        // 60 for the most part. All later numbers are fractions of the side, so changing 0.26
        // resizes the whole mark.
        const double side = w * 0.26, x = (w - side) / 2, y = h * 0.6 - side / 2;
        roundRect(cr, x, y, side, side, side * 0.22);
        fill(cr, kBlue);
        circle(cr, x + side / 2, y + side / 2, side * 0.22);
        stroke(cr, kWhite, side * 0.06);
        cairo_move_to(cr, x + side * 0.58, y + side * 0.58);
        cairo_line_to(cr, x + side * 0.74, y + side * 0.74);
        stroke(cr, kWhite, side * 0.06);
    });
    add("classRoom_coverBackground", 320, 180, [](cairo_t* cr, double w, double h) {
        cairo_pattern_t* p = cairo_pattern_create_linear(0, 0, w, h);
        cairo_pattern_add_color_stop_rgb(p, 0, 0.17, 0.19, 0.27);
        cairo_pattern_add_color_stop_rgb(p, 1, 0.10, 0.12, 0.19);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
    });
    add("classRoom_coverView_watermark_icon", 40, 40, [](cairo_t* cr, double w, double h) {
        circle(cr, w / 2, h / 2, w * 0.3);
        stroke(cr, hex(0xBEC9D0, 0.6), 3);
    });
    // A light tile: the timer's digits are black while it runs and red at zero.
    // The tile's size is the picture's on a phone (twice it on a pad).
    add("counter_number_background", 20, 28, [](cairo_t* cr, double w, double h) {
        // The inset is half the width of the outline drawn below, so the outer edge of that line
        // falls exactly on the picture's border.
        roundRect(cr, 0.25, 0.25, w - 0.5, h - 0.5, 3);
        fill(cr, hex(0xEEF1F6));
        roundRect(cr, 0.25, 0.25, w - 0.5, h - 0.5, 3);
        stroke(cr, hex(0xC9D0DB), 0.5);
        cairo_move_to(cr, 0, h / 2);
        cairo_line_to(cr, w, h / 2);
        stroke(cr, hex(0x000000, 0.12), 1);
    });
    add("mp3_default", 60, 60, [](cairo_t* cr, double w, double h) {
        roundRect(cr, 0, 0, w, h, 8);
        fill(cr, hex(0xEEF0F5));
        circle(cr, w * 0.38, h * 0.68, 7);
        fill(cr, kBlue);
        // The stem starts 5 points right of the head's centre, inside its radius of 7, so the two
        // join; it ends at the height of the head's centre.
        cairo_rectangle(cr, w * 0.38 + 5, h * 0.25, 2.5, h * 0.43);
        fill(cr, kBlue);
        cairo_move_to(cr, w * 0.38 + 6, h * 0.25);
        cairo_line_to(cr, w * 0.75, h * 0.35);
        stroke(cr, kBlue, 3);
    });
    // Race to answer: the round button once it can be pressed (blue) and after the press (grey), a bolt on each.
    for (const bool pressed : {false, true}) {
        add(pressed ? "responder_answer_unclick" : "responder_answer", 110, 110, [pressed](cairo_t* cr, double w, double h) {
            circle(cr, w / 2, h / 2, w * 0.48);
            fill(cr, pressed ? hex(0xB8BCC8) : kBlue);
            cairo_move_to(cr, w * 0.56, h * 0.18);
            cairo_line_to(cr, w * 0.32, h * 0.56);
            cairo_line_to(cr, w * 0.49, h * 0.56);
            cairo_line_to(cr, w * 0.42, h * 0.84);
            cairo_line_to(cr, w * 0.70, h * 0.44);
            cairo_line_to(cr, w * 0.52, h * 0.44);
            cairo_close_path(cr);
            fill(cr, kWhite);
        });
    }
    // Replay control bar: play and pause, white, pressed a shade darker.
    for (const bool pressed : {false, true}) {
        // Colour and suffix are worked out once for the pair; the drawings copy the colour, as it
        // ends with this pass of the loop.
        const Colour c = pressed ? hex(0xD1D1D1) : kWhite;
        const std::string suffix = pressed ? "_press" : "_normal";
        add("playback_play" + suffix, 40, 40, [c](cairo_t* cr, double w, double h) {
            cairo_move_to(cr, w * 0.34, h * 0.25);
            cairo_line_to(cr, w * 0.78, h * 0.5);
            cairo_line_to(cr, w * 0.34, h * 0.75);
            cairo_close_path(cr);
            fill(cr, c);
        });
        add("playback_pause" + suffix, 40, 40, [c](cairo_t* cr, double w, double h) {
            roundRect(cr, w * 0.3, h * 0.25, w * 0.13, h * 0.5, 1.5);
            roundRect(cr, w * 0.57, h * 0.25, w * 0.13, h * 0.5, 1.5);
            fill(cr, c);
        });
    }
    familiesArtwork(add);
    replayMarkerArtwork(add);
    return list;
}

// Names the screens ask for whose artwork is still to come: they answer a placeholder picture.
const std::vector<std::string> kStillToDraw = {
    "liveui_one2one_teacher_left", "large_stop_talk_student", "large_stop_connect_student",
    "large_online_nums", "large_command_max_student", "note_maxPage", "save", "speedtest",
};

// Draws one icon at double size and writes it to <folder>/<name>@2x.png, replacing a file already
// there. Returns false, with a message on stderr, if it could not be written; the caller decides
// whether to go on. The folder has to exist.
bool writeIcon(const Icon& icon, const std::string& folder) {
    const double scale = 2;
    // Pixels are whole numbers, so the doubled size is rounded: 8 by 1 becomes 16 by 2. Rounding
    // rather than cutting keeps a product such as 27.9999 at 28.
    const int pw = static_cast<int>(std::lround(icon.w * scale)), ph = static_cast<int>(std::lround(icon.h * scale));
    // A new surface starts fully transparent, so whatever an icon does not paint stays clear in
    // the file.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
    cairo_t* cr = cairo_create(s);
    // From here on drawing is in points, which is why the icons get w and h undoubled.
    cairo_scale(cr, scale, scale);
    icon.draw(cr, icon.w, icon.h);
    cairo_destroy(cr);
    const std::string path = folder + "/" + icon.name + "@2x.png";
    // Cairo keeps an error on the surface and ignores later calls on it, so a surface that could
    // not be created is reported here too.
    const bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    if (!ok) std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return ok;
}

}  // namespace

// Draws all the icons into the folder given as the only argument, then writes names.txt beside
// them. Exit codes: 2 for a wrong call, 1 when something could not be written, 0 otherwise.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <images folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    bool ok = true;
    const auto list = icons();
    // writeIcon stands before the && so that it always runs: one failure is remembered in ok, and
    // the remaining icons are still written.
    for (const auto& icon : list) ok = writeIcon(icon, folder) && ok;
    const std::string namesPath = folder + "/names.txt";
    if (FILE* names = std::fopen(namesPath.c_str(), "w")) {
        std::fprintf(names, "# Pictures the library ships, written by scripts/make-icons.sh.\n# Drawn:\n");
        // Names come from the list itself, so an icon is named here even if its own file failed;
        // ok carries that failure.
        for (const auto& icon : list) std::fprintf(names, "%s\n", icon.name.c_str());
        std::fprintf(names, "# Artwork still to come (these answer a placeholder):\n");
        // A name that has been given artwork but not yet taken off this list is left out, so it
        // does not appear under both headings.
        for (const auto& name : kStillToDraw)
            if (std::none_of(list.begin(), list.end(), [&](const Icon& icon) { return icon.name == name; }))
                std::fprintf(names, "%s\n", name.c_str());
        // Closing comes first in the expression so that it happens even after an earlier failure.
        // Its result counts, because buffered text is written out only now and a full disk may
        // show up here.
        ok = std::fclose(names) == 0 && ok;
    } else {
        std::fprintf(stderr, "cannot write %s\n", namesPath.c_str());
        ok = false;
    }
    // The count is the number of icons in the list; whether all files were written is told by the
    // exit code.
    std::printf("%zu icons written to %s\n", list.size(), folder.c_str());
    return ok ? 0 : 1;
}
