#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace foundation {

// A list that owns its objects: removing or clearing frees them, clearing
// from the first entry on.
template <typename T> class TObjectList {
public:
    TObjectList() = default;
    TObjectList(const TObjectList&) = delete;
    TObjectList& operator=(const TObjectList&) = delete;
    virtual ~TObjectList() { Clear(); }

    std::size_t Add(std::unique_ptr<T> Object) {
        items_.push_back(std::move(Object));
        return items_.size() - 1;
    }
    void DeleteAndFree(std::size_t Index) { items_.erase(items_.begin() + Index); }
    virtual void Clear() {
        while (!items_.empty())
            DeleteAndFree(0);
    }

    std::size_t Count() const { return items_.size(); }
    T* operator[](std::size_t Index) const { return items_[Index].get(); }

private:
    std::vector<std::unique_ptr<T>> items_;
};

} // namespace foundation
