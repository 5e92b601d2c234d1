// Class-wide multicast events.
//   - An event is an ordered list of handlers; subscribing appends, duplicates are allowed and
//     each entry is called once per raise.
//   - Unsubscribing removes the LAST entry equal to the given handler; no entry, no change.
//   - Raise calls the handlers present at the moment of raising, in order. Changes made while a
//     raise runs (by a handler, even to itself) apply from the next raise.
// A handler is a free function or an (object, member function) pair; equality compares both.
// Member handlers on a Trackable (components, objects) are skipped once their owner is gone,
// so a forgotten unsubscribe cannot call into freed memory.
#pragma once

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/core/ref.h"

namespace engine {

template <class... Args>
class Event {
  public:
    using FreeFunction = void (*)(Args...);

    void Subscribe(FreeFunction f) { handlers_.push_back(MakeFree(f)); }
    template <class T>
    void Subscribe(T* target, void (T::*method)(Args...)) {
        handlers_.push_back(MakeMember(target, method));
    }

    void Unsubscribe(FreeFunction f) { RemoveLast(MakeFree(f)); }
    template <class T>
    void Unsubscribe(T* target, void (T::*method)(Args...)) {
        RemoveLast(MakeMember(target, method));
    }

    // Calls every handler of the current list, in order, over a snapshot of it.
    void Raise(Args... args) const {
        if (handlers_.empty()) return;
        auto snapshot = handlers_;
        for (const Handler& h : snapshot) {
            if (h.watchesOwner && h.owner.expired()) continue;
            h.call(args...);
        }
    }
    void operator()(Args... args) const { Raise(args...); }

    std::size_t Count() const { return handlers_.size(); }
    bool Empty() const { return handlers_.empty(); }
    // How many entries equal this handler (tests and the once-per-process guards use it).
    std::size_t CountOf(FreeFunction f) const { return CountEqual(MakeFree(f)); }
    template <class T>
    std::size_t CountOf(T* target, void (T::*method)(Args...)) const {
        return CountEqual(MakeMember(target, method));
    }
    void Clear() { handlers_.clear(); }

  private:
    struct Handler {
        const void* target = nullptr;
        std::string key;  // bytes of the function or member-function pointer
        std::function<void(Args...)> call;
        std::weak_ptr<char> owner;
        bool watchesOwner = false;
        bool SameAs(const Handler& o) const { return target == o.target && key == o.key; }
    };

    template <class P>
    static std::string Bytes(P p) {
        std::string s(sizeof(P), '\0');
        std::memcpy(s.data(), &p, sizeof(P));
        return s;
    }
    static Handler MakeFree(FreeFunction f) {
        Handler h;
        h.key = Bytes(f);
        h.call = f;
        return h;
    }
    template <class T>
    static Handler MakeMember(T* target, void (T::*method)(Args...)) {
        Handler h;
        h.target = target;
        h.key = Bytes(method);
        h.call = [target, method](Args... a) { (target->*method)(a...); };
        if constexpr (std::is_base_of_v<Trackable, T>) {
            h.owner = static_cast<const Trackable*>(target)->Token();
            h.watchesOwner = true;
        }
        return h;
    }
    void RemoveLast(const Handler& probe) {
        for (auto it = handlers_.rbegin(); it != handlers_.rend(); ++it) {
            if (it->SameAs(probe)) {
                handlers_.erase(std::next(it).base());
                return;
            }
        }
    }
    std::size_t CountEqual(const Handler& probe) const {
        std::size_t n = 0;
        for (const Handler& h : handlers_) n += h.SameAs(probe) ? 1 : 0;
        return n;
    }

    std::vector<Handler> handlers_;
};

}  // namespace engine
