// The cabs page on a real, prepared processor, inside the real editor where a
// user meets it: every knob, slider, fader and switch driven at its design
// place and followed when the host moves it; the pictures under the invisible
// switches and faders, the lamps lit and dark; the blend label and the blend
// memory (cab 2 off and on, a preset or a host restore keeping its own blend);
// the selectors after a preset load or a restore; RANDO. The EQ card's fades
// and labels are driven by hand on a page outside the editor, whose clock is
// then the test's.
//
// Places are design coordinates of the page (992 x 576); the editor shows the
// page at y = 144.

#include "EditorTestSupport.h"

#include "editor/QorvaneAudioProcessorEditor.h"
#include "parameters/ParameterTable.h"
#include "presets/PresetImpl.h"
#include "processor/EmbeddedResources.h"
#include "processor/QorvaneAudioProcessor.h"
#include "views/CabEqCard.h"
#include "views/CabView.h"

#include <cmath>
#include <limits>
#include <thread>

namespace
{
    using EditorTest::EditorPtr;
    using EditorTest::HostLog;

    constexpr int pageTop = 144;
    constexpr int cabsTab = 2;

    juce::String idOf (Param p) { return ParameterSpec::idOf (p); }

    juce::Point<float> centreOf (juce::Rectangle<int> r) { return r.toFloat().getCentre(); }

    //==============================================================================
    // One row per control of the page: its parameter, its place on the page,
    // what a user does to it there, and the normalised change that makes.
    enum class Gesture { dragVertical, dragHorizontal, click };

    struct ControlRow
    {
        const char* name;
        Param parameter;
        juce::Rectangle<int> bounds;
        Gesture gesture;
        float pixels;           // the drag: upwards or to the right; ignored for a click
        float change;           // normalised, from the parameter's default
        bool invertedSwitch;    // a switch that is on while its parameter is off
    };

    // An EQ card fader's place on the page from its centre column (card x).
    juce::Rectangle<int> fader (int cardX) { return { 16 + cardX - 24, 16 + 24, 48, 224 }; }

    const ControlRow controlRows[] = {
        // Knobs: 500 px of vertical drag for the whole range, DELAY 2200 px.
        { "cab1Vol",    Param::cab1Vol,   { 104, 448, 64, 64 }, Gesture::dragVertical,   -100.0f, -0.2f, false },
        { "cab1Delay",  Param::cab1Delay, { 296, 448, 64, 64 }, Gesture::dragVertical,    220.0f,  0.1f, false },
        { "cab2Vol",    Param::cab2Vol,   { 616, 448, 64, 64 }, Gesture::dragVertical,    -50.0f, -0.1f, false },
        { "cab2Delay",  Param::cab2Delay, { 808, 448, 64, 64 }, Gesture::dragVertical,    440.0f,  0.2f, false },

        // The blend and ROOM sliders: 425 px for the whole range.
        { "cabBlend",     Param::cabBlend,     { 400, 464, 192, 22 }, Gesture::dragHorizontal, 85.0f,  0.2f, false },
        { "shortRoomMix", Param::shortRoomMix, { 400, 512, 192, 22 }, Gesture::dragHorizontal, 170.0f, 0.4f, false },

        // The EQ card's faders: 500 px for the whole range.
        { "cabEqHPF",    Param::cabEqHPF,    fader (96),  Gesture::dragVertical,  50.0f,   0.1f,  false },
        { "eq60",        Param::eq60,        fader (176), Gesture::dragVertical,  100.0f,  0.2f,  false },
        { "eq125",       Param::eq125,       fader (256), Gesture::dragVertical,  -100.0f, -0.2f, false },
        { "eq250",       Param::eq250,       fader (328), Gesture::dragVertical,  150.0f,  0.3f,  false },
        { "eq500",       Param::eq500,       fader (400), Gesture::dragVertical,  -50.0f,  -0.1f, false },
        { "eq1k",        Param::eq1k,        fader (480), Gesture::dragVertical,  100.0f,  0.2f,  false },
        { "eq2k",        Param::eq2k,        fader (560), Gesture::dragVertical,  -150.0f, -0.3f, false },
        { "eq4k",        Param::eq4k,        fader (632), Gesture::dragVertical,  75.0f,   0.15f, false },
        { "eq8k",        Param::eq8k,        fader (704), Gesture::dragVertical,  -100.0f, -0.2f, false },
        { "cabEqLPF",    Param::cabEqLPF,    fader (784), Gesture::dragVertical,  -100.0f, -0.2f, false },
        { "unmudThresh", Param::unmudThresh, fader (864), Gesture::dragVertical,  -100.0f, -0.2f, false },

        // Buttons and the two large switches under the card.
        { "cab1On",        Param::cab1On,        { 184, 456, 40, 40 },  Gesture::click, 0.0f, -1.0f, false },
        { "cab1PhaseFlip", Param::cab1PhaseFlip, { 240, 456, 40, 40 },  Gesture::click, 0.0f,  1.0f, false },
        { "cab2On",        Param::cab2On,        { 696, 456, 40, 40 },  Gesture::click, 0.0f, -1.0f, false },
        { "cab2PhaseFlip", Param::cab2PhaseFlip, { 752, 456, 40, 40 },  Gesture::click, 0.0f,  1.0f, false },
        { "eqSwitch",      Param::cabEqBypass,   { 345, 287, 112, 96 }, Gesture::click, 0.0f, -1.0f, true },
        { "unmudSwitch",   Param::unmudOn,       { 544, 287, 112, 96 }, Gesture::click, 0.0f,  1.0f, false },
    };

    std::string rowName (const ::testing::TestParamInfo<ControlRow>& info) { return info.param.name; }

    //==============================================================================
    void drag (juce::Component& c, juce::Point<float> from, juce::Point<float> by)
    {
        GuiTest::mouseDown (c, from);

        for (int step = 1; step <= 4; ++step)
            GuiTest::mouseDrag (c, from + by * ((float) step / 4.0f));

        GuiTest::mouseUp (c, from + by);
    }

    void setFromHost (juce::RangedAudioParameter& p, float normalised)
    {
        p.beginChangeGesture();
        p.setValueNotifyingHost (normalised);
        p.endChangeGesture();
    }

    float snappedNormalised (const juce::RangedAudioParameter& p, float normalised)
    {
        const auto& range = p.getNormalisableRange();
        return range.convertTo0to1 (range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised))));
    }

    using GuiTest::brightness;

    using GuiTest::brightnessSpread;

    using GuiTest::differingPixels;

    // The summed brightness of an area: a lit lamp adds light.
    juce::int64 lightIn (const juce::Image& image, juce::Rectangle<int> area)
    {
        juce::int64 sum = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                sum += brightness (image.getPixelAt (x, y));

        return sum;
    }

    // A short mono WAV file, so that a preset can name it as a user response.
    juce::File writeImpulseFile (const juce::File& folder, const juce::String& name, int spikeAt)
    {
        auto file = folder.getChildFile (name + ".wav");
        file.deleteFile();

        juce::AudioBuffer<float> samples (1, 2400);
        samples.clear();
        samples.setSample (0, 0, 1.0f);
        samples.setSample (0, spikeAt, 0.5f);

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 24, {}, 0));

        if (writer != nullptr)
            writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());

        return file;
    }

    AmpCore::UserIRBank::IR readIR (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));

        AmpCore::UserIRBank::IR ir;
        ir.samples.setSize (1, (int) reader->lengthInSamples);
        reader->read (&ir.samples, 0, (int) reader->lengthInSamples, 0, true, false);
        ir.sampleRate = reader->sampleRate;
        ir.name = file.getFileNameWithoutExtension();
        ir.path = file.getFullPathName();
        return ir;
    }
}

//==============================================================================
// The page inside a real editor, shown on the cabs tab as a user picks it.
class CabViewInEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = EditorTest::makePreparedProcessor();
        editor = EditorTest::showEditor (*processor);
        ASSERT_NE (editor, nullptr);
        GuiTest::pump (40);

        GuiTest::click (*editor, { 536.0f, 56.0f });
        GuiTest::pump (20);
        ASSERT_EQ (editor->getCurrentTab(), cabsTab);

        view = dynamic_cast<CabView*> (editor->getPage (cabsTab));
        ASSERT_NE (view, nullptr);
        ASSERT_TRUE (view->isShowing());
        GuiTest::hoverAway (*editor);
    }

    void TearDown() override { EditorTest::closeAsHost (editor, processor); }

    juce::RangedAudioParameter& param (Param p)
    {
        return *processor->getValueTreeState().getParameter (idOf (p));
    }

    float raw (Param p) { return processor->getValueTreeState().getRawParameterValue (idOf (p))->load(); }

    static juce::Point<float> onEditor (juce::Point<float> pagePoint)
    {
        return pagePoint.translated (0.0f, (float) pageTop);
    }

    void clickOnPage (juce::Rectangle<int> area)
    {
        GuiTest::click (*editor, onEditor (centreOf (area)));
        GuiTest::pump (30);
    }

    juce::Image pagePicture()
    {
        GuiTest::pump (40);
        return GuiTest::snapshot (*view);
    }

    // Lets the editor's timer run the refreshes a parameter change asked for:
    // a tick run by hand after the pump, so that they have run however late a
    // busy machine fires the timer itself.
    void settle()
    {
        GuiTest::pump (60);
        editor->runTimerTickForTesting();
    }

    std::unique_ptr<QorvaneAudioProcessor> processor;
    EditorPtr editor;
    CabView* view = nullptr;
};

//==============================================================================
class CabViewControl : public CabViewInEditor,
                       public ::testing::WithParamInterface<ControlRow>
{
protected:
    juce::Component* controlAt (const ControlRow& row) const
    {
        return view->getComponentAt (centreOf (row.bounds).roundToInt());
    }

    // What the control shows, as the parameter's normalised value.
    float shownValue (const ControlRow& row) const
    {
        auto* control = controlAt (row);

        if (auto* slider = dynamic_cast<juce::Slider*> (control))
            return (float) slider->valueToProportionOfLength (slider->getValue());

        if (auto* button = dynamic_cast<juce::Button*> (control))
            return button->getToggleState() != row.invertedSwitch ? 1.0f : 0.0f;

        return -1.0f;
    }
};

TEST_P (CabViewControl, SitsAtItsPlaceAndAUserGestureMovesItsParameterInOneGesture)
{
    const auto& row = GetParam();
    auto& p = param (row.parameter);
    auto* control = controlAt (row);
    ASSERT_NE (control, nullptr);
    EXPECT_EQ (view->getLocalArea (control, control->getLocalBounds()), row.bounds);

    const auto start = p.getValue();
    ASSERT_NEAR (start, p.getDefaultValue(), 1.0e-6f);

    HostLog log (p);
    const auto centre = onEditor (centreOf (row.bounds));

    switch (row.gesture)
    {
        case Gesture::dragVertical:   drag (*editor, centre, { 0.0f, -row.pixels }); break;
        case Gesture::dragHorizontal: drag (*editor, centre, { row.pixels, 0.0f }); break;
        case Gesture::click:          GuiTest::click (*editor, centre); break;
    }

    GuiTest::pump (20);

    if (row.gesture == Gesture::click)
        EXPECT_EQ (p.getValue() >= 0.5f, row.change > 0.0f);
    else
        EXPECT_NEAR (p.getValue(), snappedNormalised (p, start + row.change), 0.003f);

    EXPECT_EQ (log.begins.load(), 1);
    EXPECT_EQ (log.ends.load(), 1);
}

TEST_P (CabViewControl, FollowsTheHost)
{
    const auto& row = GetParam();
    auto& p = param (row.parameter);
    const bool isSwitch = row.gesture == Gesture::click;

    for (const float target : { 0.25f, 0.8f, 0.0f })
    {
        SCOPED_TRACE (target);

        // Automation arrives on the audio thread.
        std::thread host ([&] { p.setValueNotifyingHost (target); });
        host.join();

        const auto expected = isSwitch ? (p.getValue() >= 0.5f ? 1.0f : 0.0f) : snappedNormalised (p, p.getValue());
        EXPECT_TRUE (GuiTest::pumpUntil ([&] { return std::abs (shownValue (row) - expected) < 0.002f; }))
            << "shows " << shownValue (row) << ", the parameter is " << p.getValue();
    }
}

INSTANTIATE_TEST_SUITE_P (Rows, CabViewControl, ::testing::ValuesIn (controlRows), rowName);

//==============================================================================
TEST_F (CabViewInEditor, AFaderTheHostMovesMovesItsPaintedThumb)
{
    for (int i = 0; i < 11; ++i)
    {
        const auto& row = controlRows[6 + i];
        SCOPED_TRACE (row.name);
        auto& p = param (row.parameter);

        setFromHost (p, 0.1f);
        settle();
        const auto low = pagePicture();
        setFromHost (p, 0.9f);
        settle();
        const auto high = pagePicture();

        EXPECT_GT (differingPixels (low, high, row.bounds), 200);
        setFromHost (p, p.getDefaultValue());
    }
}

TEST_F (CabViewInEditor, TheLampsLightWithTheirSectionsAndTheSwitchesFollowTheHost)
{
    struct LampRow { const char* name; Param parameter; float litValue; juce::Rectangle<int> area; };

    const LampRow lamps[] = {
        { "EQ",    Param::cabEqBypass, 0.0f, { 345, 287, 112, 96 } },
        { "UNMUD", Param::unmudOn,     1.0f, { 544, 287, 112, 96 } },
    };

    for (const auto& lamp : lamps)
    {
        SCOPED_TRACE (lamp.name);
        auto& p = param (lamp.parameter);

        setFromHost (p, 1.0f - lamp.litValue);
        settle();
        const auto dark = pagePicture();

        setFromHost (p, lamp.litValue);
        settle();
        const auto lit = pagePicture();

        EXPECT_GT (differingPixels (dark, lit, lamp.area), 300);
        EXPECT_GT (lightIn (lit, lamp.area), lightIn (dark, lamp.area) + 20000);

        setFromHost (p, p.getDefaultValue());
    }
}

TEST_F (CabViewInEditor, PaintedContentLiesUnderEveryInvisibleSwitchAndFader)
{
    // The EQ off and UNMUD off: every thumb in its unlit picture, no lamp lit.
    const auto picture = pagePicture();

    for (const auto& row : controlRows)
    {
        const bool invisible = row.parameter == Param::cabEqBypass || row.parameter == Param::unmudOn
                               || (row.bounds.getWidth() == 48 && row.bounds.getHeight() == 224);

        if (! invisible)
            continue;

        SCOPED_TRACE (row.name);
        EXPECT_GT (brightnessSpread (picture, row.bounds), 60);

        // Along a fader's centre line, below and above its thumb, lies its slot.
        if (row.bounds.getHeight() == 224)
        {
            const auto x = row.bounds.getCentreX();
            EXPECT_GT (brightnessSpread (picture, { x - 20, 60, 40, 8 }), 25);
        }
    }
}

//==============================================================================
TEST_F (CabViewInEditor, TheBlendLabelNamesEachCabsShare)
{
    struct BlendRow { float blend; const char* text; };

    const BlendRow rows[] = {
        { 0.0f,   "100% CAB 1" },
        { 0.33f,  "66% / 34%" },    // 66.99999 in single precision, truncated
        { 0.5f,   "50% / 50%" },
        { 0.999f, "0% / 100%" },
        { 1.0f,   "100% CAB 2" },
        { std::numeric_limits<float>::quiet_NaN(), "100% CAB 1" },   // a host's NaN reads as the default
    };

    auto& blend = param (Param::cabBlend);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.text);
        EXPECT_EQ (CabView::blendText (row.blend), row.text);

        // On the page, for the values the parameter holds exactly (its steps
        // are float hundredths: 0.33 is held as 0.32999998).
        if (row.blend == 0.0f || row.blend == 0.5f || row.blend == 1.0f)
        {
            setFromHost (blend, row.blend);
            EXPECT_TRUE (GuiTest::pumpUntil ([&] { return view->getBlendLabel().getText() == row.text; }))
                << view->getBlendLabel().getText();
        }
    }
}

TEST_F (CabViewInEditor, SwitchingACabOffShowsTheOtherAndSwitchingItOnRestoresTheBlend)
{
    const auto cab1On = juce::Rectangle<int> (184, 456, 40, 40), cab2On = juce::Rectangle<int> (696, 456, 40, 40);
    auto& blend = param (Param::cabBlend);
    setFromHost (blend, 0.7f);
    settle();

    HostLog blendLog (blend);

    // Cab 2 off: the blend goes to cab 1 alone, the slider is disabled.
    clickOnPage (cab2On);
    settle();
    EXPECT_EQ (raw (Param::cab2On), 0.0f);
    EXPECT_EQ (blend.getValue(), 0.0f);
    EXPECT_FALSE (view->getBlendSlider().isEnabled());
    EXPECT_EQ (view->getBlendLabel().getText(), "100% CAB 1");

    // On again: the stored blend is back.
    clickOnPage (cab2On);
    settle();
    EXPECT_NEAR (blend.getValue(), 0.7f, 1.0e-6f);
    EXPECT_TRUE (view->getBlendSlider().isEnabled());
    EXPECT_EQ (view->getBlendLabel().getText(), "30% / 70%");

    // Each write of the blend was one gesture of its own.
    EXPECT_EQ (blendLog.begins.load(), 2);
    EXPECT_EQ (blendLog.ends.load(), 2);

    // Cab 1 off, then cab 2 off: the blend stays at cab 2; cab 1 on again (cab
    // 2 still off) leaves it there while the slider shows cab 1, disabled.
    clickOnPage (cab1On);
    settle();
    EXPECT_EQ (blend.getValue(), 1.0f);
    clickOnPage (cab2On);
    settle();
    EXPECT_EQ (blend.getValue(), 1.0f);
    EXPECT_EQ (view->getBlendSlider().getValue(), 0.5);
    clickOnPage (cab1On);
    settle();
    EXPECT_EQ (blend.getValue(), 1.0f);
    EXPECT_EQ (view->getBlendSlider().getValue(), 0.0);
    EXPECT_FALSE (view->getBlendSlider().isEnabled());

    // Both on: the blend from before cab 1 went off.
    clickOnPage (cab2On);
    settle();
    EXPECT_NEAR (blend.getValue(), 0.7f, 1.0e-6f);
}

//==============================================================================
// A restored state keeps its own blend, whether a preset load or a host brings
// it, and the page's blend memory follows it.
struct RestoreCase
{
    const char* name;
    bool throughPresetBrowser;
};

class CabViewRestore : public CabViewInEditor,
                       public ::testing::WithParamInterface<RestoreCase>
{
protected:
    // Saves the current state as a preset (or as a host's bytes), then applies
    // it again the same way.
    void save()
    {
        if (GetParam().throughPresetBrowser)
            ASSERT_TRUE (editor->getPresetProvider()->savePreset ("User/Cab Restore", true));
        else
            processor->getStateInformation (hostBytes);
    }

    void restore()
    {
        if (GetParam().throughPresetBrowser)
            ASSERT_TRUE (editor->getPresetProvider()->loadPreset ("User/Cab Restore"));
        else
            processor->setStateInformation (hostBytes.getData(), (int) hostBytes.getSize());

        settle();
    }

    juce::MemoryBlock hostBytes;
};

TEST_P (CabViewRestore, KeepsItsOwnBlendAndTheBlendMemoryFollowsIt)
{
    auto& blend = param (Param::cabBlend);
    const auto cab2On = juce::Rectangle<int> (696, 456, 40, 40);

    setFromHost (blend, 0.75f);
    settle();
    save();

    // The page's memory holds another blend: 0.25 stored, cab 2 off.
    setFromHost (blend, 0.25f);
    settle();
    clickOnPage (cab2On);
    settle();
    ASSERT_EQ (blend.getValue(), 0.0f);

    restore();

    EXPECT_EQ (raw (Param::cab2On), 1.0f);
    EXPECT_NEAR (blend.getValue(), 0.75f, 1.0e-6f);
    EXPECT_NEAR (view->getBlendSlider().getValue(), 0.75, 1.0e-6);
    EXPECT_TRUE (view->getBlendSlider().isEnabled());
    EXPECT_EQ (view->getBlendLabel().getText(), "25% / 75%");

    if (GetParam().throughPresetBrowser)
    {
        EXPECT_FALSE (processor->presetModified.load());
    }

    // Cab 2 off and on again now brings back the restored blend.
    clickOnPage (cab2On);
    settle();
    EXPECT_EQ (blend.getValue(), 0.0f);
    clickOnPage (cab2On);
    settle();
    EXPECT_NEAR (blend.getValue(), 0.75f, 1.0e-6f);
}

TEST_P (CabViewRestore, BothSelectorsShowWhatTheirSlotsPlay)
{
    // Two user responses on disk, cab 1 on the second of them, cab 2 on a
    // factory cabinet.
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("cabview-restore-irs"); // this test process's own HOME
    folder.createDirectory();
    std::vector<AmpCore::UserIRBank::IR> bank;
    bank.push_back (readIR (writeImpulseFile (folder, "Alpha", 10)));
    bank.push_back (readIR (writeImpulseFile (folder, "Beta", 20)));
    processor->setUserIRBank (std::move (bank));
    view->refreshSelectors();

    auto& cab1 = *view->getSelector (1);
    auto& cab2 = *view->getSelector (2);
    cab1.selectUserIR (2);
    cab2.selectFactoryIR (4);
    settle();
    save();

    // Then elsewhere: cab 1 back on the factory list, cab 2 on a user entry.
    cab1.selectFactoryIR (3);
    cab2.selectUserIR (1);
    settle();
    ASSERT_TRUE (cab2.isUserMode());

    restore();

    EXPECT_EQ (processor->getUserIRIndex (1), 2);
    EXPECT_TRUE (cab1.isUserMode());
    EXPECT_EQ (cab1.getSelectedIndex(), 2);
    EXPECT_EQ (cab1.getComboBox().getText(), "User: Beta");

    EXPECT_EQ (processor->getUserIRIndex (2), 0);
    EXPECT_FALSE (cab2.isUserMode());
    EXPECT_EQ (cab2.getSelectedIndex(), 4);
    EXPECT_EQ (cab2.getComboBox().getText(), getFactoryCabIRs()[3].name);

    folder.deleteRecursively();
}

TEST_P (CabViewRestore, ARestoreMadeWhileAUserIRLoadRunsStandsWhenTheLoadEnds)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("cabview-late-irs"); // this test process's own HOME
    folder.deleteRecursively();
    ASSERT_TRUE (folder.createDirectory());

    for (int i = 0; i < 40; ++i)
        writeImpulseFile (folder, "late " + juce::String (i), 10 + i);

    auto& cab1 = *view->getSelector (1);
    cab1.selectFactoryIR (5);
    settle();
    save();
    cab1.selectFactoryIR (2);

    // The load is on its way when the restore comes.
    cab1.startUserIRLoad ({ folder });
    ASSERT_TRUE (cab1.isLoading());
    restore();
    ASSERT_TRUE (GuiTest::pumpUntil ([&cab1] { return ! cab1.isLoading(); }, 20000));
    GuiTest::pump (100);

    EXPECT_TRUE (processor->getUserIRNames().isEmpty()) << "the restored bank stays";
    EXPECT_EQ (processor->getUserIRIndex (1), 0);
    EXPECT_FALSE (cab1.isUserMode());
    EXPECT_EQ (cab1.getSelectedIndex(), 5);
    EXPECT_EQ (juce::roundToInt (raw (Param::cab1Index)), 5);
    EXPECT_EQ (editor->getTopDialog(), nullptr);

    folder.deleteRecursively();
}

TEST_P (CabViewRestore, AfterTheOtherSelectorLoadsASmallerBankASlotPlaysTheCabinetItShows)
{
    const auto root = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("cabview-smaller-irs"); // this test process's own HOME
    root.deleteRecursively();
    const auto three = root.getChildFile ("three"), one = root.getChildFile ("one");
    ASSERT_TRUE (three.createDirectory());
    ASSERT_TRUE (one.createDirectory());

    for (int i = 0; i < 3; ++i)
        writeImpulseFile (three, "entry " + juce::String (i + 1), 200 + 300 * i);

    writeImpulseFile (one, "solo", 1500);

    auto& cab1 = *view->getSelector (1);
    auto& cab2 = *view->getSelector (2);

    const auto load = [] (CabSelector& cab, const juce::File& chosen)
    {
        cab.startUserIRLoad ({ chosen });
        return GuiTest::pumpUntil ([&cab] { return ! cab.isLoading(); }, 20000);
    };

    ASSERT_TRUE (load (cab1, three));
    cab2.selectUserIR (3);
    ASSERT_EQ (cab2.getComboBox().getText(), "User: entry 3");

    // Cab 1 loads a bank of one: cab 2's entry is gone, and its bar shows a
    // factory cabinet.
    ASSERT_TRUE (load (cab1, one));
    settle();
    ASSERT_FALSE (cab2.isUserMode());
    EXPECT_EQ (processor->getUserIRIndex (2), 0) << "the slot plays the factory cabinet its bar shows";

    // Only cab 2 is heard, through a chain that is linear for a small impulse.
    const std::pair<Param, float> linearChain[] = { { Param::cab1On, 0.0f }, { Param::shortRoomMix, 0.0f },
                                                    { Param::cabEqBypass, 1.0f }, { Param::unmudOn, 0.0f },
                                                    { Param::tabBypassSfx, 1.0f } };

    for (const auto& [p, plain] : linearChain)
        setFromHost (param (p), param (p).convertTo0to1 (plain));

    const auto response = [this]
    {
        constexpr int block = 256, length = 8192;
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;

        // Silence with the message loop turning: the slot takes its response
        // and the crossfades end.
        for (int i = 0; i < 120; ++i)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);

            if (i % 8 == 0)
                GuiTest::pump (5);
        }

        std::vector<float> out;

        for (int start = 0; start < length; start += block)
        {
            buffer.clear();

            if (start == 0)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, 0, 0.01f);

            processor->processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }

        return out;
    };

    // The share of the first response's energy that differs in the second.
    const auto difference = [] (const std::vector<float>& a, const std::vector<float>& b)
    {
        double energy = 0.0, differing = 0.0;

        for (size_t n = 0; n < a.size(); ++n)
        {
            energy += (double) a[n] * a[n];
            differing += ((double) a[n] - b[n]) * ((double) a[n] - b[n]);
        }

        return energy > 0.0 ? differing / energy : 0.0;
    };

    const juce::Point<float> nextArrow { 368.0f, 20.0f };   // the bar's ">"
    const auto shown = response();
    GuiTest::click (cab2, nextArrow);
    settle();
    const auto next = response();
    EXPECT_GT (difference (shown, next), 1.0e-2) << "the arrow changes what the slot plays";

    // What is saved now comes back as the same sound.
    save();
    GuiTest::click (cab2, nextArrow);
    settle();
    restore();
    EXPECT_FALSE (cab2.isUserMode());
    EXPECT_LT (difference (next, response()), 1.0e-6);

    root.deleteRecursively();
}

INSTANTIATE_TEST_SUITE_P (Ways, CabViewRestore,
                          ::testing::Values (RestoreCase { "PresetLoad", true }, RestoreCase { "HostRestore", false }),
                          [] (const ::testing::TestParamInfo<RestoreCase>& row) { return std::string (row.param.name); });

//==============================================================================
TEST_F (CabViewInEditor, RandoGivesBothCabsAnotherFactoryCabinetEachOfItsOwn)
{
    ASSERT_GE (getNumFactoryCabIRs(), 3);
    const auto rando = juce::Rectangle<int> (448, 392, 96, 40);

    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE (round);
        const int before1 = juce::roundToInt (raw (Param::cab1Index));
        const int before2 = juce::roundToInt (raw (Param::cab2Index));

        clickOnPage (rando);

        const int after1 = juce::roundToInt (raw (Param::cab1Index));
        const int after2 = juce::roundToInt (raw (Param::cab2Index));
        EXPECT_NE (after1, before1);
        EXPECT_NE (after2, before2);
        EXPECT_NE (after2, after1);
        EXPECT_EQ (view->getSelector (1)->getSelectedIndex(), after1);
        EXPECT_EQ (view->getSelector (2)->getSelectedIndex(), after2);
    }
}

TEST_F (CabViewInEditor, TouchingAFaderOfASwitchedOffSectionSwitchesItOn)
{
    struct TouchRow { const char* name; juce::Rectangle<int> fader; Param section; float onValue; bool doubleClick; };

    const TouchRow rows[] = {
        { "drag 60 Hz",          fader (176), Param::cabEqBypass, 0.0f, false },
        { "double-click LPF",    fader (784), Param::cabEqBypass, 0.0f, true },
        { "drag UNMUD",          fader (864), Param::unmudOn,     1.0f, false },
        { "double-click UNMUD",  fader (864), Param::unmudOn,     1.0f, true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto& section = param (row.section);
        setFromHost (section, 1.0f - row.onValue);
        settle();

        HostLog log (section);
        const auto centre = onEditor (centreOf (row.fader));

        if (row.doubleClick)
            GuiTest::doubleClick (*editor, centre);
        else
            drag (*editor, centre, { 0.0f, -30.0f });

        settle();
        EXPECT_EQ (section.getValue(), row.onValue);
        EXPECT_EQ (log.begins.load(), 1);
        EXPECT_EQ (log.ends.load(), 1);

        // The section's switch follows.
        auto& sectionSwitch = row.section == Param::cabEqBypass ? view->getEqSwitch() : view->getUnmudSwitch();
        EXPECT_TRUE (sectionSwitch.getToggleState());
    }
}

TEST_F (CabViewInEditor, EachFaderCarriesItsNameAndTooltip)
{
    struct NameRow { int cardX; const char* label; const char* tooltip; };

    const NameRow rows[] = {
        { 96,  "HPF",    "High-pass cutoff (post-cab)" },
        { 176, "60 Hz",  "60 Hz bell" },
        { 256, "125 Hz", "125 Hz bell" },
        { 328, "250 Hz", "250 Hz bell" },
        { 400, "500 Hz", "500 Hz bell" },
        { 480, "1 kHz",  "1 kHz bell" },
        { 560, "2 kHz",  "2 kHz bell" },
        { 632, "4 kHz",  "4 kHz bell" },
        { 704, "8 kHz",  "8 kHz bell" },
        { 784, "LPF",    "Low-pass cutoff (post-cab)" },
        { 864, "UNMUD",  "UNMUD threshold (0\xe2\x80\xa6-24 dB)" },
    };

    auto& card = view->getEqCard();

    for (int i = 0; i < 11; ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE (row.label);

        auto* control = dynamic_cast<juce::SettableTooltipClient*> (view->getComponentAt (centreOf (fader (row.cardX))));
        ASSERT_NE (control, nullptr);
        EXPECT_EQ (control->getTooltip(), juce::String::fromUTF8 (row.tooltip));

        // The name sits centred under the fader, 112 px wide.
        auto& label = card.getLabel (i);
        EXPECT_EQ (label.getText(), row.label);
        EXPECT_EQ (view->getLocalArea (&label, label.getLocalBounds()), juce::Rectangle<int> (16 + row.cardX - 56, 16 + 228, 112, 16));
    }
}

// The names under the faders overlap the bottom of the faders' travel (and a
// neighbour's edge): a thumb grabbed there still moves its fader.
TEST_F (CabViewInEditor, AFaderGrabbedOverTheNamesMovesAllTheSame)
{
    struct GrabRow { const char* name; Param parameter; juce::Point<float> pagePoint; };

    const GrabRow rows[] = {
        { "HPF, its thumb's lower edge",           Param::cabEqHPF,    { 16 + 96,  16 + 234 } },
        { "1 kHz, under its name",                 Param::eq1k,        { 16 + 480, 16 + 240 } },
        { "500 Hz, its left edge under 250 Hz",    Param::eq500,       { 16 + 378, 16 + 238 } },
        { "UNMUD, under its name",                 Param::unmudThresh, { 16 + 864, 16 + 244 } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto& p = param (row.parameter);
        const auto start = p.getValue();

        drag (*editor, onEditor (row.pagePoint), { 0.0f, -50.0f });
        settle();
        EXPECT_NEAR (p.getValue(), snappedNormalised (p, start + 0.1f), 0.003f);

        setFromHost (p, p.getDefaultValue());
        settle();
    }
}

TEST_F (CabViewInEditor, ThePhaseButtonsTextTurnsRedWhileItsPhaseIsInverted)
{
    struct PhaseRow { const char* name; Param parameter; juce::Rectangle<int> button; };

    const PhaseRow rows[] = {
        { "cab 1", Param::cab1PhaseFlip, { 240, 456, 40, 40 } },
        { "cab 2", Param::cab2PhaseFlip, { 752, 456, 40, 40 } },
    };

    const auto redPixels = [] (const juce::Image& image, juce::Rectangle<int> area)
    {
        int count = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (const auto c = image.getPixelAt (x, y); c.getRed() > 120 && c.getRed() > 2 * c.getGreen() + 20)
                    ++count;

        return count;
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (redPixels (pagePicture(), row.button), 0);

        clickOnPage (row.button);
        GuiTest::hoverAway (*editor);
        ASSERT_EQ (raw (row.parameter), 1.0f);
        EXPECT_GT (redPixels (pagePicture(), row.button), 12);

        clickOnPage (row.button);
        GuiTest::hoverAway (*editor);
        ASSERT_EQ (raw (row.parameter), 0.0f);
        EXPECT_EQ (redPixels (pagePicture(), row.button), 0);
    }
}

TEST_F (CabViewInEditor, TheRoomTextRoundsHalvesToEvenAndStaysInRange)
{
    struct RoomRow { double value; const char* text; };

    for (const auto row : { RoomRow { 0.0, "0%" }, RoomRow { 0.125, "12%" }, RoomRow { 0.375, "38%" },
                            RoomRow { 0.625, "62%" }, RoomRow { 1.0, "100%" }, RoomRow { -0.25, "0%" },
                            RoomRow { 1.5, "100%" }, RoomRow { std::numeric_limits<double>::quiet_NaN(), "0%" } })
    {
        SCOPED_TRACE (row.value);
        EXPECT_EQ (CabView::roomText (row.value), row.text);
    }
}

// A preset names each slot's response; the page puts its selector there, and
// the slot plays it.
TEST_F (CabViewInEditor, RestoringACabSelectionPutsTheSelectorAndItsSlotOnTheNamedEntry)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("cabview-selection-irs"); // this test process's own HOME
    folder.createDirectory();
    const auto alpha = writeImpulseFile (folder, "Alpha", 10);
    const auto beta = writeImpulseFile (folder, "Beta", 20);
    const int factoryCount = getNumFactoryCabIRs();
    ASSERT_GE (factoryCount, 4);

    struct SelectionRow
    {
        const char* name;
        int slot;
        bool useUser;
        int index;
        bool forceFactory;
        int bankSize;
        int selector;           // the selector that moves
        bool expectUser;
        int expectIndex;        // 0: the last factory cabinet
    };

    const SelectionRow rows[] = {
        { "factory entry",                 1, false, 3,   false, 2, 1, false, 3 },
        { "factory index below 1",         2, false, 0,   false, 2, 2, false, 1 },
        { "factory index past the list",   1, false, 999, false, 2, 1, false, 0 },
        { "user entry",                    2, true,  2,   false, 2, 2, true,  2 },
        { "user index past the bank",      1, true,  5,   false, 2, 1, true,  2 },
        { "user index below 1",            2, true,  -3,  false, 2, 2, true,  1 },
        { "user entry of an empty bank",   1, true,  2,   false, 0, 1, false, 1 },
        { "forced factory",                2, true,  2,   true,  2, 2, false, 1 },
        { "any other slot is cab 1",       7, false, 4,   false, 2, 1, false, 4 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);

        std::vector<AmpCore::UserIRBank::IR> bank;

        if (row.bankSize > 0)
        {
            bank.push_back (readIR (alpha));
            bank.push_back (readIR (beta));
        }

        processor->setUserIRBank (std::move (bank));

        // Both selectors start elsewhere: factory cabinet 2.
        for (int slot = 1; slot <= 2; ++slot)
            view->getSelector (slot)->selectFactoryIR (2);

        settle();

        view->restoreCabSelection (row.slot, row.useUser, row.index, row.forceFactory);
        settle();

        auto& moved = *view->getSelector (row.selector);
        auto& other = *view->getSelector (row.selector == 1 ? 2 : 1);
        const int expected = row.expectIndex == 0 ? factoryCount : row.expectIndex;
        const auto indexParameter = row.selector == 1 ? Param::cab1Index : Param::cab2Index;

        EXPECT_EQ (moved.isUserMode(), row.expectUser);
        EXPECT_EQ (moved.getSelectedIndex(), expected);

        if (row.expectUser)
        {
            EXPECT_EQ (processor->getUserIRIndex (row.selector), expected);
            EXPECT_EQ (moved.getComboBox().getText(), expected == 1 ? "User: Alpha" : "User: Beta");
        }
        else
        {
            EXPECT_EQ (processor->getUserIRIndex (row.selector), 0);
            EXPECT_EQ (juce::roundToInt (raw (indexParameter)), expected);
            EXPECT_EQ (moved.getComboBox().getText(), getFactoryCabIRs()[(size_t) expected - 1].name);
        }

        // The other slot stays where it was.
        EXPECT_FALSE (other.isUserMode());
        EXPECT_EQ (other.getSelectedIndex(), 2);
    }

    folder.deleteRecursively();
}

// The bank is shared by both slots: loading one from either selector re-points
// the other slot too, and the other selector shows it.
TEST_F (CabViewInEditor, ABankLoadedFromOneSelectorRelabelsTheOther)
{
    const auto root = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("cabview-bank-irs"); // this test process's own HOME
    root.deleteRecursively();
    const auto first = root.getChildFile ("first"), second = root.getChildFile ("second");
    ASSERT_TRUE (first.createDirectory());
    ASSERT_TRUE (second.createDirectory());

    writeImpulseFile (first, "one", 10);
    const auto two = writeImpulseFile (first, "two", 20);
    writeImpulseFile (second, "uno", 30);
    writeImpulseFile (second, "zwei", 40);

    auto& cab1 = *view->getSelector (1);
    auto& cab2 = *view->getSelector (2);

    const auto load = [] (CabSelector& cab, const juce::File& chosen)
    {
        cab.startUserIRLoad ({ chosen });
        return GuiTest::pumpUntil ([&cab] { return ! cab.isLoading(); }, 20000);
    };

    // Picking one file loads its folder and selects it.
    ASSERT_TRUE (load (cab1, two));
    ASSERT_EQ (cab1.getComboBox().getText(), "User: two");
    cab2.selectUserIR (1);
    ASSERT_EQ (cab2.getComboBox().getText(), "User: one");

    ASSERT_TRUE (load (cab2, second));
    settle();
    EXPECT_EQ (editor->getTopDialog(), nullptr);

    const auto names = processor->getUserIRNames();
    ASSERT_EQ (names.size(), 2);

    for (auto* cab : { &cab1, &cab2 })
    {
        SCOPED_TRACE (cab->getSlot());
        const int playing = processor->getUserIRIndex (cab->getSlot());
        ASSERT_GE (playing, 1);
        EXPECT_TRUE (cab->isUserMode());
        EXPECT_EQ (cab->getComboBox().getText(), "User: " + names[playing - 1]);
    }

    EXPECT_EQ (cab1.getComboBox().getText(), "User: zwei");
    root.deleteRecursively();
}

//==============================================================================
// The page alone, outside the editor: its clock is the test's.
struct PictureCase
{
    const char* name;
    CabView::Pictures pictures;
};

class CabViewAlone : public ::testing::TestWithParam<PictureCase>
{
protected:
    void SetUp() override
    {
        processor = EditorTest::makePreparedProcessor();
        view = std::make_unique<CabView> (*processor, knobLook, GetParam().pictures);
        view->setSize (992, 576);
        GuiTest::showOnDesktop (*view);
        GuiTest::hoverAway (*view);
    }

    void TearDown() override
    {
        view.reset();
        GuiTest::pump (10);
        processor->releaseResources();
        processor.reset();
    }

    juce::RangedAudioParameter& param (Param p)
    {
        return *processor->getValueTreeState().getParameter (idOf (p));
    }

    std::unique_ptr<QorvaneAudioProcessor> processor;
    QorvaneAudioProcessorEditor::MasterKnobLookAndFeel knobLook;
    std::unique_ptr<CabView> view;
};

TEST_P (CabViewAlone, EveryControlKeepsItsPlaceAndHasSomethingPaintedUnderIt)
{
    for (const auto& row : controlRows)
    {
        SCOPED_TRACE (row.name);
        auto* control = view->getComponentAt (centreOf (row.bounds).roundToInt());
        ASSERT_NE (control, nullptr);
        EXPECT_EQ (view->getLocalArea (control, control->getLocalBounds()), row.bounds);
    }

    // The controls without a parameter of their own: the selectors and RANDO.
    EXPECT_EQ (view->getSelector (1)->getBounds(), juce::Rectangle<int> (48, 392, 384, 40));
    EXPECT_EQ (view->getSelector (2)->getBounds(), juce::Rectangle<int> (560, 392, 384, 40));
    EXPECT_EQ (view->getRandoButton().getBounds(), juce::Rectangle<int> (448, 392, 96, 40));
    EXPECT_EQ (view->getBlendLabel().getBounds(), juce::Rectangle<int> (400, 486, 192, 24));
    EXPECT_EQ (view->getEqCard().getBounds(), juce::Rectangle<int> (16, 16, 960, 272));

    const auto picture = GuiTest::snapshot (*view);

    for (const auto& row : controlRows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_GT (brightnessSpread (picture, row.bounds), 40);
    }
}

TEST_P (CabViewAlone, TheEqSwitchLightsItsLampAtOnceAndTheThumbsAndLabelsFadeIn)
{
    auto& card = view->getEqCard();
    ASSERT_GE (param (Param::cabEqBypass).getValue(), 0.5f);
    EXPECT_EQ (card.getEqAmount(), 0.0f);
    EXPECT_NEAR (card.getLabel (3).getAlpha(), 0.3f, 0.002f);

    const auto lampArea = juce::Rectangle<int> (345, 287, 112, 96);
    const auto thumbArea = fader (480).withY (16);   // the 1 kHz fader's column, card and all
    const auto before = GuiTest::snapshot (*view);

    const juce::uint32 t0 = 100000;
    view->tick (t0, 0.0f);

    HostLog log (param (Param::cabEqBypass));
    GuiTest::click (*view, centreOf (lampArea));
    GuiTest::pump (20);
    EXPECT_EQ (param (Param::cabEqBypass).getValue(), 0.0f);
    EXPECT_EQ (log.begins.load(), 1);
    EXPECT_TRUE (view->getEqSwitch().getToggleState());

    // The lamp is lit at once; the thumbs have not moved yet.
    const auto switched = GuiTest::snapshot (*view);
    EXPECT_GT (lightIn (switched, lampArea), lightIn (before, lampArea) + 20000);
    EXPECT_EQ (differingPixels (before, switched, thumbArea), 0);

    struct Step { juce::uint32 atMs; float amount; };

    // 1/150 per millisecond; a gap above 100 ms counts as 100 ms.
    for (const auto step : { Step { 75, 0.5f }, Step { 90, 0.6f }, Step { 300, 1.0f } })
    {
        SCOPED_TRACE ((int) step.atMs);
        view->tick (t0 + step.atMs, 0.0f);
        EXPECT_NEAR (card.getEqAmount(), step.amount, 0.002f);
        EXPECT_NEAR (card.getLabel (3).getAlpha(), 0.3f + 0.7f * step.amount, 0.005f);
    }

    const auto lit = GuiTest::snapshot (*view);
    EXPECT_GT (differingPixels (switched, lit, thumbArea), 50);
}

TEST_P (CabViewAlone, ASwitchedOffSectionsLabelsStayDimOrVanishAsTheVoicingSays)
{
    struct TextRow { bool textVisible; bool labelsShownAfterFade; };

    auto& card = view->getEqCard();

    for (const auto row : { TextRow { true, true }, TextRow { false, false } })
    {
        SCOPED_TRACE (row.textVisible);
        processor->ampVoicing.cabEqTextVisible = row.textVisible;

        setFromHost (param (Param::cabEqBypass), 0.0f);
        view->updateEqCardState();
        const juce::uint32 t0 = 200000;
        view->tick (t0, 0.0f);
        view->tick (t0 + 100, 0.0f);
        view->tick (t0 + 200, 0.0f);
        ASSERT_EQ (card.getEqAmount(), 1.0f);

        setFromHost (param (Param::cabEqBypass), 1.0f);
        view->updateEqCardState();
        view->tick (t0 + 250, 0.0f);
        EXPECT_TRUE (card.getLabel (0).isVisible());      // still fading

        view->tick (t0 + 350, 0.0f);
        view->tick (t0 + 450, 0.0f);
        EXPECT_EQ (card.getEqAmount(), 0.0f);

        for (int i = 0; i < 10; ++i)
        {
            EXPECT_EQ (card.getLabel (i).isVisible(), row.labelsShownAfterFade) << i;
            EXPECT_NEAR (card.getLabel (i).getAlpha(), 0.3f, 0.005f) << i;
        }

        // UNMUD's own label follows UNMUD, not the EQ.
        EXPECT_EQ (card.getLabel (10).isVisible(), row.textVisible);
    }
}

TEST_P (CabViewAlone, KnobAndRoomLabelsShowTheValueWhileMovingThenTheirNames)
{
    struct LabelRow
    {
        const char* name;
        Param parameter;
        float plain;
        juce::Rectangle<int> control, labelArea;
        const char* valueText;
        const char* idle;
        juce::Label& (*label) (CabView&);
    };

    const LabelRow rows[] = {
        { "cab1 VOL",   Param::cab1Vol,      -3.5f, { 104, 448, 64, 64 },  { 88, 512, 96, 16 },   "-3.5dB",  "VOL",
          [] (CabView& v) -> juce::Label& { return v.getVolumeLabel (1); } },
        { "cab2 DELAY", Param::cab2Delay,    1.25f, { 808, 448, 64, 64 },  { 792, 512, 96, 16 },  "1.250ms", "DELAY",
          [] (CabView& v) -> juce::Label& { return v.getDelayLabel (2); } },
        { "ROOM",       Param::shortRoomMix, 0.42f, { 400, 512, 192, 22 }, { 400, 534, 192, 24 }, "42%",     "ROOM",
          [] (CabView& v) -> juce::Label& { return v.getRoomLabel(); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto& p = param (row.parameter);
        setFromHost (p, p.convertTo0to1 (row.plain));
        GuiTest::pump (30);

        auto* label = &row.label (*view);
        EXPECT_EQ (label->getBounds(), row.labelArea);
        EXPECT_EQ (label->getText(), row.idle);

        // Pressed without moving: the value shows while it is held.
        const auto centre = centreOf (row.control);
        GuiTest::mouseDown (*view, centre);
        GuiTest::mouseDrag (*view, centre.translated (0.0f, 0.0f));
        EXPECT_EQ (label->getText(), row.valueText);
        GuiTest::mouseUp (*view, centre);

        // After the hold and the fade, the name again.
        const auto released = juce::Time::getMillisecondCounter();

        for (juce::uint32 ms = 0; ms <= 2000; ms += 20)
            view->tick (released + ms, 0.0f);

        EXPECT_EQ (label->getText(), row.idle);
        EXPECT_NEAR (label->getAlpha(), 1.0f, 0.001f);
    }
}

INSTANTIATE_TEST_SUITE_P (Pictures, CabViewAlone,
                          ::testing::Values (PictureCase { "Embedded", CabView::Pictures::embedded },
                                             PictureCase { "None", CabView::Pictures::none }),
                          [] (const ::testing::TestParamInfo<PictureCase>& row) { return std::string (row.param.name); });
