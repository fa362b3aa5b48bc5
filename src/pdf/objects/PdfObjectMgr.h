#pragma once
#include <cstdint>
#include <memory>

class TPdfObject;

// Registers objects (making them indirect and owning them) and finds them by number.
class TPdfObjectMgr {
public:
    virtual ~TPdfObjectMgr() = default;
    // Takes the object; returns it, now indirect with the next number.
    virtual TPdfObject* AddObject(std::unique_ptr<TPdfObject> object) = 0;
    // The indirect object with that number; none for 0.
    virtual TPdfObject* ObjectAt(int32_t number) const = 0;

    // AddObject keeping the caller's static type.
    template <typename T>
    T* Add(std::unique_ptr<T> object) {
        T* raw = object.get();
        AddObject(std::unique_ptr<TPdfObject>(std::move(object)));
        return raw;
    }
};
