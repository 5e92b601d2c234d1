#include "engine/core/runtime.h"

#include <algorithm>
#include <cassert>
#include <chrono>

#include "engine/core/screen_registry.h"
#include "engine/core/time.h"
#include "engine/platform/log.h"

namespace engine {

namespace {
double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Collects `root` and its descendants, parents before children.
void CollectTree(Object* root, std::vector<Object*>& out) {
    std::size_t first = out.size();
    out.push_back(root);
    for (std::size_t i = first; i < out.size(); ++i)
        for (Object* child : out[i]->transform().Children()) out.push_back(child);
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Lifetime

Runtime::Runtime() {
    assert(!current_ && "only one Runtime may exist at a time");
    current_ = this;
    Time::time_ = 0;
    Time::deltaTime_ = 0;
    Time::fixedTime_ = 0;
    Time::frameCount_ = 0;
    Time::inFixedStep_ = false;
    Time::startWall_ = SteadySeconds();
}

Runtime::~Runtime() {
    tearingDown_ = true;
    // OnDestroy may create or destroy more objects; a few rounds settle any sane teardown, and
    // the bound keeps a component that recreates itself forever from hanging the exit.
    for (int round = 0; round < 16 && !objects_.empty(); ++round) {
        for (std::size_t i = 0; i < objects_.size(); ++i) {
            Object* o = objects_[i].get();
            if (o && !o->dead_ && !o->transform().Parent()) Destroy(o);
        }
        ProcessDestroyQueues();
        Compact();
    }
    if (!objects_.empty()) {
        Log::Warning("Runtime: " + std::to_string(objects_.size()) +
                     " objects kept recreating themselves at shutdown.");
        objects_.clear();
        hookedStale_ = true;
    }
    routines_.clear();
    scheduler_.Clear();
    pendingStart_.clear();
    pendingAwake_.clear();
    delayedDestroy_.clear();
    systems_.clear();
    Time::time_ = 0;
    Time::deltaTime_ = 0;
    Time::fixedTime_ = 0;
    Time::frameCount_ = 0;
    Time::inFixedStep_ = false;
    Screens::Clear();
    current_ = nullptr;
}

Runtime& Runtime::Current() {
    assert(current_ && "no Runtime exists");
    return *current_;
}

bool Runtime::Exists() {
    return current_ != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Creation

Object* Runtime::CreateObject(const std::string& name, Object* parent) {
    auto owned = std::make_unique<Object>(name);
    Object* o = owned.get();
    o->id_ = nextId_++;
    objects_.push_back(std::move(owned));
    if (parent) o->transform().SetParent(parent, false);
    return o;
}

Object* Runtime::Instantiate(const Template& t, Vec3 position, float rotation, Object* parent) {
    BeginBuild();
    Object* o = CreateObject(t.name + "(Clone)", parent);
    o->transform().SetPosition(position);
    o->transform().SetRotation(rotation);
    if (t.build) t.build(*o);
    EndBuild();
    return o;
}

void Runtime::BeginBuild() {
    ++buildDepth_;
}

void Runtime::EndBuild() {
    assert(buildDepth_ > 0 && "EndBuild without BeginBuild");
    if (buildDepth_ <= 0 || --buildDepth_ > 0) return;
    // Awake may add components (they wake at once now) or instantiate templates (which open
    // and close their own scope), so work on a snapshot of the waiting list.
    std::vector<Ref<Component>> waking;
    waking.swap(pendingAwake_);
    for (Ref<Component>& r : waking) {
        Component* c = r.Get();
        if (!c || c->awoken_) continue;
        c->awoken_ = true;
        c->Awake();
        pendingStart_.push_back(r);
    }
}

void Runtime::ComponentAdded(Component& c) {
    if (c.hasFixedUpdate_ || c.hasUpdate_) hookedStale_ = true;
    if (c.hearsContactStay_ && !c.countedAsStayHearer_) {
        c.countedAsStayHearer_ = true;
        ++contactStayHearers_;
    }
    if (buildDepth_ > 0) {
        pendingAwake_.emplace_back(&c);
        return;
    }
    c.awoken_ = true;
    c.Awake();
    pendingStart_.emplace_back(&c);
}

// ---------------------------------------------------------------------------------------------
// Destruction

void Runtime::MarkDestroying(Object* o) {
    std::vector<Object*> tree;
    CollectTree(o, tree);
    for (Object* t : tree) {
        if (t->destroying_) continue;
        t->destroying_ = true;
        for (std::size_t i = 0; i < systems_.size(); ++i)
            if (systems_[i]) systems_[i]->OnObjectDestroying(*t);
    }
}

void Runtime::Destroy(Object* o, double delay) {
    if (!o || o->dead_) return;
    if (delay > 0) {
        delayedDestroy_.push_back({Ref<Object>(o), Time::time() + delay});
        return;
    }
    MarkDestroying(o);
    destroyQueue_.emplace_back(o);
}

void Runtime::Destroy(Component* c) {
    if (!c || c->destroyed_) return;
    componentDestroyQueue_.emplace_back(c);
}

void Runtime::ReleaseComponent(Component& c) {
    if (c.countedAsStayHearer_) {
        c.countedAsStayHearer_ = false;
        --contactStayHearers_;
    }
    scheduler_.Cancel(c);
    StopRoutines(c);
    c.ExpireToken();
}

void Runtime::DestroyNow(Object* root) {
    if (root->dead_) return;
    std::vector<Object*> tree;
    CollectTree(root, tree);
    for (Object* o : tree) o->destroying_ = true;

    for (Object* o : tree) {
        // By index: OnDestroy may add components to an object of the tree.
        for (std::size_t i = 0; i < o->components_.size(); ++i) {
            Component* c = o->components_[i].get();
            if (c->destroyed_) continue;
            c->destroyed_ = true;
            c->OnDestroy();
        }
    }
    for (Object* o : tree)
        for (std::size_t i = 0; i < systems_.size(); ++i)
            if (systems_[i]) systems_[i]->OnObjectDestroyed(*o);

    if (Object* parent = root->transform().Parent()) {
        auto& siblings = parent->transform().children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), root), siblings.end());
        root->transform().parent_ = nullptr;
    }
    for (Object* o : tree) {
        for (auto& c : o->components_) ReleaseComponent(*c);
        scheduler_.Cancel(*o);
        o->ExpireToken();
        o->dead_ = true;
        // A child attached during OnDestroy was not in the tree; it goes in this same pass.
        for (Object* child : o->transform().Children())
            if (!child->dead_ && std::find(tree.begin(), tree.end(), child) == tree.end()) {
                child->destroying_ = true;
                destroyQueue_.emplace_back(child);
            }
    }
    compactPending_ = true;
}

void Runtime::DestroyComponentNow(Component* c) {
    if (c->destroyed_) return;
    Object* o = c->object_;
    c->destroyed_ = true;
    c->OnDestroy();
    ReleaseComponent(*c);
    auto& list = o->components_;
    auto it = std::find_if(list.begin(), list.end(),
                           [c](const std::unique_ptr<Component>& p) { return p.get() == c; });
    if (it != list.end()) list.erase(it);
}

void Runtime::ProcessDestroyQueues() {
    // Handlers may destroy more; keep going until both queues stay empty. Indexes, not
    // iterators, because the queues grow while they are processed.
    while (!destroyQueue_.empty() || !componentDestroyQueue_.empty()) {
        for (std::size_t i = 0; i < destroyQueue_.size(); ++i) {
            Object* o = destroyQueue_[i].Get();
            if (!o || o->dead_) continue;
            // A child whose parent is queued too goes with the parent's tree.
            DestroyNow(o);
        }
        destroyQueue_.clear();
        for (std::size_t i = 0; i < componentDestroyQueue_.size(); ++i)
            if (Component* c = componentDestroyQueue_[i].Get()) DestroyComponentNow(c);
        componentDestroyQueue_.clear();
    }
}

void Runtime::Compact() {
    if (!compactPending_) return;
    compactPending_ = false;
    std::erase_if(objects_, [](const std::unique_ptr<Object>& o) { return !o || o->dead_; });
    hookedStale_ = true;
}

void Runtime::EndOfFrame() {
    if (!delayedDestroy_.empty()) {
        const double now = Time::time() + Time::timeEpsilon;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < delayedDestroy_.size(); ++i) {
            Timed& t = delayedDestroy_[i];
            Object* o = t.object.Get();
            if (!o) continue;
            if (t.at <= now) {
                MarkDestroying(o);
                destroyQueue_.emplace_back(o);
            } else {
                // Never self-move: a moved-from weak pointer is empty.
                if (kept != i) delayedDestroy_[kept] = std::move(t);
                ++kept;
            }
        }
        delayedDestroy_.resize(kept);
    }
    ProcessDestroyQueues();
    Compact();
}

void Runtime::LoadPendingScreen() {
    std::string name = Screens::TakePending();
    if (name.empty()) return;
    const Screens::Builder* found = Screens::Find(name);
    if (!found) return;
    // A copy, so a builder that registers screens cannot replace itself while it runs.
    Screens::Builder build = *found;

    for (std::size_t i = 0; i < objects_.size(); ++i) {
        Object* o = objects_[i].get();
        if (o && !o->dead_ && !o->transform().Parent() && !o->keepAcrossScreens) {
            MarkDestroying(o);
            destroyQueue_.emplace_back(o);
        }
    }
    ProcessDestroyQueues();
    Compact();

    Screens::SetCurrent(name);
    BeginBuild();
    if (build) build();
    EndBuild();
}

// ---------------------------------------------------------------------------------------------
// Searches

Object* Runtime::Find(const std::string& name) const {
    for (auto& o : objects_)
        if (o && !o->dead_ && o->name == name && o->ActiveInHierarchy()) return o.get();
    return nullptr;
}

Object* Runtime::FindWithTag(const std::string& tag) const {
    for (auto& o : objects_)
        if (o && !o->dead_ && o->tag == tag && o->ActiveInHierarchy()) return o.get();
    return nullptr;
}

std::vector<Object*> Runtime::FindObjectsWithTag(const std::string& tag) const {
    std::vector<Object*> out;
    for (auto& o : objects_)
        if (o && !o->dead_ && o->tag == tag && o->ActiveInHierarchy()) out.push_back(o.get());
    return out;
}

std::size_t Runtime::ObjectCount() const {
    std::size_t n = 0;
    for (auto& o : objects_) n += (o && !o->dead_) ? 1 : 0;
    return n;
}

// ---------------------------------------------------------------------------------------------
// Systems and routines

void Runtime::AddSystem(System* s) {
    if (s && std::find(systems_.begin(), systems_.end(), s) == systems_.end())
        systems_.push_back(s);
}

void Runtime::RemoveSystem(System* s) {
    // Cleared rather than erased, so a system removed from inside a hook does not shift the
    // list under the loop that called it; the slots are dropped at the start of the next frame.
    for (auto& slot : systems_)
        if (slot == s) slot = nullptr;
}

void Runtime::AddRoutine(Component& owner, Routine r) {
    if (r.Done()) return;
    routines_.push_back({Ref<Component>(&owner), &owner, std::move(r), false});
}

void Runtime::StopRoutines(const Component& owner) {
    // Inside the routine pass the caller may be one of these routines, still running, so they
    // are only marked and the pass sweeps them. Elsewhere the frames go at once, while the
    // component they point at still exists.
    for (auto& e : routines_)
        if (e.ownerPtr == &owner) e.stopped = true;
    if (!runningRoutines_)
        std::erase_if(routines_, [](const RoutineEntry& e) { return e.stopped; });
}

void Runtime::RunRoutines() {
    const long long frame = Time::frameCount();
    const double now = Time::time();
    const std::size_t count = routines_.size();  // routines started now wait for their await
    runningRoutines_ = true;
    for (std::size_t i = 0; i < count; ++i) {
        RoutineEntry& e = routines_[i];
        if (e.stopped || !e.owner) continue;
        if (!e.routine.Ready(frame, now)) continue;
        routines_[i].routine.Resume();  // may grow routines_: re-read by index afterwards
    }
    runningRoutines_ = false;
    std::erase_if(routines_,
                  [](const RoutineEntry& e) { return e.stopped || !e.owner || e.routine.Done(); });
}

// ---------------------------------------------------------------------------------------------
// The frame

void Runtime::RunStarts() {
    if (pendingStart_.empty()) return;
    startScratch_.clear();
    startScratch_.swap(pendingStart_);
    // Components added by a Start land in pendingStart_ and wait for the next pass.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < startScratch_.size(); ++i) {
        Component* c = startScratch_[i].Get();
        if (!c || c->started_ || c->destroyed_) continue;
        Object& o = *c->object_;
        if (!c->enabled || !o.ActiveInHierarchy() || o.destroying_) {
            startScratch_[kept++] = startScratch_[i];
            continue;
        }
        c->started_ = true;
        c->Start();
    }
    startScratch_.resize(kept);
    // Those still waiting go first, ahead of the ones added during this pass.
    startScratch_.insert(startScratch_.end(), pendingStart_.begin(), pendingStart_.end());
    pendingStart_.swap(startScratch_);
}

void Runtime::RebuildHooked() {
    hookedStale_ = false;
    fixedAll_.clear();
    updateHooked_.clear();
    std::size_t order = 0;
    for (const auto& owned : objects_) {
        Object* o = owned.get();
        if (!o) continue;
        bool fixed = false, update = false, idles = true;
        for (const auto& c : o->components_) {
            fixed = fixed || c->hasFixedUpdate_;
            update = update || c->hasUpdate_;
            if (c->hasFixedUpdate_) idles = idles && c->idleWhileBodyRests_;
        }
        o->fixedIdlesAtRest_ = fixed && idles;
        o->fixedOrder_ = order++;
        if (fixed) fixedAll_.push_back(o);
        if (update) updateHooked_.push_back(o);
    }
    RefilterResting();
}

void Runtime::RefilterResting() {
    restingStale_ = false;
    fixedHooked_.clear();
    for (Object* o : fixedAll_)
        if (!(o->bodyResting_ && o->fixedIdlesAtRest_)) fixedHooked_.push_back(o);
}

void Runtime::BodyRestingChanged(Object& o, bool resting) {
    if (o.bodyResting_ == resting) return;
    o.bodyResting_ = resting;
    if (!o.fixedIdlesAtRest_) return;
    restingStale_ = true;
    // The loop under way was built without it; had it been awake, its turn would still come.
    if (!resting && inFixedLoop_ && o.fixedOrder_ > fixedCursor_) wokenInLoop_.push_back(&o);
}

void Runtime::RunFixedHooks(Object& o) {
    if (!o.ActiveInHierarchy()) return;
    for (std::size_t k = 0; k < o.components_.size(); ++k) {
        Component* c = o.components_[k].get();
        if (c->hasFixedUpdate_ && c->started_ && c->enabled && !c->destroyed_) c->FixedUpdate();
    }
}

void Runtime::RunFixedStep() {
    if (hookedStale_)
        RebuildHooked();
    else if (restingStale_)
        RefilterResting();
    inFixedLoop_ = true;
    for (std::size_t i = 0; i < fixedHooked_.size(); ++i) {
        Object* o = fixedHooked_[i];
        fixedCursor_ = o->fixedOrder_;
        RunFixedHooks(*o);
    }
    // Bodies woken by this loop's hooks whose objects came later than the waker: the order
    // among them does not matter to an idle-at-rest hook, which touches its own body only.
    for (std::size_t i = 0; i < wokenInLoop_.size(); ++i) RunFixedHooks(*wokenInLoop_[i]);
    wokenInLoop_.clear();
    inFixedLoop_ = false;
}

void Runtime::RunUpdate() {
    if (hookedStale_) RebuildHooked();
    for (std::size_t i = 0; i < updateHooked_.size(); ++i) {
        Object* o = updateHooked_[i];
        if (!o->ActiveInHierarchy()) continue;
        for (std::size_t k = 0; k < o->components_.size(); ++k) {
            Component* c = o->components_[k].get();
            if (c->hasUpdate_ && c->started_ && c->enabled && !c->destroyed_) c->Update();
        }
    }
}

void Runtime::Frame(double dt) {
    if (!(dt > 0)) dt = 0;  // also catches NaN
    dt = std::min(dt, Time::maximumDeltaTime);
    std::erase(systems_, nullptr);

    ++Time::frameCount_;
    Time::deltaTime_ = dt;
    Time::time_ += dt;

    for (std::size_t i = 0; i < systems_.size(); ++i)
        if (systems_[i]) systems_[i]->BeginFrame();

    // Every frame brings one budget; an unspent one is not saved up, so a quiet stretch cannot
    // pay in advance for a burst of heavy steps.
    stepCredit_ = std::min(stepCredit_ + 1.0, 1.0);
    // Step k runs once the frame time has reached its end, (k + 1) * fixedDeltaTime.
    while (static_cast<double>(fixedSteps_ + 1) * Time::fixedDeltaTime <=
           Time::time_ + Time::timeEpsilon) {
        Time::fixedTime_ = static_cast<double>(fixedSteps_) * Time::fixedDeltaTime;
        if (stepCredit_ <= 0) {
            ++skippedFixedSteps_;
            ++fixedSteps_;
            continue;
        }
        Time::inFixedStep_ = true;
        RunStarts();
        RunFixedStep();
        for (std::size_t i = 0; i < systems_.size(); ++i)
            if (systems_[i]) systems_[i]->FixedStep(Time::fixedDeltaTime);
        for (std::size_t i = 0; i < systems_.size(); ++i)
            if (systems_[i]) systems_[i]->AfterFixedStep();
        for (std::size_t i = 0; i < systems_.size(); ++i)
            if (systems_[i]) stepCredit_ -= systems_[i]->LastStepLoad();
        Time::inFixedStep_ = false;
        ++fixedSteps_;
    }

    RunStarts();
    RunUpdate();
    for (std::size_t i = 0; i < systems_.size(); ++i)
        if (systems_[i]) systems_[i]->AfterUpdate();

    scheduler_.RunDue(Time::time_);
    RunRoutines();

    EndOfFrame();
    LoadPendingScreen();

    for (std::size_t i = 0; i < systems_.size(); ++i)
        if (systems_[i]) systems_[i]->Draw();
}

// ---------------------------------------------------------------------------------------------
// Shorthands

Object* Instantiate(const Template& t, Vec3 position, float rotation, Object* parent) {
    return Runtime::Current().Instantiate(t, position, rotation, parent);
}
void Destroy(Object* o, double delay) {
    Runtime::Current().Destroy(o, delay);
}
Object* Find(const std::string& name) {
    return Runtime::Current().Find(name);
}
Object* FindWithTag(const std::string& tag) {
    return Runtime::Current().FindWithTag(tag);
}
std::vector<Object*> FindObjectsWithTag(const std::string& tag) {
    return Runtime::Current().FindObjectsWithTag(tag);
}

}  // namespace engine
