#include "engine/physics/physics_world.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <functional>
#include <unordered_map>
#include <unordered_set>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/time.h"
#include "engine/core/transform.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/radial_force_effector.h"
#include "engine/physics/rigidbody2d.h"
#include "engine/platform/log.h"

namespace engine {

namespace {

PhysicsWorld* current = nullptr;

// Below this speed (units/s) a bullet moves less than a centimetre a step and cannot slip
// through anything, so it needs no continuous collision.
constexpr float bulletRestSpeed = 0.5f;
// A crowd of this many bodies faster than crowdSpeed (units/s) is a blast's aftermath: then
// continuous collision is left to the bullets (see FixedStep).
constexpr int crowdSize = 48;
constexpr float crowdSpeed = 20;

b2Vec2 ToB2(Vec2 v) {
    return {v.x, v.y};
}
Vec2 FromB2(const b2Vec2& v) {
    return {v.x, v.y};
}

// `v` shortened to `cap` when it is longer (a cap of 0 or less leaves it alone).
b2Vec2 Capped(b2Vec2 v, float cap) {
    if (cap <= 0) return v;
    const float length = v.Length();
    return length > cap ? (cap / length) * v : v;
}

b2BodyType ToB2(BodyType type) {
    switch (type) {
        case BodyType::KINEMATIC:
            return b2_kinematicBody;
        case BodyType::STATIC:
            return b2_staticBody;
        case BodyType::DYNAMIC:
            break;
    }
    return b2_dynamicBody;
}

struct BodyEntry;
// What takes a sleeper back into the look of every step (the world's lists).
struct SleeperLists {
    virtual void Watch(BodyEntry* e, bool spreads = true) = 0;

  protected:
    ~SleeperLists() = default;
};

// Everything the world keeps for one object that has a body. It watches its object: code that
// moves it, or changes its activity, takes a sleeper back into the look of every step.
struct BodyEntry final : ObjectWatcher {
    void PoseChanged() override {
        if (sleeping) lists->Watch(this);
    }
    void ActivityChanged() override {
        if (sleeping) lists->Watch(this);
    }

    SleeperLists* lists = nullptr;
    Object* object = nullptr;
    b2Body* body = nullptr;
    Rigidbody2D* rigidbody = nullptr;
    std::vector<Collider2D*> colliders;
    std::uint64_t version = 0;  // the transform's version when physics last read or wrote it
    Vec2 builtScale;
    bool wasAwake = true;
    bool enabled = true;  // what the body was last told, so a sleeper's check needs no b2Body
    bool fixturesDirty = true;
    bool moving = false;  // a MovePosition is under way in this step
    b2Vec2 velocityBeforeMove;
    std::size_t index = 0;  // position in Impl::entries
    // Which list the entry is on (Impl::watched or Impl::sleepers) and where.
    bool sleeping = false;
    std::size_t slot = 0;
    std::uint32_t stamp = 0;  // marks the entry as seen in the current query
};

BodyEntry* EntryOf(b2Body* body) {
    return reinterpret_cast<BodyEntry*>(body->GetUserData().pointer);
}

// One contact of a step, kept until it is delivered after the step.
struct GatheredContact {
    Ref<Object> a, b;
    Vec2 point;
    Vec2 normal;            // from a towards b
    Vec2 relativeVelocity;  // a's velocity minus b's, at the point
    bool trigger = false;
    bool aIsTrigger = false, bIsTrigger = false;
    bool begin = false;
};

GatheredContact Gather(b2Contact& contact, bool begin) {
    b2Fixture* fa = contact.GetFixtureA();
    b2Fixture* fb = contact.GetFixtureB();
    b2Body* ba = fa->GetBody();
    b2Body* bb = fb->GetBody();
    GatheredContact g;
    g.a = EntryOf(ba)->object;
    g.b = EntryOf(bb)->object;
    g.aIsTrigger = fa->IsSensor();
    g.bIsTrigger = fb->IsSensor();
    g.trigger = g.aIsTrigger || g.bIsTrigger;
    g.begin = begin;
    if (contact.GetManifold()->pointCount > 0) {
        b2WorldManifold manifold;
        contact.GetWorldManifold(&manifold);
        g.point = FromB2(manifold.points[0]);
        g.normal = FromB2(manifold.normal);
    } else {
        // Sensors have no manifold; the centres stand in for the point and the normal.
        Vec2 ca = FromB2(ba->GetWorldCenter()), cb = FromB2(bb->GetWorldCenter());
        g.point = (ca + cb) * 0.5f;
        g.normal = (cb - ca).Normalized();
    }
    b2Vec2 p = ToB2(g.point);
    g.relativeVelocity =
        FromB2(ba->GetLinearVelocityFromWorldPoint(p) - bb->GetLinearVelocityFromWorldPoint(p));
    return g;
}

// Box2D calls BeginContact inside the step, before the solver has resolved the impact, so the
// velocities read here are the ones the bodies met with.
class Listener : public b2ContactListener {
  public:
    std::vector<GatheredContact>* out = nullptr;
    std::unordered_set<const b2Contact*>* begun = nullptr;  // kept only while stays are gathered
    bool trackBegun = true;
    // A sleeping body that a contact begins on is woken by this step's solver.
    std::function<void(BodyEntry*)> touched;

    void BeginContact(b2Contact* contact) override {
        out->push_back(Gather(*contact, true));
        if (trackBegun) begun->insert(contact);
        touched(EntryOf(contact->GetFixtureA()->GetBody()));
        touched(EntryOf(contact->GetFixtureB()->GetBody()));
    }
};

}  // namespace

struct PhysicsWorld::Impl final : SleeperLists {
    explicit Impl(Runtime& r) : runtime(&r) {
        listener.out = &contacts;
        listener.begun = &begunThisStep;
        listener.touched = [this](BodyEntry* e) { Watch(e); };
        world.SetContactListener(&listener);
    }
    Runtime* runtime;  // told when a body comes to rest or wakes, for its step loop
    b2World world{b2Vec2(0, 0)};
    Listener listener;
    std::unordered_map<const Object*, std::unique_ptr<BodyEntry>> byObject;
    std::vector<BodyEntry*> entries;
    // Every step looks in full at the watched entries (static bodies, awake ones and those code
    // or a contact just touched) and never at the sleepers: code that changes a sleeper's pose,
    // activity or velocity says so (ObjectWatcher, the velocity fields), so a building at rest
    // costs next to nothing beyond Box2D's own step.
    std::vector<BodyEntry*> watched;
    std::vector<BodyEntry*> sleepers;
    // Entries that left the sleepers since the last step: the bodies they touch may wake too.
    std::vector<BodyEntry*> frontier;
    std::vector<Ref<Object>> dirty;
    std::vector<RadialForceEffector*> effectors;
    struct Push {
        b2Body* body;
        b2Vec2 force;
    };
    std::vector<Push> pushes;
    std::vector<GatheredContact> contacts;
    std::unordered_set<const b2Contact*> begunThisStep;
    std::uint32_t stamp = 0;
    bool stepping = false;
    double lastWork = 0;  // of the latest step, see LastStepLoad
    float lastScale = 1;  // the latest step's length over the fixed step's
    // The contact work of the latest step in which a crowd flew, per fast body, at a full
    // step's length; before any crowd, about what a blast in a building of small blocks makes.
    double workPerFastBody = 140;
    bool bulletInFlight = false;  // found by the latest Sync
    int fastBodies =
        0;  // bodies faster than crowdSpeed, or that an effector makes so, in this step
    bool capping = false;  // bodies' maxSpeed holds in this step (see speedCapCrowd)

    std::vector<BodyEntry*>& ListOf(const BodyEntry& e) { return e.sleeping ? sleepers : watched; }
    void Unlist(BodyEntry* e) {
        std::vector<BodyEntry*>& list = ListOf(*e);
        list.back()->slot = e->slot;
        list[e->slot] = list.back();
        list.pop_back();
    }
    void Enlist(BodyEntry* e, bool sleeping) {
        e->sleeping = sleeping;
        runtime->BodyRestingChanged(*e->object, sleeping);
        std::vector<BodyEntry*>& list = ListOf(*e);
        e->slot = list.size();
        list.push_back(e);
    }
    // Takes a sleeper back into the full look of every step. `spreads`: it may wake, and wake
    // what it touches.
    void Watch(BodyEntry* e, bool spreads = true) override {
        if (!e || !e->sleeping) return;
        Unlist(e);
        Enlist(e, false);
        if (spreads) frontier.push_back(e);
    }
    void PutToSleep(BodyEntry* e) {
        if (e->sleeping) return;
        Unlist(e);
        Enlist(e, true);
    }
    void WatchWokenByStep();

    BodyEntry* Find(const Object& o) {
        auto it = byObject.find(&o);
        return it == byObject.end() ? nullptr : it->second.get();
    }

    void Remove(BodyEntry* e) {
        assert(!stepping);
        if (e->rigidbody) e->rigidbody->body_ = nullptr;
        if (e->object->Watcher() == e) e->object->SetWatcher(nullptr);
        world.DestroyBody(e->body);
        Unlist(e);
        runtime->BodyRestingChanged(*e->object, false);
        std::erase(frontier, e);
        entries.back()->index = e->index;
        entries[e->index] = entries.back();
        entries.pop_back();
        byObject.erase(e->object);
    }

    void Rebuild(Object& o);
    void ApplySettings(BodyEntry& e);
    void RebuildFixtures(BodyEntry& e);
    void UpdateMass(BodyEntry& e);
    void ApplyPending(BodyEntry& e);
    void Sync(float dt);
    float StepScale(double budget) const;
    // The effectors' pushes of this step are gathered before its length is chosen (they count
    // towards the crowd) and applied once it is.
    void GatherPushes();
    void ApplyPushes(float dt);
    void WriteBack(bool gatherStays);
    void GatherStays(b2Body& body);
    void Deliver(const GatheredContact& g);
};

void PhysicsWorld::Impl::Rebuild(Object& o) {
    Rigidbody2D* rb = nullptr;
    for (Rigidbody2D* r : o.GetComponents<Rigidbody2D>())
        if (!r->removed_) {
            rb = r;
            break;
        }
    std::vector<Collider2D*> colliders;
    for (Collider2D* c : o.GetComponents<Collider2D>())
        if (!c->removed_) colliders.push_back(c);

    BodyEntry* e = Find(o);
    if (!rb && colliders.empty()) {
        if (e) Remove(e);
        return;
    }
    if (!e) {
        auto owned = std::make_unique<BodyEntry>();
        e = owned.get();
        e->object = &o;
        e->lists = this;
        o.SetWatcher(e);
        e->index = entries.size();
        entries.push_back(e);
        Enlist(e, false);
        byObject.emplace(&o, std::move(owned));

        Transform& t = o.transform();
        b2BodyDef def;
        def.position = ToB2(t.Position().xy());
        def.angle = t.Rotation() * kDeg2Rad;
        def.enabled = o.ActiveInHierarchy();
        def.userData.pointer = reinterpret_cast<std::uintptr_t>(e);
        e->body = world.CreateBody(&def);
        e->enabled = def.enabled;
        e->version = t.Version();
    } else {
        Watch(e);
    }
    if (e->rigidbody != rb && e->rigidbody) e->rigidbody->body_ = nullptr;
    e->rigidbody = rb;
    e->colliders = std::move(colliders);
    ApplySettings(*e);
    RebuildFixtures(*e);
    if (rb && rb->body_ != e->body) {
        rb->body_ = e->body;
        e->body->SetLinearVelocity(ToB2(rb->velocity));
        e->body->SetAngularVelocity(rb->angularVelocity * kDeg2Rad);
        rb->syncedVelocity_ = rb->velocity;
        rb->syncedAngularVelocity_ = rb->angularVelocity;
        ApplyPending(*e);
        if (rb->startAsleep) {
            e->body->SetAwake(false);
            rb->velocity = rb->syncedVelocity_ = {};
            rb->angularVelocity = rb->syncedAngularVelocity_ = 0;
        }
    }
}

void PhysicsWorld::Impl::ApplySettings(BodyEntry& e) {
    b2Body& b = *e.body;
    Rigidbody2D* rb = e.rigidbody;
    if (!rb) {
        if (b.GetType() != b2_staticBody) b.SetType(b2_staticBody);
        return;
    }
    Rigidbody2D::Settings s = rb->CurrentSettings();
    if (s.mass <= 0 && s.bodyType == BodyType::DYNAMIC && !(rb->applied_ == s))
        Log::Warning("Rigidbody2D on \"" + e.object->name + "\": mass " + std::to_string(s.mass) +
                     " is not positive, using 1");
    if (b.GetType() != ToB2(s.bodyType)) b.SetType(ToB2(s.bodyType));
    b.SetLinearDamping(s.linearDrag);
    b.SetAngularDamping(s.angularDrag);
    b.SetFixedRotation(s.freezeRotation);
    b.SetBullet(s.isBullet);
    rb->applied_ = s;
    UpdateMass(e);
}

void PhysicsWorld::Impl::RebuildFixtures(BodyEntry& e) {
    b2Body& b = *e.body;
    while (b2Fixture* f = b.GetFixtureList()) b.DestroyFixture(f);
    Vec2 scale = e.object->transform().LossyScale();
    e.builtScale = scale;
    for (Collider2D* c : e.colliders) {
        c->Built();
        if (!c->enabled) continue;
        b2FixtureDef def;
        def.friction = c->friction;
        def.restitution = c->bounciness;
        def.isSensor = c->isTrigger;
        def.density = 1;
        def.filter.categoryBits = static_cast<std::uint16_t>(1u << std::clamp(c->layer, 0, 15));
        def.filter.maskBits = c->collidesWith;
        c->CreateFixtures(b, def, scale);
    }
    e.fixturesDirty = false;
    UpdateMass(e);
}

// Box2D derives mass from density; the game states the mass, so density is set to whatever
// makes the two agree. Densities (not SetMassData) keep the mass right when Box2D recomputes it
// on its own, as it does when the body type changes.
void PhysicsWorld::Impl::UpdateMass(BodyEntry& e) {
    b2Body& b = *e.body;
    if (b.GetType() != b2_dynamicBody || !e.rigidbody) return;
    float mass = e.rigidbody->mass > 0 ? e.rigidbody->mass : 1.0f;
    if (!b.GetFixtureList()) {
        b2MassData md{mass, b2Vec2(0, 0), 0};
        b.SetMassData(&md);
        return;
    }
    for (b2Fixture* f = b.GetFixtureList(); f; f = f->GetNext()) f->SetDensity(1);
    b.ResetMassData();
    float unitMass = b.GetMass();
    if (unitMass <= 0) return;
    for (b2Fixture* f = b.GetFixtureList(); f; f = f->GetNext()) f->SetDensity(mass / unitMass);
    b.ResetMassData();
}

void PhysicsWorld::Impl::ApplyPending(BodyEntry& e) {
    Rigidbody2D& rb = *e.rigidbody;
    b2Body& b = *e.body;
    if (rb.pendingImpulse_ != Vec2{}) b.ApplyLinearImpulseToCenter(ToB2(rb.pendingImpulse_), true);
    if (rb.pendingForce_ != Vec2{}) b.ApplyForceToCenter(ToB2(rb.pendingForce_), true);
    if (rb.pendingTorque_ != 0) b.ApplyTorque(rb.pendingTorque_, true);
    rb.pendingImpulse_ = rb.pendingForce_ = {};
    rb.pendingTorque_ = 0;
    rb.velocity = rb.syncedVelocity_ = FromB2(b.GetLinearVelocity());
}

void PhysicsWorld::Impl::Sync(float dt) {
    if (!dirty.empty()) {
        std::vector<Ref<Object>> work;
        work.swap(dirty);
        std::unordered_set<const Object*> done;
        for (const Ref<Object>& ref : work)
            if (Object* o = ref.Get(); o && done.insert(o).second) Rebuild(*o);
    }
    for (BodyEntry* e : watched) {
        Object& o = *e->object;
        b2Body& b = *e->body;
        // An object on its way out takes no part in the steps left before it goes: the blocks
        // of a scene being replaced must not knock over the new one.
        const bool active = o.ActiveInHierarchy() && !o.IsBeingDestroyed();
        if (active != e->enabled) {
            b.SetEnabled(active);
            e->enabled = active;
        }
        if (!active) continue;

        Transform& t = o.transform();
        std::uint64_t version = t.Version();
        if (version != e->version) {
            // Code moved the object: the body jumps there and keeps its velocity.
            e->version = version;
            if (!(t.LossyScale() == e->builtScale)) e->fixturesDirty = true;
            b.SetTransform(ToB2(t.Position().xy()), t.Rotation() * kDeg2Rad);
            b.SetAwake(true);
        }
        Rigidbody2D* rb = e->rigidbody;
        if (rb) {
            if (!(rb->velocity == rb->syncedVelocity_)) {
                b.SetLinearVelocity(Capped(ToB2(rb->velocity), rb->maxSpeed));
                rb->velocity = rb->syncedVelocity_ = FromB2(b.GetLinearVelocity());
            }
            if (rb->angularVelocity != rb->syncedAngularVelocity_) {
                b.SetAngularVelocity(rb->angularVelocity * kDeg2Rad);
                rb->syncedAngularVelocity_ = rb->angularVelocity;
            }
            if (rb->hasPendingMove_) {
                rb->hasPendingMove_ = false;
                e->moving = true;
                e->velocityBeforeMove = b.GetLinearVelocity();
                b.SetLinearVelocity(1.0f / dt * (ToB2(rb->pendingMove_) - b.GetPosition()));
            }
        }
        // A sleeping body's other fields matter only once it moves again, so they are read
        // when it is awake: this keeps a building at rest nearly free to step.
        if (b.GetType() != b2_staticBody && !b.IsAwake()) continue;
        if (rb && !(rb->CurrentSettings() == rb->applied_)) ApplySettings(*e);
        if (b.GetType() == b2_dynamicBody) {
            const float speed2 = b.GetLinearVelocity().LengthSquared();
            if (b.IsBullet() && speed2 > bulletRestSpeed * bulletRestSpeed) bulletInFlight = true;
            if (speed2 > crowdSpeed * crowdSpeed) ++fastBodies;
        }
        if (!e->fixturesDirty)
            for (Collider2D* c : e->colliders)
                if (c->Changed()) {
                    e->fixturesDirty = true;
                    break;
                }
        if (e->fixturesDirty) RebuildFixtures(*e);
    }
}

// Box2D wakes a sleeping body that touches one that is awake, through the touching contacts of
// its island. A body asleep after the previous step can only meet an awake one through a
// contact that began in this step (the listener watches those) or through a body that was
// itself asleep before (the frontier), so the search starts from those and follows touching
// contacts outwards.
void PhysicsWorld::Impl::WatchWokenByStep() {
    for (std::size_t i = 0; i < frontier.size(); ++i) {
        b2Body& body = *frontier[i]->body;
        if (!body.IsAwake()) continue;
        for (b2ContactEdge* edge = body.GetContactList(); edge; edge = edge->next) {
            if (!edge->contact->IsTouching() || !edge->other->IsAwake()) continue;
            BodyEntry* other = EntryOf(edge->other);
            if (other->sleeping) Watch(other);  // appends it to the frontier
        }
    }
    frontier.clear();
}

void PhysicsWorld::Impl::GatherPushes() {
    struct Query : b2QueryCallback {
        std::vector<b2Body*> bodies;
        std::uint32_t stamp = 0;
        bool ReportFixture(b2Fixture* fixture) override {
            b2Body* body = fixture->GetBody();
            BodyEntry* e = EntryOf(body);
            if (body->GetType() == b2_dynamicBody && e->stamp != stamp) {
                e->stamp = stamp;
                bodies.push_back(body);
            }
            return true;
        }
    } query;
    pushes.clear();
    const float dt = static_cast<float>(Time::fixedDeltaTime);
    for (RadialForceEffector* eff : effectors) {
        if (!eff->IsActiveAndEnabled()) continue;
        Vec2 center = eff->WorldCenter();
        float radius = eff->WorldRadius();
        if (!(radius > 0)) continue;
        query.bodies.clear();
        query.stamp = ++stamp;
        b2AABB box;
        box.lowerBound = ToB2(center - Vec2{radius, radius});
        box.upperBound = ToB2(center + Vec2{radius, radius});
        world.QueryAABB(&query, box);
        for (b2Body* body : query.bodies) {
            Vec2 away = FromB2(body->GetWorldCenter()) - center;
            float d = away.Length();
            // A body exactly at the centre has no outward direction; it is left alone.
            if (d > radius || d < 1e-6f) continue;
            float f = eff->ForceAt(d, body->GetMass());
            if (f == 0) continue;
            const b2Vec2 force = ToB2(away * (f / d));
            BodyEntry* e = EntryOf(body);
            Watch(e);
            pushes.push_back({body, force});
            // A body this push throws fast joins the crowd already in this step (one already
            // fast was counted by Sync).
            const float cap = e->rigidbody ? e->rigidbody->maxSpeed : 0;
            const b2Vec2 v = body->GetLinearVelocity();
            const b2Vec2 reached = v + (dt / body->GetMass()) * force;
            if (v.LengthSquared() <= crowdSpeed * crowdSpeed &&
                Capped(reached, cap).LengthSquared() > crowdSpeed * crowdSpeed)
                ++fastBodies;
        }
    }
}

void PhysicsWorld::Impl::ApplyPushes(float dt) {
    for (const Push& push : pushes) {
        b2Body& body = *push.body;
        b2Vec2 force = push.force;
        const BodyEntry* e = EntryOf(&body);
        if (capping && e->rigidbody && e->rigidbody->maxSpeed > 0) {
            // The push is cut so that it leaves the body no faster than its cap: the cap
            // after the step alone would let it cover Box2D's full 2 units in this one.
            const b2Vec2 v = body.GetLinearVelocity();
            const b2Vec2 reached = v + (dt / body.GetMass()) * force;
            const b2Vec2 allowed = Capped(reached, e->rigidbody->maxSpeed);
            if (!(allowed == reached)) force = (body.GetMass() / dt) * (allowed - v);
        }
        body.ApplyForceToCenter(force, true);
    }
    pushes.clear();
}

void PhysicsWorld::Impl::WriteBack(bool gatherStays) {
    WatchWokenByStep();
    for (std::size_t i = 0; i < watched.size();) {
        BodyEntry* e = watched[i];
        b2Body& b = *e->body;
        bool awake = b.IsAwake();
        // A body that fell asleep in this step still has its last pose to write.
        if (!awake && !e->wasAwake) {
            if (b.GetType() == b2_staticBody) {
                ++i;
            } else {
                PutToSleep(e);  // the last watched entry takes slot i
            }
            continue;
        }
        ++i;
        e->wasAwake = awake;
        if (!e->enabled) continue;
        if (e->moving) {
            e->moving = false;
            b.SetLinearVelocity(e->velocityBeforeMove);
        }
        if (capping && e->rigidbody && e->rigidbody->maxSpeed > 0) {
            const b2Vec2 v = b.GetLinearVelocity();
            const b2Vec2 capped = Capped(v, e->rigidbody->maxSpeed);
            if (!(capped == v)) b.SetLinearVelocity(capped);
        }
        Transform& t = e->object->transform();
        const b2Vec2& p = b.GetPosition();
        t.SetPosition({p.x, p.y, t.Position().z});
        t.SetRotation(b.GetAngle() * kRad2Deg);
        e->version = t.Version();
        if (Rigidbody2D* rb = e->rigidbody) {
            rb->velocity = rb->syncedVelocity_ = FromB2(b.GetLinearVelocity());
            rb->angularVelocity = rb->syncedAngularVelocity_ = b.GetAngularVelocity() * kRad2Deg;
        }
        if (awake && gatherStays) GatherStays(b);
    }
}

// Touching contacts of an awake body that did not begin in this step. Contacts between two
// sleeping bodies report nothing: nothing happens in them, and a building at rest stays cheap.
void PhysicsWorld::Impl::GatherStays(b2Body& body) {
    for (b2ContactEdge* edge = body.GetContactList(); edge; edge = edge->next) {
        b2Contact* c = edge->contact;
        if (!c->IsTouching()) continue;
        if (c->GetFixtureA()->IsSensor() || c->GetFixtureB()->IsSensor()) continue;
        // Between two awake bodies the contact is visited twice; body A reports it.
        if (edge->other->IsAwake() && c->GetFixtureA()->GetBody() != &body) continue;
        if (begunThisStep.count(c)) continue;
        contacts.push_back(Gather(*c, false));
    }
}

namespace {

// Hooks go to the enabled components the object has now; components added by a hook wait for
// the next contact. An object already being destroyed hears nothing more.
template <class Hook>
void ForEachListener(Object& o, Hook hook) {
    if (o.IsBeingDestroyed() || !o.ActiveInHierarchy()) return;
    const std::size_t n = o.Components().size();
    for (std::size_t i = 0; i < n; ++i) {
        Component* c = o.Components()[i].get();
        if (c->enabled) hook(*c);
    }
}

}  // namespace

void PhysicsWorld::Impl::Deliver(const GatheredContact& g) {
    Object* a = g.a.Get();
    Object* b = g.b.Get();
    if (!a || !b) return;
    if (g.trigger) {
        ForEachListener(*a, [&](Component& c) { c.OnTriggerBegin(*b); });
        ForEachListener(*b, [&](Component& c) { c.OnTriggerBegin(*a); });
        return;
    }
    Contact ca{g.b, g.relativeVelocity, g.point, g.normal, g.bIsTrigger};
    Contact cb{g.a, -g.relativeVelocity, g.point, -g.normal, g.aIsTrigger};
    if (g.begin) {
        ForEachListener(*a, [&](Component& c) { c.OnContactBegin(ca); });
        ForEachListener(*b, [&](Component& c) { c.OnContactBegin(cb); });
    } else {
        ForEachListener(*a, [&](Component& c) { c.OnContactStay(ca); });
        ForEachListener(*b, [&](Component& c) { c.OnContactStay(cb); });
    }
}

PhysicsWorld::PhysicsWorld() : PhysicsWorld(Runtime::Current()) {}

PhysicsWorld::PhysicsWorld(Runtime& runtime)
    : impl_(std::make_unique<Impl>(runtime)), runtime_(runtime) {
    assert(!current && "one PhysicsWorld per Runtime");
    current = this;
    runtime_.AddSystem(this);
    // Components made before the world existed get their bodies at the first step.
    for (Rigidbody2D* rb : runtime_.FindObjectsOfType<Rigidbody2D>()) ComponentAdded(rb->object());
    for (Collider2D* c : runtime_.FindObjectsOfType<Collider2D>()) ComponentAdded(c->object());
    for (RadialForceEffector* e : runtime_.FindObjectsOfType<RadialForceEffector>())
        EffectorAdded(*e);
}

PhysicsWorld::~PhysicsWorld() {
    for (BodyEntry* e : impl_->entries) {
        if (e->rigidbody) e->rigidbody->body_ = nullptr;
        if (e->object->Watcher() == e) e->object->SetWatcher(nullptr);
        if (e->sleeping && Runtime::Exists() && !runtime_.IsTearingDown())
            runtime_.BodyRestingChanged(*e->object, false);
    }
    if (Runtime::Exists()) runtime_.RemoveSystem(this);
    if (current == this) current = nullptr;
}

PhysicsWorld* PhysicsWorld::Current() {
    return current;
}

void PhysicsWorld::FixedStep(double dt) {
    Impl& m = *impl_;
    m.bulletInFlight = false;
    m.fastBodies = 0;
    m.Sync(static_cast<float>(dt));
    m.GatherPushes();
    m.capping = m.fastBodies >= speedCapCrowd;
    const float scale = m.StepScale(frameWork);
    const float step = static_cast<float>(dt) * scale;
    m.ApplyPushes(step);
    // Box2D's continuous pass looks for every dynamic body's impact on static colliders, and it
    // rescans all contacts of the world after each impact it finds: after a blast, when hundreds
    // of bodies strike the ground within one step, that pass alone took most of a 2,000-body
    // frame. In such a crowd it is kept for the bullets only (see the header).
    const bool crowd = m.fastBodies >= crowdSize;
    m.world.SetContinuousPhysics(m.bulletInFlight || !crowd);
    // A stay goes only to components that override OnContactStay; with none alive (no hook
    // runs between the step and the gathering to add one) every delivery would be a no-op, and
    // walking each awake body's contacts to find them cost a seventh of a frame after a blast,
    // when the broad phase keeps hundreds of thousands of contacts.
    const bool gatherStays = runtime_.ContactStayHearers() > 0;
    m.listener.trackBegun = gatherStays;
    m.begunThisStep.clear();
    m.stepping = true;
    const double contactsBefore = m.world.GetContactCount();
    m.world.Step(step, velocityIterations, positionIterations);
    m.stepping = false;
    m.WriteBack(gatherStays);
    // Making a contact costs about twice as much as keeping one, so the contacts the step
    // added count twice.
    const double contacts = static_cast<double>(m.world.GetContactCount());
    const double contactWork = contacts + std::max(0.0, contacts - contactsBefore);
    m.lastWork = contactWork + static_cast<double>(m.watched.size());
    m.lastScale = scale;
    // A body's box is stretched anew only every few steps, so the work of one crowded step
    // swings from step to step; the estimate takes a peak at once and lets it go slowly.
    if (crowd)
        m.workPerFastBody = std::max(contactWork / (static_cast<double>(m.fastBodies) * scale),
                                     0.9 * m.workPerFastBody);
}

// Nearly all of a heavy step is Box2D's broad phase: it stretches each body's box four steps
// of its motion ahead, so in a crowd of blocks thrown at full speed every block pairs with
// dozens it will never touch (140,000 contacts for 2,000 blocks, of which 4,000 touch), and
// finding and checking those pairs costs tens of times the solver. Their number follows the
// distance a body covers in one step, so a step that would make more than one frame's work
// is made shorter instead: the world plays in slow motion, on the same paths. The work is
// predicted from the crowd (bodies already fast and those an effector is about to throw)
// times the contacts each fast body made in the latest crowded step, never from a clock.
float PhysicsWorld::Impl::StepScale(double budget) const {
    if (budget <= 0 || fastBodies < crowdSize) return 1;
    const double room = budget - static_cast<double>(watched.size());
    const double crowdWork = static_cast<double>(fastBodies) * workPerFastBody;
    if (crowdWork <= room) return 1;
    return static_cast<float>(std::clamp(room / crowdWork, double{slowestStep}, 1.0));
}

float PhysicsWorld::LastStepScale() const {
    return impl_->lastScale;
}

double PhysicsWorld::LastStepLoad() const {
    return frameWork > 0 ? impl_->lastWork / frameWork : 0;
}

void PhysicsWorld::AfterFixedStep() {
    // Hooks may query the world, which never adds contacts outside a step, but take the list
    // anyway so that nothing a hook does can disturb the loop.
    std::vector<GatheredContact> events;
    events.swap(impl_->contacts);
    for (const GatheredContact& g : events) impl_->Deliver(g);
    if (impl_->contacts.empty()) {
        events.clear();
        impl_->contacts.swap(events);  // keep the capacity for the next step
    }
}

void PhysicsWorld::OnObjectDestroyed(Object& object) {
    if (BodyEntry* e = impl_->Find(object)) impl_->Remove(e);
}

void PhysicsWorld::OnObjectDestroying(Object& object) {
    impl_->Watch(impl_->Find(object), false);
}

void PhysicsWorld::BodyWoken(b2Body& body) {
    if (current) current->impl_->Watch(EntryOf(&body));
}

void PhysicsWorld::ComponentAdded(Object& object) {
    impl_->dirty.emplace_back(&object);
}

void PhysicsWorld::ComponentRemoved(Rigidbody2D& body) {
    body.removed_ = true;
    body.body_ = nullptr;
    if (BodyEntry* e = impl_->Find(body.object()); e && e->rigidbody == &body)
        e->rigidbody = nullptr;
    impl_->dirty.emplace_back(&body.object());
}

void PhysicsWorld::ComponentRemoved(Collider2D& collider) {
    collider.removed_ = true;
    if (BodyEntry* e = impl_->Find(collider.object())) {
        auto& list = e->colliders;
        list.erase(std::remove(list.begin(), list.end(), &collider), list.end());
    }
    impl_->dirty.emplace_back(&collider.object());
}

void PhysicsWorld::EffectorAdded(RadialForceEffector& effector) {
    auto& list = impl_->effectors;
    if (std::find(list.begin(), list.end(), &effector) == list.end()) list.push_back(&effector);
}

void PhysicsWorld::EffectorRemoved(RadialForceEffector& effector) {
    auto& list = impl_->effectors;
    list.erase(std::remove(list.begin(), list.end(), &effector), list.end());
}

int PhysicsWorld::BodyCount() const {
    return impl_->world.GetBodyCount();
}

namespace {

struct OverlapQuery : b2QueryCallback {
    std::function<bool(b2Fixture&)> test;
    bool includeTriggers = true;
    std::uint32_t stamp = 0;
    std::vector<Object*> hits;
    bool ReportFixture(b2Fixture* fixture) override {
        if (!includeTriggers && fixture->IsSensor()) return true;
        BodyEntry* e = EntryOf(fixture->GetBody());
        if (e->stamp != stamp && test(*fixture)) {
            e->stamp = stamp;
            hits.push_back(e->object);
        }
        return true;
    }
};

}  // namespace

std::optional<RaycastHit> PhysicsWorld::Raycast(Vec2 origin, Vec2 direction, float distance,
                                                bool includeTriggers) {
    Vec2 unit = direction.Normalized();
    if (unit == Vec2{} || !(distance > 0)) return std::nullopt;
    impl_->Sync(static_cast<float>(Time::fixedDeltaTime));
    struct Closest : b2RayCastCallback {
        bool includeTriggers = true;
        std::optional<RaycastHit> hit;
        float fraction = 1;
        float ReportFixture(b2Fixture* f, const b2Vec2& p, const b2Vec2& n, float frac) override {
            if (!includeTriggers && f->IsSensor()) return -1;
            hit = RaycastHit{EntryOf(f->GetBody())->object, FromB2(p), FromB2(n), 0};
            fraction = frac;
            return frac;
        }
    } cb;
    cb.includeTriggers = includeTriggers;
    impl_->world.RayCast(&cb, ToB2(origin), ToB2(origin + unit * distance));
    if (cb.hit) cb.hit->distance = cb.fraction * distance;
    return cb.hit;
}

std::vector<Object*> PhysicsWorld::OverlapCircle(Vec2 center, float radius, bool includeTriggers) {
    if (!(radius >= 0)) return {};
    impl_->Sync(static_cast<float>(Time::fixedDeltaTime));
    b2CircleShape circle;
    circle.m_radius = radius;
    circle.m_p = ToB2(center);
    b2Transform identity;
    identity.SetIdentity();
    OverlapQuery q;
    q.includeTriggers = includeTriggers;
    q.stamp = ++impl_->stamp;
    q.test = [&](b2Fixture& f) {
        for (int i = 0; i < f.GetShape()->GetChildCount(); ++i)
            if (b2TestOverlap(f.GetShape(), i, &circle, 0, f.GetBody()->GetTransform(), identity))
                return true;
        return false;
    };
    b2AABB box;
    box.lowerBound = ToB2(center - Vec2{radius, radius});
    box.upperBound = ToB2(center + Vec2{radius, radius});
    impl_->world.QueryAABB(&q, box);
    return q.hits;
}

std::vector<Object*> PhysicsWorld::OverlapPoint(Vec2 point, bool includeTriggers) {
    impl_->Sync(static_cast<float>(Time::fixedDeltaTime));
    OverlapQuery q;
    q.includeTriggers = includeTriggers;
    q.stamp = ++impl_->stamp;
    q.test = [&](b2Fixture& f) { return f.TestPoint(ToB2(point)); };
    b2AABB box;
    box.lowerBound = ToB2(point - Vec2{0.001f, 0.001f});
    box.upperBound = ToB2(point + Vec2{0.001f, 0.001f});
    impl_->world.QueryAABB(&q, box);
    return q.hits;
}

}  // namespace engine
