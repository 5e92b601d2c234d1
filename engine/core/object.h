// Scene objects: a name, a tag, an active flag, a transform and a list of components. Objects
// are owned by the Runtime; game code holds Object* within a call and Ref<Object> beyond it.
#pragma once

#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/component.h"
#include "engine/core/ref.h"
#include "engine/core/transform.h"

namespace engine {

class Runtime;

// Told when an object's world pose or its activity changes, its own or a parent's. The physics
// world watches the objects with bodies this way, so that a building at rest costs nothing to
// look after: only what code touched is looked at again.
class ObjectWatcher {
  public:
    virtual void PoseChanged() = 0;
    virtual void ActivityChanged() = 0;

  protected:
    ~ObjectWatcher() = default;
};

class Object : public Trackable {
  public:
    std::string name;
    std::string tag;
    // Kept when another screen loads: the services and the clock that live through every screen.
    bool keepAcrossScreens = false;

    Transform& transform() { return transform_; }
    const Transform& transform() const { return transform_; }

    // The object's own flag, and whether it and all its parents are active.
    bool ActiveSelf() const { return active_; }
    bool ActiveInHierarchy() const;
    void SetActive(bool active);

    // True from the moment Destroy takes effect on it until it is gone at the end of the frame.
    bool IsBeingDestroyed() const { return destroying_; }

    // Adds a component. Awake runs at once, or, while a template or screen is being built, once
    // the whole build is done (so fields set by the builder are visible to Awake).
    template <class T, class... A>
    T* AddComponent(A&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto c = std::make_unique<T>(std::forward<A>(args)...);
        T* raw = c.get();
        // Naming an inherited member gives a pointer of the class that declares it, so the type
        // tells whether T or one of its bases overrides the hook.
        raw->hearsContactStay_ =
            !std::is_same_v<decltype(&T::OnContactStay), void (Component::*)(const Contact&)>;
        raw->hasFixedUpdate_ = !std::is_same_v<decltype(&T::FixedUpdate), void (Component::*)()>;
        raw->hasUpdate_ = !std::is_same_v<decltype(&T::Update), void (Component::*)()>;
        raw->idleWhileBodyRests_ = T::kIdleWhileBodyRests;
        Attach(std::move(c));
        return raw;
    }
    template <class T>
    T* GetComponent() const {
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponents() const {
        std::vector<T*> out;
        for (auto& c : components_)
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        return out;
    }
    // Depth-first over this object and its descendants.
    template <class T>
    T* GetComponentInChildren() const {
        if (auto* t = GetComponent<T>()) return t;
        for (Object* child : transform_.Children())
            if (auto* t = child->GetComponentInChildren<T>()) return t;
        return nullptr;
    }
    template <class T>
    std::vector<T*> GetComponentsInChildren() const {
        std::vector<T*> out = GetComponents<T>();
        for (Object* child : transform_.Children()) {
            auto more = child->GetComponentsInChildren<T>();
            out.insert(out.end(), more.begin(), more.end());
        }
        return out;
    }
    const std::vector<std::unique_ptr<Component>>& Components() const { return components_; }

    // A direct child by name, or nullptr.
    Object* FindChild(const std::string& childName) const;

    std::uint64_t Id() const { return id_; }

    // One watcher per object (nullptr for none); it must stop watching before it goes.
    void SetWatcher(ObjectWatcher* watcher) { watcher_ = watcher; }
    ObjectWatcher* Watcher() const { return watcher_; }

    explicit Object(std::string objectName);
    ~Object() override;

  private:
    friend class Runtime;
    friend class Transform;
    void Attach(std::unique_ptr<Component> c);
    // Tell the watchers of this object and of everything below it.
    void TellPoseChanged();
    void TellActivityChanged();

    Transform transform_{*this};
    std::vector<std::unique_ptr<Component>> components_;
    bool active_ = true;
    bool destroying_ = false;
    bool dead_ = false;  // OnDestroy has run; the memory goes at the end of the frame
    std::uint64_t id_ = 0;
    ObjectWatcher* watcher_ = nullptr;
    // Kept by the Runtime for its step loop (see Runtime::BodyRestingChanged).
    bool bodyResting_ = false;
    bool fixedIdlesAtRest_ = false;  // every FixedUpdate of it idles while its body rests
    std::size_t fixedOrder_ = 0;     // its place among the objects at the last rebuild
};

}  // namespace engine
