// Weak handles. Every Object and Component carries a liveness token; a Ref<T> keeps a weak
// reference to it and reads as null once the target is destroyed (at the end of the frame in
// which Destroy took effect), so a pointer kept across frames can never dangle.
#pragma once

#include <memory>
#include <type_traits>

namespace engine {

// Base of everything a Ref can point at. Not copyable: the token identifies one live thing.
class Trackable {
  public:
    Trackable() : token_(std::make_shared<char>(0)) {}
    Trackable(const Trackable&) = delete;
    Trackable& operator=(const Trackable&) = delete;
    virtual ~Trackable() = default;

    // The token a Ref (or the scheduler) watches. Expires when the object is destroyed.
    std::weak_ptr<char> Token() const { return token_; }

  protected:
    // Called by the runtime at the moment of real destruction, before the memory goes away.
    void ExpireToken() { token_.reset(); }
    friend class Runtime;

  private:
    std::shared_ptr<char> token_;
};

template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* target) : ptr_(target) {
        if (target) token_ = static_cast<const Trackable*>(target)->Token();
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) : Ref(other.Get()) {}

    // The target, or nullptr once it has been destroyed (or if the Ref was never set).
    T* Get() const { return (ptr_ && !token_.expired()) ? ptr_ : nullptr; }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    bool operator==(const Ref& o) const { return Get() == o.Get(); }
    bool operator==(const T* p) const { return Get() == p; }
    void Reset() {
        ptr_ = nullptr;
        token_.reset();
    }

  private:
    T* ptr_ = nullptr;
    std::weak_ptr<char> token_;
};

}  // namespace engine
