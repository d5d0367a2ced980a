#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <ostream>

namespace qvt {

// A row (or item) in a section of a table or collection view.
struct NSIndexPath {
    long section = 0;
    long row = 0;

    static NSIndexPath indexPathForRow(long row, long section) { return {section, row}; }
    static NSIndexPath indexPathForItem(long item, long section) { return {section, item}; }
    long item() const { return row; }

    friend auto operator<=>(const NSIndexPath&, const NSIndexPath&) = default;
    friend std::ostream& operator<<(std::ostream& os, const NSIndexPath& p) { return os << "[" << p.section << ", " << p.row << "]"; }
};

}  // namespace qvt
