#pragma once

#include "Platform/Graphics/Geometry.h"

#include <vector>

namespace qvt {

// A vector outline: the shape of a mask, a shadow or a drawn stroke. A plain value; drawing code walks
// its elements, hit tests use containsPoint. Arcs are kept as arcs (angles in radians, y down, so a
// clockwise arc turns clockwise on screen).
class UIBezierPath {
public:
    enum class ElementType { MoveTo, LineTo, QuadCurveTo, CurveTo, Arc, Close };
    struct Element {
        ElementType type = ElementType::MoveTo;
        CGPoint points[3];  // MoveTo/LineTo: [0]; QuadCurveTo: control [0], end [1]; CurveTo: [0], [1], end [2]
        // Arc: centre points[0]
        CGFloat radius = 0, startAngle = 0, endAngle = 0;
        bool clockwise = true;
    };

    UIBezierPath() = default;
    static UIBezierPath bezierPath() { return {}; }
    static UIBezierPath bezierPathWithRect(const CGRect& rect);
    static UIBezierPath bezierPathWithOvalInRect(const CGRect& rect);
    static UIBezierPath bezierPathWithRoundedRect(const CGRect& rect, CGFloat cornerRadius);
    static UIBezierPath bezierPathWithArcCenter(CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle,
                                                bool clockwise);

    void moveToPoint(CGPoint p);
    void addLineToPoint(CGPoint p);
    void addQuadCurveToPoint(CGPoint end, CGPoint control);
    void addCurveToPoint(CGPoint end, CGPoint control1, CGPoint control2);
    void addArcWithCenter(CGPoint center, CGFloat radius, CGFloat startAngle, CGFloat endAngle, bool clockwise);
    void closePath();
    void appendPath(const UIBezierPath& other);
    void removeAllPoints() { elements_.clear(); }
    void applyTransform(const CGAffineTransform& t);

    const std::vector<Element>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }
    CGPoint currentPoint() const { return current_; }
    // The path itself, so screen code reads as it is written (`path.CGPath`).
    const UIBezierPath& CGPath() const { return *this; }

    // Straight-line approximation of each subpath (curves and arcs split into short segments).
    std::vector<std::vector<CGPoint>> flattened(CGFloat tolerance = 0.25) const;
    // Bounding box of the flattened outline (control points of curves do not count).
    CGRect bounds() const;
    // Inside by the non-zero winding rule (even-odd when usesEvenOddFillRule), every subpath closed.
    bool containsPoint(CGPoint p) const;

    CGFloat lineWidth = 1;
    bool usesEvenOddFillRule = false;

    friend bool operator==(const UIBezierPath& a, const UIBezierPath& b);

private:
    std::vector<Element> elements_;
    CGPoint current_;
    CGPoint subpathStart_;
};

}  // namespace qvt
