// The amps tab on a real, prepared processor and its editor, as a guitarist and
// a host drive it: every knob and toggle at its design place on each model,
// dragged or clicked there and following the host; the model switch by its
// icon, by the "m" key and by the host; the lamp as the amp's bypass switch;
// the advanced card; and the pictures under the controls.
//
// Places are written here in view coordinates, as the design gives them; the
// editor's y is the view's y + 144.

#include "EditorTestSupport.h"

#include "editor/EmbeddedFonts.h"
#include "editor/QorvaneAudioProcessorEditor.h"
#include "editor/UiAnimations.h"
#include "parameters/ParameterTable.h"
#include "processor/QorvaneAudioProcessor.h"
#include "views/AmpView.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
    using EditorTest::Editor;
    using EditorTest::EditorPtr;
    using EditorTest::HostLog;
    using EditorTest::letter;
    using R = juce::Rectangle<int>;

    constexpr int pageTop = 144;

    //==============================================================================
    // The design's knob table: the parameter of each model and the knob's place
    // (48 x 48; the 777's row at y 336, the 7170's at y 352).
    struct KnobRow
    {
        Param klean, amp7170;
        int kleanX, amp7170X;
    };

    const KnobRow knobTable[] = {
        { Param::kleanVol1,      Param::amp7170Gain,     136, 208 },
        { Param::kleanVol2,      Param::amp7170Bloom,    208, 272 },
        { Param::kleanBass,      Param::amp7170Bass,     288, 336 },
        { Param::kleanMid,       Param::amp7170Mid,      360, 400 },
        { Param::kleanTreble,    Param::amp7170Treble,   432, 464 },
        { Param::kleanMaster,    Param::amp7170Master,   528, 528 },
        { Param::ampKleanOutput, Param::amp7170Output,   600, 592 },
        { Param::kleanPresence,  Param::amp7170Presence, 688, 656 },
        { Param::kleanDepth,     Param::amp7170Depth,    776, 720 },
    };

    R knobPlace (const KnobRow& row, bool use7170)
    {
        return use7170 ? R (row.amp7170X, 352, 48, 48) : R (row.kleanX, 336, 48, 48);
    }

    Param knobParam (const KnobRow& row, bool use7170) { return use7170 ? row.amp7170 : row.klean; }

    // The design's toggle table, in the card's order.
    struct ToggleRow
    {
        const char* text;
        Param klean, amp7170;
    };

    const ToggleRow toggleTable[] = {
        { "HPF",    Param::kleanHPF,         Param::amp7170HPF },
        { "TIGHT",  Param::kleanDjent,       Param::amp7170Djent },
        { "BRIGHT", Param::kleanBright,      Param::amp7170Bright },
        { "SAG",    Param::kleanSagOn,       Param::amp7170SagOn },
        { "EL84",   Param::kleanPowerAmp6L6, Param::amp7170PowerAmp6L6 },   // measured as "EL84" whatever it shows
        { "SAFE",   Param::safeMode,         Param::safeMode },
    };

    const R lamp777 { 832, 240, 128, 160 }, lamp7170 { 768, 304, 144, 112 };
    const R advancedButtonPlace { 48, 516, 40, 40 }, modelSwitchPlace { 864, 516, 80, 40 };

    // The toggles' places on the open card: 16 px in, 8 px apart, 24 high in
    // the middle of the 40 px card at the advanced button's height; each as wide
    // as its label in Montserrat Medium 18, rounded up, plus 16.
    std::vector<R> togglePlaces()
    {
        std::vector<R> places;
        int x = 96 + 16;

        for (const auto& row : toggleTable)
        {
            const int w = (int) std::ceil (makeMontserratMediumFont (18.0f).getStringWidthFloat (row.text)) + 16;
            places.push_back ({ x, 516 + 8, w, 24 });
            x += w + 8;
        }

        return places;
    }

    juce::Point<float> inEditor (juce::Point<int> viewPoint)
    {
        return viewPoint.translated (0, pageTop).toFloat();
    }

    using GuiTest::brightness;

    float luminance (juce::Colour c) { return 0.299f * c.getRed() + 0.587f * c.getGreen() + 0.114f * c.getBlue(); }

    // How much a painted area varies: the standard deviation of its luminance.
    float luminanceSpread (const juce::Image& image, R area)
    {
        double sum = 0.0, squares = 0.0;
        int n = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto l = (double) luminance (image.getPixelAt (x, y));
                sum += l;
                squares += l * l;
                ++n;
            }
        }

        const auto mean = sum / n;
        return (float) std::sqrt (juce::jmax (0.0, squares / n - mean * mean));
    }

    // Luminance averaged over a (2 r + 1) square: fine texture (tolex, grain)
    // averages out, printed shapes stay.
    float smoothLuminance (const juce::Image& image, int x, int y, int r)
    {
        float total = 0.0f;

        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                total += luminance (image.getPixelAt (x + dx, y + dy));

        return total / (float) ((2 * r + 1) * (2 * r + 1));
    }

    // How far the picture around a point is from its mirror image about the
    // vertical line through it: the mean luminance distance over a square,
    // after smoothing over the given radius. The line runs along the left edge
    // of the point's pixel column, as a 48 px knob's centre line does.
    float mirrorError (const juce::Image& image, juce::Point<int> centre, int half, int smoothing = 0)
    {
        double total = 0.0;
        int n = 0;

        for (int dy = -half; dy <= half; ++dy)
        {
            for (int dx = 0; dx < half; ++dx)
            {
                total += std::abs (smoothLuminance (image, centre.x + dx, centre.y + dy, smoothing)
                                   - smoothLuminance (image, centre.x - 1 - dx, centre.y + dy, smoothing));
                ++n;
            }
        }

        return (float) (total / n);
    }

    // Pixels that differ between two pictures by more than the tolerance.
    R differingArea (const juce::Image& a, const juce::Image& b, int tolerance = 8)
    {
        R area;

        for (int y = 0; y < a.getHeight(); ++y)
        {
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);

                if (juce::jmax (std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                std::abs (p.getBlue() - q.getBlue())) > tolerance)
                    area = area.isEmpty() ? R (x, y, 1, 1) : area.getUnion (R (x, y, 1, 1));
            }
        }

        return area;
    }

    // Pixels of the area that are brighter in the first picture than in the
    // second by more than the step: where a lamp lights up.
    int pixelsBrighter (const juce::Image& lit, const juce::Image& unlit, R area, int step = 40)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (brightness (lit.getPixelAt (x, y)) > brightness (unlit.getPixelAt (x, y)) + step)
                    ++count;

        return count;
    }

    juce::Colour averageColour (const juce::Image& image, R area)
    {
        double r = 0.0, g = 0.0, b = 0.0;
        const auto n = (double) (area.getWidth() * area.getHeight());

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                r += c.getRed();
                g += c.getGreen();
                b += c.getBlue();
            }
        }

        return juce::Colour ((juce::uint8) (r / n), (juce::uint8) (g / n), (juce::uint8) (b / n));
    }

    // Pixels of a burning red lamp.
    int redPixels (const juce::Image& image, R area)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
        {
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);

                if (c.getRed() > 200 && c.getGreen() < 100 && c.getBlue() < 100)
                    ++count;
            }
        }

        return count;
    }
}

//==============================================================================
class AmpViewTest : public ::testing::Test
{
protected:
    void SetUp() override { processor = EditorTest::makePreparedProcessor(); }

    void TearDown() override { EditorTest::closeAsHost (editor, processor); }

    void openEditor()
    {
        editor = EditorTest::showEditor (*processor);
        ASSERT_NE (editor, nullptr);
        editor->grabKeyboardFocus();
        GuiTest::pump (40);
        ASSERT_EQ (editor->getCurrentTab(), 1);
    }

    AmpView& amp() { return *dynamic_cast<AmpView*> (editor->getPage (1)); }

    juce::RangedAudioParameter& param (Param p) { return *processor->getValueTreeState().getParameter (ParameterSpec::idOf (p)); }
    float plain (Param p) { return processor->getValueTreeState().getRawParameterValue (ParameterSpec::idOf (p))->load(); }
    float normalised (Param p) { return param (p).getValue(); }

    bool knobsAt (bool use7170)
    {
        for (size_t i = 0; i < AmpView::numKnobs; ++i)
            if (amp().getKnob (i).getBounds() != knobPlace (knobTable[i], use7170))
                return false;

        return true;
    }

    // The model as the host sets it; the editor's refresh follows on its timer.
    void hostSetsModel (bool use7170)
    {
        param (Param::channelSwitch).setValueNotifyingHost (use7170 ? 1.0f : 0.0f);
        ASSERT_TRUE (GuiTest::pumpUntil ([&] { return knobsAt (use7170); }));
        GuiTest::pump (40);
    }

    // The refreshes the change asks for run at the editor's next tick, run by
    // hand here however late a busy machine fires the timer itself.
    void hostSets (Param p, float normalisedValue)
    {
        param (p).setValueNotifyingHost (normalisedValue);
        GuiTest::pump (60);
        editor->runTimerTickForTesting();
    }

    // A vertical drag on the knob at a view point, in editor coordinates.
    void dragKnob (juce::Point<int> viewPoint, int pixelsUp)
    {
        const auto start = inEditor (viewPoint);
        GuiTest::mouseDown (*editor, start);

        for (int step = 1; step <= 4; ++step)
            GuiTest::mouseDrag (*editor, start.translated (0.0f, -(float) pixelsUp * (float) step / 4.0f));

        GuiTest::mouseUp (*editor, start.translated (0.0f, -(float) pixelsUp));
        GuiTest::pump (20);
    }

    void clickAt (juce::Point<int> viewPoint, GuiTest::Mouse m = {})
    {
        GuiTest::click (*editor, inEditor (viewPoint), m);
        GuiTest::pump (20);
    }

    void openCard()
    {
        if (! amp().getAdvancedCard().isVisible())
            clickAt (advancedButtonPlace.getCentre());

        ASSERT_TRUE (amp().getAdvancedCard().isVisible());
    }

    // The page's own painting (face and lamp, without its controls), as the
    // view paints it behind them.
    juce::Image paintFace()
    {
        juce::Image image (juce::Image::ARGB, 992, 576, true);
        juce::Graphics g (image);
        amp().paint (g);
        return image;
    }

    // The same with what the view paints over its controls (the model icon).
    juce::Image paintFaceAndIcon()
    {
        juce::Image image (juce::Image::ARGB, 992, 576, true);
        juce::Graphics g (image);
        amp().paint (g);
        amp().paintOverChildren (g);
        return image;
    }

    std::unique_ptr<QorvaneAudioProcessor> processor;
    EditorPtr editor;
};

//==============================================================================
// Every knob on both models: its place, its parameter, a drag's amount and
// direction, and the host moving it.
class AmpKnobTest : public AmpViewTest, public ::testing::WithParamInterface<bool> {};

TEST_P (AmpKnobTest, EachKnobSitsAtItsPlaceAndDrivesItsOwnParameter)
{
    const bool use7170 = GetParam();
    openEditor();
    hostSetsModel (use7170);

    for (size_t i = 0; i < AmpView::numKnobs; ++i)
    {
        SCOPED_TRACE ("knob " + std::to_string (i + 1) + (use7170 ? " on the 7170" : " on the 777"));
        const auto& row = knobTable[i];
        const auto own = knobParam (row, use7170), other = knobParam (row, ! use7170);
        auto& knob = amp().getKnob (i);

        EXPECT_EQ (knob.getBounds(), knobPlace (row, use7170));
        EXPECT_EQ (&knob.getLookAndFeel(), &amp().getKnobLookAndFeel (use7170));

        // The default sits at mid travel; 500 px of drag cover the whole range:
        // 100 px up is a fifth more, 200 px down two fifths less.
        ASSERT_NEAR (normalised (own), 0.5f, 1.0e-4f);
        const float otherBefore = normalised (other);

        HostLog log (param (own));
        const auto centre = knobPlace (row, use7170).getCentre();
        dragKnob (centre, 100);
        EXPECT_NEAR (normalised (own), 0.7f, 0.004f);
        dragKnob (centre, -200);
        EXPECT_NEAR (normalised (own), 0.3f, 0.004f);
        EXPECT_EQ (log.begins.load(), 2);
        EXPECT_EQ (log.ends.load(), 2);
        EXPECT_EQ (normalised (other), otherBefore) << "the other model's parameter stays";

        // The host moves the knob.
        hostSets (own, 0.9f);
        EXPECT_NEAR (knob.valueToProportionOfLength (knob.getValue()), 0.9, 0.002);
        EXPECT_NEAR ((float) knob.getValue(), plain (own), 1.0e-3f);
    }
}

INSTANTIATE_TEST_SUITE_P (BothModels, AmpKnobTest, ::testing::Values (false, true),
                          [] (const auto& testInfo) { return testInfo.param ? std::string ("Model7170") : std::string ("Model777"); });

TEST_F (AmpViewTest, KnobsTurnThroughTheArcTheFacesPrint)
{
    openEditor();

    for (size_t i = 0; i < AmpView::numKnobs; ++i)
    {
        const auto arc = amp().getKnob (i).getRotaryParameters();
        EXPECT_FLOAT_EQ (arc.startAngleRadians, AmpViewLayout::knobArcStart);
        EXPECT_FLOAT_EQ (arc.endAngleRadians, AmpViewLayout::knobArcEnd);
    }
}

//==============================================================================
// Each way of switching the model moves the knobs and binds them to the other
// model's parameters.
struct ModelSwitchCase
{
    const char* name;
    std::function<void (AmpViewTest&, Editor&)> switchModel;
};

class AmpModelSwitchTest : public AmpViewTest, public ::testing::WithParamInterface<ModelSwitchCase>
{
public:
    void switchModel() { GetParam().switchModel (*this, *editor); }
};

TEST_P (AmpModelSwitchTest, MovesTheKnobsAndBindsThemToTheOtherModel)
{
    openEditor();
    hostSetsModel (false);

    for (const bool to7170 : { true, false })
    {
        SCOPED_TRACE (to7170 ? "777 to 7170" : "7170 to 777");
        switchModel();
        ASSERT_TRUE (GuiTest::pumpUntil ([&] { return knobsAt (to7170); }));
        EXPECT_EQ (plain (Param::channelSwitch) > 0.5f, to7170);

        EXPECT_EQ (amp().getKnob (0).getTooltip(), to7170 ? "7170 Gain" : "777 Vol1");
        EXPECT_EQ (amp().getKnob (1).getTooltip(), to7170 ? "7170 Bloom" : "777 Vol2");
        EXPECT_EQ (amp().getKnob (6).getTooltip(), "Amp Output (post power amp)");

        // Every knob now shows and drives the new model's parameter.
        for (size_t i = 0; i < AmpView::numKnobs; ++i)
        {
            SCOPED_TRACE ("knob " + std::to_string (i + 1));
            const auto& row = knobTable[i];
            const auto own = knobParam (row, to7170), old = knobParam (row, ! to7170);
            auto& knob = amp().getKnob (i);

            EXPECT_EQ (&knob.getLookAndFeel(), &amp().getKnobLookAndFeel (to7170));
            EXPECT_NEAR ((float) knob.getValue(), plain (own), 1.0e-3f);

            const float oldBefore = normalised (old), ownBefore = normalised (own);
            dragKnob (knobPlace (row, to7170).getCentre(), 50);
            EXPECT_NEAR (normalised (own), juce::jmin (1.0f, ownBefore + 0.1f), 0.004f);
            EXPECT_EQ (normalised (old), oldBefore);
        }

        // The face, the lamp and the switch's icon follow.
        const auto image = GuiTest::snapshot (*editor);
        const auto grille = averageColour (image, R (140, 110 + pageTop, 20, 20));
        EXPECT_EQ (grille.getRed() > grille.getBlue() + 20, ! to7170) << "oxblood grille on the 777, black on the 7170";
    }
}

INSTANTIATE_TEST_SUITE_P (
    AmpView, AmpModelSwitchTest,
    ::testing::Values (
        ModelSwitchCase { "ClickOnTheOtherModelsIcon", [] (AmpViewTest&, Editor& e) { GuiTest::click (e, inEditor (modelSwitchPlace.getCentre())); } },
        ModelSwitchCase { "LetterM", [] (AmpViewTest&, Editor& e) { EXPECT_TRUE (GuiTest::pressKey (e, letter ('m'))); } },
        ModelSwitchCase { "Host", [] (AmpViewTest&, Editor& e)
        {
            auto& tree = dynamic_cast<QorvaneAudioProcessor&> (*e.getAudioProcessor()).getValueTreeState();
            auto* channel = tree.getParameter (ParameterSpec::idOf (Param::channelSwitch));
            channel->setValueNotifyingHost (channel->getValue() > 0.5f ? 0.0f : 1.0f);
        } },
        ModelSwitchCase { "HostOnAnotherThread", [] (AmpViewTest&, Editor& e)
        {
            auto& tree = dynamic_cast<QorvaneAudioProcessor&> (*e.getAudioProcessor()).getValueTreeState();
            auto* channel = tree.getParameter (ParameterSpec::idOf (Param::channelSwitch));
            std::thread automation ([channel] { channel->setValueNotifyingHost (channel->getValue() > 0.5f ? 0.0f : 1.0f); });
            automation.join();
        } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (AmpViewTest, EachClickOnTheModelSwitchIsOneGestureAndTwoReturn)
{
    openEditor();
    hostSetsModel (true);
    HostLog log (param (Param::channelSwitch));

    clickAt (modelSwitchPlace.getCentre());
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return knobsAt (false); }));
    clickAt (modelSwitchPlace.getCentre());
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return knobsAt (true); }));

    EXPECT_GT (plain (Param::channelSwitch), 0.5f);
    EXPECT_EQ (log.begins.load(), 2);
    EXPECT_EQ (log.ends.load(), 2);
    EXPECT_EQ (log.changes.load(), 2);

    // Just off the switch nothing happens.
    clickAt ({ 862, 536 });
    clickAt ({ 904, 558 });
    GuiTest::pump (60);
    EXPECT_EQ (log.changes.load(), 2);
}

// Return belongs to the host: a clicked button on the page must not take it
// as a second click, while the editor's own letters keep working.
TEST_F (AmpViewTest, AfterClicksOnItsButtonsReturnStillGoesToTheHost)
{
    openEditor();
    hostSetsModel (false);
    openCard();

    const auto hpf = togglePlaces()[0];
    const bool hpfBefore = plain (Param::kleanHPF) > 0.5f;
    clickAt (hpf.getCentre());
    ASSERT_NE (plain (Param::kleanHPF) > 0.5f, hpfBefore);

    for (auto place : { hpf, advancedButtonPlace, modelSwitchPlace })
    {
        clickAt (place.getCentre());
        GuiTest::pump (40);

        const bool cardOpen = amp().getAdvancedCard().isVisible();
        const float model = plain (Param::channelSwitch), highPass = plain (Param::kleanHPF), highPass7170 = plain (Param::amp7170HPF);

        EXPECT_FALSE (GuiTest::pressKey (*editor, juce::KeyPress (juce::KeyPress::returnKey)));
        GuiTest::pump (40);

        EXPECT_EQ (amp().getAdvancedCard().isVisible(), cardOpen);
        EXPECT_EQ (plain (Param::channelSwitch), model);
        EXPECT_EQ (plain (Param::kleanHPF), highPass);
        EXPECT_EQ (plain (Param::amp7170HPF), highPass7170);
    }

    const bool cardOpen = amp().getAdvancedCard().isVisible();
    EXPECT_TRUE (GuiTest::pressKey (*editor, letter ('i')));
    EXPECT_NE (amp().getAdvancedCard().isVisible(), cardOpen);
}

TEST_F (AmpViewTest, ModelSwitchHalfwayShowsThe777)
{
    openEditor();
    hostSetsModel (true);

    // The parameter snaps to 0 or 1; the raw value can still be read halfway.
    processor->getValueTreeState().getRawParameterValue (ParameterSpec::idOf (Param::channelSwitch))->store (0.5f);
    editor->refreshAllViews();
    EXPECT_TRUE (knobsAt (false));

    for (size_t i = 0; i < AmpView::numKnobs; ++i)
        EXPECT_EQ (&amp().getKnob (i).getLookAndFeel(), &amp().getKnobLookAndFeel (false));
}

TEST_F (AmpViewTest, AKnobHeldThroughAModelSwitchEndsItsGestureOnItsOwnParameter)
{
    openEditor();
    hostSetsModel (false);

    HostLog vol1 (param (Param::kleanVol1)), gain (param (Param::amp7170Gain));
    const auto start = inEditor (knobPlace (knobTable[0], false).getCentre());

    GuiTest::mouseDown (*editor, start);
    GuiTest::mouseDrag (*editor, start.translated (0.0f, -50.0f));
    EXPECT_TRUE (GuiTest::pressKey (*editor, letter ('m')));
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return amp().getKnob (1).getBounds() == knobPlace (knobTable[1], true); }));

    // Still held: it stays under the pointer, on its parameter.
    EXPECT_EQ (amp().getKnob (0).getBounds(), knobPlace (knobTable[0], false));
    GuiTest::mouseDrag (*editor, start.translated (0.0f, -100.0f));
    EXPECT_NEAR (normalised (Param::kleanVol1), 0.7f, 0.004f);
    EXPECT_NEAR (normalised (Param::amp7170Gain), 0.5f, 1.0e-4f);
    GuiTest::mouseUp (*editor, start.translated (0.0f, -100.0f));
    GuiTest::pump (40);

    EXPECT_EQ (vol1.begins.load(), 1);
    EXPECT_EQ (vol1.ends.load(), 1);
    EXPECT_EQ (gain.begins.load(), 0);
    EXPECT_EQ (gain.ends.load(), 0);

    // Released, it takes its place and parameter on the 7170.
    EXPECT_TRUE (knobsAt (true));
    EXPECT_EQ (&amp().getKnob (0).getLookAndFeel(), &amp().getKnobLookAndFeel (true));
    EXPECT_NEAR ((float) amp().getKnob (0).getValue(), plain (Param::amp7170Gain), 1.0e-3f);
    dragKnob (knobPlace (knobTable[0], true).getCentre(), 50);
    EXPECT_NEAR (normalised (Param::amp7170Gain), 0.6f, 0.004f);
    EXPECT_NEAR (normalised (Param::kleanVol1), 0.7f, 0.004f);
}

//==============================================================================
// The lamp is the amp section's bypass switch: its area on each model, its
// edges, and only the left button.
struct LampCase
{
    bool use7170;
    juce::Point<int> at;     // view coordinates
    bool flips;
};

class AmpLampTest : public AmpViewTest, public ::testing::WithParamInterface<LampCase> {};

TEST_P (AmpLampTest, ClickFlipsTheAmpBypassInOneGestureOnlyInsideTheLamp)
{
    const auto c = GetParam();
    openEditor();
    hostSetsModel (c.use7170);

    HostLog log (param (Param::tabBypassAmp));
    clickAt (c.at);
    GuiTest::pump (40);

    EXPECT_EQ (plain (Param::tabBypassAmp) > 0.5f, c.flips);
    EXPECT_EQ (log.begins.load(), c.flips ? 1 : 0);
    EXPECT_EQ (log.ends.load(), c.flips ? 1 : 0);

    if (c.flips)
    {
        // The amps tab shows the bypass too; a second click plays again.
        EXPECT_TRUE (GuiTest::pumpUntil ([&] { return editor->getTabButton (1).isBypassed(); }));
        clickAt (c.at);
        EXPECT_LT (plain (Param::tabBypassAmp), 0.5f);
        EXPECT_TRUE (GuiTest::pumpUntil ([&] { return ! editor->getTabButton (1).isBypassed(); }));
    }
}

INSTANTIATE_TEST_SUITE_P (
    AmpView, AmpLampTest,
    ::testing::Values (
        LampCase { false, { 832, 240 }, true },     // the top left corner is inside
        LampCase { false, { 896, 320 }, true },
        LampCase { false, { 959, 399 }, true },
        LampCase { false, { 960, 300 }, false },    // the right edge is outside
        LampCase { false, { 900, 400 }, false },    // and the bottom edge
        LampCase { false, { 831, 300 }, false },
        LampCase { false, { 808, 360 }, false },    // on knob 9, not the lamp
        LampCase { true,  { 768, 304 }, true },
        LampCase { true,  { 808, 376 }, true },
        LampCase { true,  { 911, 415 }, true },
        LampCase { true,  { 912, 360 }, false },
        LampCase { true,  { 840, 416 }, false },
        LampCase { true,  { 840, 303 }, false }),
    [] (const auto& info)
    {
        return std::string (info.param.use7170 ? "Model7170" : "Model777") + "At" + std::to_string (info.param.at.x)
             + "x" + std::to_string (info.param.at.y);
    });

TEST_F (AmpViewTest, RightClickOnTheLampDoesNothing)
{
    openEditor();
    HostLog log (param (Param::tabBypassAmp));

    for (const bool use7170 : { false, true })
    {
        hostSetsModel (use7170);
        GuiTest::Mouse right;
        right.button = juce::ModifierKeys::rightButtonModifier;
        clickAt ((use7170 ? lamp7170 : lamp777).getCentre(), right);
    }

    EXPECT_EQ (log.changes.load(), 0);
    EXPECT_LT (plain (Param::tabBypassAmp), 0.5f);
}

TEST_F (AmpViewTest, TheLampShowsTheAmpBypassWhateverChangesIt)
{
    openEditor();

    for (const bool use7170 : { false, true })
    {
        SCOPED_TRACE (use7170 ? "7170" : "777");
        hostSetsModel (use7170);
        const auto lampArea = use7170 ? lamp7170 : lamp777;
        const auto page = [this] { return GuiTest::snapshot (*editor).getClippedImage (R (0, pageTop, 992, 576)); };

        const auto playing = page();

        // The host bypasses the amp: the page repaints its lamp on the editor's refresh.
        param (Param::tabBypassAmp).setValueNotifyingHost (1.0f);
        GuiTest::pump (80);
        editor->runTimerTickForTesting();
        const auto bypassed = page();

        const auto changed = differingArea (playing, bypassed);
        EXPECT_FALSE (changed.isEmpty());
        EXPECT_TRUE (lampArea.contains (changed)) << "only the lamp changes: " << changed.toString();
        EXPECT_GT (pixelsBrighter (playing, bypassed, lampArea), 100) << "lit while the amp plays";
        EXPECT_EQ (pixelsBrighter (bypassed, playing, lampArea), 0);

        // The right-click bypass on the amps tab shows on the lamp the same way.
        GuiTest::Mouse right;
        right.button = juce::ModifierKeys::rightButtonModifier;
        GuiTest::click (*editor, editor->getTabButton (1).getBounds().getCentre().toFloat(), right);
        GuiTest::pump (80);
        editor->runTimerTickForTesting();
        EXPECT_LT (plain (Param::tabBypassAmp), 0.5f);
        EXPECT_TRUE (differingArea (playing, page()).isEmpty());
    }
}

//==============================================================================
TEST_F (AmpViewTest, PlusButtonAndLetterIOpenAndCloseTheCard)
{
    // The animations' clock stands still, so each text crossfade is still
    // running when it is checked, however slowly the machine gets there.
    UiAnimationDetail::setClockForTesting ([] { return (juce::uint32) 50000; });
    const juce::ScopeGuard realClock { [] { UiAnimationDetail::setClockForTesting ({}); } };

    openEditor();
    auto& button = amp().getAdvancedButton();

    EXPECT_EQ (button.getBounds(), advancedButtonPlace);
    EXPECT_FALSE (amp().getAdvancedCard().isVisible());
    EXPECT_EQ (button.getButtonText(), "+");

    for (size_t i = 0; i < AmpView::numToggles; ++i)
        EXPECT_FALSE (amp().getToggle (i).isVisible());

    const auto expectOpen = [&] (bool open)
    {
        EXPECT_EQ (amp().getAdvancedCard().isVisible(), open);
        EXPECT_EQ (button.getButtonText(), open ? "-" : "+");
        EXPECT_EQ (button.getToggleState(), open);

        for (size_t i = 0; i < AmpView::numToggles; ++i)
            EXPECT_EQ (amp().getToggle (i).isVisible(), open);

        const auto fade = getTextCrossfade (button);
        ASSERT_TRUE (fade.has_value());
        EXPECT_EQ (fade->oldText, open ? "+" : "-");
        EXPECT_EQ (fade->newText, open ? "-" : "+");
    };

    clickAt (advancedButtonPlace.getCentre());
    expectOpen (true);
    clickAt (advancedButtonPlace.getCentre());
    expectOpen (false);

    EXPECT_TRUE (GuiTest::pressKey (*editor, letter ('i')));
    expectOpen (true);
    EXPECT_TRUE (GuiTest::pressKey (*editor, juce::KeyPress ('I', juce::ModifierKeys::shiftModifier, 'I')));
    expectOpen (false);

    // The card's own width: its six labels, 16 px margins and 8 px gaps.
    const auto places = togglePlaces();
    EXPECT_EQ (amp().getAdvancedCard().getBounds(), R (96, 516, places.back().getRight() + 16 - 96, 40));
}

class AmpToggleTest : public AmpViewTest, public ::testing::WithParamInterface<bool> {};

TEST_P (AmpToggleTest, EachToggleSitsOnTheCardAndDrivesItsOwnParameter)
{
    // The animations' clock stands still: each colour crossfade is still
    // running when it is checked, however slowly the machine gets there.
    UiAnimationDetail::setClockForTesting ([] { return (juce::uint32) 50000; });
    const juce::ScopeGuard realClock { [] { UiAnimationDetail::setClockForTesting ({}); } };

    const bool use7170 = GetParam();
    openEditor();
    hostSetsModel (use7170);
    openCard();

    const auto places = togglePlaces();

    for (size_t i = 0; i < AmpView::numToggles; ++i)
    {
        const auto& row = toggleTable[i];
        const auto own = use7170 ? row.amp7170 : row.klean, other = use7170 ? row.klean : row.amp7170;
        SCOPED_TRACE (std::string (row.text) + (use7170 ? " on the 7170" : " on the 777"));
        auto& toggle = amp().getToggle (i);

        EXPECT_EQ (toggle.getBounds(), places[i]);
        EXPECT_TRUE (toggle.isShowing());

        const bool before = plain (own) > 0.5f;
        const float otherBefore = plain (other);
        HostLog log (param (own));

        clickAt (places[i].getCentre());
        EXPECT_EQ (plain (own) > 0.5f, ! before);
        EXPECT_EQ (toggle.getToggleState(), ! before);
        EXPECT_EQ (log.begins.load(), 1);
        EXPECT_EQ (log.ends.load(), 1);
        EXPECT_TRUE (getColourCrossfade (toggle).has_value()) << "the label fades to its new colour";

        if (own != other)
            EXPECT_EQ (plain (other), otherBefore);

        // And the host moves it back.
        hostSets (own, before ? 1.0f : 0.0f);
        EXPECT_EQ (toggle.getToggleState(), before);
    }
}

INSTANTIATE_TEST_SUITE_P (BothModels, AmpToggleTest, ::testing::Values (false, true),
                          [] (const auto& testInfo) { return testInfo.param ? std::string ("Model7170") : std::string ("Model777"); });

TEST_F (AmpViewTest, PowerAmpToggleReadsTheCurrentModelsValves)
{
    openEditor();
    openCard();
    auto& power = amp().getToggle (AmpViewLayout::powerAmpToggle);
    const auto place = togglePlaces()[AmpViewLayout::powerAmpToggle];

    for (const bool use7170 : { false, true })
    {
        SCOPED_TRACE (use7170 ? "7170" : "777");
        hostSetsModel (use7170);
        const auto own = use7170 ? Param::amp7170PowerAmp6L6 : Param::kleanPowerAmp6L6;
        const auto other = use7170 ? Param::kleanPowerAmp6L6 : Param::amp7170PowerAmp6L6;

        hostSets (own, 1.0f);
        EXPECT_TRUE (GuiTest::pumpUntil ([&] { return power.getButtonText() == "6L6"; }));

        // A click picks EL84 and the label follows the parameter.
        clickAt (place.getCentre());
        EXPECT_LT (plain (own), 0.5f);
        EXPECT_TRUE (GuiTest::pumpUntil ([&] { return power.getButtonText() == "EL84"; }));
        EXPECT_EQ (power.getBounds(), place) << "as wide whatever it reads";

        // The other model's valves do not change what this one shows.
        hostSets (other, 1.0f);
        hostSets (other, 0.0f);
        EXPECT_EQ (power.getButtonText(), "EL84");
        hostSets (own, 1.0f);
        EXPECT_TRUE (GuiTest::pumpUntil ([&] { return power.getButtonText() == "6L6"; }));
    }
}

TEST_F (AmpViewTest, AnOpenCardStaysOpenAndInPlaceThroughAModelSwitch)
{
    openEditor();
    hostSetsModel (false);
    hostSets (Param::kleanPowerAmp6L6, 1.0f);
    hostSets (Param::amp7170PowerAmp6L6, 0.0f);
    openCard();

    const auto places = togglePlaces();
    const auto card = amp().getAdvancedCard().getBounds();

    hostSets (Param::safeMode, 1.0f);
    clickAt (modelSwitchPlace.getCentre());
    ASSERT_TRUE (GuiTest::pumpUntil ([&] { return knobsAt (true); }));
    GuiTest::pump (40);

    EXPECT_TRUE (amp().getAdvancedCard().isVisible());
    EXPECT_EQ (amp().getAdvancedCard().getBounds(), card);
    EXPECT_EQ (amp().getToggle (AmpViewLayout::powerAmpToggle).getButtonText(), "EL84");

    for (size_t i = 0; i < AmpView::numToggles; ++i)
        EXPECT_EQ (amp().getToggle (i).getBounds(), places[i]);

    // SAFE is the same switch on both models.
    EXPECT_TRUE (amp().getToggle (AmpViewLayout::safeToggle).getToggleState());
    clickAt (places[AmpViewLayout::safeToggle].getCentre());
    EXPECT_LT (plain (Param::safeMode), 0.5f);
}

//==============================================================================
// The pictures under the controls.
class AmpPictureTest : public AmpViewTest, public ::testing::WithParamInterface<bool> {};

TEST_P (AmpPictureTest, TheFacePaintsAKnobSeatUnderEveryKnobAndTheLampUnderItsArea)
{
    const bool use7170 = GetParam();
    openEditor();
    hostSetsModel (use7170);
    const auto face = paintFace();

    for (size_t i = 0; i < AmpView::numKnobs; ++i)
    {
        SCOPED_TRACE ("knob " + std::to_string (i + 1));
        const auto place = knobPlace (knobTable[i], use7170);

        // A printed scale and a seat, centred on the knob: mirrored about the
        // knob's centre line the face matches itself far better than about a
        // line a few pixels to either side.
        EXPECT_GT (luminanceSpread (face, place.expanded (12)), 12.0f);
        const auto centred = mirrorError (face, place.getCentre(), 32, 1);
        const auto left = mirrorError (face, place.getCentre().translated (-8, 0), 32, 1);
        const auto right = mirrorError (face, place.getCentre().translated (8, 0), 32, 1);
        EXPECT_LT (centred * 1.4f, left);
        EXPECT_LT (centred * 1.4f, right);
    }

    // The lamp: painted lamps inside the lamp's area, and lighting it changes
    // nothing outside it.
    const auto lampArea = use7170 ? lamp7170 : lamp777;
    EXPECT_GT (luminanceSpread (face, lampArea), 12.0f);

    hostSets (Param::tabBypassAmp, 1.0f);
    const auto bypassedFace = paintFace();
    const auto lit = differingArea (face, bypassedFace);
    EXPECT_FALSE (lit.isEmpty());
    EXPECT_TRUE (lampArea.contains (lit)) << lit.toString();
    EXPECT_GT (lit.getWidth() * lit.getHeight(), 200);

    // The switch shows the other model's icon over its whole area, and nothing else.
    const auto withIcon = paintFaceAndIcon();
    const auto icon = differingArea (bypassedFace, withIcon, 2);
    EXPECT_TRUE (modelSwitchPlace.contains (icon)) << icon.toString();
    EXPECT_GT (icon.getWidth(), modelSwitchPlace.getWidth() - 8);
    EXPECT_GT (icon.getHeight(), modelSwitchPlace.getHeight() - 8);
}

TEST_P (AmpPictureTest, KnobPicturesAreCentredOnTheirKnobsAndTurnWithThem)
{
    const bool use7170 = GetParam();
    openEditor();
    hostSetsModel (use7170);
    auto& knob = amp().getKnob (3);
    const auto own = knobParam (knobTable[3], use7170);

    const auto knobImage = [&]
    {
        return knob.createComponentSnapshot (knob.getLocalBounds(), true, 1.0f);
    };

    hostSets (own, 0.5f);
    const auto middle = knobImage();

    // Drawn over the whole seat, opaque in the middle and symmetric about the
    // vertical at mid travel (the pointer stands at twelve o'clock).
    EXPECT_EQ (middle.getPixelAt (24, 24).getAlpha(), 255);
    EXPECT_GT (middle.getPixelAt (24, 4).getAlpha(), 0);
    EXPECT_LT (mirrorError (middle, { 24, 24 }, 20), 6.0f);

    // Turned to the end, the pointer has left twelve o'clock.
    hostSets (own, 1.0f);
    const auto end = knobImage();
    EXPECT_GT (mirrorError (end, { 24, 24 }, 20), mirrorError (middle, { 24, 24 }, 20) + 2.0f);
}

INSTANTIATE_TEST_SUITE_P (BothModels, AmpPictureTest, ::testing::Values (false, true),
                          [] (const auto& testInfo) { return testInfo.param ? std::string ("Model7170") : std::string ("Model777"); });

TEST_F (AmpViewTest, ALitLampDiffersFromAnUnlitOne)
{
    openEditor();

    // The 777's jewel: warm and bright while the amp plays, dark when bypassed.
    hostSetsModel (false);
    const auto jewel = R (24, 24).withCentre (lamp777.getCentre());
    const auto on777 = averageColour (paintFace(), jewel);
    hostSets (Param::tabBypassAmp, 1.0f);
    const auto off777 = averageColour (paintFace(), jewel);
    EXPECT_GT (brightness (on777), brightness (off777) + 60);
    EXPECT_GT (on777.getRed(), on777.getBlue() + 40) << "a warm lamp";

    // The 7170: POWER stays lit, ALL ON goes dark with the bypass.
    hostSetsModel (true);
    const auto bypassed = paintFace();
    hostSets (Param::tabBypassAmp, 0.0f);
    const auto playing = paintFace();

    const R powerHalf = lamp7170.withWidth (lamp7170.getWidth() / 2);
    const R allOnHalf = lamp7170.withTrimmedLeft (lamp7170.getWidth() / 2);
    EXPECT_TRUE (differingArea (bypassed.getClippedImage (powerHalf), playing.getClippedImage (powerHalf)).isEmpty());
    EXPECT_GT (pixelsBrighter (playing, bypassed, allOnHalf), 100);
    EXPECT_GT (redPixels (bypassed, powerHalf), 20) << "the power lamp burns while bypassed";
}

//==============================================================================
// Without its pictures the page keeps every control where it is, drawn plainly
// and working.
class AmpViewWithoutPicturesTest : public AmpViewTest
{
protected:
    void SetUp() override
    {
        AmpViewTest::SetUp();
        view = std::make_unique<AmpView> (*processor, AmpView::Pictures::none);
        view->setBounds (0, 0, 992, 576);
        GuiTest::showOnDesktop (*view);
    }

    void TearDown() override
    {
        view.reset();
        AmpViewTest::TearDown();
    }

    std::unique_ptr<AmpView> view;
};

TEST_F (AmpViewWithoutPicturesTest, EveryControlStaysInPlaceDrawnPlainlyAndWorking)
{
    // channelSwitch starts on the 7170.
    const bool use7170 = plain (Param::channelSwitch) > 0.5f;
    const auto image = GuiTest::snapshot (*view);
    const auto grey = juce::Colour (0xff555555);

    EXPECT_TRUE (GuiTest::coloursNear (image.getPixelAt (20, 20), grey));

    for (size_t i = 0; i < AmpView::numKnobs; ++i)
    {
        SCOPED_TRACE ("knob " + std::to_string (i + 1));
        const auto place = knobPlace (knobTable[i], use7170);
        EXPECT_EQ (view->getKnob (i).getBounds(), place);
        EXPECT_GT (luminanceSpread (image, place), 12.0f) << "a plain knob is drawn";

        const auto own = knobParam (knobTable[i], use7170);
        const float before = normalised (own);
        const auto start = place.getCentre().toFloat();
        GuiTest::mouseDown (*view, start);
        GuiTest::mouseDrag (*view, start.translated (0.0f, -50.0f));
        GuiTest::mouseUp (*view, start.translated (0.0f, -50.0f));
        EXPECT_NEAR (normalised (own), before + 0.1f, 0.004f);
    }

    // The lamps are drawn plainly and still switch the bypass.
    EXPECT_GT (luminanceSpread (image, use7170 ? lamp7170 : lamp777), 12.0f);
    GuiTest::click (*view, (use7170 ? lamp7170 : lamp777).getCentre().toFloat());
    EXPECT_GT (plain (Param::tabBypassAmp), 0.5f);

    // The model switch names the other model and still switches.
    EXPECT_GT (luminanceSpread (image, modelSwitchPlace), 12.0f);
    GuiTest::click (*view, modelSwitchPlace.getCentre().toFloat());
    EXPECT_EQ (plain (Param::channelSwitch) > 0.5f, ! use7170);
}
