// Listener lists of UI controls (a button's clicks, a slider's value changes). Listeners are
// called in the order they were added, over a snapshot, so a listener may add or remove
// listeners (itself included) while the list runs. A listener is either a function object,
// removed by the id AddListener returned, or an (object, member function) pair, removed by the
// same pair; a member listener on a component or object is skipped once its owner is gone.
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
class UiEvent {
  public:
    using ListenerId = int;

    ListenerId AddListener(std::function<void(Args...)> fn) {
        Entry e;
        e.id = nextId_++;
        e.call = std::move(fn);
        entries_.push_back(std::move(e));
        return entries_.back().id;
    }
    template <class T>
    ListenerId AddListener(T* target, void (T::*method)(Args...)) {
        Entry e;
        e.id = nextId_++;
        e.target = target;
        e.key = Bytes(method);
        e.call = [target, method](Args... a) { (target->*method)(a...); };
        if constexpr (std::is_base_of_v<Trackable, T>) {
            e.owner = static_cast<const Trackable*>(target)->Token();
            e.watchesOwner = true;
        }
        entries_.push_back(std::move(e));
        return entries_.back().id;
    }

    // Removes the listener with this id; an unknown id changes nothing.
    void RemoveListener(ListenerId id) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->id == id) {
                entries_.erase(it);
                return;
            }
    }
    // Removes the last listener added for this (object, member function) pair.
    template <class T>
    void RemoveListener(T* target, void (T::*method)(Args...)) {
        std::string key = Bytes(method);
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
            if (it->target == target && it->key == key) {
                entries_.erase(std::next(it).base());
                return;
            }
    }
    void RemoveAllListeners() { entries_.clear(); }
    std::size_t ListenerCount() const { return entries_.size(); }

    void Invoke(Args... args) const {
        if (entries_.empty()) return;
        auto snapshot = entries_;
        for (const Entry& e : snapshot) {
            if (e.watchesOwner && e.owner.expired()) continue;
            e.call(args...);
        }
    }

  private:
    struct Entry {
        ListenerId id = 0;
        const void* target = nullptr;
        std::string key;
        std::function<void(Args...)> call;
        std::weak_ptr<char> owner;
        bool watchesOwner = false;
    };
    template <class P>
    static std::string Bytes(P p) {
        std::string s(sizeof(P), '\0');
        std::memcpy(s.data(), &p, sizeof(P));
        return s;
    }

    std::vector<Entry> entries_;
    ListenerId nextId_ = 1;
};

}  // namespace engine
