/*
 * Answers questions about an object by walking the tree and passes a component's requests on to
 * the Runtime. Activity is worked out on demand up the parent chain, while changes of pose or
 * activity are pushed down through the children to their watchers. Attach takes ownership of a
 * component and links it to its object before Awake can run. Delayed calls and routines are held
 * by the Runtime, so starting one needs a live Runtime.
 */
#include "engine/core/object.h"

#include "engine/core/runtime.h"
#include "engine/platform/log.h"

namespace engine {

Object::Object(std::string objectName) : name(std::move(objectName)) {}

// Relatives are not touched here: the Runtime detaches and destroys them before it frees any
// object, and frees whole trees at once.
Object::~Object() = default;

bool Object::ActiveInHierarchy() const {
    for (const Object* o = this; o; o = o->transform_.Parent())
        if (!o->active_) return false;
    return true;
}

void Object::SetActive(bool active) {
    if (active == active_) return;
    active_ = active;
    // Descendants are told even when an inactive parent means nothing changed for them, so a
    // watcher must check ActiveInHierarchy itself.
    TellActivityChanged();
}

void Object::TellPoseChanged() {
    if (watcher_) watcher_->PoseChanged();
    for (Object* child : transform_.Children()) child->TellPoseChanged();
}

void Object::TellActivityChanged() {
    if (watcher_) watcher_->ActivityChanged();
    for (Object* child : transform_.Children()) child->TellActivityChanged();
}

Object* Object::FindChild(const std::string& childName) const {
    for (Object* child : transform_.Children())
        if (child->name == childName) return child;
    return nullptr;
}

void Object::Attach(std::unique_ptr<Component> c) {
    Component& added = *c;
    added.object_ = this;
    components_.push_back(std::move(c));
    if (Runtime::Exists()) {
        // During a build this only queues Awake; otherwise Awake runs before the call returns.
        Runtime::Current().ComponentAdded(added);
    } else {
        // Objects built outside a runtime (tools, tests of a single component) still wake.
        added.awoken_ = true;
        added.Awake();
    }
}

Transform& Component::transform() const {
    return object_->transform();
}

bool Component::IsActiveAndEnabled() const {
    // object_ is null until Attach, so a component asking from its constructor gets false.
    return enabled && object_ && object_->ActiveInHierarchy();
}

void Component::Invoke(const std::string& name, double delay, std::function<void()> fn) {
    Runtime::Current().scheduler().Invoke(*this, name, delay, std::move(fn));
}

void Component::InvokeRepeating(const std::string& name, double delay, double rate,
                                std::function<void()> fn) {
    if (rate <= 0) {
        // A repeat without a period has no meaning; running it once is the harmless reading.
        Log::Warning("InvokeRepeating(\"" + name + "\") with rate " + std::to_string(rate) +
                     " runs once.");
    }
    Runtime::Current().scheduler().Invoke(*this, name, delay, std::move(fn), rate);
}

void Component::CancelInvoke() {
    Runtime::Current().scheduler().Cancel(*this);
}

void Component::CancelInvoke(const std::string& name) {
    Runtime::Current().scheduler().Cancel(*this, name);
}

bool Component::IsInvoking(const std::string& name) const {
    return Runtime::Exists() && Runtime::Current().scheduler().IsPending(*this, name);
}

void Component::StartRoutine(Routine routine) {
    // The routine has already run to its first co_await by now, so one started from OnDestroy does
    // that much and is then dropped.
    if (routine.Done() || destroyed_) return;
    Runtime::Current().AddRoutine(*this, std::move(routine));
}

void Component::StopAllRoutines() {
    if (Runtime::Exists()) Runtime::Current().StopRoutines(*this);
}

}  // namespace engine
