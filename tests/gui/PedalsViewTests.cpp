// The pedals page on a real, prepared processor inside the real editor, as a
// guitarist plays it: knobs dragged at their places, footswitches and LEDs
// clicked, a footswitch held down, RAIJU's mode switch clicked with either
// button, and the host moving every control; then the board picture under the
// invisible controls, and the page without any pictures at all.
//
// Places are design coordinates of the page (992 x 576); the editor shows the
// page at y = 144.

#include "EditorTestSupport.h"

#include "editor/QorvaneAudioProcessorEditor.h"
#include "parameters/ParameterTable.h"
#include "processor/EmbeddedResources.h"
#include "processor/QorvaneAudioProcessor.h"
#include "views/PedalsView.h"

#include <cmath>
#include <thread>

namespace
{
    using EditorTest::EditorPtr;
    using EditorTest::HostLog;

    constexpr int pageTop = 144;

    // The slider's drag law: 500 px of vertical travel for the whole range,
    // upwards to raise the value.
    constexpr float pixelsForFullRange = 500.0f;

    const GuiTest::Mouse rightButton { {}, juce::ModifierKeys::rightButtonModifier };

    //==============================================================================
    // One row per knob: its parameter, its top left corner on the page, and a
    // vertical drag (positive = upwards) with the normalised change it makes.
    struct KnobRow
    {
        Param parameter;
        int x, y;
        float dragUp;
    };

    const KnobRow knobRows[] = {
        { Param::compPedalCompression, 80,  128, 100.0f },
        { Param::compPedalOutput,      176, 128, -150.0f },
        { Param::overdrivePedalDrive,  400, 80,  200.0f },
        { Param::overdrivePedalTone,   400, 192, -100.0f },
        { Param::overdrivePedalVolume, 512, 80,  50.0f },
        { Param::overdrivePedalBite,   512, 192, 300.0f },   // runs into the top of the range
        { Param::qorDriveDb,           720, 80,  -100.0f },
        { Param::qorAmount,            848, 80,  125.0f },
        { Param::qorFreq,              784, 160, -200.0f },
    };

    constexpr int knobSize = 81;

    juce::Rectangle<int> knobBounds (const KnobRow& row) { return { row.x, row.y, knobSize, knobSize }; }

    // One row per pedal: its on switch, its footswitch, its LED and where the
    // pressed footswitch shows.
    struct PedalRow
    {
        const char* name;
        Param power;
        juce::Rectangle<int> footswitch, led, pressed;
    };

    const PedalRow pedalRows[] = {
        { "KAMI",  Param::dynaCompMode, { 144, 240, 48, 48 }, { 88, 400, 56, 64 },  { 144, 240, 48, 48 } },
        { "RAIJU", Param::tsDriveMode,  { 480, 384, 48, 48 }, { 464, 152, 64, 64 }, { 480, 384, 48, 48 } },
        { "SHI",   Param::qorOn,        { 792, 304, 64, 64 }, { 784, 256, 80, 80 }, { 800, 320, 48, 48 } },
    };

    const juce::Rectangle<int> modeSwitch { 472, 304, 48, 48 };

    juce::String idOf (Param p) { return ParameterSpec::idOf (p); }

    juce::Point<float> centreOf (juce::Rectangle<int> r) { return r.toFloat().getCentre(); }

    using GuiTest::brightness;

    using GuiTest::differingPixels;

    using GuiTest::brightnessSpread;

    // The normalised value a drag lands on: the start moved by the drag's share
    // of the range, kept in range and snapped to the parameter's steps.
    float expectedAfterDrag (const juce::RangedAudioParameter& p, float start, float dragUp)
    {
        const auto& range = p.getNormalisableRange();
        const auto moved = juce::jlimit (0.0f, 1.0f, start + dragUp / pixelsForFullRange);
        return range.convertTo0to1 (range.snapToLegalValue (range.convertFrom0to1 (moved)));
    }

    void dragUpwards (juce::Component& c, juce::Point<float> from, float up)
    {
        GuiTest::mouseDown (c, from);

        for (int step = 1; step <= 4; ++step)
            GuiTest::mouseDrag (c, from.translated (0.0f, -up * (float) step / 4.0f));

        GuiTest::mouseUp (c, from.translated (0.0f, -up));
    }

    void setFromHost (juce::RangedAudioParameter& p, float normalised)
    {
        p.beginChangeGesture();
        p.setValueNotifyingHost (normalised);
        p.endChangeGesture();
    }
}

//==============================================================================
class PedalsViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = EditorTest::makePreparedProcessor();
        editor = EditorTest::showEditor (*processor);
        ASSERT_NE (editor, nullptr);
        editor->grabKeyboardFocus();
        GuiTest::pump (40);

        // The pedals tab, as a user picks it.
        GuiTest::click (*editor, { 360.0f, 56.0f });
        GuiTest::pump (20);
        ASSERT_EQ (editor->getCurrentTab(), 0);

        view = dynamic_cast<PedalsView*> (editor->getPage (0));
        ASSERT_NE (view, nullptr);
        ASSERT_TRUE (view->isShowing());
    }

    void TearDown() override { EditorTest::closeAsHost (editor, processor); }

    juce::RangedAudioParameter& param (Param p)
    {
        return *processor->getValueTreeState().getParameter (idOf (p));
    }

    // A point of the page in the editor's coordinates.
    static juce::Point<float> onEditor (juce::Point<float> pagePoint)
    {
        return pagePoint.translated (0.0f, (float) pageTop);
    }

    juce::Image pagePicture()
    {
        GuiTest::pump (20);
        return GuiTest::snapshot (*view);
    }

    std::unique_ptr<QorvaneAudioProcessor> processor;
    EditorPtr editor;
    PedalsView* view = nullptr;
};

//==============================================================================
TEST_F (PedalsViewTest, EveryKnobSitsAtItsPlaceAndADragMovesItsOwnParameterInOneGesture)
{
    for (const auto& row : knobRows)
    {
        SCOPED_TRACE (idOf (row.parameter));
        auto& p = param (row.parameter);
        const auto centre = centreOf (knobBounds (row));

        auto* knob = dynamic_cast<juce::Slider*> (view->getComponentAt (centre.roundToInt()));
        ASSERT_NE (knob, nullptr);
        EXPECT_EQ (knob->getBounds(), knobBounds (row));

        const auto start = p.getValue();
        HostLog log (p);
        dragUpwards (*editor, onEditor (centre), row.dragUp);

        EXPECT_NEAR (p.getValue(), expectedAfterDrag (p, start, row.dragUp), 0.002f);
        EXPECT_EQ (log.begins.load(), 1);
        EXPECT_EQ (log.ends.load(), 1);

        // No other knob of the page moved.
        for (const auto& other : knobRows)
            if (other.parameter != row.parameter)
                EXPECT_NEAR (param (other.parameter).getValue(), param (other.parameter).getDefaultValue(), 1.0e-6f)
                    << idOf (other.parameter);

        setFromHost (p, p.getDefaultValue());
    }
}

TEST_F (PedalsViewTest, KnobsFollowTheHostAndTurnTheirPictures)
{
    for (const auto& row : knobRows)
    {
        SCOPED_TRACE (idOf (row.parameter));
        auto& p = param (row.parameter);
        auto* knob = dynamic_cast<juce::Slider*> (view->getComponentAt (centreOf (knobBounds (row)).roundToInt()));
        ASSERT_NE (knob, nullptr);

        setFromHost (p, 0.1f);
        ASSERT_TRUE (GuiTest::pumpUntil ([&] { return std::abs (knob->getValue() - p.convertFrom0to1 (p.getValue())) < 1.0e-4; }));
        const auto low = pagePicture();

        // Automation arrives on the audio thread.
        std::thread host ([&] { p.setValueNotifyingHost (0.9f); });
        host.join();
        ASSERT_TRUE (GuiTest::pumpUntil ([&] { return std::abs (knob->getValue() - p.convertFrom0to1 (p.getValue())) < 1.0e-4; }));
        const auto high = pagePicture();

        // The pointer moved: a good share of the knob's pixels changed.
        EXPECT_GT (differingPixels (low, high, knobBounds (row)), 60);

        setFromHost (p, p.getDefaultValue());
    }
}

TEST_F (PedalsViewTest, AFootswitchClickSwitchesItsPedalInOneGesture)
{
    for (const auto& row : pedalRows)
    {
        SCOPED_TRACE (row.name);
        auto& power = param (row.power);
        ASSERT_LT (power.getValue(), 0.5f);

        HostLog log (power);
        GuiTest::click (*editor, onEditor (centreOf (row.footswitch)));
        GuiTest::pump (10);
        EXPECT_GE (power.getValue(), 0.5f);
        EXPECT_EQ (log.begins.load(), 1);
        EXPECT_EQ (log.ends.load(), 1);

        GuiTest::click (*editor, onEditor (centreOf (row.footswitch)));
        GuiTest::pump (10);
        EXPECT_LT (power.getValue(), 0.5f);
        EXPECT_EQ (log.begins.load(), 2);
        EXPECT_EQ (log.ends.load(), 2);

        // The other pedals stayed off.
        for (const auto& other : pedalRows)
            EXPECT_LT (param (other.power).getValue(), 0.5f) << other.name;
    }
}

TEST_F (PedalsViewTest, AfterAFootswitchClickTheKeysStillGoToTheEditorAndTheHost)
{
    auto& power = param (Param::dynaCompMode);
    GuiTest::click (*editor, onEditor ({ 168.0f, 264.0f }));
    GuiTest::pump (20);
    ASSERT_GE (power.getValue(), 0.5f);

    // Return is the host's, not a second footswitch.
    EXPECT_FALSE (GuiTest::pressKey (*editor, juce::KeyPress (juce::KeyPress::returnKey)));
    GuiTest::pump (40);
    EXPECT_GE (power.getValue(), 0.5f);

    // The editor's own keys still work: "a" shows the amps page.
    EXPECT_TRUE (GuiTest::pressKey (*editor, juce::KeyPress ('a', {}, 'a')));
    EXPECT_EQ (editor->getCurrentTab(), 1);
}

TEST_F (PedalsViewTest, ALedClickSwitchesItsPedalAsTheFootswitchDoes)
{
    for (const auto& row : pedalRows)
    {
        SCOPED_TRACE (row.name);
        auto& power = param (row.power);
        HostLog log (power);

        GuiTest::click (*editor, onEditor (centreOf (row.led)));
        ASSERT_TRUE (GuiTest::pumpUntil ([&] { return power.getValue() >= 0.5f; }));
        EXPECT_EQ (log.begins.load(), 1);
        EXPECT_EQ (log.ends.load(), 1);

        GuiTest::click (*editor, onEditor (centreOf (row.led)));
        ASSERT_TRUE (GuiTest::pumpUntil ([&] { return power.getValue() < 0.5f; }));
        EXPECT_EQ (log.begins.load(), 2);
        EXPECT_EQ (log.ends.load(), 2);
    }
}

TEST_F (PedalsViewTest, ALitLedDiffersFromAnUnlitOneAndFollowsTheHost)
{
    for (const auto& row : pedalRows)
    {
        SCOPED_TRACE (row.name);
        auto& power = param (row.power);
        const auto lamp = centreOf (row.led).roundToInt();

        const auto unlit = pagePicture().getPixelAt (lamp.x, lamp.y);

        std::thread host ([&] { power.setValueNotifyingHost (1.0f); });
        host.join();
        juce::Colour lit;
        GuiTest::pumpUntil ([&] { lit = GuiTest::snapshot (*view).getPixelAt (lamp.x, lamp.y); return brightness (lit) > brightness (unlit) + 60; });

        // A red lamp: much brighter, and red above the other channels.
        EXPECT_GT (brightness (lit), brightness (unlit) + 60) << unlit.toDisplayString (true) << " " << lit.toDisplayString (true);
        EXPECT_GT ((int) lit.getRed(), (int) lit.getBlue() + 40);

        setFromHost (power, 0.0f);
        ASSERT_TRUE (GuiTest::pumpUntil ([&] { return GuiTest::coloursNear (GuiTest::snapshot (*view).getPixelAt (lamp.x, lamp.y), unlit, 6); }));
    }
}

TEST_F (PedalsViewTest, HoldingAFootswitchShowsThePressedPictureUntilReleaseWhichSwitchesThePedal)
{
    for (const auto& row : pedalRows)
    {
        SCOPED_TRACE (row.name);
        auto& power = param (row.power);
        const auto press = onEditor (centreOf (row.footswitch));

        // The pointer really is there while the button is held, as a player's is.
        GuiTest::hoverAt (*editor, press);
        const auto before = pagePicture();
        GuiTest::mouseDown (*editor, press);
        const auto held = pagePicture();

        EXPECT_GT (differingPixels (before, held, row.pressed), row.pressed.getWidth() * row.pressed.getHeight() / 10);
        EXPECT_LT (power.getValue(), 0.5f) << "a press alone does not switch";

        GuiTest::mouseUp (*editor, press);
        const auto released = pagePicture();

        EXPECT_GE (power.getValue(), 0.5f);
        const auto cap = centreOf (row.pressed).roundToInt();
        EXPECT_TRUE (GuiTest::coloursNear (released.getPixelAt (cap.x, cap.y), before.getPixelAt (cap.x, cap.y), 6))
            << "the painted footswitch shows again";

        setFromHost (power, 0.0f);
    }
}

TEST_F (PedalsViewTest, TheModeSwitchFlipsTheVoicingWithEitherButtonAndShowsIt)
{
    auto& vintage = param (Param::overdrivePedalVintageMode);
    ASSERT_LT (vintage.getValue(), 0.5f);
    const auto modern = pagePicture();

    HostLog log (vintage);
    GuiTest::click (*editor, onEditor (centreOf (modeSwitch)));
    EXPECT_GE (vintage.getValue(), 0.5f);
    EXPECT_EQ (log.begins.load(), 1);
    EXPECT_EQ (log.ends.load(), 1);

    const auto vintagePicture = pagePicture();
    EXPECT_GT (differingPixels (modern, vintagePicture, modeSwitch), 100) << "the switch shows VINTAGE";

    GuiTest::click (*editor, onEditor (centreOf (modeSwitch)), rightButton);
    EXPECT_LT (vintage.getValue(), 0.5f);
    EXPECT_EQ (log.begins.load(), 2);
    EXPECT_EQ (log.ends.load(), 2);
    EXPECT_EQ (differingPixels (modern, pagePicture(), modeSwitch), 0);

    // A change from the host moves the painted switch too.
    std::thread host ([&] { vintage.setValueNotifyingHost (1.0f); });
    host.join();
    EXPECT_TRUE (GuiTest::pumpUntil ([&] { return differingPixels (vintagePicture, GuiTest::snapshot (*view), modeSwitch) == 0; }));

    // Nothing else on the page is a switch for it.
    const auto before = vintage.getValue();
    GuiTest::click (*editor, onEditor ({ 496.0f, 296.0f }));
    EXPECT_EQ (vintage.getValue(), before);
}

TEST_F (PedalsViewTest, TheBoardPictureShowsAPaintedPartUnderEveryInvisibleControlAndKnob)
{
    const auto resource = getEmbeddedResource ("QOR_PEDALS_BG_png");
    ASSERT_NE (resource.data, nullptr);
    const auto board = juce::ImageCache::getFromMemory (resource.data, resource.size);
    ASSERT_EQ (board.getWidth(), 1984);
    ASSERT_EQ (board.getHeight(), 1152);

    struct Area
    {
        juce::String name;
        juce::Rectangle<int> bounds;
    };

    std::vector<Area> areas;

    for (const auto& row : knobRows)
        areas.push_back ({ idOf (row.parameter), knobBounds (row) });

    for (const auto& row : pedalRows)
    {
        areas.push_back ({ juce::String (row.name) + " footswitch", row.footswitch });
        areas.push_back ({ juce::String (row.name) + " pressed footswitch", row.pressed });
        areas.push_back ({ juce::String (row.name) + " LED", row.led });
    }

    areas.push_back ({ "RAIJU mode switch", modeSwitch });

    for (const auto& area : areas)
    {
        // The middle of the area, on the picture drawn at twice the page's size.
        const auto middle = (area.bounds * 2).reduced (area.bounds.getWidth() * 2 / 4, area.bounds.getHeight() * 2 / 4);
        EXPECT_GT (brightnessSpread (board, middle), 70) << area.name;
    }

    // What the page shows there is that picture: the knobs hidden, their
    // places show the board.
    for (auto* child : view->getChildren())
        child->setVisible (false);

    const auto shown = pagePicture();

    for (const auto& row : knobRows)
    {
        const auto c = centreOf (knobBounds (row)).roundToInt();
        EXPECT_LT (std::abs (brightness (shown.getPixelAt (c.x, c.y)) - brightness (board.getPixelAt (c.x * 2, c.y * 2))), 24)
            << idOf (row.parameter);
    }
}

//==============================================================================
// The page with no pictures at all: every control where it belongs, drawn
// plainly, and working.
class PedalsViewWithoutPicturesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.reset (static_cast<QorvaneAudioProcessor*> (createPluginFilter()));
        view = std::make_unique<PedalsView> (*processor, PedalsView::Pictures::none);
        view->setSize (992, 576);
        GuiTest::showOnDesktop (*view);
    }

    void TearDown() override
    {
        view.reset();
        processor.reset();
    }

    juce::RangedAudioParameter& param (Param p)
    {
        return *processor->getValueTreeState().getParameter (idOf (p));
    }

    std::unique_ptr<QorvaneAudioProcessor> processor;
    std::unique_ptr<PedalsView> view;
};

TEST_F (PedalsViewWithoutPicturesTest, KnobsArePlainEightyOnePixelKnobsThatStillTurn)
{
    const auto picture = GuiTest::snapshot (*view);

    for (const auto& row : knobRows)
    {
        SCOPED_TRACE (idOf (row.parameter));
        const auto centre = centreOf (knobBounds (row));
        auto* knob = dynamic_cast<juce::Slider*> (view->getComponentAt (centre.roundToInt()));
        ASSERT_NE (knob, nullptr);
        EXPECT_EQ (knob->getBounds(), knobBounds (row));

        // A plain knob on the black page, with a light pointer.
        EXPECT_GT (brightness (picture.getPixelAt ((int) centre.x, (int) centre.y)), 20);
        EXPECT_GT (brightnessSpread (picture, knobBounds (row)), 150);

        auto& p = param (row.parameter);
        const auto start = p.getValue();
        dragUpwards (*view, centre, row.dragUp);
        EXPECT_NEAR (p.getValue(), expectedAfterDrag (p, start, row.dragUp), 0.002f);
    }
}

TEST_F (PedalsViewWithoutPicturesTest, FootswitchesLedsAndTheModeSwitchAreOutlinedAndWork)
{
    const auto before = GuiTest::snapshot (*view);

    for (const auto& row : pedalRows)
    {
        SCOPED_TRACE (row.name);
        auto& power = param (row.power);

        EXPECT_GT (brightnessSpread (before, row.footswitch), 40) << "outlined";

        GuiTest::click (*view, centreOf (row.footswitch));
        EXPECT_GE (power.getValue(), 0.5f);

        // The plain lamp lights.
        const auto lamp = centreOf (row.led).roundToInt();
        ASSERT_TRUE (GuiTest::pumpUntil ([&] { return GuiTest::snapshot (*view).getPixelAt (lamp.x, lamp.y).getRed() > 150; }));

        GuiTest::click (*view, centreOf (row.led));
        EXPECT_TRUE (GuiTest::pumpUntil ([&] { return power.getValue() < 0.5f; }));
    }

    auto& vintage = param (Param::overdrivePedalVintageMode);
    EXPECT_GT (brightnessSpread (before, modeSwitch), 40);
    GuiTest::click (*view, centreOf (modeSwitch));
    EXPECT_GE (vintage.getValue(), 0.5f);
    GuiTest::pump (20);
    EXPECT_GT (differingPixels (before, GuiTest::snapshot (*view), modeSwitch), 20) << "the plain switch shows VINTAGE";
}
