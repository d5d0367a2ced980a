#pragma once

#include "Platform/UIKit/NSIndexPath.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvt {

// What table and collection views keep of their cells: the registered factories, the cells put aside
// per reuse identifier, and the cells on screen by index path.
template <class Cell>
class ReusableCells {
public:
    using CellPtr = std::shared_ptr<Cell>;
    using Factory = std::function<CellPtr(const std::string& reuseIdentifier)>;

    void registerFactory(Factory factory, const std::string& identifier) { factories_[identifier] = std::move(factory); }

    // A put-aside cell made ready for reuse, else a new one from the registration, else null.
    CellPtr dequeue(const std::string& identifier) {
        auto& pool = pool_[identifier];
        if (!pool.empty()) {
            auto cell = std::move(pool.back());
            pool.pop_back();
            cell->prepareForReuse();
            return cell;
        }
        auto it = factories_.find(identifier);
        return it != factories_.end() && it->second ? it->second(identifier) : nullptr;
    }

    void putAside(CellPtr cell) { pool_[cell->reuseIdentifier()].push_back(std::move(cell)); }

    CellPtr cellAt(const NSIndexPath& path) const {
        auto it = visible.find(path);
        return it == visible.end() ? nullptr : it->second;
    }
    std::optional<NSIndexPath> indexPathOf(const Cell& cell) const {
        for (const auto& [p, c] : visible)
            if (c.get() == &cell) return p;
        return std::nullopt;
    }
    std::vector<CellPtr> visibleCells() const {
        std::vector<CellPtr> out;
        for (const auto& [p, c] : visible) out.push_back(c);
        return out;
    }
    std::vector<NSIndexPath> visibleIndexPaths() const {
        std::vector<NSIndexPath> out;
        for (const auto& [p, c] : visible) out.push_back(p);
        return out;
    }

    std::map<NSIndexPath, CellPtr> visible;

private:
    std::map<std::string, Factory> factories_;
    std::map<std::string, std::vector<CellPtr>> pool_;
};

}  // namespace qvt
