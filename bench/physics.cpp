// The physics layer against raw Box2D, stepping the same scenes side by side: brick walls
// standing on the round ground under the radial pull (while awake and once asleep) and a
// collapsing heap. Each iteration is one 0.02 s physics step; the loop variant runs it as a
// whole frame of the Runtime, as the game does.
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/core/time.h"
#include "engine/physics/collider2d.h"
#include "engine/physics/physics_world.h"
#include "engine/physics/rigidbody2d.h"

namespace {

using engine::Vec2;

constexpr float kDt = static_cast<float>(engine::Time::fixedDeltaTime);
constexpr Vec2 kCenter{0, -250};
constexpr float kGroundRadius = 245;
constexpr Vec2 kBrick{1, 0.5f};
constexpr float kBrickMass = 1;
constexpr float kFriction = 0.4f;
constexpr float kAngularDrag = 0.05f;
// Steps after which a benchmark of "awake" scenes wakes everything again: Box2D lets a body
// sleep after half a second at rest, and the point is to measure the awake cost.
constexpr int kWakeEvery = 20;

struct Placement {
    Vec2 position;
    float degrees;
};

// A staggered brick wall built in rings on the ground circle, `columns` bricks wide, its
// bottom row resting on the top of the ground (y = -5).
std::vector<Placement> Wall(int count, int columns) {
    std::vector<Placement> out;
    for (int i = 0; i < count; ++i) {
        int row = i / columns, column = i % columns;
        float ring = kGroundRadius + kBrick.y * (row + 0.5f);
        float along = (column - columns / 2.0f + 0.5f + (row % 2) * 0.5f) * kBrick.x;
        float angle = along / ring;  // radians from the top of the circle
        out.push_back(
            {kCenter + Vec2{std::sin(angle), std::cos(angle)} * ring, -angle * engine::kRad2Deg});
    }
    return out;
}

// A loose, slightly tilted stack of bricks above the ground that falls into a heap.
std::vector<Placement> Heap(int count) {
    std::vector<Placement> out;
    const int columns = 40;
    unsigned seed = 12345;
    for (int i = 0; i < count; ++i) {
        seed = seed * 1103515245u + 12345u;
        float tilt = static_cast<float>((seed >> 16) % 21) - 10.0f;
        int row = i / columns, column = i % columns;
        out.push_back({{(column - columns / 2.0f) * 1.3f, -4.0f + row * 0.8f}, tilt});
    }
    return out;
}

class RawScene {
  public:
    explicit RawScene(const std::vector<Placement>& boxes) : world_(b2Vec2(0, 0)) {
        b2BodyDef groundDef;
        groundDef.position.Set(kCenter.x, kCenter.y);
        b2CircleShape circle;
        circle.m_radius = kGroundRadius;
        b2FixtureDef groundFixture;
        groundFixture.shape = &circle;
        groundFixture.friction = kFriction;
        world_.CreateBody(&groundDef)->CreateFixture(&groundFixture);

        b2PolygonShape box;
        box.SetAsBox(kBrick.x / 2, kBrick.y / 2);
        b2FixtureDef fixture;
        fixture.shape = &box;
        fixture.friction = kFriction;
        fixture.density = kBrickMass / (kBrick.x * kBrick.y);
        for (const Placement& p : boxes) {
            b2BodyDef def;
            def.type = b2_dynamicBody;
            def.position.Set(p.position.x, p.position.y);
            def.angle = p.degrees * engine::kDeg2Rad;
            def.angularDamping = kAngularDrag;
            b2Body* body = world_.CreateBody(&def);
            body->CreateFixture(&fixture);
            bodies_.push_back(body);
        }
    }
    void Step() {
        for (b2Body* b : bodies_) {
            if (!b->IsAwake()) continue;
            b2Vec2 d = b2Vec2(kCenter.x, kCenter.y) - b->GetPosition();
            d.Normalize();
            b->ApplyForceToCenter(1000 * b->GetMass() * kDt * d, false);
        }
        world_.Step(kDt, 8, 3);
    }
    void WakeAll() {
        for (b2Body* b : bodies_) b->SetAwake(true);
    }
    void SleepAll() {
        for (b2Body* b : bodies_) b->SetAwake(false);
    }
    int Awake() const {
        int n = 0;
        for (b2Body* b : bodies_) n += b->IsAwake();
        return n;
    }

  private:
    b2World world_;
    std::vector<b2Body*> bodies_;
};

// The game's pull towards the centre, as its gravity component does it: every step, a force of
// 1000 × mass × step towards the centre that does not wake a sleeping body (and is not worked
// out for one; both sides skip sleepers).
struct RadialPull : engine::Component {
    static constexpr bool kIdleWhileBodyRests = true;
    engine::Rigidbody2D* body = nullptr;
    void FixedUpdate() override {
        if (!body->IsAwake()) return;
        Vec2 d = (kCenter - transform().Position().xy()).Normalized();
        body->AddForce(d * (1000 * body->mass * kDt), engine::ForceMode::FORCE, false);
    }
};

class WrapperScene {
  public:
    // `loop`: each step is a whole frame of the Runtime's loop (of one fixed step's length), so
    // the pull runs as the game runs it, among every component's hooks.
    explicit WrapperScene(const std::vector<Placement>& boxes, bool loop) : WrapperScene(boxes) {
        loop_ = loop;
        for (RadialPull* p : pulls_) p->enabled = loop;
    }
    explicit WrapperScene(const std::vector<Placement>& boxes) {
        engine::Object* ground = runtime_.CreateObject("Ground");
        ground->transform().SetPosition({kCenter, 0});
        auto* circle = ground->AddComponent<engine::CircleCollider2D>();
        circle->radius = kGroundRadius;
        circle->friction = kFriction;
        for (const Placement& p : boxes) {
            engine::Object* o = runtime_.CreateObject("Brick");
            o->transform().SetPosition({p.position, 0});
            o->transform().SetRotation(p.degrees);
            auto* rb = o->AddComponent<engine::Rigidbody2D>();
            rb->mass = kBrickMass;
            rb->angularDrag = kAngularDrag;
            auto* box = o->AddComponent<engine::BoxCollider2D>();
            box->size = kBrick;
            box->friction = kFriction;
            auto* pull = o->AddComponent<RadialPull>();
            pull->body = rb;
            pulls_.push_back(pull);
            pull->enabled = false;  // stepped by hand unless the loop runs it, see Step
            bodies_.push_back(rb);
        }
    }
    // What the Runtime does in a fixed step, without the rest of the frame.
    void Step() {
        if (loop_) {
            runtime_.Frame(engine::Time::fixedDeltaTime);
            return;
        }
        for (RadialPull* p : pulls_) p->FixedUpdate();
        world_.FixedStep(engine::Time::fixedDeltaTime);
        world_.AfterFixedStep();
    }
    void WakeAll() {
        for (engine::Rigidbody2D* b : bodies_) b->WakeUp();
    }
    void SleepAll() {
        for (engine::Rigidbody2D* b : bodies_) b->Sleep();
        Step();  // the world writes the last poses of bodies that just went to sleep
    }
    int Awake() const {
        int n = 0;
        for (engine::Rigidbody2D* b : bodies_) n += b->IsAwake();
        return n;
    }

  private:
    engine::Runtime runtime_;
    engine::PhysicsWorld world_{runtime_};
    bool loop_ = false;
    std::vector<RadialPull*> pulls_;
    std::vector<engine::Rigidbody2D*> bodies_;
};

struct LoopScene : WrapperScene {
    explicit LoopScene(const std::vector<Placement>& boxes) : WrapperScene(boxes, true) {}
};

template <class Scene>
void StandingWall(benchmark::State& state, int count, int columns, bool asleep) {
    auto scene = std::make_unique<Scene>(Wall(count, columns));
    scene->Step();  // the wrapper builds its bodies in the first step
    if (asleep) {
        // Let it settle; a brick still rocking after a minute is put to sleep by hand, so that
        // both sides measure the same all-asleep world.
        for (int i = 0; i < 3000 && scene->Awake() > 0; ++i) scene->Step();
        state.counters["settledAwake"] = scene->Awake();
        scene->SleepAll();
    }
    int steps = 0;
    for (auto _ : state) {
        scene->Step();
        if (!asleep && ++steps % kWakeEvery == 0) {
            state.PauseTiming();
            scene->WakeAll();
            state.ResumeTiming();
        }
    }
    state.counters["awake"] = scene->Awake();
}

template <class Scene>
void CollapsingHeap(benchmark::State& state, int count) {
    // Each run of 100 steps (two seconds) watches a fresh heap fall and spread.
    std::unique_ptr<Scene> scene;
    int steps = 0;
    for (auto _ : state) {
        if (steps++ % 100 == 0) {
            state.PauseTiming();
            scene.reset();
            scene = std::make_unique<Scene>(Heap(count));
            scene->Step();
            state.ResumeTiming();
        }
        scene->Step();
    }
}

void Register() {
    struct Wall {
        const char* name;
        int count, columns;
    } walls[] = {{"400", 400, 20}, {"2000", 2000, 100}};
    for (const Wall& w : walls)
        for (bool asleep : {false, true}) {
            std::string suffix = std::string(w.name) + (asleep ? "/asleep" : "/awake");
            int count = w.count, columns = w.columns;
            benchmark::RegisterBenchmark(("Wall/raw/" + suffix).c_str(), [=](benchmark::State& s) {
                StandingWall<RawScene>(s, count, columns, asleep);
            })->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(
                ("Wall/wrapper/" + suffix).c_str(),
                [=](benchmark::State& s) { StandingWall<WrapperScene>(s, count, columns, asleep); })
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("Wall/loop/" + suffix).c_str(), [=](benchmark::State& s) {
                StandingWall<LoopScene>(s, count, columns, asleep);
            })->Unit(benchmark::kMillisecond);
        }
    benchmark::RegisterBenchmark("Heap/raw/2000",
                                 [](benchmark::State& s) { CollapsingHeap<RawScene>(s, 2000); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(300);
    benchmark::RegisterBenchmark("Heap/wrapper/2000",
                                 [](benchmark::State& s) { CollapsingHeap<WrapperScene>(s, 2000); })
        ->Unit(benchmark::kMillisecond)
        ->Iterations(300);
}

}  // namespace

int main(int argc, char** argv) {
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
