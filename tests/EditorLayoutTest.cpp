/*
 * Pins the panel's geometry in design points: how component coordinates scale back to them, where
 * thumbs, envelope points and keys lie, and which id answers at a point. Tests that need an editor
 * build their own EditorHarness, set parameters on its processor and then ask the editor what lies
 * where, so no state passes between tests. The EditorLayout functions and tables are also called
 * directly. Many checks come in pairs on either side of an edge, because a juce::Rectangle leaves
 * out its right and bottom edge.
 */
#include "support/EditorHarness.h"

#include <gtest/gtest.h>

#include <set>

using namespace EditorLayout;

namespace
{
// Takes the 0 to 1 value a host would send, not milliseconds or percent.
void setNormalised(TromboxelAudioProcessor& p, const char* id, float v)
{
    p.parameters.getParameter(id)->setValueNotifyingHost(v);
}
} // namespace

TEST(EditorLayout, ComponentPointsRoundToDesignPointsTiesToEven)
{
    struct Case
    {
        float scale;
        juce::Point<int> component, design;
    };
    // The scale divides: 401 / 2 = 200.5 goes down to 200 but 403 / 2 = 201.5 goes up to 202, both
    // to the even neighbour. At 3.0 nothing ties: 4 / 3 goes to 1 and 5 / 3 to 2.
    const Case cases[] = {
        {2.0f, {401, 301}, {200, 150}}, {2.0f, {403, 303}, {202, 152}}, {1.0f, {17, 23}, {17, 23}},
        {0.5f, {100, 50}, {200, 100}},  {3.0f, {4, 5}, {1, 2}},         {3.0f, {299, 301}, {100, 100}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toDesign(c.component, c.scale), c.design) << c.component.toString() << " at " << c.scale;
}

TEST(EditorLayout, ThumbsAndHitAreasFollowTheValue)
{
    EditorHarness h;
    auto& ed = h.editor();
    // The indices matter: controlAt answers a fader with its place in this table, so 0 and 23
    // below are these two. Reordering the table breaks the numbers here.
    const auto& attack = faders[0];
    const auto& glide = faders[23];

    // Normalised 0.5 puts the attack thumb at 171.5, which rounds to 172.
    setNormalised(h.processor(), ParamIds::attack, 0.5f);
    EXPECT_EQ(thumbPosition(attack, 0.5f), 172);
    EXPECT_EQ(thumbOrigin(attack, 0.5f), juce::Point<int>(193, 167));
    for (int x : {191, 198, 205})
        for (int y : {121, 172, 221})
            EXPECT_EQ(ed.controlAt({x, y}), 0) << x << "," << y;
    // One point outside each edge. The checks ask only that attack does not answer, since a
    // neighbour may.
    EXPECT_NE(ed.controlAt({190, 172}), 0);
    EXPECT_NE(ed.controlAt({206, 172}), 0);
    EXPECT_NE(ed.controlAt({198, 120}), 0);
    EXPECT_NE(ed.controlAt({198, 222}), 0);

    // At the top the thumb reaches one point above the track's area.
    setNormalised(h.processor(), ParamIds::attack, 1.0f);
    // The same point was refused at 0.5. The area now starts at 120 and, being 102 tall, still
    // ends at 221.
    EXPECT_EQ(ed.controlAt({198, 120}), 0);
    EXPECT_EQ(faderHitArea(attack, 1.0f), juce::Rectangle<int>(191, 120, 15, 102));

    // The horizontal glide fader: its hit area slides with the thumb.
    EXPECT_EQ(faderHitArea(glide, 0.0f), juce::Rectangle<int>(110, 207, 63, 15));
    // The area moves 2 points over the whole range while the thumb moves 47, from 112 to 159. With
    // a width of 63 it covers x 110 to 172 at 0 and 112 to 174 at 1, which gives the edge points
    // tried below.
    EXPECT_EQ(faderHitArea(glide, 1.0f), juce::Rectangle<int>(112, 207, 63, 15));
    EXPECT_EQ(thumbOrigin(glide, 0.0f), juce::Point<int>(112, 209));
    EXPECT_EQ(thumbOrigin(glide, 1.0f), juce::Point<int>(159, 209));
    setNormalised(h.processor(), ParamIds::glide, 0.0f);
    EXPECT_EQ(ed.controlAt({110, 214}), 23);
    EXPECT_EQ(ed.controlAt({172, 221}), 23);
    EXPECT_NE(ed.controlAt({173, 214}), 23);
    setNormalised(h.processor(), ParamIds::glide, 1.0f);
    EXPECT_EQ(ed.controlAt({174, 207}), 23);
    EXPECT_NE(ed.controlAt({111, 214}), 23);
}

TEST(EditorLayout, EnvelopePointsAtTheEndsOfTheirRanges)
{
    EditorHarness h;
    auto& ed = h.editor();
    // The slots are start x and y, attack x and y, decay x, sustain y, the x where sustain ends
    // and the release x. Each x builds on the one before: at 1 that is 3 + 34 = 37, + 36 = 73, +
    // 20 = 93, + 36 = 129. The sustain stretch is 20 at both ends; y shrinks as the level rises.
    for (const auto& [value, expected] : {std::pair{0.0f, std::array<int, 8>{3, 71, 7, 4, 11, 69, 31, 35}},
                                          std::pair{1.0f, std::array<int, 8>{3, 71, 37, 4, 73, 4, 93, 129}}})
    {
        for (const char* id : {ParamIds::attack, ParamIds::decay, ParamIds::sustain, ParamIds::release})
            setNormalised(h.processor(), id, value);
        std::array<int, 8> got{};
        ed.getEnvPoints(got[0], got[1], got[2], got[3], got[4], got[5], got[6], got[7]);
        EXPECT_EQ(got, expected) << "all at " << value;
    }
}

TEST(EditorLayout, EnvelopeScreenShadowsEveryOtherControl)
{
    EditorHarness h;
    auto& ed = h.editor();
    // All four at 0 crowd the points into the left corner at known places: attack (7, 4), decay
    // (11, 69), sustain ending at x 31 and release at x 35.
    for (const char* id : {ParamIds::attack, ParamIds::decay, ParamIds::sustain, ParamIds::release})
        setNormalised(h.processor(), id, 0.0f);

    const auto screen = geo::envScreen;
    const std::set<int> allowed{Control::none,      Control::infinity, Control::tuner,
                                Control::envAttack, Control::envDecay, Control::envSustain,
                                Control::envRelease};
    // ASSERT stops at the first wrong point, where EXPECT could report thousands.
    for (int y = screen.getY(); y < screen.getBottom(); ++y)
        for (int x = screen.getX(); x < screen.getRight(); ++x)
            ASSERT_TRUE(allowed.count(ed.controlAt({x, y})) == 1) << x << "," << y;

    // Each point answers within 4 points either way, the glyph where no point is near.
    const auto at = [&](int x, int y) { return ed.controlAt(screen.getPosition() + juce::Point<int>(x, y)); };
    EXPECT_EQ(at(7, 4), Control::envAttack);
    EXPECT_EQ(at(11, 73), Control::envDecay); // (11, 69) plus 4 down
    // This is 4 right of the sustain point but also in the release point's column, so it pins that
    // sustain is matched first. One step past the reach, x 40 answers nothing.
    EXPECT_EQ(at(35, 69), Control::envSustain);
    EXPECT_EQ(at(39, 67), Control::envRelease);
    EXPECT_EQ(at(40, 71), Control::none);
    EXPECT_EQ(ed.controlAt(rInfGlyph.getCentre()), Control::infinity);
}

TEST(EditorLayout, KeysAreHitOnTheirDrawnShapes)
{
    struct Case
    {
        juce::Point<int> p;
        int note;
    };
    // Black key 37 covers x 41 to 52 and y 448 to 479 and lies over its white neighbours: (46,
    // 470) is 37, while (46, 480), just below it, is 38. A note of -1 means no key, as at y 499,
    // one past the bottom.
    const Case cases[] = {
        {{27, 460}, 36}, {{46, 470}, 37},  {{46, 480}, 38},  {{585, 490}, 83}, {{25, 460}, -1},
        {{45, 490}, 36}, {{46, 490}, 38},  {{41, 448}, 37},  {{40, 448}, 36},  {{52, 479}, 37},
        {{53, 479}, 38}, {{586, 470}, -1}, {{300, 499}, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(keyboardNoteAt(c.p), c.note) << c.p.toString();

    EXPECT_EQ(noteRect(36), juce::Rectangle<int>(27, 448, 19, 51));
    EXPECT_EQ(noteRect(37), juce::Rectangle<int>(41, 448, 12, 32));
    EXPECT_EQ(noteRect(83), juce::Rectangle<int>(567, 448, 19, 51));

    // Every key's own rectangle answers with that key.
    for (int note = lowestNote; note < lowestNote + numKeys; ++note)
        EXPECT_EQ(keyboardNoteAt(noteRect(note).getCentre()), note);
}

TEST(EditorLayout, SaveIconIsAControlOnlyWhileAChangeIsUnsaved)
{
    EditorHarness h;
    auto& ed = h.editor();
    const auto icon = rSaveIcon.getCentre();

    h.processor().presetModified.store(false);
    EXPECT_EQ(ed.controlAt(icon), Control::none);
    h.processor().presetModified.store(true);
    EXPECT_EQ(ed.controlAt(icon), Control::saveIcon);

    EXPECT_EQ(ed.controlAt({600, 460}), Control::logo);
    EXPECT_EQ(ed.controlAt({679, 488}), Control::logo);
    // The logo's right edge is exclusive: 679 is its last column.
    EXPECT_EQ(ed.controlAt({680, 488}), Control::none);
}

TEST(EditorLayout, EveryControlRectangleAnswersWithItsId)
{
    EditorHarness h;
    auto& ed = h.editor();
    // Without an unsaved change the save icon's row in the table would answer none.
    h.processor().presetModified.store(true);

    const std::pair<juce::Rectangle<int>, int> controls[] = {
        {rMono, Control::mono},
        {rPoly.withTrimmedLeft(3), Control::poly}, // MONO comes first where the two touch
        {rFlange, Control::flange},
        {rDouble.withTrimmedLeft(2), Control::doubler},
        {rVelocity, Control::velocity},
        {rSyncDl, Control::syncDelay},
        {rSyncWb, Control::syncWobble},
        {rPresets, Control::presets},
        {rArrowUp, Control::arrowUp},
        {rArrowDown, Control::arrowDown},
        {rSaveIcon, Control::saveIcon},
        {rTuneMinus, Control::tuneMinus},
        {rTunePlus, Control::tunePlus},
        {rAllFx, Control::allFx},
        {rSmash, Control::smash},
    };
    for (const auto& [r, id] : controls)
        EXPECT_EQ(ed.controlAt(r.getCentre()), id) << r.toString();
    // Power switches have no ids of their own in the table: each is firstPower plus its index, so
    // the order of powers is part of the contract.
    for (size_t i = 0; i < powers.size(); ++i)
        EXPECT_EQ(ed.controlAt(powers[i].r.getCentre()), Control::firstPower + (int)i);
    EXPECT_EQ(ed.controlAt({300, 490}), Control::keyboard);
    EXPECT_EQ(ed.controlAt({5, 5}), Control::none);
}

TEST(EditorLayout, ParamFindsEveryTableIdAndNothingElse)
{
    EditorHarness h;
    for (const auto& f : faders)
        EXPECT_NE(h.editor().param(f.id), nullptr) << f.id;
    for (const auto& p : powers)
        EXPECT_NE(h.editor().param(p.id), nullptr) << p.id;
    // An unknown id gives a null pointer, so the checks above do catch a misspelt id in either
    // table.
    EXPECT_EQ(h.editor().param("noSuchParameter"), nullptr);
}
