/*
 * Checks the USEFUL helpers: typed loading and saving in the settings store, 2D vector and angle
 * arithmetic, truncating decimals, shuffling, reparenting, the pointer's world position, and
 * resizing, saving and loading pictures. Two fixtures point process-wide engine state, the
 * settings store and the data directory, at a temporary folder before a test body runs. The
 * shuffle tests share the engine's random generator and seed it again before each sequence they
 * compare. Rules with many edge cases are written as tables of input and expected result, run in a
 * loop.
 */
#include "support/useful.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

#include "engine/core/object.h"
#include "engine/core/runtime.h"
#include "engine/input/input.h"
#include "engine/platform/data_directory.h"
#include "engine/platform/device.h"
#include "engine/platform/files.h"
#include "engine/platform/png.h"
#include "engine/platform/settings.h"
#include "engine/render/camera.h"
#include "testsupport/temp_folder.h"

namespace {

using engine::Vec2;

// Tests act through the helpers and then look at the raw store with Store(), which shows the exact
// key and text that were written.
class StoreTest : public ::testing::Test {
  protected:
    // Members are constructed before the constructor body runs, so the folder already exists when
    // the store is opened in it.
    StoreTest() { engine::Settings::Open(folder / "settings.txt"); }
    engine::Settings& Store() { return engine::Settings::Instance(); }

    testsupport::TempFolder folder;
};

TEST_F(StoreTest, KeysAreUpperCasedAsciiOnly) {
    EXPECT_EQ(USEFUL::StoreKey("isMuted"), "ISMUTED");
    EXPECT_EQ(USEFUL::StoreKey("gravity_factor2"), "GRAVITY_FACTOR2");
    // Bytes outside ASCII (here the UTF-8 of a dotless i and of a sharp s) pass unchanged.
    EXPECT_EQ(USEFUL::StoreKey("\xc4\xb1z\xc3\x9f"), "\xc4\xb1Z\xc3\x9f");
}

// Saving under "isMuted" writes the key ISMUTED only. Loading converts the name in the same way,
// which is why both spellings find the value while the raw store has no entry under the mixed-case
// one.
TEST_F(StoreTest, BooleanIsStoredAsTextAndReadThroughEitherSpelling) {
    USEFUL::SaveValue("isMuted", true);
    EXPECT_EQ(Store().GetString("ISMUTED"), "True");
    EXPECT_FALSE(Store().Has("isMuted"));
    EXPECT_TRUE(USEFUL::LoadBoolValue("ISMUTED", false));
    EXPECT_TRUE(USEFUL::LoadBoolValue("isMuted", false));
    USEFUL::SaveValue("isMuted", false);
    EXPECT_EQ(Store().GetString("ISMUTED"), "False");
}

// Case and surrounding whitespace are ignored, but the remaining text must be exactly true or
// false; anything else gives the caller's default.
TEST_F(StoreTest, StoredBooleanTexts) {
    struct Case {
        const char* text;
        bool defaultValue;
        bool expected;
    };
    // Rows with a readable boolean pass the opposite as default, so falling back cannot look like
    // success. "yes" appears with both defaults to show that the default itself comes back, not a
    // fixed value.
    const Case cases[] = {
        {"True", false, true},  {"true", false, true},  {" TRUE \n", false, true},
        {"False", true, false}, {"fAlSe", true, false}, {"\tfalse", true, false},
        {"yes", true, true},    {"yes", false, false},  {"", true, true},
        {"1", false, false},    {"Tru e", true, true},  {"TrueFalse", false, false},
    };
    for (const Case& c : cases) {
        Store().SetString("FLAG", c.text);
        EXPECT_EQ(USEFUL::LoadBoolValue("flag", c.defaultValue), c.expected)
            << '"' << c.text << '"';
    }
}

// A bad text is reported on stderr with both key and value, and reading does not repair or remove
// it.
TEST_F(StoreTest, MalformedBooleanIsLoggedAndLeftInTheStore) {
    Store().SetString("FLAG", "maybe");
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(USEFUL::LoadBoolValue("flag", true));
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("FLAG"), std::string::npos) << log;
    EXPECT_NE(log.find("maybe"), std::string::npos) << log;
    EXPECT_EQ(Store().GetString("FLAG"), "maybe");

    // An integer entry is not converted to a boolean: the stored 1 would suggest true, yet the
    // default false is returned.
    Store().SetInt("NUMBER", 1);
    EXPECT_FALSE(USEFUL::LoadBoolValue("number", false));
}

TEST_F(StoreTest, TypedValuesRoundTripAndAbsentKeysGiveTheDefault) {
    EXPECT_EQ(USEFUL::LoadStringValue("name", "none"), "none");
    EXPECT_EQ(USEFUL::LoadFloatValue("factor", 1.5f), 1.5f);
    EXPECT_EQ(USEFUL::LoadIntValue("count", -7), -7);
    EXPECT_TRUE(USEFUL::LoadBoolValue("flag", true));
    EXPECT_EQ(USEFUL::LoadLongValue("long", 42), 42);
    EXPECT_FALSE(USEFUL::IsSaved("name"));

    // In C++ a pointer converts to bool by a standard conversion, which outranks the user-defined
    // one to std::string. Overloads for those two types alone would therefore pick the boolean
    // here.
    USEFUL::SaveValue("name", "Tower");  // a literal must not turn into a boolean
    USEFUL::SaveValue("factor", 0.1f);
    USEFUL::SaveValue("count", std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(Store().GetString("NAME"), "Tower");
    EXPECT_EQ(USEFUL::LoadStringValue("Name", ""), "Tower");
    // Compared exactly on purpose: 0.1 has no finite binary form, so any rounding on the way
    // through the store would show.
    EXPECT_EQ(USEFUL::LoadFloatValue("FACTOR", 0), 0.1f);
    EXPECT_EQ(USEFUL::LoadIntValue("count", 0), std::numeric_limits<std::int32_t>::min());
    EXPECT_TRUE(USEFUL::IsSaved("nAmE"));
    // A value of another kind is not the asked value.
    EXPECT_EQ(USEFUL::LoadIntValue("factor", 3), 3);
}

TEST_F(StoreTest, LongValueTruncatesTheStoredFloat) {
    struct Case {
        float stored;
        std::int64_t expected;
    };
    // Converting a float outside the 64-bit range, or NaN, to an integer is undefined in C++. The
    // helper must catch these first: 1e30 and -1e30 become the nearest limit, and NaN gives the
    // default 5.
    const Case cases[] = {
        {1234.9f, 1234},
        {-1234.9f, -1234},
        {0.99f, 0},
        {1e30f, std::numeric_limits<std::int64_t>::max()},
        {-1e30f, std::numeric_limits<std::int64_t>::min()},
        {std::nanf(""), 5},
    };
    for (const Case& c : cases) {
        Store().SetFloat("LONG", c.stored);
        EXPECT_EQ(USEFUL::LoadLongValue("long", 5), c.expected) << c.stored;
    }
}

// The tolerance absorbs the rounding of sines, cosines and square roots, and a NaN component still
// fails.
void ExpectNear(Vec2 actual, Vec2 expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
}

// A vector longer than the limit is scaled down with its direction kept: (3, 4) has length 5, so
// limit 2.5 halves it to (1.5, 2). Shorter ones are not stretched, and the zero vector must not
// end in a division by zero.
TEST(UsefulVectors, LimitVector2) {
    struct Case {
        Vec2 vector;
        float limit;
        Vec2 expected;
    };
    const Case cases[] = {
        {{3, 4}, 2.5f, {1.5f, 2}}, {{3, 4}, 5, {3, 4}}, {{3, 4}, 6, {3, 4}},
        {{0, 0}, 0, {0, 0}},       {{0, 0}, 3, {0, 0}}, {{-30, 40}, 10, {-6, 8}},
    };
    for (const Case& c : cases) ExpectNear(USEFUL::LimitVector2(c.vector, c.limit), c.expected);
}

// GetAngle measures from the second point to the first, and Angle2Vector returns the negated
// direction. From (0, -250) to (0, 10) the angle is pi/2, which becomes (0, -1), back towards the
// centre. Vector2Angle does not negate, so it is no inverse: angle 0 gives (-1, 0), whose angle is
// pi.
TEST(UsefulVectors, AnglesPointFromTheTargetAndVectorsBackToIt) {
    const Vec2 centre{0, -250};
    ExpectNear(USEFUL::Angle2Vector(USEFUL::GetAngle({0, 10}, centre)), {0, -1});
    ExpectNear(USEFUL::Angle2Vector(USEFUL::GetAngle({0, 0}, centre)), {0, -1});
    ExpectNear(USEFUL::Angle2Vector(USEFUL::GetAngle({-250, -250}, centre)), {1, 0});
    EXPECT_FLOAT_EQ(USEFUL::GetAngle({0, 10}, centre), engine::kPi / 2);
    EXPECT_EQ(USEFUL::GetAngle({3, 3}, {3, 3}), 0.0f);
    ExpectNear(USEFUL::Angle2Vector(0), {-1, 0});
    EXPECT_FLOAT_EQ(USEFUL::Vector2Angle({-1, 0}), engine::kPi);
}

// The value is scaled by a power of ten, cut to an integer and scaled back: 0.999 with two digits
// becomes 99.9, then 99, then 0.99. The integer saturates at 32 bits, so 1e12 with two digits ends
// at 2147483647 / 100.
TEST(UsefulRound, TruncatesTowardZero) {
    struct Case {
        float value;
        int digits;
        float expected;
    };
    const Case cases[] = {
        {12.345f, 0, 12}, {2.5f, 1, 2.5f}, {0.999f, 2, 0.99f},       {-1.239f, 2, -1.23f},
        {-0.5f, 0, 0},    {7, 3, 7},       {1e12f, 2, 21474836.47f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(USEFUL::Round(c.value, c.digits), c.expected) << c.value << " " << c.digits;
}

// The draws the shuffle makes, seen as the difference it leaves in the shared generator.
std::vector<int> NextDraws() {
    std::vector<int> draws;
    // Four draws from a range this wide make it very unlikely that a shifted sequence matches by
    // chance.
    for (int i = 0; i < 4; ++i) draws.push_back(engine::Device::RandomInt(0, 1000000));
    return draws;
}

// After the same seed, a single number consumed by the shuffle would shift the following draws
// away from the untouched ones. The address check shows that the caller's own array is returned,
// not a copy.
TEST(UsefulShuffle, ArraysOfFewerThanTwoDrawNothing) {
    engine::Device::Seed(7);
    const std::vector<int> untouched = NextDraws();

    for (std::vector<int> array : {std::vector<int>{}, std::vector<int>{9}}) {
        const std::vector<int> before = array;
        engine::Device::Seed(7);
        std::vector<int>& result = USEFUL::ShuffleArray(array);
        EXPECT_EQ(&result, &array);
        EXPECT_EQ(array, before);
        EXPECT_EQ(NextDraws(), untouched);
    }
}

TEST(UsefulShuffle, IsAPermutationDrawnFromTheEnd) {
    std::vector<int> array(10);
    std::iota(array.begin(), array.end(), 0);

    engine::Device::Seed(11);
    std::vector<int> expected = array;
    // The upper bound is exclusive, so with n = 10 the index is 0 to 9 and may name the last
    // element itself. The order of draws is part of the contract: another valid shuffle would fail
    // here.
    for (std::size_t n = expected.size(); n > 1; --n)
        std::swap(expected[engine::Device::RandomInt(0, static_cast<int>(n))], expected[n - 1]);

    engine::Device::Seed(11);
    USEFUL::ShuffleArray(array);
    EXPECT_EQ(array, expected);
}

// The child's world position (3, 4, 1) times the parent's scale 2 gives (6, 8, 2), which is again
// a world position. The parent stands at x = 10 to expose a mix-up: taken as local, x would come
// out as 10 + 2 * 6 = 22.
TEST(UsefulObjects, SetParentPositionScalesTheWorldPosition) {
    engine::Runtime runtime;
    engine::Object* parent = runtime.CreateObject("Bar");
    parent->transform().SetLocalPosition({10, 0, 0});
    parent->transform().SetLocalScale({2, 2});
    engine::Object* child = runtime.CreateObject("Entry");
    child->transform().SetPosition({3, 4, 1});

    engine::Vec3 result = USEFUL::SetParentPosition(*child, *parent);
    EXPECT_EQ(child->transform().Parent(), parent);
    EXPECT_EQ(result, engine::Vec3(6, 8, 2));
    engine::Vec3 world = child->transform().Position();
    EXPECT_NEAR(world.x, 6, 1e-5f);
    EXPECT_NEAR(world.y, 8, 1e-5f);
}

TEST(UsefulPointer, MousePositionIsTheMainCamerasWorldPoint) {
    engine::Runtime runtime;
    // With no main camera there is nothing to convert with, and the zero vector is returned.
    EXPECT_EQ(USEFUL::GetMousePosition(), engine::Vec3());

    engine::Object* holder = runtime.CreateObject("Main Camera");
    holder->tag = "MainCamera";
    holder->transform().SetPosition({2, 3, -10});
    auto* camera = holder->AddComponent<engine::Camera>();
    camera->orthographicSize = 5;
    engine::Input::State state;
    state.screenSize = {1920, 1080};
    // Orthographic size 5 is half the visible height, so 1080 pixels span 10 units. The pointer is
    // one unit right of and two below the screen centre, hence (2 + 1, 3 - 2) = (3, 1).
    state.pointerPosition = {960 + 108, 540 - 216};  // 108 pixels are one unit at this size
    engine::Input::SetState(state);

    engine::Vec3 world = USEFUL::GetMousePosition();
    EXPECT_NEAR(world.x, 3, 1e-4f);
    EXPECT_NEAR(world.y, 1, 1e-4f);
    EXPECT_EQ(world.z, 0);
}

// Red and green hold the pixel's own column and row, so a resized picture reveals where its pixels
// came from. Sides must not exceed 256, or the byte casts wrap and positions repeat.
engine::Image Gradient(int width, int height) {
    engine::Image image(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* p = image.Pixel(x, y);
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = 7;
            p[3] = 255;
        }
    return image;
}

TEST(UsefulImages, ResizeCoversTheWholeSource) {
    auto source = engine::Texture::Create(Gradient(200, 130));
    auto thumbnail = USEFUL::Resize(*source, 100, 65);
    ASSERT_NE(thumbnail, nullptr);
    EXPECT_EQ(thumbnail->Width(), 100);
    EXPECT_EQ(thumbnail->Height(), 65);
    EXPECT_EQ(source->filterMode, engine::FilterMode::POINT);
    const engine::Image& image = thumbnail->GetImage();
    // Every target pixel takes one source pixel of its own 2 x 2 cell, so the corners of the
    // thumbnail show the corners of the source and nothing is cut off.
    for (int y = 0; y < 65; ++y)
        for (int x = 0; x < 100; ++x) {
            // Target column 99 may show source column 198 or 199; integer division by two accepts
            // either.
            const std::uint8_t* p = image.Pixel(x, y);
            ASSERT_EQ(p[0] / 2, x);
            ASSERT_EQ(p[1] / 2, y);
            ASSERT_EQ(p[2], 7);
        }
}

// Doubling 2 x 1 repeats source pixels without blending: columns 0 and 1 show source column 0,
// columns 2 and 3 show column 1. A zero width gives an empty image.
TEST(UsefulImages, ResizeUpAndToNothing) {
    engine::Image up = USEFUL::ResizeImage(Gradient(2, 1), 4, 2);
    EXPECT_EQ(up.Pixel(0, 0)[0], 0);
    EXPECT_EQ(up.Pixel(1, 1)[0], 0);
    EXPECT_EQ(up.Pixel(2, 0)[0], 1);
    EXPECT_EQ(up.Pixel(3, 1)[0], 1);
    EXPECT_TRUE(USEFUL::ResizeImage(Gradient(2, 1), 0, 5).Empty());
}

class ImageFileTest : public ::testing::Test {
  protected:
    // SaveTextureToFile takes only a bare name, so the target folder has to be set globally;
    // LoadPNG is given a full path.
    ImageFileTest() { engine::DataDirectory::Set(folder.Path()); }
    testsupport::TempFolder folder;
};

TEST_F(ImageFileTest, SavedTextureLoadsBack) {
    engine::Texture texture(Gradient(5, 3));
    ASSERT_TRUE(USEFUL::SaveTextureToFile(texture, "Icon").Ok());
    auto loaded = USEFUL::LoadPNG((folder / "Icon.png").string());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->GetImage().rgba, texture.GetImage().rgba);

    // Saving again replaces the file.
    engine::Texture other(Gradient(2, 2));
    ASSERT_TRUE(USEFUL::SaveTextureToFile(other, "Icon").Ok());
    // The width changes from 5 to 2, which proves that the second save took the place of the
    // first.
    EXPECT_EQ(USEFUL::LoadPNG((folder / "Icon.png").string())->Width(), 2);
}

TEST_F(ImageFileTest, NamesThatLeaveTheDataDirectoryAreRefused) {
    engine::Texture texture(Gradient(2, 2));
    for (const char* name : {"../escape", "a/b", "c\\d"}) {
        EXPECT_FALSE(USEFUL::SaveTextureToFile(texture, name).Ok()) << name;
    }
    // A failed result alone would not show that nothing was written, so the place "../escape"
    // leads to is checked too.
    EXPECT_FALSE(std::filesystem::exists(folder.Path().parent_path() / "escape.png"));
}

TEST_F(ImageFileTest, MissingOrBrokenFilesGiveNoTexture) {
    EXPECT_EQ(USEFUL::LoadPNG((folder / "absent.png").string()), nullptr);
    // The file begins with the correct eight-byte PNG signature followed by junk, so a check of
    // the signature alone would accept it.
    ASSERT_TRUE(
        engine::WriteFileAtomic(folder / "broken.png", std::string("\x89PNG\r\n\x1a\nxx")).Ok());
    EXPECT_EQ(USEFUL::LoadPNG((folder / "broken.png").string()), nullptr);
}

}  // namespace
